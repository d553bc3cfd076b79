// Conditional code in the emission of aggregate states: the blocks that run by a condition, after which code
// continues in one block.
#pragma once

#include "cts/codegen/CodeGen.hpp"
#include "ir/IRCodegen.hpp"

#include <string_view>

namespace norda::codegen::aggregate {

// The block where code continues, created in the current function.
inline ir::BlockId newBlock(CodeGen& codegen, std::string_view name) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   return ir.createBlock(name, ir.currentFunction());
}

// Runs whenTrue or whenFalse by the condition; code continues after both.
template <class True, class False>
void emitIfElse(CodeGen& codegen, ir::IRValue condition, std::string_view name, True&& whenTrue, False&& whenFalse) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::BlockId then = newBlock(codegen, name);
   ir::BlockId otherwise = newBlock(codegen, "otherwise");
   ir::BlockId done = newBlock(codegen, "done");
   ir.condBr(condition, then, otherwise);
   codegen.setInsertBlock(then);
   whenTrue();
   if (!codegen.isBlockTerminated()) ir.br(done);
   codegen.setInsertBlock(otherwise);
   whenFalse();
   if (!codegen.isBlockTerminated()) ir.br(done);
   codegen.setInsertBlock(done);
}

// Runs emit in a block entered when the condition holds; code continues after it either way.
template <class Emit>
void emitIf(CodeGen& codegen, ir::IRValue condition, std::string_view name, Emit&& emit) {
   emitIfElse(codegen, condition, name, emit, [] {});
}

}
