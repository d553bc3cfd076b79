// Tests of turning a searched CASE over equality tests of one operand into a simple CASE, and of when it must not happen.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra::test {
namespace {

using SimpleCase = CaseExpression::SimpleCase;
using SearchedCase = CaseExpression::SearchedCase;
using Arguments = CaseExpression::Arguments;
using CMode = Comparison::Mode;

// The elements come in by value and are moved one by one, because the owning pointers cannot be
// copied out of a braced initializer list. The fold over the comma runs from left to right, so the
// result keeps the order of the call.
template <class... E>
Arguments list(E... elements) {
   Arguments result;
   (result.push_back(std::move(elements)), ...);
   return result;
}

// Keeps l on the left and r on the right. The tests depend on this, since the operand of the CASE
// may stand on either side of the equality. Without a third argument the comparison has a null
// collation.
std::unique_ptr<Expression> equalTest(std::unique_ptr<Expression> l, std::unique_ptr<Expression> r, const Collator* collation = nullptr) {
   return std::make_unique<Comparison>(std::move(l), std::move(r), CMode::Equal, collation);
}
// An OR lets one branch carry several WHEN values: x = 1 OR x = 2 becomes the single list 1, 2.
std::unique_ptr<Expression> either(std::unique_ptr<Expression> a, std::unique_ptr<Expression> b) {
   return std::make_unique<BuiltinExpression>(list(std::move(a), std::move(b)), FunctionDescriptor::orFunction, nullptr);
}

// Each test compares two trees: convert() builds a searched CASE and runs the pass over it, while
// expected() builds the wanted simple CASE by hand. Both name the results by branch index and
// share the ELSE, so a dropped or reordered branch makes the trees differ.
class SimpleCaseConversionTest : public ExpressionTest {
   protected:
   // x and y have the same type, so only their identity tells the two operands apart. The text
   // column s serves the tests in which the collation matters.
   IU x{nullableInteger}, y{nullableInteger}, s{nullableText};

   // A searched CASE with the conditions, the results 'r0', 'r1', ... and the ELSE 'e', after the pass Unnesting.
   std::unique_ptr<Expression> convert(std::vector<std::unique_ptr<Expression>> conditions) {
      std::vector<SearchedCase::Case> cases;
      for (size_t i = 0; i < conditions.size(); ++i) cases.push_back({std::move(conditions[i]), text("r" + std::to_string(i))});
      // The pointer has the base type because the pass may put a node of another class in its
      // place.
      std::unique_ptr<Expression> node = std::make_unique<SearchedCase>(std::move(cases), text("e"));
      optimizeIn(node, OptimizerPass::Unnesting);
      return node;
   }
   // The list at index i must belong to the condition at index i given to convert(), as both get
   // the result 'r' plus i.
   static std::unique_ptr<Expression> expected(std::unique_ptr<Expression> value, std::vector<Arguments> whenValues, const Collator* collation = nullptr) {
      std::vector<SimpleCase::Case> cases;
      for (size_t i = 0; i < whenValues.size(); ++i) cases.push_back({std::move(whenValues[i]), text("r" + std::to_string(i))});
      return std::make_unique<SimpleCase>(std::move(value), std::move(cases), text("e"), collation);
   }
};

template <class... E>
std::vector<std::unique_ptr<Expression>> conditions(E... elements) {
   std::vector<std::unique_ptr<Expression>> result;
   (result.push_back(std::move(elements)), ...);
   return result;
}

// One argument is the WHEN list of one branch: list(1, 2), list(3) makes two branches with three
// values in all.
template <class... A>
std::vector<Arguments> whens(A... lists) {
   std::vector<Arguments> result;
   (result.push_back(std::move(lists)), ...);
   return result;
}

TEST_F(SimpleCaseConversionTest, EqualityTestsOfOneOperandBecomeASimpleCase) {
   auto in45 = std::make_unique<QuantifiedExpression>(ref(x), list(number(4), number(5)), QuantifiedExpression::Mode::EqualSome, nullptr);
   // The branches bring the operand in three shapes: an OR of two equalities, an equality with x
   // on the right, and an IN list. They give the lists 1, 2, then 3, then 4, 5, all over x.
   auto node = convert(conditions(either(equalTest(ref(x), number(1)), equalTest(ref(x), number(2))), equalTest(number(3), ref(x)), std::move(in45)));
   auto want = expected(ref(x), whens(list(number(1), number(2)), list(number(3)), list(number(4), number(5))));
   EXPECT_TRUE(sameTree(*node, *want)) << expressionText(*node);
}

TEST_F(SimpleCaseConversionTest, LaterTestsDecideTheOperand) {
   // In x = y the operand may be either side; y = 2 decides for y.
   auto node = convert(conditions(equalTest(ref(x), ref(y)), equalTest(ref(y), number(2))));
   // After x = y both sides are candidates. The test y = 2 leaves only y, so x turns into the WHEN
   // value of the first branch.
   EXPECT_TRUE(sameTree(*node, *expected(ref(y), whens(list(ref(x)), list(number(2)))))) << expressionText(*node);
   auto other = convert(conditions(equalTest(ref(x), ref(y)), equalTest(ref(x), number(2))));
   EXPECT_TRUE(sameTree(*other, *expected(ref(x), whens(list(ref(y)), list(number(2)))))) << expressionText(*other);
}

TEST_F(SimpleCaseConversionTest, ATestOfTheOperandWithItselfKeepsItsOtherSide) {
   // x = x supplies the operand from its right side when a later test decides for that side; its left side stays the WHEN value.
   auto node = convert(conditions(either(equalTest(ref(x), ref(x)), equalTest(ref(y), ref(x)))));
   // The deciding test stands in the same OR here. It shares only x with x = x, so one branch gets
   // the values x and y.
   EXPECT_TRUE(sameTree(*node, *expected(ref(x), whens(list(ref(x), ref(y)))))) << expressionText(*node);
   auto branches = convert(conditions(equalTest(ref(x), ref(x)), equalTest(number(2), ref(x))));
   EXPECT_TRUE(sameTree(*branches, *expected(ref(x), whens(list(ref(x)), list(number(2)))))) << expressionText(*branches);
   // Here the deciding test has x on its left, and the outcome is the same as with x on the right.
   auto leftSide = convert(conditions(equalTest(ref(x), ref(x)), equalTest(ref(x), number(2))));
   EXPECT_TRUE(sameTree(*leftSide, *expected(ref(x), whens(list(ref(x)), list(number(2)))))) << expressionText(*leftSide);
}

TEST_F(SimpleCaseConversionTest, TheCommonCollationGoesOver) {
   Collator first{"first", 4}, second{"second", 4};
   auto node = convert(conditions(equalTest(ref(s), text("a"), &first), equalTest(ref(s), text("b"), &first)));
   EXPECT_TRUE(sameTree(*node, *expected(ref(s), whens(list(text("a")), list(text("b"))), &first))) << expressionText(*node);
   // A simple CASE takes one collation for all its branches, so tests under two different ones
   // must stay a searched CASE.
   auto mixed = convert(conditions(equalTest(ref(s), text("a"), &first), equalTest(ref(s), text("b"), &second)));
   EXPECT_EQ(mixed->getKind(), ExpressionKind::Case);
   // A missing collation counts as a different one too: null in one test does not adopt the
   // collation of the other.
   auto partly = convert(conditions(equalTest(ref(s), text("a"), &first), equalTest(ref(s), text("b"))));
   EXPECT_EQ(partly->getKind(), ExpressionKind::Case);
}

TEST_F(SimpleCaseConversionTest, ConstantTableLookupsOfTheOperandGiveTheirRows) {
   // Builds a lookup of x in a list of integer rows. By default it has no collation and compares
   // by equality, so the rows 1, 2 mean the same as x = 1 OR x = 2.
   auto lookup = [&](std::vector<int64_t> rows, const Collator* collation = nullptr, bool equality = true) -> std::unique_ptr<Expression> {
      std::vector<SqlValue> values;
      for (int64_t row : rows) values.push_back(SqlValue::fromInteger(row, integerType));
      return ConstTableLookup::create(ref(x), std::move(values), collation, equality);
   };
   auto node = convert(conditions(lookup({1, 2}), equalTest(number(3), ref(x))));
   EXPECT_TRUE(sameTree(*node, *expected(ref(x), whens(list(number(1), number(2)), list(number(3)))))) << expressionText(*node);
   // A first test of either side is decided by the lookup that follows.
   auto decided = convert(conditions(equalTest(number(3), ref(x)), lookup({4, 5})));
   EXPECT_TRUE(sameTree(*decided, *expected(ref(x), whens(list(number(3)), list(number(4), number(5)))))) << expressionText(*decided);

   Collator first{"first", 4};
   // The collation alone blocks this case: the operand is x in both tests, but the lookup has a
   // collation and the comparison has none.
   auto mixed = convert(conditions(lookup({1}, &first), equalTest(ref(x), number(2))));
   EXPECT_EQ(mixed->getKind(), ExpressionKind::Case) << expressionText(*mixed);
   // The lookup fixes the operand as x, and y = 2 does not contain it.
   auto other = convert(conditions(lookup({1}), equalTest(ref(y), number(2))));
   EXPECT_EQ(other->getKind(), ExpressionKind::Case) << expressionText(*other);
   std::vector<std::unique_ptr<Expression>> keys;
   keys.push_back(ref(x));
   keys.push_back(ref(y));
   // This lookup tests the pair (x, y) against the row (1, 2). Its match depends on both columns,
   // so it cannot be written as a list of values for x alone, even though the next test is over x.
   auto pairs = std::make_unique<ConstTableLookup>(std::move(keys), std::vector<SqlValue>{SqlValue::fromInteger(1, integerType), SqlValue::fromInteger(2, integerType)},
                                                   std::vector<const Collator*>{nullptr, nullptr}, std::vector<bool>{true, true});
   auto twoKeys = convert(conditions(std::move(pairs), equalTest(ref(x), number(2))));
   EXPECT_EQ(twoKeys->getKind(), ExpressionKind::Case) << expressionText(*twoKeys);
}

TEST_F(SimpleCaseConversionTest, AnIsLookupOfNullIsNoWhenValue) {
   // With equality off, a null x matches the null row. The equality of a simple CASE is never true
   // for null, so a converted CASE would send a null x to another result.
   std::vector<SqlValue> values{SqlValue::fromInteger(1, nullableInteger), SqlValue::fromData({}, true, nullableInteger)};
   auto node = convert(conditions(ConstTableLookup::create(ref(x), std::move(values), nullptr, false), equalTest(ref(x), number(2))));
   EXPECT_EQ(node->getKind(), ExpressionKind::Case) << expressionText(*node);
   // Without a null row both kinds of comparison select the same x: 1 matches, and a null x
   // matches nothing. The conversion is therefore allowed.
   std::vector<SqlValue> noNull{SqlValue::fromInteger(1, nullableInteger)};
   auto converted = convert(conditions(ConstTableLookup::create(ref(x), std::move(noNull), nullptr, false), equalTest(ref(x), number(2))));
   EXPECT_EQ(converted->getKind(), ExpressionKind::SimpleCase) << expressionText(*converted);
}

TEST_F(SimpleCaseConversionTest, OtherConditionsPreventTheConversion) {
   std::vector<std::vector<std::unique_ptr<Expression>>> cases;
   // Both tests are equalities, but no operand is common to the two sides of the OR.
   cases.push_back(conditions(either(equalTest(ref(x), number(1)), equalTest(ref(y), number(2)))));
   // In this case and the next two the first branch would convert by itself. A single unsuitable
   // condition after it, here x < 1, keeps the whole CASE searched.
   cases.push_back(conditions(equalTest(ref(x), number(1)), std::make_unique<Comparison>(ref(x), number(1), CMode::Less, nullptr)));
   cases.push_back(conditions(equalTest(ref(x), number(1)), std::make_unique<UnaryExpression>(equalTest(ref(x), number(2)), FunctionDescriptor::notFunction)));
   // NOT IN holds when x differs from all the values, which a WHEN list, matching on any one of
   // them, cannot express.
   cases.push_back(conditions(equalTest(ref(x), number(1)), std::make_unique<QuantifiedExpression>(ref(x), list(number(4), number(5)),
                                                                                              QuantifiedExpression::Mode::NotEqualAll, nullptr)));
   // Each test computes a volatile operand anew; a simple CASE would compute it once.
   cases.push_back(conditions(equalTest(volatileCall(integerType), number(1)), equalTest(volatileCall(integerType), number(2))));
   for (auto& c : cases) {
      auto node = convert(std::move(c));
      EXPECT_EQ(node->getKind(), ExpressionKind::Case) << expressionText(*node);
   }
}

}
}
