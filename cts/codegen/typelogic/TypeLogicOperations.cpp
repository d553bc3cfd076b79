// The emitters the operation bases of the type logic share: the NULL handling of simple comparisons and simple
// unary and binary functions around the comparison or function of the values.
#include "cts/codegen/types/TypeLogic.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

TypeLogic::Value TypeLogic::SimpleComparison::emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left,
                                                              const Value& right) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const bool nullable = left.null != ir::IRValue::None || right.null != ir::IRValue::None;
   // The ordinary modes compare the values even where a side is NULL and let the null flag, the OR
   // of both sides' flags, mark the result as unknown. emitValueComparison therefore also runs on
   // the value of a NULL.
   if (mode != ComparisonMode::Is && mode != ComparisonMode::IsNot) {
      ir::IRValue result = emitValueComparison(codegen, mode, left.value, right.value);
      return {result, values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value, Type(TypeTag::Bool, nullable)};
   }
   ComparisonMode valueMode = mode == ComparisonMode::Is ? ComparisonMode::Equal : ComparisonMode::NotEqual;
   ir::IRValue values = emitValueComparison(codegen, valueMode, left.value, right.value);
   if (!nullable) return {values, ir::IRValue::None, Type(TypeTag::Bool, false)};
   // Two NULLs are the same, a NULL and a value differ, two values compare as values.
   ir::IRValue bothNull = builder.bitAnd(values::UInt1(&codegen, left.null).valueOrFalse(codegen).value, values::UInt1(&codegen, right.null).valueOrFalse(codegen).value);
   ir::IRValue neitherNull = builder.bitAnd(values::UInt1(&codegen, left.null).notOrTrue(codegen).value, values::UInt1(&codegen, right.null).notOrTrue(codegen).value);
   // The NULLs alone make Is true when both sides are NULL, and IsNot true when exactly one is:
   // for NULL against 5 bothNull and neitherNull are both 0, so the negated OR gives 1.
   ir::IRValue byNulls = mode == ComparisonMode::Is ? bothNull : values::UInt1(&codegen, builder.bitOr(bothNull, neitherNull)).notOrTrue(codegen).value;
   // neitherNull masks the comparison of the values, which means nothing when a side is NULL.
   ir::IRValue result = builder.bitOr(byNulls, builder.bitAnd(neitherNull, values));
   return {result, ir::IRValue::None, Type(TypeTag::Bool, false)};
}

TypeLogic::Value TypeLogic::SimpleUnaryFunction::emitUnary(CodeGen& codegen, const Value& operand) const {
   Type type = getResultType(operand.type);
   // A function that cannot raise runs without a guard even on a NULL, since the null flag passed
   // on hides its result. One that can raise must not see a NULL's value, which could cause an
   // error no row asked for.
   if (operand.null == ir::IRValue::None || !canRaise()) return {emitValue(codegen, operand.value), operand.null, type};
   return {emitWhereNotNull(codegen, operand.null, type, [&] { return emitValue(codegen, operand.value); }), operand.null, type};
}

TypeLogic::Value TypeLogic::SimpleBinaryFunction::emitBinary(CodeGen& codegen, const Value& left, const Value& right) const {
   ir::IRValue null = values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value;
   // Nullability follows the flag computed above and replaces what getResultType said, so type and
   // flag agree.
   Type type = getResultType(left.type, right.type).withNullable(null != ir::IRValue::None);
   // Unlike the unary case, canRaise is not asked: a null flag on either side is enough to guard
   // the function.
   if (null == ir::IRValue::None) return {emitValue(codegen, left.value, right.value), null, type};
   return {emitWhereNotNull(codegen, null, type, [&] { return emitValue(codegen, left.value, right.value); }), null, type};
}

}
