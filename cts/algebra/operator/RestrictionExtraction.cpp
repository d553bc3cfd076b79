// Absorbing a scan's residual predicates into restrictions on single columns and into lambda lists, and the order
// of the rebuilt restriction list.
#include "cts/algebra/operator/RestrictionExtraction.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/Setting.hpp"

#include <cmath>

namespace norda::algebra {

// Moves predicates out of a scan's residuals into two maps keyed by column position.
// tryAbsorbPredicate first lets tryConvert dispatch on the kind of expression, and falls back to a
// lambda when that fails. The first restriction on a column is built with makeRestriction; a later
// one narrows the existing entry through intersect, so a column has at most one restriction but
// may have several lambdas. A false result means that the predicate stays with the caller as a
// residual. restrictionOrder stands apart and only compares two column positions.
Setting<bool> optimizeLambdaRestriction(SettingOptions::Public | SettingOptions::Mutable, "optimize_lambda_restriction",
   "Pushdown expressions as lambda restriction", true);

namespace {

using Mode = Restriction::Mode;
using CMode = Comparison::Mode;

// Matches by IU identity and returns the position in columns, which is also the key in both maps.
// Only a direct reference counts: in a + 1 < 5 the column is not recognised.
uint32_t columnOf(const std::vector<const IU*>& columns, const Expression& expression) {
   if (expression.getKind() != ExpressionKind::IURef) return Restriction::noAttribute;
   const IU* iu = static_cast<const IURef&>(expression).getIU();
   // Entries of columns can be null too, so a null IU would otherwise match the first of them.
   if (!iu) return Restriction::noAttribute;
   for (uint32_t i = 0; i < columns.size(); ++i)
      if (columns[i] == iu) return i;
   return Restriction::noAttribute;
}

// A bound the scan can evaluate before reading: no volatile part, no IU the scan itself produces.
bool isIndependentValue(const IUSet& produced, const Expression& expression) {
   if (expression.isVolatile()) return false;
   IUSet inputs;
   expression.collectInputs(inputs);
   // With a and b both produced by the scan, b is no bound for a, since its value is known only
   // once the row is read. An IU from outside the scan is accepted.
   for (const IU* iu : inputs)
      if (produced.contains(iu)) return false;
   return true;
}

// The comparison with its operands swapped.
CMode mirrored(CMode mode) {
   // Swapping turns the direction and keeps the strictness: 5 < a becomes a > 5, and 5 <= a
   // becomes a >= 5. Symmetric modes such as Equal come back unchanged.
   switch (mode) {
      case CMode::Less: return CMode::Greater;
      case CMode::LessOrEqual: return CMode::GreaterOrEqual;
      case CMode::Greater: return CMode::Less;
      case CMode::GreaterOrEqual: return CMode::LessOrEqual;
      default: return mode;
   }
}

Restriction makeRestriction(uint32_t attribute, Mode mode, std::unique_ptr<Expression> value, std::unique_ptr<Expression> value2, const Collator* collation) {
   Restriction restriction;
   restriction.attribute = attribute;
   restriction.mode = mode;
   restriction.value = std::move(value);
   restriction.value2 = std::move(value2);
   restriction.collate = collation;
   return restriction;
}

// Against a character(n) or character(1) value the strings of another character type compare without their
// trailing blanks, which a restriction in the column's type cannot express. Nor can one bound of a timestamp
// column stand for an instant: where the clocks jump forward, the local times skipped name the same instants as
// those just after the jump, and they lie out of order among them.
bool boundsInColumnType(const IU& column, const Expression& value) {
   auto character = [](Type type) { return type.getTag() == TypeTag::Char || type.getTag() == TypeTag::Char1; };
   Type columnType = column.getType();
   if (columnType.getTag() == TypeTag::Timestamp && value.getType().getTag() == TypeTag::TimestampTZ) return false;
   // A column that is no string passes, and so does a character column. Any other string column
   // passes only if the value is not of a character type, so a varchar column compared with a
   // character(5) value is refused.
   return !columnType.isString() || character(columnType) || !character(value.getType());
}

bool tryAbsorbBetween(const IUSet& produced, const std::vector<const IU*>& columns, BuiltinExpression& between, RestrictionMap& restrictions) {
   auto& arguments = between.getArguments();
   if (arguments.size() != 3) return false;
   uint32_t column = columnOf(columns, *arguments[0]);
   // Both bounds are checked before either is moved, because a refused predicate must stay whole
   // for the lambda attempt or the residuals.
   if (column == Restriction::noAttribute || !isIndependentValue(produced, *arguments[1]) || !isIndependentValue(produced, *arguments[2])) return false;
   if (!boundsInColumnType(*columns[column], *arguments[1]) || !boundsInColumnType(*columns[column], *arguments[2])) return false;
   const Collator* collation = between.getCollation();
   if (auto existing = restrictions.find(column); existing != restrictions.end()) {
      // One restriction carries one collation, and bounds ordered under different collations
      // cannot be merged into one range.
      if (existing->second.collate != collation) return false;
      // BETWEEN includes both ends, so neither bound is passed as exclusive.
      return existing->second.intersect(&arguments[1], false, &arguments[2], false);
   }
   // Bounds found to be the same collapse into one value: a between 7 and 7 becomes a = 7. The
   // test has to come before the moves, which empty the argument slots.
   if (Expression::analyzeWithoutCache(*arguments[1], *arguments[2]))
      restrictions.emplace(column, makeRestriction(column, Mode::Equal, std::move(arguments[1]), nullptr, collation));
   else
      restrictions.emplace(column, makeRestriction(column, Mode::Closed, std::move(arguments[1]), std::move(arguments[2]), collation));
   return true;
}

bool tryAbsorbIsNull(const std::vector<const IU*>& columns, const Expression& operand, RestrictionMap& restrictions) {
   uint32_t column = columnOf(columns, operand);
   if (column == Restriction::noAttribute) return false;
   // IS NULL has no value of its own, so a NULL constant of the operand's type is made to serve as
   // the bound.
   std::unique_ptr<Expression> null = Const::createNull(operand.getType().withNullable(true));
   if (auto existing = restrictions.find(column); existing != restrictions.end()) return existing->second.intersect(&null, false, &null, false);
   // The mode is Is because an Equal comparison with NULL is never true. The entry has no
   // collation, so a later comparison on this column that has one is not merged into it.
   restrictions.emplace(column, makeRestriction(column, Mode::Is, std::move(null), nullptr, nullptr));
   return true;
}

// A bare boolean column compared with a constant.
bool tryAbsorbBooleanColumn(const IUSet& produced, const std::vector<const IU*>& columns, std::unique_ptr<Expression>& column, bool value, RestrictionMap& restrictions) {
   // The operand of a negation can be any expression, as in not (a < 5); this test turns it away
   // before a constant is built.
   if (columnOf(columns, *column) == Restriction::noAttribute) return false;
   std::unique_ptr<Expression> constant = Const::createBool(value);
   // b becomes b = true and not b becomes b = false. Where b is NULL, both forms yield NULL, so
   // the row is rejected either way.
   return tryAbsorbComparison(produced, columns, nullptr, CMode::Equal, column, constant, restrictions);
}

bool tryConvert(const IUSet& produced, const std::vector<const IU*>& columns, std::unique_ptr<Expression>& predicate, RestrictionMap& restrictions) {
   switch (predicate->getKind()) {
      case ExpressionKind::BuiltinFunction: {
         auto& call = static_cast<BuiltinExpression&>(*predicate);
         return call.isCallOf(FunctionDescriptor::between) && tryAbsorbBetween(produced, columns, call, restrictions);
      }
      case ExpressionKind::UnaryFunction: {
         auto& call = static_cast<UnaryExpression&>(*predicate);
         if (call.getFunctionId() == FunctionDescriptor::isNull) return tryAbsorbIsNull(columns, *call.getOperand(), restrictions);
         if (call.getFunctionId() == FunctionDescriptor::notFunction) return tryAbsorbBooleanColumn(produced, columns, call.getOperand(), false, restrictions);
         return false;
      }
      case ExpressionKind::Comparison: {
         auto& comparison = static_cast<Comparison&>(*predicate);
         // Excluding one value leaves a gap rather than a single range. Such a predicate can still
         // become a lambda in tryAbsorbPredicate.
         if (comparison.getMode() == CMode::NotEqual || comparison.getMode() == CMode::IsNot) return false;
         // The operand slots themselves are passed, so that the bound can be moved out of the
         // comparison instead of being copied.
         return tryAbsorbComparison(produced, columns, comparison.getCollation(), comparison.getMode(), comparison.getLeftSlot(), comparison.getRightSlot(), restrictions);
      }
      case ExpressionKind::IURef: return tryAbsorbBooleanColumn(produced, columns, predicate, true, restrictions);
      default: return false;
   }
}

}

// Takes the left operand as the column if it is one, else the right, and then proceeds as if the
// column stood on the left: 5 > a gives mode Less with upper bound 5. After a true result the
// value may have been moved out of its slot, so the comparison must no longer be used.
bool tryAbsorbComparison(const IUSet& produced, const std::vector<const IU*>& columns, const Collator* collation, Comparison::Mode mode, std::unique_ptr<Expression>& left, std::unique_ptr<Expression>& right, RestrictionMap& restrictions) {
   uint32_t column = columnOf(columns, *left);
   bool columnOnRight = false;
   if (column == Restriction::noAttribute) {
      column = columnOf(columns, *right);
      columnOnRight = true;
      if (column == Restriction::noAttribute) return false;
   }
   std::unique_ptr<Expression>& value = columnOnRight ? left : right;
   if (!isIndependentValue(produced, *value)) return false;
   if (!boundsInColumnType(*columns[column], *value)) return false;
   // The restriction's mode and the bounds it gives, with the column on the left.
   Mode restrictionMode;
   // A null pointer means no bound on that side, so a < 5 sets only upper. Equal and Is point both
   // at the same slot, which makes the range a single value.
   std::unique_ptr<Expression>*lower = nullptr, *upper = nullptr;
   bool lowerExclusive = false, upperExclusive = false;
   switch (columnOnRight ? mirrored(mode) : mode) {
      case CMode::Equal: restrictionMode = Mode::Equal, lower = upper = &value; break;
      case CMode::Is: restrictionMode = Mode::Is, lower = upper = &value; break;
      case CMode::Less: restrictionMode = Mode::Less, upper = &value, upperExclusive = true; break;
      case CMode::LessOrEqual: restrictionMode = Mode::LessOrEqual, upper = &value; break;
      case CMode::Greater: restrictionMode = Mode::Greater, lower = &value, lowerExclusive = true; break;
      case CMode::GreaterOrEqual: restrictionMode = Mode::GreaterOrEqual, lower = &value; break;
      // tryConvert filters out NotEqual and IsNot beforehand, but this function can also be called
      // directly.
      default: return false;
   }
   if (auto existing = restrictions.find(column); existing != restrictions.end()) {
      if (existing->second.collate != collation) return false;
      // Only the bounds and their strictness are passed on; restrictionMode serves the first
      // restriction on a column.
      return existing->second.intersect(lower, lowerExclusive, upper, upperExclusive);
   }
   restrictions.emplace(column, makeRestriction(column, restrictionMode, std::move(value), nullptr, collation));
   return true;
}

bool tryAbsorbPredicate(const IUSet& produced, const std::vector<const IU*>& columns, std::unique_ptr<Expression>& predicate, RestrictionMap& restrictions, LambdaMap& lambdas, uint8_t flags) {
   if (!predicate) return false;
   // Conversion comes first, so the lambda path sees only what could not be expressed as bounds.
   if ((flags & convertPredicatesFlag) && tryConvert(produced, columns, predicate, restrictions)) return true;
   // A lambda may be evaluated once per distinct value instead of once per row, which would change
   // the result of a volatile predicate.
   if (!(flags & lambdaPushdownFlag) || !optimizeLambdaRestriction.get() || predicate->isVolatile()) return false;
   IUSet inputs;
   predicate->collectInputs(inputs);
   // The set counts distinct IUs, so a * a > 9 has one input and qualifies, while a + b > 9 has
   // two and a constant predicate none.
   if (inputs.size() != 1) return false;
   const IU* input = *inputs.begin();
   for (uint32_t i = 0; i < columns.size(); ++i) {
      if (columns[i] != input) continue;
      lambdas[i].push_back(std::move(predicate));
      return true;
   }
   // The single input is not a column of this scan, for instance a value supplied from outside.
   return false;
}

bool restrictionOrder(const std::vector<const IU*>& columns, uint32_t i, uint32_t j) {
   auto isString = [&](uint32_t c) { return c < columns.size() && columns[c] && columns[c]->getType().isDynamicString(); };
   auto distinct = [&](uint32_t c) {
      const IU* iu = c < columns.size() ? columns[c] : nullptr;
      // Without a distribution a column counts as having 100 distinct values, so it sorts behind
      // one with 1000 and ahead of one with 10.
      double count = iu && iu->getDistribution() ? iu->getDistribution()->getDistinctCount() : 100.0;
      // A NaN would break the strict weak order of the sort.
      return std::isnan(count) ? 0.0 : count;
   };
   // Restrictions on dynamic strings go after all others, a consistent order between the two groups.
   bool si = isString(i), sj = isString(j);
   // If exactly one of the two is a dynamic string, i comes first just when j is that string.
   if (si != sj) return sj;
   double di = distinct(i), dj = distinct(j);
   if (di != dj) return di > dj;
   // Position breaks ties, so the order does not depend on how the sort treats equal elements.
   return i < j;
}

}
