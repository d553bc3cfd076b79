// Turning a collected value set into a constant-table lookup, an interval-table lookup and plain comparisons.
#include "cts/algebra/rewrite/ValueSetBuilder.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/IntervalTableLookup.hpp"
#include "cts/algebra/Negation.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/rewrite/ValueListGrouping.hpp"

namespace norda::algebra {

namespace {

// Turns a collected value set into expressions that test the group's input. build normalizes the
// table, moves single values into one lookup and intervals into another where there are enough of
// them, and leaves the rest to buildRemainder, which writes plain comparisons. The set consists of
// the table's intervals plus everything outside its range, and both lookups and remainder take
// their copies of the input from one pool. What a lookup takes over is removed from the table, so
// that it is not tested twice.
std::unique_ptr<Expression> compare(ExpressionPool& inputs, const SqlValue& value, Comparison::Mode mode, const Collator* collate) {
   return std::make_unique<Comparison>(inputs.take(true), Const::create(value), mode, collate);
}

}

// The group is kept by reference and must outlive the builder.
ValueSetBuilder::ValueSetBuilder(const ValueListGroup& group) : group(group), table(group.inputType.withNullable(false), group.collate) {}

std::unique_ptr<Expression> intervalToExpression(ExpressionPool& inputs, const IntervalTable::Interval& interval, const Collator* collate) {
   using Mode = Comparison::Mode;
   const auto& lower = interval.lower;
   const auto& upper = interval.upper;
   if (lower.isBounded() && upper.isBounded() && lower.inclusive && upper.inclusive) {
      // A closed interval with equal ends is one value: [4, 4] becomes x = 4, [4, 9] a between.
      if (lower.value.equal(upper.value, collate).isTrue()) return compare(inputs, lower.value, Mode::Equal, collate);
      BuiltinExpression::Arguments arguments;
      arguments.push_back(inputs.take(true));
      arguments.push_back(Const::create(lower.value));
      arguments.push_back(Const::create(upper.value));
      return std::make_unique<BuiltinExpression>(std::move(arguments), FunctionDescriptor::between, collate);
   }
   BuiltinExpression::Arguments tests;
   // An interval with an open or missing end is spelled out: (3, 7] becomes x > 3 and x <= 7, and
   // a missing end drops its comparison.
   if (lower.isBounded()) tests.push_back(compare(inputs, lower.value, lower.inclusive ? Mode::GreaterOrEqual : Mode::Greater, collate));
   if (upper.isBounded()) tests.push_back(compare(inputs, upper.value, upper.inclusive ? Mode::LessOrEqual : Mode::Less, collate));
   if (tests.empty()) return nullptr;
   if (tests.size() == 1) return std::move(tests.front());
   return std::make_unique<BuiltinExpression>(std::move(tests), FunctionDescriptor::andFunction, collate);
}

NormalForm::Terms ValueSetBuilder::build(bool negate) {
   table.normalize();
   NormalForm::Terms outputs;
   uint64_t points = table.countPoints();
   uint64_t count = table.intervals.size();
   // Single values get their own lookup only if they are at least as many as the wider intervals.
   // With 3 points and 2 intervals they do; with 3 points and 4 intervals all 7 go to the interval
   // lookup below.
   if (points >= minimumPoints && points >= count - points) {
      std::vector<SqlValue> values;
      std::vector<IntervalTable::Interval> others;
      for (auto& interval : table.intervals) {
         if (interval.isPoint(table.collate))
            values.push_back(std::move(interval.lower.value));
         else
            others.push_back(std::move(interval));
      }
      // From here on the table holds only the wider intervals, and the count below is taken over
      // these.
      table.intervals = std::move(others);
      outputs.push_back(ConstTableLookup::create(inputs.take(true), std::move(values), table.collate, true));
   }
   if (table.intervals.size() >= minimumIntervals) {
      IntervalTable lookupTable(table.boundType, table.collate);
      lookupTable.intervals = std::move(table.intervals);
      // The range moves along with the intervals, so this lookup also covers the values outside
      // it. Resetting both members leaves the remainder nothing of them to repeat.
      lookupTable.range = std::move(table.range);
      table.intervals.clear();
      table.range = IntervalTable::Interval();
      outputs.push_back(std::make_unique<IntervalTableLookup>(inputs.take(true), std::move(lookupTable), false));
   }
   outputs.push_back(buildRemainder(outputs.empty()));
   // The value is in the set if one of the outputs holds, so rejecting the set means negating each
   // output and requiring all of them.
   if (negate)
      for (auto& output : outputs) negateInPlace(output, true);
   return outputs;
}

// Joins the tests as alternatives. It uses up the intervals and reads the range inside out, since
// the values outside the range are the ones in the set.
std::unique_ptr<Expression> ValueSetBuilder::buildRemainder(bool alone) {
   NormalForm::Terms tests;
   for (auto& interval : table.intervals)
      if (auto test = intervalToExpression(inputs, interval, table.collate)) tests.push_back(std::move(test));
   table.intervals.clear();
   auto& range = table.range;
   if (range.lower.isBounded() && range.upper.isBounded()) {
      // A range of one value, as left by x >= 5 and x <= 5, puts all other values in the set,
      // hence the <>.
      if (range.isPoint(table.collate)) {
         tests.push_back(compare(inputs, range.lower.value, Comparison::Mode::NotEqual, table.collate));
         // Resetting the range keeps the tests below from being added for it a second time.
         range = IntervalTable::Interval();
      } else if (range.isEmpty(table.collate)) {
         // Every value is in the set.
         if (group.inputType.isNullable())
            tests.push_back(std::make_unique<UnaryExpression>(inputs.take(true), FunctionDescriptor::trueOrNull));
         else
            tests.push_back(Const::createBool(true));
         range = IntervalTable::Interval();
      }
   }
   // A closed range such as [3, 7] is tested as one negated between instead of two comparisons.
   if (range.lower.isBounded() && range.upper.isBounded() && range.lower.inclusive && range.upper.inclusive) {
      std::unique_ptr<Expression> inside = intervalToExpression(inputs, range, table.collate);
      negateInPlace(inside, true);
      tests.push_back(std::move(inside));
   } else {
      // The complement flips inclusiveness: a range starting at 3 inclusive gives x < 3, one
      // starting above 3 gives x <= 3.
      if (range.lower.isBounded()) tests.push_back(intervalToExpression(inputs, {IntervalTable::Bound{}, {range.lower.value, !range.lower.inclusive}}, table.collate));
      if (range.upper.isBounded()) tests.push_back(intervalToExpression(inputs, {{range.upper.value, !range.upper.inclusive}, IntervalTable::Bound{}}, table.collate));
   }
   // As one more alternative, NULL leaves a TRUE test TRUE and turns a miss into NULL.
   if (containsNull) tests.push_back(Const::createNullBool());
   // A set without values (all its intervals empty, as of x BETWEEN 4 AND 1) holds no value, but a NULL input
   // still answers NULL, as each of the tests did.
   if (alone && tests.empty() && group.inputType.isNullable())
      tests.push_back(std::make_unique<UnaryExpression>(inputs.take(true), FunctionDescriptor::falseOrNull));
   return makeJunction(true, std::move(tests), false);
}

}
