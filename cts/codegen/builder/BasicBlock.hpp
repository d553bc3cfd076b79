// Handles of the named basic blocks that code generators create in the function being generated.
#pragma once

#include "ir/IRContainer.hpp"

#include <cstdint>
#include <string_view>

namespace norda::codegen {
class CodeGen;
}

namespace norda::codegen::values {

// A block of the IR code generator's block table and the code generator that owns its function; copied freely.
class BasicBlock {
   public:
   // No block.
   BasicBlock() noexcept = default;
   // A new empty block at the end of the layout of the function that the current block belongs to.
   BasicBlock(CodeGen& codegen, std::string_view name);
   // A new empty block at the end of the given function's layout.
   static BasicBlock inFunction(CodeGen& codegen, std::string_view name, ir::IRFunction function);
   // The block that is the insertion point now.
   static BasicBlock current(CodeGen& codegen);

   ir::BlockId getId() const noexcept { return block; }
   explicit operator bool() const noexcept { return block != 0; }
   bool isEmpty() const;
   void setName(std::string_view name);
   // Places the block right after the other one; the first block of a function never moves.
   void moveAfter(BasicBlock other);
   uint32_t functionId() const;

   // The shared exit of a generated equality function: a "notEqual" block that returns false. The insertion
   // point is the same block afterwards.
   static BasicBlock createNotEqualBlock(CodeGen& codegen);

   private:
   BasicBlock(CodeGen& codegen, ir::BlockId block) noexcept : codeGen(&codegen), block(block) {}

   CodeGen* codeGen = nullptr;
   ir::BlockId block = 0;
};

}
