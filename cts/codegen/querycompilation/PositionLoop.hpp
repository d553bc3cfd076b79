// A generated loop over a half-open range of positions, as the window operator walks rows of its sorted input.
#pragma once

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/LoopBuilder.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Emits a loop "loop" + name over the positions [begin, end) (unsigned Int64 values) with the value "pos",
// entered when begin < end; body emits one step for the position it is given.
template <class Body>
void emitPositionLoop(CodeGen& codegen, const char* name, ir::IRValue begin, ir::IRValue end, Body&& body) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   PhiLoopBuilder loop(name, values::RawValue{&codegen, begin});
   const PhiLoopBuilder::LoopVariable position{ir::Type(ir::Type::Int64), {&codegen, begin}, "pos"};
   loop.begin({&codegen, ir.ult(begin, end)}, &position, 1);
   body(loop.getValue(0).value);
   const values::RawValue next{&codegen, ir.add(loop.getValue(0).value, ir.constInt64(1))};
   loop.next({&codegen, ir.ult(next.value, end)}, &next);
}

}
