// Tests of CASE over substring tests of one value: matching of term groups, NULL values, identity and JSON.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/conditional/CaseContainsAny.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra::test {
namespace {

using CaseContainsAny = CaseExpression::CaseContainsAny;

// The braces nest three deep: a case holds groups and a group holds terms. A group matches when
// all its terms occur in the value, and a case when one of its groups does.
std::vector<CaseContainsAny::Case> cases(std::vector<std::pair<TermGroups, std::string>> spec) {
   std::vector<CaseContainsAny::Case> result;
   for (auto& [terms, value] : spec) result.push_back({terms, Const::create(SqlValue::fromStringCopy(value, nullableText))});
   return result;
}

std::unique_ptr<Expression> node(std::unique_ptr<Expression> value, std::vector<std::pair<TermGroups, std::string>> spec, std::unique_ptr<Expression> elseResult = {},
                                 const Collator* collation = nullptr) {
   return std::make_unique<CaseContainsAny>(std::move(value), cases(std::move(spec)), std::move(elseResult), collation);
}

class CaseContainsAnyTest : public ExpressionTest {};

TEST_F(CaseContainsAnyTest, FirstCaseWithAMatchingGroup) {
   struct Case {
      std::unique_ptr<Expression> value;
      const char* expected; // null for NULL
   };
   auto build = [](std::unique_ptr<Expression> value) {
      // "an abcd" contains both "abc" and "b", and the earlier case wins. "just x" lacks the "y"
      // of the first group, so it falls through to the case with one empty group, which has no
      // term that could be missing. A case without groups matches nothing. A NULL value skips even
      // the empty group and takes the ELSE result.
      return node(std::move(value), {{{{"x", "y"}, {"abc"}}, "first"}, {{{"b"}}, "second"}, {{}, "never"}, {{{}}, "always"}}, text("else"));
   };
   Case table[] = {
      {text("an abcd"), "first"}, {text("a value that is bigger than inline"), "second"}, {text("y and x"), "first"}, {text("just x"), "always"}, {text("b"), "second"}, {text(""), "always"}, {nullOf(textType), "else"},
   };
   for (Case& c : table) {
      SqlValue result = build(std::move(c.value))->evaluate();
      EXPECT_EQ(result.getPayload(), c.expected);
   }
   auto longTerm = node(text("the words of a long term inside"), {{{{"words of a long term"}}, "long"}});
   EXPECT_EQ(longTerm->evaluate().getPayload(), "long");
   // With no ELSE an unmatched value gives NULL, so the type of the node has to admit NULL.
   auto withoutElse = node(text("zzz"), {{{{"a"}}, "a"}});
   EXPECT_TRUE(withoutElse->evaluate().isNull());
   EXPECT_TRUE(withoutElse->getType().isNullable());
}

TEST_F(CaseContainsAnyTest, ResultsCountForEqualityButNotForTheHash) {
   IU s{nullableText};
   Collator other{"other", 4};
   NonCachingExpressionAnalysisContext context;
   auto a = node(ref(s), {{{{"a"}}, "1"}, {{{"b", "c"}}, "2"}}, text("e"));
   auto differentResult = node(ref(s), {{{{"a"}}, "1"}, {{{"b", "c"}}, "3"}}, text("e"));
   EXPECT_TRUE(context.equals(*a, *a->clone()));
   // Unequal nodes may share a hash; equal nodes must not differ in it. Leaving the results out is
   // therefore correct as long as equals compares them.
   EXPECT_EQ(context.hash(*a), context.hash(*differentResult));
   EXPECT_FALSE(context.equals(*a, *differentResult));
   EXPECT_FALSE(context.equals(*a, *node(ref(s), {{{{"a"}}, "1"}, {{{"b", "c"}}, "2"}}, text("e"), &other)));
   EXPECT_FALSE(context.equals(*a, *node(ref(s), {{{{"A"}}, "1"}, {{{"b", "c"}}, "2"}}, text("e"))));
   // One group {"b", "c"} asks for both terms, while two groups {"b"}, {"c"} ask for either, so
   // flattening the groups in the comparison would merge different conditions.
   EXPECT_FALSE(context.equals(*a, *node(ref(s), {{{{"a"}}, "1"}, {{{"b"}, {"c"}}, "2"}}, text("e"))));
   EXPECT_FALSE(context.equals(*a, *node(ref(s), {{{{"a"}}, "1"}, {{{"b", "c"}}, "2"}})));
}

TEST_F(CaseContainsAnyTest, ConstantNodesFold) {
   auto folded = node(text("xay"), {{{{"a"}}, "hit"}}, text("miss"));
   optimizeIn(folded, OptimizerPass::ChoosePhysical);
   // Evaluation alone would give "hit" without folding too, so the kind is checked first.
   ASSERT_EQ(folded->getKind(), ExpressionKind::Const);
   EXPECT_EQ(folded->evaluate().getPayload(), "hit");
}

TEST_F(CaseContainsAnyTest, PlanRoundTrip) {
   std::string written = expectPlanRoundTrip({nullableText}, [](const std::vector<const IU*>& ius) {
      return node(std::make_unique<IURef>(ius[0]), {{{{"A"}, {"B", "C"}}, "1"}});
   });
   // The text searched for stops before the constant of the case, which leaves the written form of
   // constants open here.
   EXPECT_NE(written.find(R"({"expression": "casecontainsany", "value": {"expression": "iuref", "iu": "v"}, "collate": null, "cases": [{"case": [["A"], ["B", "C"]], "value": )"),
             std::string::npos)
      << written;
   // A missing ELSE is left out of the plan instead of being written as null, unlike the missing
   // collation.
   EXPECT_EQ(written.find("else"), std::string::npos);
   PlanReader reader(nullptr);
   // The value is well formed, so the empty case list is what the reader rejects.
   EXPECT_THROW(reader.readExpressionDocument(R"({"expression": "casecontainsany", "value": {"expression": "const", "value": {"type": ["Varchar"], "value": "a"}}, "cases": []})"),
                JSONException);
}

}
}
