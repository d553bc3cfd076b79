// Constants of the optimizer through the type logic's adjustment for comparisons.
#include "cts/algebra/ConstantAdjustment.hpp"

namespace norda::algebra {

codegen::TypeLogic::AdjustOutcome adjustConstantForComparison(codegen::TypeLogic::ComparisonDirection direction, SqlValue& value, Type target, bool nullSafe,
                                                              bool asPredicate) {
   using codegen::TypeLogic;
   TypeLogic::Constant constant{value.getData(), value.isNull(), value.getType()};
   TypeLogic::AdjustOutcome outcome = TypeLogic::adjustConstantForComparison(direction, constant, target, nullSafe, asPredicate);
   bool converted = outcome == TypeLogic::AdjustOutcome::Null || outcome == TypeLogic::AdjustOutcome::Exact || outcome == TypeLogic::AdjustOutcome::RoundedDown ||
                    outcome == TypeLogic::AdjustOutcome::RoundedUp;
   if (converted) {
      value = constant.type.getBasicType() == BasicType::Varlen ? SqlValue::fromString(std::string(value.getPayload()), constant.null, constant.type)
                                                                 : SqlValue::fromData(constant.data, constant.null, constant.type);
   }
   return outcome;
}

}
