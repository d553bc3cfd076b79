// Tests of the optimisation of built-in calls: flattening, empty patterns, the IN-list rewrite of disjunctions and rank order.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/rewrite/EqualityDisjunction.hpp"
#include "cts/algebra/cost/PredicateRanking.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra::test {
namespace {

using Arguments = BuiltinExpression::Arguments;
using CMode = Comparison::Mode;
constexpr uint32_t andId = FunctionDescriptor::andFunction, orId = FunctionDescriptor::orFunction;

// Takes the pointers by value, so temporaries and moved variables both work, and pushes them in
// the written order. That order matters below, where trees are compared with their expected form.
template <class... E>
Arguments args(E... elements) {
   Arguments result;
   (result.push_back(std::move(elements)), ...);
   return result;
}

std::unique_ptr<Expression> call(uint32_t function, Arguments arguments, const Collator* collation = nullptr) {
   return std::make_unique<BuiltinExpression>(std::move(arguments), function, collation);
}
// Keeps the sides as given, which lets the tests put the constant on the left as well as on the
// right.
std::unique_ptr<Expression> eq(std::unique_ptr<Expression> l, std::unique_ptr<Expression> r, const Collator* collation = nullptr) {
   return std::make_unique<Comparison>(std::move(l), std::move(r), CMode::Equal, collation);
}
std::unique_ptr<Expression> isNull(std::unique_ptr<Expression> operand) { return std::make_unique<UnaryExpression>(std::move(operand), FunctionDescriptor::isNull); }
std::unique_ptr<Expression> real(double value) { return Const::create(SqlValue::fromDouble(value, Type(TypeTag::Double, false))); }
// The expected form outside a filter; it carries no collation, like the equalities it stands for.
std::unique_ptr<Expression> inList(std::unique_ptr<Expression> key, Arguments values) {
   return std::make_unique<QuantifiedExpression>(std::move(key), std::move(values), QuantifiedExpression::Mode::EqualSome, nullptr);
}
// The rows of integers row after row, one value per key, without collations.
std::unique_ptr<Expression> lookup(Arguments keys, const std::vector<int64_t>& rows) {
   std::vector<SqlValue> values;
   for (int64_t value : rows) values.push_back(SqlValue::fromInteger(value, Type(TypeTag::Integer, false)));
   // The width has to be read before the keys are moved into the node. With keys x, y and the
   // values 1, 2, 3, 4 it is 2, which makes the rows (1, 2) and (3, 4).
   size_t width = keys.size();
   return std::make_unique<ConstTableLookup>(std::move(keys), std::move(values), std::vector<const Collator*>(width, nullptr),
      std::vector<bool>(width, false));
}

class BuiltinOptimizationTest : public ExpressionTest {
   protected:
   // Nullability decides which rewrite applies: x, y, z and s may be NULL, while key and word may
   // not. The expected trees below differ for just this reason.
   IU x{nullableInteger}, y{nullableInteger}, z{nullableInteger}, key{integerType}, s{nullableText}, word{textType};

   // Runs one pass and compares whole trees. The text is taken beforehand because the pass may
   // replace the node behind the pointer, and the failure message needs the input as it was. With
   // asPredicate the expression is a filter, where NULL and FALSE both drop the row and may be
   // exchanged.
   void expectAfter(OptimizerPass pass, std::unique_ptr<Expression> input, const Expression& expected, bool asPredicate) {
      std::string before = expressionText(*input);
      optimizeIn(input, pass, asPredicate);
      EXPECT_TRUE(sameTree(*input, expected)) << before << "\n became " << expressionText(*input) << "\n expected " << expressionText(expected);
   }
   void expectPushedDownTo(std::unique_ptr<Expression> input, const Expression& expected, bool asPredicate) {
      expectAfter(OptimizerPass::PredicatePushdown, std::move(input), expected, asPredicate);
   }
};

TEST_F(BuiltinOptimizationTest, NestedConnectivesAreFlattened) {
   IU a{Type(TypeTag::Bool, true)}, b{Type(TypeTag::Bool, true)}, c{Type(TypeTag::Bool, true)};
   // The inner AND has two arguments and the outer adds one, so flattening has to leave a single
   // call over a, b and c.
   auto node = call(andId, args(call(andId, args(ref(a), ref(b))), ref(c)));
   optimizeIn(node, OptimizerPass::Unnesting);
   // A fatal check, since the cast in the next statement is valid for a built-in call alone.
   ASSERT_EQ(node->getKind(), ExpressionKind::BuiltinFunction);
   auto& arguments = static_cast<BuiltinExpression&>(*node).getArguments();
   ASSERT_EQ(arguments.size(), 3u);
   for (auto& argument : arguments) EXPECT_EQ(argument->getKind(), ExpressionKind::IURef);
   // A nested call of the other connective stays.
   auto mixed = call(andId, args(call(orId, args(ref(a), ref(b))), ref(c)));
   optimizeIn(mixed, OptimizerPass::Unnesting);
   // Still the OR and c: lifting a and b out of the OR into the AND would change the result, for
   // instance for a TRUE, b FALSE and c TRUE.
   EXPECT_EQ(static_cast<BuiltinExpression&>(*mixed).getArguments().size(), 2u);
}

TEST_F(BuiltinOptimizationTest, EmptyAndNullPatterns) {
   for (uint32_t function : {FunctionDescriptor::contains, FunctionDescriptor::startsWith, FunctionDescriptor::endsWith}) {
      // Since s may be NULL, and the test is NULL in that case, the result has to keep the NULL of
      // s; a plain TRUE would lose it outside a filter. The next row uses word, which cannot be
      // NULL, and there the constant is enough.
      expectAfter(OptimizerPass::Unnesting, call(function, args(ref(s), text(""))), UnaryExpression(ref(s), FunctionDescriptor::trueOrNull), false);
      expectAfter(OptimizerPass::Unnesting, call(function, args(ref(word), text(""))), *Const::createBool(true), false);
      // A NULL pattern makes the test NULL for whatever s holds. In a filter that is as good as
      // FALSE; the following row asks outside a filter, where the NULL must survive with its
      // boolean type.
      expectAfter(OptimizerPass::Unnesting, call(function, args(ref(s), nullOf(textType))), *Const::createBool(false), true);
      expectAfter(OptimizerPass::Unnesting, call(function, args(ref(s), nullOf(textType))), *nullOf(Type(TypeTag::Bool, true)), false);
      // An ordinary pattern over a column has nothing to simplify, so the call must come out
      // unchanged.
      expectAfter(OptimizerPass::Unnesting, call(function, args(ref(s), text("a"))), *call(function, args(ref(s), text("a"))), false);
      // Only the first pass looks at the pattern.
      expectAfter(OptimizerPass::PredicatePushdown, call(function, args(ref(s), text(""))), *call(function, args(ref(s), text(""))), false);
   }
   // With both sides constant the call is folded to its value: "bc" occurs in "abc" from the
   // second character on.
   expectAfter(OptimizerPass::Unnesting, call(FunctionDescriptor::contains, args(text("abc"), text("bc"))), *Const::createBool(true), false);
}

TEST_F(BuiltinOptimizationTest, DisjunctionsOfEqualitiesBecomeInListsAndTableLookups) {
   // Builds the tree anew for each use, because an optimisation consumes its input.
   auto oneTwoThree = [&] { return call(orId, args(eq(ref(x), number(1)), eq(ref(x), number(2)), eq(ref(x), number(3)))); };
   // In a filter, and for keys that cannot be NULL, the rows go into a constant table; outside a
   // filter a nullable key keeps the NULL semantics of an IN list.
   expectPushedDownTo(oneTwoThree(), *lookup(args(ref(x)), {1, 2, 3}), true);
   // If x is NULL, the disjunction is NULL, and the IN list gives the same. This is the same input
   // as in the check before; the missing filter flag alone changes the outcome.
   expectPushedDownTo(oneTwoThree(), *inList(ref(x), args(number(1), number(2), number(3))), false);
   // The constant may stand on either side of the equality: 5 = key contributes the row 5 just as
   // key = 4 contributes 4. As key cannot be NULL, the table is used even outside a filter.
   expectPushedDownTo(call(orId, args(eq(ref(key), number(4)), eq(number(5), ref(key)))), *lookup(args(ref(key)), {4, 5}), false);
   // Several rows of two keys, in the order of the disjuncts.
   expectPushedDownTo(call(orId, args(call(andId, args(eq(ref(x), number(1)), eq(ref(y), number(2)))),
                         call(andId, args(eq(ref(x), number(3)), eq(ref(y), number(4)))))),
      *lookup(args(ref(x), ref(y)), {1, 2, 3, 4}), true);
   // A NULL constant can never be equal in a filter.
   expectPushedDownTo(call(orId, args(eq(ref(x), number(1)), eq(ref(x), nullOf(integerType)))), *eq(ref(x), number(1)), true);
   // Constants without an exact counterpart in the key's type never match.
   expectPushedDownTo(call(orId, args(eq(ref(key), real(2.5)), eq(ref(key), real(3.5)))), *Const::createBool(false), true);
   // No integer equals 2.5, so the second conjunction cannot be true and drops out. The one that
   // remains is returned as a plain AND, with its IS NULL test on y intact and without a table of
   // one row.
   expectPushedDownTo(call(orId, args(call(andId, args(eq(ref(x), number(1)), isNull(ref(y)))), call(andId, args(eq(ref(x), real(2.5)), isNull(ref(y)))))),
                      *call(andId, args(eq(ref(x), number(1)), isNull(ref(y)))), true);
   // A disjunct that is never true goes; one disjunct is left.
   expectPushedDownTo(call(orId, args(call(andId, args(eq(ref(x), number(1)), isNull(ref(y)))), call(andId, args(eq(ref(x), number(3)), Const::createBool(false))))),
                      *call(andId, args(eq(ref(x), number(1)), isNull(ref(y)))), true);
}

TEST_F(BuiltinOptimizationTest, WhatIsNoInList) {
   // They differ in name, and they are declared before the inputs that point to them so that they
   // outlive them.
   Collator first{"first", 4}, second{"second", 4};
   // Each input carries its own filter flag, since most of the refusals are checked in a filter
   // and the last one outside it.
   std::vector<std::pair<std::unique_ptr<Expression>, bool>> inputs;
   auto add = [&](std::unique_ptr<Expression> input, bool asPredicate) { inputs.emplace_back(std::move(input), asPredicate); };
   // Keys differ by position, by number of conjuncts, by operand, by collation, or are volatile.
   add(call(orId, args(call(andId, args(eq(ref(x), number(1)), eq(ref(y), number(2)))), call(andId, args(eq(ref(y), number(4)), eq(ref(x), number(3)))))), true);
   // The first disjunct would give a row with one key and the second a row with two, so no common
   // row width exists.
   add(call(orId, args(eq(ref(x), number(1)), call(andId, args(eq(ref(y), number(2)), eq(ref(z), number(3)))))), true);
   // Both disjuncts have one key, but on different columns: x = 1 OR y = 2 cannot be answered by
   // looking up a single value.
   add(call(orId, args(eq(ref(x), number(1)), eq(ref(y), number(2)))), true);
   // Whether s equals a constant depends on the collation, and a single list over s could not
   // honour two of them.
   add(call(orId, args(eq(ref(s), text("a"), &first), eq(ref(s), text("b"), &second))), true);
   // A lookup would evaluate its key once for both constants, whereas the disjunction calls the
   // volatile function once per comparison and may see two values.
   add(call(orId, args(eq(volatileCall(integerType), number(1)), eq(volatileCall(integerType), number(2)))), true);
   // One disjunct that is no equality keeps the whole disjunction from becoming a list, even
   // though the other one would qualify.
   add(call(orId, args(std::make_unique<Comparison>(ref(x), number(1), CMode::Less, nullptr), eq(ref(x), number(2)))), true);
   // Outside a filter an IS NULL test has no place in an IN list.
   add(call(orId, args(isNull(ref(x)), eq(ref(x), number(2)))), false);
   for (auto& [input, asPredicate] : inputs) {
      std::string before = expressionText(*input);
      optimizeIn(input, OptimizerPass::PredicatePushdown, asPredicate);
      // Checks that an OR is still at the top, not that the tree is untouched. The kind is tested
      // first, because the cast on the right is valid for a built-in call alone.
      EXPECT_TRUE(input->getKind() == ExpressionKind::BuiltinFunction && static_cast<BuiltinExpression&>(*input).isCallOf(orId)) << before;
   }
}

TEST_F(BuiltinOptimizationTest, RecognisedShapes) {
   // Out-parameters of the matcher. They are shared by the checks below, so later ones also show
   // what a match resets.
   const Expression* operand = nullptr;
   const Const* constant = nullptr;
   const Collator* collation = nullptr;
   // The last argument decides about a NULL constant: with true it matches, with false it does
   // not. A constant FALSE matches in both worlds, since it can be no alternative whatever the key
   // is.
   EXPECT_TRUE(matchEqualityWithConstant(*Const::createNullBool(), operand, constant, collation, true));
   EXPECT_FALSE(matchEqualityWithConstant(*Const::createNullBool(), operand, constant, collation, false));
   EXPECT_TRUE(matchEqualityWithConstant(*Const::createBool(false), operand, constant, collation, false));
   // After matching a constant the operand is null, which tells a caller that there is no key to
   // compare, just a disjunct that is never true.
   EXPECT_EQ(operand, nullptr);
   // A TRUE constant would decide the whole disjunction, so it may not pass for a row of a list.
   EXPECT_FALSE(matchEqualityWithConstant(*Const::createBool(true), operand, constant, collation, false));
   EXPECT_FALSE(matchEqualityWithConstant(*std::make_unique<Comparison>(ref(x), number(1), CMode::NotEqual, nullptr), operand, constant, collation, false));
   // Kept in a variable because operand and constant are plain pointers that are read after the
   // match. The constant is on the left to show that the matcher finds it on either side.
   auto test = eq(number(1), ref(x));
   ASSERT_TRUE(matchEqualityWithConstant(*test, operand, constant, collation, false));
   EXPECT_EQ(operand->getKind(), ExpressionKind::IURef);
   EXPECT_EQ(constant->getValue().getIntegerValue(integerType), 1);
   auto nullTest = isNull(ref(x));
   ASSERT_TRUE(matchEqualityWithConstant(*nullTest, operand, constant, collation, false));
   // The constant was set by the match before, so null here shows that an IS NULL test clears it.
   // That is how it is told apart from an equality.
   EXPECT_EQ(constant, nullptr);
}

TEST_F(BuiltinOptimizationTest, ConnectivesAreOrderedByRankInTheLastPass) {
   IU rare{Type(TypeTag::Bool, true)}, common{Type(TypeTag::Bool, true)}, alsoRare{Type(TypeTag::Bool, true)};
   // A selectivity of 0.1 means that about one row in ten passes. As first test of an AND such a
   // column spares nine of ten rows the evaluation of the rest.
   rare.setDistribution(std::make_shared<ValueDistribution::Selectivity>(0.1));
   alsoRare.setDistribution(std::make_shared<ValueDistribution::Selectivity>(0.1));
   common.setDistribution(std::make_shared<ValueDistribution::Selectivity>(0.9));
   // A substring test under a NOT: costly and, as few strings contain the pattern, mostly true, so
   // it rejects little. Both properties put it behind a cheap, rare column in an AND.
   auto expensiveUsuallyTrue = [&] {
      return std::make_unique<UnaryExpression>(call(FunctionDescriptor::contains, args(ref(s), text("x"))), FunctionDescriptor::notFunction);
   };
   auto expensiveRarelyTrue = [&] { return call(FunctionDescriptor::contains, args(ref(s), text("x"))); };
   // Looks at the kind of the first argument; the casts require that the node is still a built-in
   // call after the pass.
   auto firstKind = [](const Expression& node) { return static_cast<const BuiltinExpression&>(node).getArguments().front()->getKind(); };
   auto conjunction = call(andId, args(expensiveUsuallyTrue(), ref(rare)));
   optimizeIn(conjunction, OptimizerPass::ChoosePhysical, true);
   EXPECT_EQ(firstKind(*conjunction), ExpressionKind::IURef);
   // An OR is decided by the first TRUE, so the preference is reversed: the column that is true in
   // nine of ten rows goes ahead of the costly test that rarely is.
   auto disjunction = call(orId, args(expensiveRarelyTrue(), ref(common)));
   optimizeIn(disjunction, OptimizerPass::ChoosePhysical, true);
   EXPECT_EQ(firstKind(*disjunction), ExpressionKind::IURef);
   // Equal rank, kind and type keep their order.
   auto ties = call(andId, args(ref(alsoRare), ref(rare)));
   optimizeIn(ties, OptimizerPass::ChoosePhysical, true);
   // Compares the address of the column, since the two references cannot be told apart by kind,
   // type or selectivity. An unstable sort could swap them and make plans vary for no gain.
   EXPECT_EQ(static_cast<const IURef&>(*static_cast<BuiltinExpression&>(*ties).getArguments().front()).getIU(), &alsoRare);
   {
      // The inner block limits how long the setting is off. If it lasted to the end, the check
      // after the block would pass for the wrong reason.
      ScopedSetting<bool> off(predicateReordering, false);
      auto kept = call(andId, args(expensiveUsuallyTrue(), ref(rare)));
      optimizeIn(kept, OptimizerPass::ChoosePhysical, true);
      EXPECT_EQ(firstKind(*kept), ExpressionKind::UnaryFunction);
   }
   // Earlier passes keep the order.
   auto early = call(andId, args(expensiveUsuallyTrue(), ref(rare)));
   // The same conjunction and filter flag as at the start of the test, with the pass as the one
   // difference.
   optimizeIn(early, OptimizerPass::Reordering, true);
   EXPECT_EQ(firstKind(*early), ExpressionKind::UnaryFunction);
}

}
}
