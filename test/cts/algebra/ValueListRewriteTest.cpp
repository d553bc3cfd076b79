// Tests of value-list rewriting: grouping of clauses on one input, the collected value sets and their replacement by lookups and comparisons.
#include "ExpressionText.hpp"
#include "TestLeaf.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/rewrite/NormalForm.hpp"
#include "cts/algebra/rewrite/ValueListGrouping.hpp"
#include "cts/algebra/rewrite/ValueSetBuilder.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>

namespace norda::algebra::test {
namespace {

using F = FunctionDescriptor;
using M = Comparison::Mode;
// Checks that lists of clauses joined by OR or AND are rewritten into shorter tests with the same
// meaning. Most tests build terms with the fixture's helpers, hand them to rewrite() and compare
// the printed result, so the order of the output counts as well as its shape. The two random tests
// call keepsTruth() instead, which evaluates a list before and after rewriting, at a range of
// values and at NULL. Terms are owned and moved along at each step, so a list can be used only
// once.
const Type integerType(TypeTag::Integer, false);

class ValueListRewriteTest : public ::testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }

   // The nullable twin of x is needed because some results differ for a NULL input: a test that no
   // value passes is FALSE for x, but must still answer NULL for nullableX.
   IU x{integerType}, nullableX{integerType.withNullable(true)}, y{integerType};
   // The names that appear in the expected texts; nullableX prints as n.
   std::map<const IU*, std::string> names{{&x, "x"}, {&nullableX, "n"}, {&y, "y"}};
   Collator collation{"german", Collator::byteWiseStrength};

   static std::unique_ptr<Expression> ref(const IU& iu) { return std::make_unique<IURef>(&iu); }
   static std::unique_ptr<Expression> integer(int64_t v) { return Const::create(SqlValue::fromInteger(v, integerType)); }
   // Puts the input on the left and the constant on the right. The side matters, as a comparison
   // written the other way round is not grouped.
   static std::unique_ptr<Expression> cmp(const IU& iu, M mode, int64_t v, const Collator* collate = nullptr) {
      return std::make_unique<Comparison>(ref(iu), integer(v), mode, collate);
   }
   // The arguments are input, lower and upper, in that order. The bounds are not checked here, so
   // tests can pass a NULL, a column or a lower bound above the upper one.
   static std::unique_ptr<Expression> between(const IU& iu, std::unique_ptr<Expression> lower, std::unique_ptr<Expression> upper) {
      NormalForm::Terms arguments;
      arguments.push_back(ref(iu));
      arguments.push_back(std::move(lower));
      arguments.push_back(std::move(upper));
      return std::make_unique<BuiltinExpression>(std::move(arguments), F::between, nullptr);
   }
   // Nests two conditions as a single clause, so a list can contain an AND inside an OR or the
   // reverse.
   static std::unique_ptr<Expression> junction(uint32_t function, std::unique_ptr<Expression> a, std::unique_ptr<Expression> b) {
      NormalForm::Terms arguments;
      arguments.push_back(std::move(a));
      arguments.push_back(std::move(b));
      return std::make_unique<BuiltinExpression>(std::move(arguments), function, nullptr);
   }
   // The rewritten form as one expression.
   std::string rewrite(bool disjunctive, NormalForm::Terms&& terms) {
      NormalForm form(disjunctive, std::move(terms), false);
      // Changes the form in place. A form left with a single term then prints that term alone,
      // without "or" or "and".
      form.rewriteValueLists();
      return expressionText(*form.toExpression(), names);
   }
   static NormalForm::Terms list(std::vector<std::unique_ptr<Expression>*> items) {
      NormalForm::Terms result;
      for (auto* item : items) result.push_back(std::move(*item));
      return result;
   }
   static std::unique_ptr<Expression> quantified(const IU& iu, QuantifiedExpression::Mode mode, std::vector<std::unique_ptr<Expression>> set) {
      return std::make_unique<QuantifiedExpression>(ref(iu), std::move(set), mode, nullptr);
   }
   static std::vector<std::unique_ptr<Expression>> integers(std::initializer_list<int64_t> values) {
      std::vector<std::unique_ptr<Expression>> set;
      for (int64_t v : values) set.push_back(integer(v));
      return set;
   }
   // Whether the rewritten form has the original's three-valued truth for n at every value from -1
   // to below nullAt, and at NULL.
   ::testing::AssertionResult keepsTruth(bool disjunctive, NormalForm::Terms&& terms, int64_t nullAt) {
      // The clone must come first, since the next line moves the terms away.
      NormalForm original(disjunctive, Expression::cloneAll(terms), false);
      NormalForm rewritten(disjunctive, std::move(terms), false);
      rewritten.rewriteValueLists();
      auto before = original.toExpression();
      auto after = rewritten.toExpression();
      // The last step stands for NULL and not for a number: with nullAt 9 the values run from -1
      // to 8 and then NULL follows.
      for (int64_t v = -1; v <= nullAt; ++v) {
         SqlValue value = v == nullAt ? SqlValue::makeDefault(nullableX.getType()) : SqlValue::fromInteger(v, nullableX.getType());
         IUBindings bindings{{&nullableX, value}};
         // Compares truth codes, which tell NULL from false. A rewrite that turned NULL into false
         // would go unnoticed in a filter but not here.
         if (before->evaluate(&bindings).truthCode(false) != after->evaluate(&bindings).truthCode(false))
            return ::testing::AssertionFailure() << expressionText(*before, names) << " became " << expressionText(*after, names) << " at "
                                                 << (v == nullAt ? "NULL" : std::to_string(v));
      }
      return ::testing::AssertionSuccess();
   }
   NormalForm::Terms points(const IU& iu, std::initializer_list<int64_t> values) {
      NormalForm::Terms result;
      for (int64_t v : values) result.push_back(cmp(iu, M::Equal, v));
      return result;
   }
};

TEST_F(ValueListRewriteTest, EqualitiesBecomeOneSortedLookup) {
   EXPECT_EQ(rewrite(true, points(x, {1, 2, 3})), "lookup(x; 1, 2, 3)");
   // Values are sorted and duplicates dropped: 3, 1, 3, 2 becomes 1, 2, 3.
   EXPECT_EQ(rewrite(true, points(x, {3, 1, 3, 2})), "lookup(x; 1, 2, 3)");
   // Two values stay separate comparisons; the lookup appears with the third.
   EXPECT_EQ(rewrite(true, points(x, {1, 2})), "or((x = 1), (x = 2))");
}

TEST_F(ValueListRewriteTest, ConjunctionsCollectTheRejectedValues) {
   NormalForm::Terms two;
   two.push_back(cmp(x, M::NotEqual, 1));
   two.push_back(cmp(x, M::NotEqual, 2));
   EXPECT_EQ(rewrite(false, std::move(two)), "and((x <> 1), (x <> 2))");
   NormalForm::Terms three;
   for (int64_t v : {1, 2, 3}) three.push_back(cmp(x, M::NotEqual, v));
   // x <> 1 AND x <> 2 AND x <> 3 is the negation of membership in {1, 2, 3}, so the conjunction
   // collects what it rejects and negates one lookup. As with equalities, two values are left as
   // comparisons.
   EXPECT_EQ(rewrite(false, std::move(three)), "not(lookup(x; 1, 2, 3))");
}

TEST_F(ValueListRewriteTest, QuantifiedComparisonsJoinTheirGroups) {
   using Q = QuantifiedExpression::Mode;
   NormalForm::Terms some;
   // x = some (5, 1) means x = 5 OR x = 1, so in a disjunction its elements join the point 3 and
   // make three values.
   some.push_back(quantified(x, Q::EqualSome, integers({5, 1})));
   some.push_back(cmp(x, M::Equal, 3));
   EXPECT_EQ(rewrite(true, std::move(some)), "lookup(x; 1, 3, 5)");

   NormalForm::Terms all;
   // The mirror case: x <> all (1, 2) means x <> 1 AND x <> 2, which fits a conjunction.
   all.push_back(quantified(x, Q::NotEqualAll, integers({1, 2})));
   all.push_back(cmp(x, M::NotEqual, 3));
   EXPECT_EQ(rewrite(false, std::move(all)), "not(lookup(x; 1, 2, 3))");

   // x IN (1, NULL) OR x = 5.
   NormalForm::Terms withNull;
   std::vector<std::unique_ptr<Expression>> set = integers({1});
   set.push_back(Const::createNull(integerType));
   withNull.push_back(quantified(x, Q::EqualSome, std::move(set)));
   withNull.push_back(cmp(x, M::Equal, 5));
   // The NULL element must survive as a term of its own. For x = 2 the original answers NULL, and
   // without that term the result would be false. It does not count as a value, so 1 and 5 are too
   // few for a lookup.
   EXPECT_EQ(rewrite(true, std::move(withNull)), "or((x = 1), (x = 5), NULL)");
}

TEST_F(ValueListRewriteTest, OnlyPointSetsOfQuantifiedComparisonsAreGrouped) {
   using Q = QuantifiedExpression::Mode;
   // Each case spoils one condition of x = some (1, 2) OR x = 7, which would otherwise become a
   // lookup of 1, 2 and 7. In the first two the quantifier does not fit the connective: x <> all
   // (1, 2) accepts everything but two points, so it adds no points to an OR.
   struct Case {
      const char* name;
      bool disjunctive;
      Q mode;
      bool otherType;
      bool nonConstant;
      std::string expected;
   } cases[] = {
      {"<> all in a disjunction", true, Q::NotEqualAll, false, false, "or((x <> all (1, 2)), (x = 7))"},
      {"= some in a conjunction", false, Q::EqualSome, false, false, "and((x = some (1, 2)), (x = 7))"},
      {"a range quantifier", true, Q::LessSome, false, false, "or((x < some (1, 2)), (x = 7))"},
      {"a set of another type", true, Q::EqualSome, true, false, "or((x = some (1, 2)), (x = 7))"},
      {"a set element that is no constant", true, Q::EqualSome, false, true, "or((x = some (1, 2, y)), (x = 7))"},
   };
   for (auto& c : cases) {
      std::vector<std::unique_ptr<Expression>> set;
      // A BigInt constant prints like an Integer one, so in that case only the type keeps the set
      // apart.
      Type type = c.otherType ? Type(TypeTag::BigInt, false) : integerType;
      for (int64_t v : {1, 2}) set.push_back(Const::create(SqlValue::fromInteger(v, type)));
      if (c.nonConstant) set.push_back(ref(y));
      NormalForm::Terms terms;
      terms.push_back(quantified(x, c.mode, std::move(set)));
      terms.push_back(cmp(x, M::Equal, 7));
      // The case name is printed on failure, because the loop shares this one check.
      EXPECT_EQ(rewrite(c.disjunctive, std::move(terms)), c.expected) << c.name;
   }
}

TEST_F(ValueListRewriteTest, RangesNarrowAndOpenEndsStay) {
   NormalForm::Terms narrowed;
   // [1, 5] and x > 3 leave the values above 3 up to 5. The lower bound is now exclusive, so the
   // result is two comparisons and not a between, which includes both ends.
   narrowed.push_back(between(x, integer(1), integer(5)));
   narrowed.push_back(cmp(x, M::Greater, 3));
   EXPECT_EQ(rewrite(false, std::move(narrowed)), "and((x > 3), (x <= 5))");

   NormalForm::Terms open;
   open.push_back(cmp(x, M::Less, 5));
   open.push_back(cmp(x, M::Equal, 7));
   // A range without a lower end stays a comparison, and the point is printed before it although
   // it was added second.
   EXPECT_EQ(rewrite(true, std::move(open)), "or((x = 7), (x < 5))");

   NormalForm::Terms contradiction;
   contradiction.push_back(cmp(x, M::Less, 1));
   contradiction.push_back(cmp(x, M::Greater, 5));
   // No value is below 1 and above 5, and x cannot be NULL, so the whole conjunction is the
   // constant FALSE.
   EXPECT_EQ(rewrite(false, std::move(contradiction)), "FALSE");
   NormalForm::Terms nullableContradiction;
   nullableContradiction.push_back(cmp(nullableX, M::Less, 1));
   nullableContradiction.push_back(cmp(nullableX, M::Greater, 5));
   // For a NULL input both comparisons are NULL and so is their conjunction. The rewritten test
   // must therefore be false for a value but NULL for NULL.
   EXPECT_EQ(rewrite(false, std::move(nullableContradiction)), "falseornull(n)");
}

TEST_F(ValueListRewriteTest, PairsOfComparisonsAreIntervalTests) {
   // x < 1 OR x > 5 as one clause of a conjunction holds outside [1, 5].
   NormalForm::Terms outside;
   // A conjunction collects rejected values, so the pair counts by its negation: not (x < 1 OR x >
   // 5) is 1 <= x <= 5, with both ends included.
   outside.push_back(junction(F::orFunction, cmp(x, M::Less, 1), cmp(x, M::Greater, 5)));
   outside.push_back(cmp(x, M::NotEqual, 3));
   // 3 lies inside [1, 5] already.
   EXPECT_EQ(rewrite(false, std::move(outside)), "not(between(x, 1, 5))");

   // The same comparisons joined by "and" in a disjunction hold nowhere and are dropped.
   NormalForm::Terms empty;
   empty.push_back(junction(F::andFunction, cmp(x, M::Less, 1), cmp(x, M::Greater, 5)));
   empty.push_back(cmp(x, M::Equal, 9));
   // Only one term is left, hence no surrounding "or".
   EXPECT_EQ(rewrite(true, std::move(empty)), "(x = 9)");
}

TEST_F(ValueListRewriteTest, ManyIntervalsBecomeAnIntervalLookup) {
   NormalForm::Terms terms = points(x, {1, 2});
   terms.push_back(between(x, integer(10), integer(20)));
   // Two points and one range make three intervals, enough for one interval lookup, in which a
   // point such as 1 becomes [1,1].
   EXPECT_EQ(rewrite(true, std::move(terms)), "intervals(x; [1,1] [2,2] [10,20]; outside (-,-))");

   NormalForm::Terms mixed = points(x, {1, 2, 3});
   mixed.push_back(between(x, integer(10), integer(20)));
   mixed.push_back(between(x, integer(30), integer(40)));
   // Three points suffice for a lookup of their own. The two remaining ranges are too few for an
   // interval lookup and stay between tests.
   EXPECT_EQ(rewrite(true, std::move(mixed)), "or(lookup(x; 1, 2, 3), between(x, 10, 20), between(x, 30, 40))");

   NormalForm::Terms both = points(x, {1, 2, 3, 4});
   for (int64_t low : {10, 30, 50}) both.push_back(between(x, integer(low), integer(low + 10)));
   // With four points and three ranges, each kind is numerous enough for its own structure.
   EXPECT_EQ(rewrite(true, std::move(both)), "or(lookup(x; 1, 2, 3, 4), intervals(x; [10,20] [30,40] [50,60]; outside (-,-)))");

   NormalForm::Terms few = points(x, {1, 2, 3});
   for (int64_t low : {10, 30, 50, 70}) few.push_back(between(x, integer(low), integer(low + 10)));
   // The same three points as above, now beside four ranges, go into one interval lookup of seven
   // entries. The choice thus depends on the number of ranges as well as the number of points.
   EXPECT_EQ(rewrite(true, std::move(few)), "intervals(x; [1,1] [2,2] [3,3] [10,20] [30,40] [50,60] [70,80]; outside (-,-))");
}

TEST_F(ValueListRewriteTest, GroupsSeparateInputsAndCollations) {
   NormalForm::Terms terms = points(x, {1});
   terms.push_back(cmp(x, M::Equal, 2, &collation));
   terms.push_back(cmp(y, M::Equal, 3));
   // Three equalities on a single input would have become a lookup of 1, 2 and 3. Here the second
   // differs from the first in its collation and the third in its input.
   EXPECT_EQ(rewrite(true, std::move(terms)), "or((x = 1), (x = 2), (y = 3))");
}

TEST_F(ValueListRewriteTest, ClausesThatAreNoValueListStay) {
   // Each clause misses one condition: the comparison mode, the constant's side, the constant's
   // type, a NULL bound, and a bound that is a column. They come out unchanged and in their old
   // order; the BigInt constant 2 prints without its type.
   NormalForm::Terms terms;
   terms.push_back(cmp(x, M::Is, 1));
   terms.push_back(std::make_unique<Comparison>(integer(5), ref(x), M::Equal, nullptr));
   terms.push_back(std::make_unique<Comparison>(ref(x), Const::create(SqlValue::fromInteger(2, Type(TypeTag::BigInt, false))), M::Equal, nullptr));
   terms.push_back(between(x, Const::createNull(integerType), integer(3)));
   terms.push_back(between(x, ref(y), integer(3)));
   EXPECT_EQ(rewrite(true, std::move(terms)), "or((x is 1), (5 = x), (x = 2), between(x, NULL, 3), between(x, y, 3))");
}

TEST_F(ValueListRewriteTest, NullConstantsLeaveANullBehind) {
   NormalForm::Terms terms = points(x, {1});
   terms.push_back(std::make_unique<Comparison>(ref(x), Const::createNull(integerType), M::Equal, nullptr));
   // x = NULL is NULL for every x, so the disjunction is true at 1 and NULL elsewhere. Dropping
   // the NULL term would make it false elsewhere.
   EXPECT_EQ(rewrite(true, std::move(terms)), "or((x = 1), NULL)");
}

TEST_F(ValueListRewriteTest, AFailingConstantTurnsItsGroupIntoAnError) {
   NormalForm::Terms terms = points(x, {1});
   // This leaf claims to be constant but raises when evaluated, so collecting the group's values
   // fails. The error then replaces the whole group of x, including the valid x = 1, while the
   // group of y is rewritten as usual.
   terms.push_back(std::make_unique<Comparison>(ref(x), std::make_unique<TestLeaf>(TestLeaf::Options{.constant = true, .raises = true}), M::Equal, nullptr));
   terms.push_back(cmp(y, M::Equal, 1));
   terms.push_back(cmp(y, M::Equal, 2));
   NormalForm form(true, std::move(terms), false);
   form.rewriteValueLists();
   auto result = form.toExpression();
   EXPECT_EQ(expressionText(*result, names), "or(error, (y = 1), (y = 2))");
   // The error is the first argument because the group of x comes first in the list.
   auto& error = static_cast<const ErrorExpression&>(*static_cast<BuiltinExpression&>(*result).getArguments()[0]);
   // 22003 is the SQLSTATE for a numeric value out of range. The error is kept in the expression
   // and not thrown during rewriting.
   EXPECT_EQ(error.getException().state, makeSqlstate("22003"));
   // The error takes the place of a condition, so it must have a boolean type.
   EXPECT_EQ(error.getType(), Type(TypeTag::Bool, false));
}

TEST_F(ValueListRewriteTest, RemainderOfEmptyAndNullSets) {
   ValueListGroup group;
   group.inputType = integerType.withNullable(true);
   // Filled by hand to reach a set that holds a NULL but no value. What remains of it is the plain
   // constant NULL, whatever the input.
   ValueSetBuilder onlyNull(group);
   onlyNull.inputs.add(ref(nullableX));
   onlyNull.containsNull = true;
   EXPECT_EQ(expressionText(*onlyNull.buildRemainder(true), names), "NULL");

   // Intervals that are all empty hold no value, but a NULL input answers NULL, as their tests did.
   NormalForm::Terms emptyIntervals;
   // The lower bound 4 lies above the upper bound 1, so no value can match.
   emptyIntervals.push_back(between(nullableX, integer(4), integer(1)));
   emptyIntervals.push_back(between(nullableX, integer(3), integer(0)));
   EXPECT_EQ(rewrite(true, std::move(emptyIntervals)), "falseornull(n)");
   NormalForm::Terms emptyOnNotNull;
   emptyOnNotNull.push_back(between(x, integer(4), integer(1)));
   emptyOnNotNull.push_back(between(x, integer(3), integer(0)));
   // Without NULL inputs the same empty intervals reduce to a constant.
   EXPECT_EQ(rewrite(true, std::move(emptyOnNotNull)), "FALSE");

   ValueSetBuilder everything(group);
   everything.inputs.add(ref(nullableX));
   // Bounds 5 and 1 exclude each other, which empties the range. The negated build must then
   // return exactly one term, false for values and NULL for a NULL input.
   everything.table.range.intersect({{SqlValue::fromInteger(5, integerType), false}, {SqlValue::fromInteger(1, integerType), false}}, nullptr);
   NormalForm::Terms negated = everything.build(true);
   ASSERT_EQ(negated.size(), 1u);
   EXPECT_EQ(expressionText(*negated[0], names), "falseornull(n)");
}

TEST_F(ValueListRewriteTest, BetweenCallsEvaluateThreeValued) {
   struct Case {
      int64_t value, lower, upper;
      bool upperNull;
      int truth;
   };
   // Code 0 is true, 1 is false and 2 is NULL. With a NULL upper bound, 5 between 1 and NULL is
   // true AND NULL, so NULL, whereas 5 between 6 and NULL is already false at the lower bound. The
   // upper value 0 in these two cases is not used. The last case shows that both ends are
   // included.
   const Case cases[] = {{5, 1, 9, false, 0}, {5, 6, 9, false, 1}, {5, 1, 0, true, 2}, {5, 6, 0, true, 1}, {5, 5, 5, false, 0}};
   for (const Case& c : cases) {
      auto call = between(x, integer(c.lower), c.upperNull ? Const::createNull(integerType) : integer(c.upper));
      IUBindings bindings{{&x, SqlValue::fromInteger(c.value, integerType)}};
      EXPECT_EQ(call->evaluate(&bindings).truthCode(false), c.truth) << c.lower << " " << c.upper;
   }
}

TEST_F(ValueListRewriteTest, VolatileInputsAreNeverGrouped) {
   // As a random number: it may differ at every evaluation.
   auto volatileNumber = [] { return std::make_unique<TestLeaf>(TestLeaf::Options{.hash = 3, .isVolatile = true}); };
   NormalForm::Terms terms;
   for (int64_t v : {1, 2, 3}) terms.push_back(std::make_unique<Comparison>(volatileNumber(), integer(v), M::Equal, nullptr));
   // Stable inputs would give a lookup of 1, 2 and 3. That would test one number against all three
   // values, where the original draws a new number for each comparison.
   EXPECT_EQ(rewrite(true, std::move(terms)), "or((other = 1), (other = 2), (other = 3))");
   NormalForm::Terms pair;
   pair.push_back(junction(F::andFunction, std::make_unique<Comparison>(volatileNumber(), integer(1), M::Greater, nullptr),
                           std::make_unique<Comparison>(volatileNumber(), integer(5), M::Less, nullptr)));
   pair.push_back(std::make_unique<Comparison>(volatileNumber(), integer(9), M::Equal, nullptr));
   // The two comparisons may see different numbers, so they cannot be read as the interval between
   // 1 and 5.
   EXPECT_EQ(rewrite(true, std::move(pair)), "or(and((other > 1), (other < 5)), (other = 9))");
}

// Random lists of quantified comparisons and comparisons over one nullable input keep their
// three-valued truth for every value when rewritten.
TEST_F(ValueListRewriteTest, RewritingKeepsTheTruthOfRandomQuantifiedLists) {
   using Q = QuantifiedExpression::Mode;
   norda::test::TestSeed seed(20261228);
   std::mt19937 random(seed.value);
   // About one constant in eight is NULL; the others run from 0 to 7, few enough for duplicates to
   // be common.
   auto constant = [&]() -> std::unique_ptr<Expression> {
      if (random() % 8 == 0) return Const::createNull(integerType);
      return integer(static_cast<int64_t>(random() % 8));
   };
   auto clause = [&]() -> std::unique_ptr<Expression> {
      // All four quantifiers occur under both connectives, so lists mix those that can be grouped
      // with those that must be left alone.
      static const Q quantifiers[] = {Q::EqualSome, Q::NotEqualAll, Q::EqualAll, Q::NotEqualSome};
      static const M modes[] = {M::Equal, M::NotEqual};
      if (random() % 3 == 0) return std::make_unique<Comparison>(ref(nullableX), constant(), modes[random() % 2], nullptr);
      std::vector<std::unique_ptr<Expression>> set;
      // The set has up to three elements and may be empty. Comparing with an empty set is true for
      // "all" and false for "some", even when the input is NULL.
      for (unsigned i = 0, n = random() % 4; i < n; ++i) set.push_back(constant());
      return quantified(nullableX, quantifiers[random() % 4], std::move(set));
   };
   for (int round = 0; round < 300; ++round) {
      bool disjunctive = random() % 2;
      NormalForm::Terms terms;
      for (unsigned i = 0, n = 2 + random() % 4; i < n; ++i) terms.push_back(clause());
      // The values -1 to 8 include all constants from 0 to 7 and one number beyond each end,
      // followed by NULL.
      ASSERT_TRUE(keepsTruth(disjunctive, std::move(terms), 9));
   }
}

// Random clause lists over one nullable input keep their three-valued truth for every value when rewritten.
TEST_F(ValueListRewriteTest, RewritingKeepsTheTruthOfRandomValueLists) {
   norda::test::TestSeed seed(20261227);
   std::mt19937 random(seed.value);
   auto constant = [&]() -> std::unique_ptr<Expression> {
      if (random() % 12 == 0) return Const::createNull(integerType);
      return integer(static_cast<int64_t>(random() % 11));
   };
   auto comparison = [&]() -> std::unique_ptr<Expression> {
      static const M modes[] = {M::Equal, M::NotEqual, M::Less, M::LessOrEqual, M::Greater, M::GreaterOrEqual};
      return std::make_unique<Comparison>(ref(nullableX), constant(), modes[random() % 6], nullptr);
   };
   // Half of the draws are plain comparisons. The others are a between, a negated between, or a
   // pair joined by AND or OR that may form an interval, its complement or nothing useful.
   auto clause = [&]() -> std::unique_ptr<Expression> {
      switch (random() % 6) {
         case 0: {
            int64_t low = random() % 11;
            // The upper bound is at most 3 above the lower one, so these intervals are never empty
            // and may be a single point.
            return between(nullableX, integer(low), integer(low + static_cast<int64_t>(random() % 4)));
         }
         case 1: {
            int64_t low = random() % 11;
            return std::make_unique<UnaryExpression>(between(nullableX, integer(low), integer(low + 2)), F::notFunction);
         }
         case 2: return junction(random() % 2 ? F::andFunction : F::orFunction, comparison(), comparison());
         default: return comparison();
      }
   };
   for (int round = 0; round < 300; ++round) {
      bool disjunctive = random() % 2;
      NormalForm::Terms terms;
      for (unsigned i = 0, n = 2 + random() % 5; i < n; ++i) terms.push_back(clause());
      // The largest possible bound is 10 + 3 = 13, so testing -1 to 13 and then NULL reaches every
      // bound that can occur.
      ASSERT_TRUE(keepsTruth(disjunctive, std::move(terms), 14));
   }
}

}
}
