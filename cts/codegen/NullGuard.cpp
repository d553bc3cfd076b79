// The branch around code that must not run for a NULL, joined by a phi of the computed value and a zero.
#include "cts/codegen/NullGuard.hpp"

#include "cts/codegen/SqlValue.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Both functions split the current block on a null indicator and leave the insert position in the
// block where generation goes on. The first rejoins its two paths and yields a value for either,
// while the second ends the NULL path in a raising call. An indicator of None means the value is
// never NULL, so no branch is emitted.
ir::IRValue emitWhereNotNull(CodeGen& codegen, ir::IRValue null, const Type& resultType, const std::function<ir::IRValue()>& emit) {
   if (null == ir::IRValue::None) return emit();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId compute = builder.createBlock("notNull", builder.currentFunction());
   ir::BlockId join = builder.createBlock("nullJoin", builder.currentFunction());
   ir::IRValue zero = SqlValue::makeUndefined(codegen, resultType).value;
   builder.condBr(null, join, compute);
   codegen.setInsertBlock(compute);
   ir::IRValue value = emit();
   // emit may itself have created blocks, and the phi must name the block that really jumps to the
   // join, so it is read again here.
   ir::BlockId computed = codegen.getCurrentBlock();
   builder.br(join);
   codegen.setInsertBlock(join);
   ir::IRValue phi = builder.phi(SqlValue::getIRKind(resultType), 2, "value");
   builder.setPhiIncoming(phi, 0, zero, before);
   builder.setPhiIncoming(phi, 1, value, computed);
   return phi;
}

void emitRefuseNull(CodeGen& codegen, ir::IRValue null, const values::ProxyMethod& raise) {
   if (null == ir::IRValue::None) return;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::BlockId refuse = builder.createBlock("refuseNull", builder.currentFunction());
   ir::BlockId present = builder.createBlock("notNull", builder.currentFunction());
   builder.condBr(null, refuse, present);
   codegen.setInsertBlock(refuse);
   codegen.callRuntime(raise.declare(codegen), {});
   // The raising call does not come back, so the block ends here without an edge to the code that
   // follows.
   builder.unreachable();
   codegen.setInsertBlock(present);
}

}
