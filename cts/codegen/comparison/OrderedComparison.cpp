// Comparisons by an order computed where neither value is NULL.
#include "cts/codegen/comparison/OrderedComparison.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

using ComparisonMode = TypeLogic::ComparisonMode;
using ir::IRValue;

IRValue orderHolds(ir::IRCodegen& builder, ComparisonMode mode, IRValue order) {
   IRValue zero = builder.constInt32(0);
   switch (mode) {
      case ComparisonMode::Equal:
      case ComparisonMode::Is: return builder.eq(order, zero);
      case ComparisonMode::NotEqual:
      case ComparisonMode::IsNot: return builder.neq(order, zero);
      case ComparisonMode::Less: return builder.slt(order, zero);
      case ComparisonMode::LessOrEqual: return builder.sle(order, zero);
      case ComparisonMode::Greater: return builder.sgt(order, zero);
      case ComparisonMode::GreaterOrEqual: return builder.sge(order, zero);
   }
   // Reached only for a mode outside the enumerators above, since every case returns.
   RuntimeException::throwAssertionFailed("unknown comparison mode");
}

TypeLogic::Value emitOrderedComparison(CodeGen& codegen, ComparisonMode mode, const TypeLogic::Value& left, const TypeLogic::Value& right,
   const std::function<IRValue()>& emitOrder) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // Stays the empty handle when neither operand has a NULL flag; the tests against None below
   // rely on that.
   IRValue null = values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value;
   IRValue order = emitWhereNotNull(codegen, null, Type(TypeTag::Integer, false), emitOrder);
   // Where an operand is NULL no order was computed, so this bit means something only beside the
   // null flag or masked by neitherNull.
   IRValue values = orderHolds(builder, mode, order);
   if (mode != ComparisonMode::Is && mode != ComparisonMode::IsNot) return {values, null, Type(TypeTag::Bool, null != IRValue::None)};
   if (null == IRValue::None) return {values, IRValue::None, Type(TypeTag::Bool, false)};
   // Two NULLs are the same, a NULL and a value differ.
   IRValue bothNull = builder.bitAnd(values::UInt1(&codegen, left.null).valueOrFalse(codegen).value, values::UInt1(&codegen, right.null).valueOrFalse(codegen).value);
   // An operand without a NULL flag counts as not NULL: bothNull is then false, and neitherNull
   // depends on the other operand alone.
   IRValue neitherNull = builder.bitAnd(values::UInt1(&codegen, left.null).notOrTrue(codegen).value, values::UInt1(&codegen, right.null).notOrTrue(codegen).value);
   // For IsNot this is true when exactly one operand is NULL: with NULL and 5, bothNull and
   // neitherNull are both 0, and the negated OR gives 1.
   IRValue byNulls = mode == ComparisonMode::Is ? bothNull : values::UInt1(&codegen, builder.bitOr(bothNull, neitherNull)).notOrTrue(codegen).value;
   // With two values byNulls is 0 in either mode and the order decides; with a NULL the mask
   // clears the order's bit and byNulls decides. The result itself is never NULL.
   return {builder.bitOr(byNulls, builder.bitAnd(neitherNull, values)), IRValue::None, Type(TypeTag::Bool, false)};
}

}
