// Lifting the compared constants of an optimized plan into run-time parameters.
#include "cts/compiler/QueryLiterals.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/operator/TableScan.hpp"

#include <unordered_set>

namespace norda {

namespace {

using algebra::Expression;
using algebra::ExpressionKind;
using algebra::Operator;
using algebra::OperatorKind;

// Types whose comparisons the generated code makes alike for a constant and a run-time value of the
// same type. Character types with blank padding, intervals (equal values that print differently) and
// the rest keep their constants.
bool comparesAlike(const Type& type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Numeric:
      case TypeTag::Double:
      case TypeTag::Varchar:
      case TypeTag::Date:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return true;
      default: return false;
   }
}

bool isOrderingComparison(algebra::Comparison::Mode mode) {
   using Mode = algebra::Comparison::Mode;
   return mode != Mode::Is && mode != Mode::IsNot;
}

bool isBoundingRestriction(algebra::Restriction::Mode mode) {
   using Mode = algebra::Restriction::Mode;
   return mode != Mode::False && mode != Mode::Is && mode != Mode::Lambda;
}

class Lifter {
   public:
   void liftOperator(Operator& op) {
      if (!visited.insert(&op).second) return;
      // The rows of a constructed table are evaluated as the code is made.
      if (op.getKind() == OperatorKind::TableConstruction) return;
      if (auto* scan = dynamic_cast<algebra::Scan*>(&op)) {
         // Only the stored table's scan hands its restrictions to code that takes run-time bounds.
         if (op.getKind() == OperatorKind::TableScan) liftScan(*scan);
      } else {
         op.enumerateExpressions(Operator::ExpressionSlotCallback(
            [&](std::unique_ptr<Expression>& slot, const std::function<double()>&) { liftExpression(slot); }));
      }
      op.enumerateInputs(Operator::SlotCallback([&](std::unique_ptr<Operator>& input) {
         if (input) liftOperator(*input);
      }));
   }

   QueryLiterals literals;

   private:
   void liftScan(algebra::Scan& scan) {
      const std::vector<algebra::Restriction>& restrictions = scan.getRestrictions();
      scan.enumerateExpressions(Operator::ExpressionSlotCallback([&](std::unique_ptr<Expression>& slot, const std::function<double()>&) {
         for (const algebra::Restriction& restriction : restrictions) {
            if (&slot != &restriction.value && &slot != &restriction.value2) continue;
            // A "lambda" restriction's predicate is a function of its own that reads the query's state, parameters
            // included; the others' constants of another type than the column are converted as the code is made.
            if (restriction.mode == algebra::Restriction::Mode::Lambda)
               liftExpression(slot);
            else if (isBoundingRestriction(restriction.mode) && !restriction.collate)
               liftConstant(slot, scan.getValues()[restriction.attribute].type);
            return;
         }
         liftExpression(slot);
      }));
   }

   void liftExpression(std::unique_ptr<Expression>& slot) {
      if (!slot) return;
      Expression& expression = *slot;
      switch (expression.getKind()) {
         // Tests of one operand against constants become jump tables.
         case ExpressionKind::Case:
         case ExpressionKind::SimpleCase:
         case ExpressionKind::CaseContainsAny: return;
         case ExpressionKind::Comparison: {
            auto& comparison = static_cast<algebra::Comparison&>(expression);
            if (isOrderingComparison(comparison.getMode()) && !comparison.getCollation()) {
               // Lifting replaces an operand: both are looked at first.
               const bool leftVaries = !comparison.getLeft().isConstant(), rightVaries = !comparison.getRight().isConstant();
               if (leftVaries && !rightVaries) liftConstant(comparison.getRightSlot(), comparison.getLeft().getType());
               if (rightVaries && !leftVaries) liftConstant(comparison.getLeftSlot(), comparison.getRight().getType());
            }
            break;
         }
         default: break;
      }
      expression.enumerateInputs(Expression::SlotCallback([&](std::unique_ptr<Expression>& input) { liftExpression(input); }));
   }

   void liftConstant(std::unique_ptr<Expression>& slot, const Type& compared) {
      if (!slot || slot->getKind() != ExpressionKind::Const) return;
      const SqlValue& value = static_cast<const algebra::Const&>(*slot).getValue();
      const Type type = slot->getType();
      // The value is packed as its own type lays it out, which must be the slot's.
      if (value.isNull() || value.getType().withNullable(false) != type.withNullable(false) || !comparesAlike(type) ||
         type.withNullable(false) != compared.withNullable(false))
         return;
      auto id = static_cast<uint32_t>(literals.values.size());
      literals.types.push_back(type);
      literals.values.push_back(value);
      slot = std::make_unique<algebra::Parameter::ExplicitParameter>(id, type);
   }

   std::unordered_set<const Operator*> visited;
};

}

QueryLiterals liftLiterals(algebra::ExecutionTarget& plan) {
   Lifter lifter;
   lifter.liftOperator(plan);
   return std::move(lifter.literals);
}

}
