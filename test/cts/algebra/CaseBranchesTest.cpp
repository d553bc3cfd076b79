// Tests of simple and searched CASE: evaluation, pruning and merging of branches, estimates, identity and JSON.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra::test {
namespace {

using SimpleCase = CaseExpression::SimpleCase;
using SearchedCase = CaseExpression::SearchedCase;
using Arguments = CaseExpression::Arguments;

// Builds a list of WHEN values from move-only expressions, in the written order, which is also the
// order in which they are tested.
template <class... E>
Arguments values(E... elements) {
   Arguments result;
   (result.push_back(std::move(elements)), ...);
   return result;
}

// An omitted ELSE is passed on as a null pointer, which means an implicit NULL result. The
// collation is null, so a test that needs one constructs the node itself.
std::unique_ptr<Expression> simple(std::unique_ptr<Expression> value, std::vector<SimpleCase::Case> cases, std::unique_ptr<Expression> elseResult = {}) {
   return std::make_unique<SimpleCase>(std::move(value), std::move(cases), std::move(elseResult), nullptr);
}

std::unique_ptr<Expression> searched(std::vector<SearchedCase::Case> cases, std::unique_ptr<Expression> elseResult = {}) {
   return std::make_unique<SearchedCase>(std::move(cases), std::move(elseResult));
}

// Ends the recursion of the overload below. A CASE therefore has at least one branch when it is
// built with these helpers.
template <class Case>
std::vector<Case> branches(Case a) {
   std::vector<Case> result;
   result.push_back(std::move(a));
   return result;
}
// Builds the tail first and then inserts its own branch in front, so three branches grow as (3),
// (2, 3), (1, 2, 3). The order must be kept because the first matching branch wins.
template <class Case, class... More>
std::vector<Case> branches(Case a, More... more) {
   std::vector<Case> result = branches(std::move(more)...);
   result.insert(result.begin(), std::move(a));
   return result;
}

// The two overloads are told apart by their first argument: a list of values makes a branch of a
// simple CASE, a single expression one of a searched CASE.
SimpleCase::Case when(Arguments whenValues, std::unique_ptr<Expression> result) { return {std::move(whenValues), std::move(result)}; }
SearchedCase::Case when(std::unique_ptr<Expression> condition, std::unique_ptr<Expression> result) { return {std::move(condition), std::move(result)}; }

std::unique_ptr<Expression> truth(bool value) { return Const::createBool(value); }

class CaseBranchesTest : public ExpressionTest {
   protected:
   // All three are nullable, so a comparison with x or a condition on c1 or c2 may turn out NULL
   // and cannot be assumed TRUE or FALSE.
   IU x{nullableInteger}, c1{Type(TypeTag::Bool, true)}, c2{Type(TypeTag::Bool, true)};

   // Runs the first pass, the one that prunes and merges branches, and compares the whole tree.
   // The input's text is saved before the pass may replace the node.
   void expectUnnestsTo(std::unique_ptr<Expression> input, const Expression& expected) {
      std::string before = expressionText(*input);
      optimizeIn(input, OptimizerPass::Unnesting);
      EXPECT_TRUE(sameTree(*input, expected)) << before << "\n became " << expressionText(*input) << "\n expected " << expressionText(expected);
   }
};

TEST_F(CaseBranchesTest, Evaluation) {
   // Two values share the first branch and a NULL value stands in the second, so one expression
   // serves for a match, a miss and the treatment of NULL.
   auto probe = [](std::unique_ptr<Expression> value) {
      return simple(std::move(value), branches(when(values(number(1), number(2)), text("a")), when(values(nullOf(integerType)), text("n"))), text("e"));
   };
   // The first branch also matches through its second value, 2.
   EXPECT_EQ(probe(number(2))->evaluate().getPayload(), "a");
   EXPECT_EQ(probe(number(5))->evaluate().getPayload(), "e");
   // NULL equals nothing, not even a NULL WHEN value.
   EXPECT_EQ(probe(nullOf(integerType))->evaluate().getPayload(), "e");
   // A NULL condition does not select its branch, and without an ELSE the result is NULL.
   auto noElse = searched(branches(when(Const::createNullBool(), Const::create(SqlValue::fromStringCopy("a", nullableText)))));
   EXPECT_TRUE(noElse->evaluate().isNull());
   // Branches after the deciding one are not evaluated.
   auto error = std::make_unique<ErrorExpression>(textType, RuntimeException(makeSqlstate("22012"), LocalizedString("norda/test", "division by zero")));
   EXPECT_EQ(searched(branches(when(truth(true), text("t")), when(std::move(error), text("u"))))->evaluate().getPayload(), "t");
}

TEST_F(CaseBranchesTest, SimpleCasePruning) {
   // A NULL operand equals no WHEN value, so the ELSE remains whatever the branches say.
   expectUnnestsTo(simple(nullOf(integerType), branches(when(values(number(1)), text("a"))), text("b")), *text("b"));
   // Without an ELSE the result is NULL, and it must keep the text type of the branches so that
   // the surrounding expression still fits.
   expectUnnestsTo(simple(nullOf(integerType), branches(when(values(number(1)), text("a")))), *nullOf(textType));
   // The operand 2 rules out the first branch and decides the second, which leaves its result;
   // that 2 is listed twice there makes no difference.
   expectUnnestsTo(simple(number(2), branches(when(values(number(1)), text("a")), when(values(number(2), number(2)), text("b"))), text("c")), *text("b"));
   // The operand is not known here, so pruning rests on the values. The second 1 cannot be reached
   // because the first branch takes it, and a NULL value matches nothing. One branch remains.
   expectUnnestsTo(simple(ref(x), branches(when(values(number(1)), text("a")), when(values(number(1)), text("b")), when(values(nullOf(integerType)), text("c")))),
                   *simple(ref(x), branches(when(values(number(1)), text("a")))));
}

TEST_F(CaseBranchesTest, BranchesWithEqualResultsMerge) {
   // Neighbouring branches with the same result become one branch that lists both values, in their
   // old order.
   expectUnnestsTo(simple(ref(x), branches(when(values(number(1)), text("a")), when(values(number(2)), text("a"))), text("b")),
                   *simple(ref(x), branches(when(values(number(1), number(2)), text("a"))), text("b")));
   // The last branch gives the same result as the ELSE, so testing c2 decides nothing and the
   // branch can go.
   expectUnnestsTo(searched(branches(when(ref(c1), text("a")), when(ref(c2), text("b"))), text("b")), *searched(branches(when(ref(c1), text("a"))), text("b")));
   // The arguments of the expected OR: a searched CASE has one condition per branch, so merging
   // two branches has to join their conditions where a simple CASE joins its lists.
   Arguments both = values(ref(c1), ref(c2));
   expectUnnestsTo(searched(branches(when(ref(c1), text("a")), when(ref(c2), text("a"))), text("b")),
                   *searched(branches(when(std::make_unique<BuiltinExpression>(std::move(both), FunctionDescriptor::orFunction, nullptr), text("a"))), text("b")));
   // Each evaluation of a volatile result may differ.
   auto volatiles = searched(branches(when(ref(c1), volatileCall(integerType)), when(ref(c2), volatileCall(integerType))));
   optimizeIn(volatiles, OptimizerPass::Unnesting);
   // The two calls look alike, but both branches must stay.
   EXPECT_EQ(static_cast<SearchedCase&>(*volatiles).getCases().size(), 2u);
}

TEST_F(CaseBranchesTest, SearchedCaseWithKnownConditions) {
   // The FALSE branch is removed and the TRUE one ends the CASE. As no undecided branch comes
   // before it, its result 2 replaces the whole expression, and c1 is not tested.
   expectUnnestsTo(searched(branches(when(truth(false), number(1)), when(truth(true), number(2)), when(ref(c1), number(3)))), *number(2));
   // A NULL condition selects nothing, so its branch goes just as one with FALSE would.
   expectUnnestsTo(searched(branches(when(Const::createNullBool(), number(1)), when(ref(c1), number(3)))), *searched(branches(when(ref(c1), number(3)))));
   // Later passes leave the branches alone.
   auto later = searched(branches(when(truth(false), number(1)), when(ref(c1), number(3))));
   // Even the branch whose condition is FALSE is still there after the predicate pushdown, since
   // pruning belongs to the first pass.
   optimizeIn(later, OptimizerPass::PredicatePushdown);
   EXPECT_EQ(static_cast<SearchedCase&>(*later).getCases().size(), 2u);
}

TEST_F(CaseBranchesTest, KnownErrorsAreRaisedOnlyWhereEvaluationReachesThem) {
   // The type is a parameter because the error takes the place of a boolean condition in one check
   // and of an integer value in another.
   auto errorOf = [](Type type) {
      return std::make_unique<ErrorExpression>(type, RuntimeException(makeSqlstate("22012"), LocalizedString("norda/test", "division by zero")));
   };
   auto error = [&] { return errorOf(integerType); };
   // A last branch with the ELSE's result stays when its condition fails: the failure is still raised.
   auto failingLast = searched(branches(when(ref(c1), number(1)), when(errorOf(Type(TypeTag::Bool, false)), number(2))), number(2));
   optimizeIn(failingLast, OptimizerPass::Unnesting);
   ASSERT_EQ(failingLast->getKind(), ExpressionKind::Case) << expressionText(*failingLast);
   // Dropping the branch because its result equals the ELSE would also drop the failure. Instead
   // the error takes over the ELSE, so it is raised when c1 does not hold, as before.
   EXPECT_EQ(static_cast<SearchedCase&>(*failingLast).getElseResult()->getKind(), ExpressionKind::Error) << expressionText(*failingLast);
   // The same rule for a simple CASE, with the failure in a WHEN value: for an x other than 1 the
   // comparison is reached and has to raise the error.
   auto failingLastValue = simple(ref(x), branches(when(values(number(1)), text("a")), when(values(error()), text("b"))), text("b"));
   optimizeIn(failingLastValue, OptimizerPass::Unnesting);
   // A fatal check guards the cast below, and the streamed text shows what the pass made of the
   // tree.
   ASSERT_EQ(failingLastValue->getKind(), ExpressionKind::SimpleCase) << expressionText(*failingLastValue);
   EXPECT_EQ(static_cast<SimpleCase&>(*failingLastValue).getElseResult()->getKind(), ExpressionKind::Error) << expressionText(*failingLastValue);
   // An operand that fails makes the whole simple CASE fail.
   auto failingOperand = simple(error(), branches(when(values(number(1)), text("a"))), text("b"));
   // This check runs a later pass than the others in the test: a failing operand is recognised
   // there too, because it is evaluated before a WHEN value is looked at.
   optimizeIn(failingOperand, OptimizerPass::PredicatePushdown);
   EXPECT_EQ(failingOperand->getKind(), ExpressionKind::Error);
   // A failing WHEN value or condition ends the branches and becomes the ELSE.
   auto failingWhen = simple(ref(x), branches(when(values(number(1)), text("a")), when(values(error(), number(3)), text("b")), when(values(number(4)), text("c"))));
   optimizeIn(failingWhen, OptimizerPass::Unnesting);
   ASSERT_EQ(failingWhen->getKind(), ExpressionKind::SimpleCase) << expressionText(*failingWhen);
   auto& simpleNode = static_cast<SimpleCase&>(*failingWhen);
   // Just the branch for 1 is left. In the second branch the error comes before the 3, so neither
   // that value nor the later branch for 4 can be reached without raising it.
   EXPECT_EQ(simpleNode.getCases().size(), 1u);
   // The CASE had no ELSE at first, so this one can only come from the failing WHEN value. It must
   // exist before its kind is read.
   ASSERT_NE(simpleNode.getElseResult(), nullptr);
   EXPECT_EQ(simpleNode.getElseResult()->getKind(), ExpressionKind::Error);
   // The searched form: the failing second condition becomes the ELSE, and the branch on c2 behind
   // it disappears.
   auto failingCondition = searched(branches(when(ref(c1), number(1)), when(errorOf(Type(TypeTag::Bool, false)), number(2)), when(ref(c2), number(3))));
   optimizeIn(failingCondition, OptimizerPass::Unnesting);
   ASSERT_EQ(failingCondition->getKind(), ExpressionKind::Case);
   auto& searchedNode = static_cast<SearchedCase&>(*failingCondition);
   EXPECT_EQ(searchedNode.getCases().size(), 1u);
   EXPECT_EQ(searchedNode.getElseResult()->getKind(), ExpressionKind::Error);
   // With this binding the first branch is taken and yields 1. The error in the ELSE is not
   // raised, so the rewrite did not bring the failure forward to rows that would have been
   // answered before reaching it.
   IUBindings bindings{{&c1, SqlValue::fromTruthCode(0, false)}};
   EXPECT_EQ(failingCondition->evaluate(&bindings).getIntegerValue(integerType), 1);
}

TEST_F(CaseBranchesTest, DistinctValueEstimates) {
   IU ten{integerType}, four{integerType}, one{integerType};
   ten.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10));
   four.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(4));
   one.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(1));
   // Three branches with 10, 4 and 1 distinct values and no ELSE. The tree is built anew for each
   // estimate, so a value computed under one setting cannot be reused under the other.
   auto build = [&] { return searched(branches(when(ref(c1), ref(ten)), when(ref(c2), ref(four)), when(ref(c1), ref(one)))); };
   // 10 + 4/2 + 1/4 raised to 1 + the implicit NULL.
   EXPECT_DOUBLE_EQ(build()->getValueDistribution()->getDistinctCount(), 14.0);
   // From here to the end of the test the older estimate is in force. It gives 10, the count of
   // the largest branch, with nothing added for the smaller branches or the implicit NULL.
   ScopedSetting<bool> old(useNewCaseEstimates, false);
   EXPECT_DOUBLE_EQ(build()->getValueDistribution()->getDistinctCount(), 10.0);
}

TEST_F(CaseBranchesTest, IdentityIncludesTheCollation) {
   // Declared before the expression that points to it, so that it outlives it.
   Collator other{"de-x-other", 4};
   NonCachingExpressionAnalysisContext context;
   auto a = simple(ref(x), branches(when(values(number(1)), text("a"))));
   // Built directly because the helper passes no collation. Operand, value and result are the same
   // as in a, so the collation alone has to make the two unequal.
   auto b = std::make_unique<SimpleCase>(ref(x), branches(when(values(number(1)), text("a"))), nullptr, &other);
   EXPECT_TRUE(context.equals(*a, *a->clone()));
   EXPECT_FALSE(context.equals(*a, *b));
   // An explicit ELSE against none at all must also count as a difference, so the comparison has
   // to cope with a null ELSE on one side.
   EXPECT_FALSE(context.equals(*a, *simple(ref(x), branches(when(values(number(1)), text("a"))), text("b"))));
   auto s = searched(branches(when(ref(c1), text("a"))), text("b"));
   EXPECT_TRUE(context.equals(*s, *s->clone()));
   // Equal expressions have to hash alike; the check after it changes a single condition from c1
   // to c2 and expects them to differ.
   EXPECT_EQ(context.hash(*s), context.hash(*s->clone()));
   EXPECT_FALSE(context.equals(*s, *searched(branches(when(ref(c2), text("a"))), text("b"))));
}

TEST_F(CaseBranchesTest, PlanRoundTrips) {
   // The CASE has neither ELSE nor collation, and the checks below show that both keys are then
   // left out of the text instead of being written as null.
   std::string simpleText = expectPlanRoundTrip({nullableInteger}, [](const std::vector<const IU*>& ius) {
      return simple(std::make_unique<IURef>(ius[0]), branches(when(values(number(1), number(2)), text("a"))));
   });
   // The word "cases" appears on two levels: the outer list holds the branches, and the list
   // inside a branch holds its WHEN values.
   EXPECT_NE(simpleText.find(R"({"expression": "simplecase", "value": {"expression": "iuref", "iu": "v"}, "cases": [{"cases": [)"), std::string::npos) << simpleText;
   EXPECT_EQ(simpleText.find("else"), std::string::npos);
   EXPECT_EQ(simpleText.find("collate"), std::string::npos);
   std::string searchedText = expectPlanRoundTrip({Type(TypeTag::Bool, true)}, [](const std::vector<const IU*>& ius) {
      return searched(branches(when(std::make_unique<IURef>(ius[0]), text("a"))), text("b"));
   });
   // A searched branch has a single condition, so it is written under "case" as an object, not as
   // a list.
   EXPECT_NE(searchedText.find(R"({"expression": "case", "cases": [{"case": {"expression": "iuref", "iu": "v"}, "value": )"), std::string::npos) << searchedText;
   EXPECT_NE(searchedText.find(R"("else": {"expression": "const")"), std::string::npos) << searchedText;
   PlanReader reader(nullptr);
   // A CASE without branches is refused on reading, so code that works on a plan's CASE can count
   // on a first branch.
   EXPECT_THROW(reader.readExpressionDocument(R"({"expression": "case", "cases": []})"), JSONException);
}

}
}
