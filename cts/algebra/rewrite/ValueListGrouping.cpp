// Value-list rewriting: recognising interval tests and comparisons with constants, grouping them, and
// collecting each group's values into one set.
#include "cts/algebra/rewrite/ValueListGrouping.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/rewrite/ValueSetBuilder.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

using Mode = Comparison::Mode;

// Replaces several tests of one expression against constants by tests of a single value set.
// rewriteValueLists first groups the clauses by input and collation, trying three recognisers in a
// fixed order, and then lets every group of two or more collect its values in a ValueSetBuilder,
// whose output goes back into the form. In a disjunctive form the set holds the values that make a
// clause TRUE, in a conjunctive one those that make it FALSE. Collecting moves the inputs out of
// the clauses, so it must not start before the grouping is complete.
struct ComparisonSlots {
   Comparison* comparison = nullptr;
   std::unique_ptr<Expression>* left = nullptr;
   std::unique_ptr<Expression>* right = nullptr;
};

// The first input enumerated becomes left and the second right, so this relies on the comparison
// enumerating its operands in that order. A null term or one of another kind leaves the pointers
// null, and callers check comparison before they follow the slots.
ComparisonSlots slotsOf(std::unique_ptr<Expression>& term) {
   ComparisonSlots slots;
   if (!term || term->getKind() != ExpressionKind::Comparison) return slots;
   slots.comparison = static_cast<Comparison*>(term.get());
   Expression::SlotCallback take = [&](std::unique_ptr<Expression>& slot) { (slots.left ? slots.right : slots.left) = &slot; };
   slots.comparison->enumerateInputs(take);
   return slots;
}

BuiltinExpression* asCallOf(Expression& expression, uint32_t functionId) {
   if (expression.getKind() != ExpressionKind::BuiltinFunction) return nullptr;
   auto& call = static_cast<BuiltinExpression&>(expression);
   return call.isCallOf(functionId) ? &call : nullptr;
}

// Nullability may differ because NULL never becomes a point of the table: it is recorded apart, in
// containsNull.
bool sameTypeIgnoringNull(Type a, Type b) { return a.withNullable(false) == b.withNullable(false); }

// The values the comparison of the input with v lets through.
IntervalTable::Interval intervalOfComparison(Mode mode, const SqlValue& v) {
   using Bound = IntervalTable::Bound;
   switch (mode) {
      case Mode::Equal: return {Bound{v, true}, Bound{v, true}};
      case Mode::Less: return {Bound{}, Bound{v, false}};
      case Mode::LessOrEqual: return {Bound{}, Bound{v, true}};
      case Mode::Greater: return {Bound{v, false}, Bound{}};
      // GreaterOrEqual ends up here. NotEqual must not, since it covers two intervals; collect
      // handles it before calling.
      default: return {Bound{v, true}, Bound{}};
   }
}

// The single-term clause that compares an input with a constant of its type: its comparison.
ComparisonSlots groupableComparison(NormalForm::Clause& clause) {
   if (clause.size() != 1) return {};
   ComparisonSlots slots = slotsOf(clause[0]);
   if (!slots.comparison) return {};
   Mode mode = slots.comparison->getMode();
   // IS and IS NOT answer TRUE or FALSE for a NULL input, whereas the set tests answer NULL, so
   // they cannot join a group.
   if (mode == Mode::Is || mode == Mode::IsNot || !(*slots.right)->isConstant()) return {};
   if (!sameTypeIgnoringNull((*slots.right)->getType(), (*slots.left)->getType())) return {};
   return slots;
}

// The single-term clause "x = SOME (constants)" of a disjunction or "x <> ALL (constants)" of a
// conjunction: both test x against a set of points. The constants must have x's type, since the
// points are compared in it.
QuantifiedExpression* groupableQuantified(NormalForm::Clause& clause, bool disjunctive) {
   if (clause.size() != 1 || clause[0]->getKind() != ExpressionKind::Quantor) return nullptr;
   auto* quantified = static_cast<QuantifiedExpression*>(clause[0].get());
   using QuantifiedMode = QuantifiedExpression::Mode;
   // The mode has to fit the form: in a conjunction, x = SOME (1, 2) is FALSE everywhere except at
   // two points, so its constants are not the values to collect.
   if (quantified->getMode() != (disjunctive ? QuantifiedMode::EqualSome : QuantifiedMode::NotEqualAll)) return nullptr;
   Type inputType = quantified->getValue()->getType();
   for (auto& element : quantified->getSet())
      if (!element->isConstant() || !sameTypeIgnoringNull(element->getType(), inputType)) return nullptr;
   return quantified;
}

}

IntervalTable::Interval IntervalTest::evaluateBounds() const {
   return {IntervalTable::Bound{(*lower.bound)->evaluate(), lower.inclusive}, IntervalTable::Bound{(*upper.bound)->evaluate(), upper.inclusive}};
}

IntervalTest recognizeComparisonPair(std::unique_ptr<Expression>& first, std::unique_ptr<Expression>& second, bool isOr) {
   ComparisonSlots a = slotsOf(first), b = slotsOf(second);
   if (!a.comparison || !b.comparison) return {};
   if (!(*a.right)->isConstant() || !(*b.right)->isConstant()) return {};
   // Both comparisons must test the same expression under the same collation, or their bounds
   // would not describe one interval.
   if (a.comparison->getCollation() != b.comparison->getCollation() || !Expression::analyzeWithoutCache(**a.left, **b.left)) return {};
   auto isGreater = [](Mode mode) { return mode == Mode::Greater || mode == Mode::GreaterOrEqual; };
   auto isLess = [](Mode mode) { return mode == Mode::Less || mode == Mode::LessOrEqual; };
   // If the first test is not a "greater" one, the second is tried in that role. The check below
   // then turns away two tests of the same direction as well as = and <>.
   ComparisonSlots g = isGreater(a.comparison->getMode()) ? a : b;
   ComparisonSlots l = isGreater(a.comparison->getMode()) ? b : a;
   if (!isGreater(g.comparison->getMode()) || !isLess(l.comparison->getMode())) return {};
   IntervalTest test;
   test.found = true;
   test.collate = g.comparison->getCollation();
   if (!isOr) {
      test.lower = {g.left, g.right, g.comparison->getMode() == Mode::GreaterOrEqual};
      test.upper = {l.left, l.right, l.comparison->getMode() == Mode::LessOrEqual};
   } else {
      test.negated = true;
      // The interval is the gap where the "or" fails, so inclusiveness flips: x < 3 or x > 7 gives
      // the negated [3, 7], while x <= 3 or x > 7 gives the negated (3, 7].
      test.lower = {l.left, l.right, l.comparison->getMode() == Mode::Less};
      test.upper = {g.left, g.right, g.comparison->getMode() == Mode::Greater};
   }
   return test;
}

IntervalTest recognizeBetween(std::unique_ptr<Expression>& term) {
   BuiltinExpression* call = asCallOf(*term, FunctionDescriptor::between);
   if (!call || call->getArguments().size() != 3) return {};
   auto& arguments = call->getArguments();
   for (size_t i = 1; i < 3; ++i) {
      Expression& bound = *arguments[i];
      // Being constant is not enough: the value is read right here, which takes a Const node and
      // not an expression that still has to be evaluated.
      if (!bound.isConstant() || bound.getKind() != ExpressionKind::Const || static_cast<const Const&>(bound).getValue().isNull()) return {};
      if (!sameTypeIgnoringNull(bound.getType(), arguments[0]->getType())) return {};
   }
   IntervalTest test;
   test.found = true;
   test.collate = call->getCollation();
   // Both ends name the same input slot, unlike in a comparison pair, where each comparison has
   // its own. Code that moves the input out must allow for this.
   test.lower = {&arguments[0], &arguments[1], true};
   test.upper = {&arguments[0], &arguments[2], true};
   return test;
}

IntervalTest recognizeIntervalTest(NormalForm::Clause& terms, bool isOr) {
   if (terms.size() == 2) return recognizeComparisonPair(terms[0], terms[1], isOr);
   if (terms.size() != 1) return {};
   if (IntervalTest test = recognizeBetween(terms[0]); test.found) return test;
   if (terms[0]->getKind() != ExpressionKind::UnaryFunction) return {};
   auto& negation = static_cast<UnaryExpression&>(*terms[0]);
   if (negation.getFunctionId() != FunctionDescriptor::notFunction) return {};
   std::unique_ptr<Expression>& operand = negation.getOperand();
   IntervalTest test = recognizeBetween(operand);
   if (!test.found) {
      BuiltinExpression* conjunction = asCallOf(*operand, FunctionDescriptor::andFunction);
      BuiltinExpression* disjunction = asCallOf(*operand, FunctionDescriptor::orFunction);
      BuiltinExpression* pair = conjunction ? conjunction : disjunction;
      if (!pair || pair->getArguments().size() != 2) return {};
      // Under a "not" the operator of the call decides how the pair is joined, not the isOr of the
      // surrounding clause.
      test = recognizeComparisonPair(pair->getArguments()[0], pair->getArguments()[1], pair == disjunction);
   }
   // Flipping, not setting, handles a pair that is negated already: not (x < 3 or x > 7) starts as
   // outside [3, 7] and ends as inside it.
   if (test.found) test.negated = !test.negated;
   return test;
}

// Hashes the expression's content, not its address, so that equal inputs from different clauses
// meet. The collation counts by address, just as KeyEqual compares it.
size_t ValueListGrouping::KeyHash::operator()(const Key& key) const {
   uint64_t words[2] = {Expression::hashWithoutCache(*key.input), reinterpret_cast<uint64_t>(key.collate)};
   return hashWords(words, words + 2);
}

bool ValueListGrouping::KeyEqual::operator()(const Key& a, const Key& b) const {
   return a.collate == b.collate && Expression::analyzeWithoutCache(*a.input, *b.input);
}

ValueListGrouping::ValueListGrouping(NormalForm& form) {
   auto& clauses = form.getClauses();
   for (size_t i = 0; i < clauses.size(); ++i) addClause(i, clauses[i], form.isDisjunctive());
}

// Files the clause under its input and collation, or leaves it out if no recogniser takes it. The
// key points into the clause, so the clauses must stay untouched while groups are being formed.
void ValueListGrouping::addClause(size_t index, NormalForm::Clause& clause, bool disjunctive) {
   Key key{nullptr, nullptr};
   if (IntervalTest test = recognizeIntervalTest(clause, !disjunctive); test.found) {
      key = {test.lower.input->get(), test.collate};
   } else if (QuantifiedExpression* quantified = groupableQuantified(clause, disjunctive)) {
      key = {quantified->getValue().get(), quantified->getCollation()};
   } else if (ComparisonSlots slots = groupableComparison(clause); slots.comparison) {
      key = {slots.left->get(), slots.comparison->getCollation()};
   } else {
      return;
   }
   // groups.size() is the position a new group is about to get; for a known key the stored
   // position stays and the argument is ignored.
   auto [position, inserted] = groupOfKey.try_emplace(key, groups.size());
   if (inserted) {
      ValueListGroup& group = groups.emplace_back();
      group.inputType = key.input->getType();
      group.input = key.input;
      group.collate = key.collate;
   }
   groups[position->second].clauses.push_back(index);
}

// Evaluating a constant may throw. The error then becomes an expression that stands for the whole
// group, and whatever had been collected is dropped.
NormalForm::Terms ValueListGroup::buildReplacement(NormalForm& form) const {
   NormalForm::Terms replacement;
   try {
      replacement = form.isDisjunctive() ? buildDisjunctive(form) : buildConjunctive(form);
   } catch (const RuntimeException& error) {
      replacement.clear();
      replacement.push_back(std::make_unique<ErrorExpression>(Type(TypeTag::Bool, false), error));
   }
   // Needed after a failure too, since some inputs may already have been moved out and left null
   // slots behind. The emptied clauses keep their places because other groups refer to clauses by
   // index.
   for (size_t index : clauses) form.getClauses()[index].clear();
   return replacement;
}

namespace {

// Collects the values of the group's clauses: those that make them TRUE (disjunctive), or FALSE.
NormalForm::Terms collect(const ValueListGroup& group, NormalForm& form, bool disjunctive) {
   ValueSetBuilder builder(group);
   IntervalTable& table = builder.table;
   for (size_t index : group.clauses) {
      NormalForm::Clause& clause = form.getClauses()[index];
      // The recognisers must run in the same order and with the same flags as in addClause, so
      // that each clause is read the way it was grouped.
      if (IntervalTest test = recognizeIntervalTest(clause, !disjunctive); test.found) {
         builder.inputs.add(std::move(*test.lower.input));
         // For a between this is the slot just emptied, and the check keeps a null from entering
         // the pool. A comparison pair has a second copy to hand over.
         if (*test.upper.input) builder.inputs.add(std::move(*test.upper.input));
         IntervalTable::Interval interval = test.evaluateBounds();
         bool lowerNull = interval.lower.value.isNull(), upperNull = interval.upper.value.isNull();
         if (lowerNull && upperNull) {
            // With two NULL bounds the test is NULL for every input, so it adds no values.
            builder.containsNull = true;
         } else if (disjunctive && !test.negated) {
            // An empty interval, as of x > 7 and x < 3, is TRUE for no value and adds nothing.
            if (!interval.isEmpty(table.collate)) table.addInterval(std::move(interval));
         } else if (disjunctive) {
            // One NULL bound leaves the other side working: x < 3 or x > NULL is TRUE below 3 and
            // NULL elsewhere.
            builder.containsNull |= lowerNull || upperNull;
            if (!lowerNull) table.addBelow(interval.lower.value, !interval.lower.inclusive);
            if (!upperNull) table.addAbove(interval.upper.value, !interval.upper.inclusive);
         } else if (!test.negated) {
            builder.containsNull |= lowerNull || upperNull;
            // A NULL bound cannot make the clause FALSE, so that side of the range is opened and
            // only the other side still rejects values.
            if (lowerNull) interval.lower = IntervalTable::Bound{};
            if (upperNull) interval.upper = IntervalTable::Bound{};
            // The range holds the values no clause has rejected so far; everything outside it
            // belongs to the set. Clauses that keep 3 to 7 and 5 to 9 leave 5 to 7.
            table.range.intersect(interval, table.collate);
         } else if (!interval.isEmpty(table.collate)) {
            table.intervals.push_back(std::move(interval));
         }
         continue;
      }
      // Both quantified forms name the points of the set: those that make "= SOME" TRUE are the
      // ones that make "<> ALL" FALSE.
      if (QuantifiedExpression* quantified = groupableQuantified(clause, disjunctive)) {
         builder.inputs.add(std::move(quantified->getValue()));
         for (auto& element : quantified->getSet()) {
            // A NULL element matches nothing but turns a miss into NULL: x = SOME (1, NULL) is
            // TRUE for 1 and otherwise NULL.
            SqlValue value = element->evaluate();
            if (value.isNull())
               builder.containsNull = true;
            else
               table.addPoint(value);
         }
         continue;
      }
      // Needs no check for a null comparison: addClause admits only clauses that one of the three
      // recognisers accepts, and the other two have been ruled out.
      ComparisonSlots slots = groupableComparison(clause);
      builder.inputs.add(std::move(*slots.left));
      SqlValue value = (*slots.right)->evaluate();
      if (value.isNull()) {
         builder.containsNull = true;
         continue;
      }
      Mode mode = slots.comparison->getMode();
      if (mode == Mode::NotEqual) {
         if (disjunctive) {
            // In a disjunction x <> 5 is TRUE on both sides of 5, which takes two open intervals.
            // In a conjunction it is FALSE at 5 alone, a single point.
            table.addBelow(value, false);
            table.addAbove(value, false);
         } else {
            table.addPoint(value);
         }
      } else if (disjunctive) {
         table.addInterval(intervalOfComparison(mode, value));
      } else {
         table.range.intersect(intervalOfComparison(mode, value), table.collate);
      }
   }
   return builder.build(!disjunctive);
}

}

// For x = 1 or x = 2 the set is {1, 2}, and its tests are used as they are.
NormalForm::Terms ValueListGroup::buildDisjunctive(NormalForm& form) const { return collect(*this, form, true); }

// For x <> 1 and x <> 2 the set is again {1, 2}, but build negates its tests.
NormalForm::Terms ValueListGroup::buildConjunctive(NormalForm& form) const { return collect(*this, form, false); }

void NormalForm::rewriteValueLists() {
   if (clauses.empty()) return;
   ValueListGrouping grouping(*this);
   for (ValueListGroup& group : grouping.getGroups()) {
      // A lone clause gains nothing from a set and stays as written.
      if (group.clauses.size() < 2) continue;
      addAll(group.buildReplacement(*this));
   }
   // Erasing waits until the loop is over, as it shifts the indices the groups hold.
   std::erase_if(clauses, [](const Clause& clause) { return clause.empty(); });
}

}
