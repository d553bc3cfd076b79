// Constants of the optimizer through the type logic's adjustment for comparisons.
#include "cts/algebra/ConstantAdjustment.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Expression.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda::algebra {

codegen::TypeLogic::AdjustOutcome adjustConstantForComparison(codegen::TypeLogic::ComparisonDirection direction, SqlValue& value, Type target, bool nullSafe,
                                                              bool asPredicate) {
   using codegen::TypeLogic;
   TypeLogic::Constant constant{value.getData(), value.isNull(), value.getType()};
   TypeLogic::AdjustOutcome outcome = TypeLogic::adjustConstantForComparison(direction, constant, target, nullSafe, asPredicate);
   // These four outcomes rewrite the constant; after the others the caller's value is left
   // untouched.
   bool converted = outcome == TypeLogic::AdjustOutcome::Null || outcome == TypeLogic::AdjustOutcome::Exact || outcome == TypeLogic::AdjustOutcome::RoundedDown ||
                    outcome == TypeLogic::AdjustOutcome::RoundedUp;
   if (converted) {
      // A string's bytes come from value itself, with null flag and type from the adjusted
      // constant. They are copied into a std::string before the assignment overwrites value.
      value = constant.type.getBasicType() == BasicType::Varlen ? SqlValue::fromString(std::string(value.getPayload()), constant.null, constant.type)
                                                                 : SqlValue::fromData(constant.data, constant.null, constant.type);
   }
   return outcome;
}

SqlValue integerComparand(const IntegerPlacement& placement, ParameterComparison comparison) {
   if (std::optional<int64_t> standIn = placement.comparedValue(comparison)) return SqlValue::fromInteger(*standIn, Type(TypeTag::BigInt, false));
   // No integer equals 0.5, so "v = 0.5" fails and "v <> 0.5" holds for every non-NULL integer,
   // just as with the number it stands for, say 2.5.
   if (comparison == ParameterComparison::Equal || comparison == ParameterComparison::NotEqual)
      return SqlValue::fromStringCopy("0.5", Type(TypeTag::Varchar, false)).castTo(Type(TypeTag::Numeric, false, 1, 1), ErrorHandling::Trap);
   // A value between the largest bigint and the next is beyond every bigint too.
   return SqlValue::fromDouble(placement.kind == IntegerPlacement::Kind::Below ? -1e19 : 1e19, Type(TypeTag::Double, false));
}

// Several bigints can share one double: 2^53 and 2^53 + 1 both convert to 9007199254740992.
// Returns false and leaves value alone unless a bigint meets a non-NULL double.
bool compareBigIntAsDouble(std::unique_ptr<Expression>& value, const SqlValue& constant) {
   if (value->getType().getTag() != TypeTag::BigInt || constant.getType().getTag() != TypeTag::Double || constant.isNull()) return false;
   // Reading value's type beside std::move(value) is fine: make_unique takes a reference, so the
   // pointer is emptied only when the Cast is constructed.
   value = std::make_unique<Cast>(std::move(value), Type(TypeTag::Double, value->getType().isNullable()), Cast::Mode::Trap);
   return true;
}

}
