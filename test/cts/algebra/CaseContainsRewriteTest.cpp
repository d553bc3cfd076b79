// Tests of rewriting searched CASEs over substring tests into CaseContainsAny nodes under case_contains_optimization_mode.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/conditional/CaseContainsAny.hpp"
#include "cts/algebra/rewrite/CaseContainsOptimizationMode.hpp"
#include "cts/algebra/ContainsAny.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra::test {
namespace {

using SearchedCase = CaseExpression::SearchedCase;
using CaseContainsAny = CaseExpression::CaseContainsAny;
using OptimizationMode = CaseContainsOptimizationMode;

// The order of the arguments matters: the searched value comes first, the pattern second.
std::unique_ptr<Expression> contains(std::unique_ptr<Expression> value, std::unique_ptr<Expression> pattern, const Collator* collation = nullptr) {
   BuiltinExpression::Arguments arguments;
   arguments.push_back(std::move(value));
   arguments.push_back(std::move(pattern));
   return std::make_unique<BuiltinExpression>(std::move(arguments), FunctionDescriptor::contains, collation);
}

class CaseContainsRewriteTest : public ExpressionTest {
   protected:
   // The conditions refer to these columns by address, so two ref(a) test the same value and
   // ref(a) and ref(b) do not. The flag serves as a condition that is no substring test.
   IU a{nullableText}, b{nullableText}, c{nullableText}, flag{Type(TypeTag::Bool, true)};

   // A searched CASE whose i-th branch gives i + 1, ELSE 0, after the pass ChoosePhysical.
   std::unique_ptr<Expression> rewrite(std::vector<std::unique_ptr<Expression>> conditions, OptimizationMode mode,
                                       OptimizerPass pass = OptimizerPass::ChoosePhysical) {
      // The mode holds until this method returns, so the pass has to run in here; the returned
      // node is evaluated or inspected after the setting has ended.
      ScopedSetting<OptimizationMode> setting(caseContainsOptimizationMode, mode);
      std::vector<SearchedCase::Case> cases;
      for (size_t i = 0; i < conditions.size(); ++i) cases.push_back({std::move(conditions[i]), number(static_cast<int64_t>(i) + 1)});
      std::unique_ptr<Expression> node = std::make_unique<SearchedCase>(std::move(cases), number(0));
      optimizeIn(node, pass);
      return node;
   }
};

// Takes the conditions by value and moves them in one by one, because unique_ptr cannot be copied
// out of an initializer list. The comma fold keeps their order, which is the order of the CASE
// branches. A pointer to a derived node converts on push_back.
template <class... E>
std::vector<std::unique_ptr<Expression>> conditions(E... elements) {
   std::vector<std::unique_ptr<Expression>> result;
   (result.push_back(std::move(elements)), ...);
   return result;
}

// The kinds along the ELSE chain, e.g. "casecontainsany/case/const".
std::string chain(const Expression& e) {
   // Recursion follows the ELSE result of the two CASE kinds and ends at a node of another kind or
   // at a missing ELSE. The result shows how the branches were split, but not how many each node
   // holds, so tests that care check getCases() as well.
   std::string kinds = getExpressionKindName(static_cast<unsigned>(e.getKind()));
   const Expression* next = nullptr;
   if (e.getKind() == ExpressionKind::CaseContainsAny) next = static_cast<const CaseContainsAny&>(e).getElseResult();
   if (e.getKind() == ExpressionKind::Case) next = static_cast<const SearchedCase&>(e).getElseResult();
   return next ? kinds + "/" + chain(*next) : kinds;
}

TEST_F(CaseContainsRewriteTest, PatternTestsEvaluate) {
   EXPECT_TRUE(contains(text("abc"), text("b"))->evaluate().isTrue());
   EXPECT_FALSE(contains(text("abc"), text("d"))->evaluate().isTrue());
   EXPECT_TRUE(contains(text("abc"), nullOf(textType))->evaluate().isNull());
   EXPECT_TRUE(contains(ref(a), text("b"))->getType().isNullable());
   // The type of the value is checked while the node is built; nothing is evaluated here.
   EXPECT_THROW(contains(number(1), text("b")), RuntimeException);
}

TEST_F(CaseContainsRewriteTest, OneRunOfTestsOfOneValueBecomesOneNode) {
   // The first two patterns are constants and form the run. The third is a column whose text is
   // unknown before execution, so it cannot become a term and moves to the searched CASE in the
   // ELSE result.
   auto node = rewrite(conditions(contains(ref(a), text("X")), contains(ref(a), text("Y")), contains(ref(a), ref(b))), OptimizationMode::Single);
   // The kinds have to be right before the static_casts below, hence ASSERT instead of EXPECT.
   ASSERT_EQ(chain(*node), "casecontainsany/case/const");
   auto& top = static_cast<CaseContainsAny&>(*node);
   ASSERT_EQ(top.getCases().size(), 2u);
   EXPECT_EQ(top.getCases()[0].terms, TermGroups{{"X"}});
   EXPECT_EQ(top.getCases()[1].terms, TermGroups{{"Y"}});
   EXPECT_TRUE(sameTree(top.getValue(), *ref(a)));
   auto& tail = static_cast<const SearchedCase&>(*top.getElseResult());
   EXPECT_EQ(tail.getCases().size(), 1u);
   // The rewritten CASE computes what the searched one did.
   IUBindings bindings{{&a, SqlValue::fromStringCopy("..Y..", nullableText)}, {&b, SqlValue::fromStringCopy("Z", nullableText)}};
   // "..Y.." misses the term "X" and contains "Y", so the second case gives 2 and the tail is not
   // needed.
   EXPECT_EQ(node->evaluate(&bindings).getIntegerValue(integerType), 2);
   bindings[&a] = SqlValue::fromStringCopy("..Z..", nullableText);
   // Neither "X" nor "Y" occurs in "..Z..", so the ELSE result is evaluated. There b is "Z", the
   // test matches, and the branch still gives its original number 3.
   EXPECT_EQ(node->evaluate(&bindings).getIntegerValue(integerType), 3);
   bindings[&a] = SqlValue::makeDefault(nullableText);
   // No test is true for this value in either node, so evaluation passes through both ELSE results
   // down to 0.
   EXPECT_EQ(node->evaluate(&bindings).getIntegerValue(integerType), 0);
}

TEST_F(CaseContainsRewriteTest, ModesDecideAboutOrdinaryCasesBetweenRuns) {
   // Each call of rewrite consumes its conditions, so a new list is built for every mode.
   auto build = [&] {
      return conditions(contains(ref(a), text("X")), contains(ref(a), text("Y")), std::unique_ptr<Expression>(ref(flag)), contains(ref(c), text("Z")),
                        contains(ref(c), text("W")));
   };
   // The two tests of a and the two of c each become a node, with the flag in a searched CASE
   // between them. Keeping this order is essential: a row that matches "Z" and has a true flag
   // must still give 3, not 4.
   EXPECT_EQ(chain(*rewrite(build(), OptimizationMode::Cascade)), "casecontainsany/case/casecontainsany/const");
   // Single handled a run followed by an ordinary tail in the test above, but here a second run
   // follows the flag, and the CASE stays whole.
   EXPECT_EQ(chain(*rewrite(build(), OptimizationMode::Single)), "case/const");
   EXPECT_EQ(chain(*rewrite(build(), OptimizationMode::Hoist)), "case/const");
   EXPECT_EQ(chain(*rewrite(build(), OptimizationMode::None)), "case/const");
   auto leading = [&] { return conditions(std::unique_ptr<Expression>(ref(flag)), contains(ref(a), text("X")), contains(ref(a), text("Y"))); };
   EXPECT_EQ(chain(*rewrite(leading(), OptimizationMode::Cascade)), "case/casecontainsany/const");
   // An ordinary condition in front is enough to keep Single from rewriting, although the run
   // after it has two tests.
   EXPECT_EQ(chain(*rewrite(leading(), OptimizationMode::Single)), "case/const");
   // A single test between ordinary cases stays with them.
   auto single = rewrite(conditions(std::unique_ptr<Expression>(ref(flag)), contains(ref(b), text("X")), std::unique_ptr<Expression>(ref(flag)),
                                    contains(ref(a), text("X")), contains(ref(a), text("Y"))),
                         OptimizationMode::Cascade);
   ASSERT_EQ(chain(*single), "case/casecontainsany/const");
   // The flag, the lone test of b and the second flag stay together in one CASE; the two tests of
   // a after them form the node in its ELSE result.
   EXPECT_EQ(static_cast<SearchedCase&>(*single).getCases().size(), 3u);
}

TEST_F(CaseContainsRewriteTest, ContainsAnyConditionsBringTheirGroups) {
   auto any = [](std::unique_ptr<Expression> value, TermGroups groups) { return std::make_unique<ContainsAny>(std::move(value), std::move(groups), nullptr); };
   // Both kinds of substring test may share one run as long as they test the same value. The
   // groups of a ContainsAny are taken over unchanged, and a plain pattern such as "Z" becomes one
   // group with one term.
   auto node = rewrite(conditions(any(ref(a), {{"X", "Y"}, {"V"}}), contains(ref(a), text("Z"))), OptimizationMode::Single);
   ASSERT_EQ(chain(*node), "casecontainsany/const");
   auto& top = static_cast<CaseContainsAny&>(*node);
   EXPECT_TRUE(sameTree(top.getValue(), *ref(a)));
   EXPECT_EQ(top.getCases()[0].terms, (TermGroups{{"X", "Y"}, {"V"}}));
   EXPECT_EQ(top.getCases()[1].terms, TermGroups{{"Z"}});
   // A test of a volatile value is an ordinary substring condition and starts the tail.
   auto tail = rewrite(conditions(contains(ref(a), text("X")), contains(ref(a), text("Y")), any(volatileCall(nullableText), {{"Z"}})), OptimizationMode::Single);
   EXPECT_EQ(chain(*tail), "casecontainsany/case/const");
}

TEST_F(CaseContainsRewriteTest, WhatIsNeverRewritten) {
   Collator first{"first", 4}, second{"second", 4};
   // Two tests are the shortest run that is rewritten, even under Cascade.
   EXPECT_EQ(chain(*rewrite(conditions(contains(ref(a), text("X"))), OptimizationMode::Cascade)), "case/const");
   // A node has one collation for all its terms, so tests that compare text differently cannot be
   // merged.
   EXPECT_EQ(chain(*rewrite(conditions(contains(ref(a), text("X"), &first), contains(ref(a), text("Y"), &second)), OptimizationMode::Cascade)), "case/const");
   // These conditions do form a run; the earlier pass is what leaves them alone.
   EXPECT_EQ(chain(*rewrite(conditions(contains(ref(a), text("X")), contains(ref(a), text("Y"))), OptimizationMode::Cascade, OptimizerPass::Reordering)),
             "case/const");
   // The node evaluates one value for all its cases, and a and b are different values.
   EXPECT_EQ(chain(*rewrite(conditions(contains(ref(a), text("X")), contains(ref(b), text("Y"))), OptimizationMode::Single)), "case/const");
   // A volatile value is computed anew by each test.
   auto volatileText = [] { return volatileCall(nullableText); };
   EXPECT_EQ(chain(*rewrite(conditions(contains(volatileText(), text("X")), contains(volatileText(), text("Y"))), OptimizationMode::Cascade)), "case/const");
}

TEST_F(CaseContainsRewriteTest, SettingTextIsCheckedAndKeepsTheOldValue) {
   CaseContainsOptimizationModeSettingInterpreter interpreter;
   EXPECT_EQ(interpreter.interpret("2").value, OptimizationMode::Cascade);
   EXPECT_EQ(interpreter.toString(OptimizationMode::Single), "1");
   // The JSON form is a string in quotes, not a number.
   EXPECT_EQ(interpreter.toJSON(OptimizationMode::Single), "\"1\"");
   // A bad value is reported through the result and not by an exception, so the message may be
   // read only after the check for failure.
   auto outOfBounds = interpreter.interpret("4");
   ASSERT_FALSE(outOfBounds.isSuccess());
   EXPECT_EQ(std::string(outOfBounds.message->original()), "Value 4 out of bounds. Maximum supported value for setting is 3");
   EXPECT_FALSE(interpreter.interpret("x").isSuccess());
   // The rejected "4" below has to leave this mode in place.
   ScopedSetting<OptimizationMode> setting(caseContainsOptimizationMode, OptimizationMode::Cascade);
   EXPECT_FALSE(caseContainsOptimizationMode.setFromValue(SettingValue("4", SettingProvenance::Unspecified, "")).isSuccess());
   EXPECT_EQ(caseContainsOptimizationMode.get(), OptimizationMode::Cascade);
}

}
}
