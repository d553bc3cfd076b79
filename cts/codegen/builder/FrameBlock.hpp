// A block of bytes in the generated function's frame that a run-time call reads as a struct: its members are
// stored at their offsets in the struct's layout, and the block's address is handed to the call.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/IRCodegen.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norda::codegen {

class FrameBlock {
   public:
   // 16-byte aligned, so that 16-byte members may be stored in it.
   FrameBlock(CodeGen& codegen, size_t size, std::string_view name)
      : builder(codegen.getIRBuilder()), bytes(ir::Type(ir::Type::Int8).arrayOf(static_cast<uint32_t>(size))),
        memory(codegen.createAlloca(bytes, name, 16).value) {}

   void store(size_t offset, ir::Type::Kind kind, ir::IRValue value) {
      const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(offset))};
      builder.store(ir::Type(kind), builder.gep(bytes, memory, path), value, {});
   }
   ir::IRValue address() const { return memory; }

   private:
   ir::IRCodegen& builder;
   ir::Type bytes;
   ir::IRValue memory;
};

}
