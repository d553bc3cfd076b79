// The branch around code that must not run for a NULL, joined by a phi of the computed value and a zero, and
// the branch to the refusal of a NULL.
#include "cts/codegen/builder/NullGuard.hpp"

#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

ir::IRValue emitWhereNotNull(CodeGen& codegen, ir::IRValue null, const Type& resultType, const std::function<ir::IRValue()>& emit) {
   if (null == ir::IRValue::None) return emit();
   values::RawValue zero = SqlValue::makeUndefined(codegen, resultType);
   IfBuilder isNull(values::RawValue{&codegen, null}, "Null");
   isNull.elseBranch();
   values::RawValue value{&codegen, emit()};
   return isNull.mergeValue(zero, value, "value").value;
}

void emitRefuseNull(CodeGen& codegen, ir::IRValue null, const values::ProxyMethod& raise) {
   if (null == ir::IRValue::None) return;
   IfBuilder refuse(values::RawValue{&codegen, null}, "RefuseNull");
   codegen.callRuntime(raise.declare(codegen), {});
   codegen.unreachable();
}

}
