// A generated loop over a half-open range of positions, as the window operator walks rows of its sorted input.
#pragma once

#include "cts/codegen/CodeGen.hpp"
#include "ir/IRCodegen.hpp"

#include <string>

namespace norda::codegen {

// Emits a loop over the positions [begin, end) (unsigned Int64 values) with the value "pos", entered when
// begin < end; body emits one step for the position it is given.
template <class Body>
void emitPositionLoop(CodeGen& codegen, const char* name, ir::IRValue begin, ir::IRValue end, Body&& body) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::BlockId before = ir.currentBlock;
   ir::BlockId loop = ir.createBlock(name, ir.currentFunction());
   ir::BlockId done = ir.createBlock(std::string(name) + "Done", ir.currentFunction());
   ir.condBr(ir.ult(begin, end), loop, done);
   codegen.setInsertBlock(loop);
   ir::IRValue position = ir.phi(ir::Type::Int64, 2, "pos");
   ir.setPhiIncoming(position, 0, begin, before);
   body(position);
   ir::IRValue next = ir.add(position, ir.constInt64(1));
   ir.setPhiIncoming(position, 1, next, ir.currentBlock);
   ir.condBr(ir.ult(next, end), loop, done);
   codegen.setInsertBlock(done);
}

}
