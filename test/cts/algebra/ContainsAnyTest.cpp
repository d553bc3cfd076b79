// Tests of contains-any tests: evaluation over term groups, the empty-term rewrite, selectivity, hashing, equality and JSON.
#include "ExpressionText.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/ContainsAny.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "rts/runtime/locale/Collator.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Tests are built over an IURef or a constant, then evaluated, optimized, compared or written to
// JSON. Evaluation goes through truthOf, which binds a text to the column s and returns a truth
// code: 0 for true, 1 for false, 2 for NULL. A value passes if at least one group has all its
// terms in the text. Optimizing may replace the expression in its slot, so the tests check the
// kind before they cast.
const Type textType(TypeTag::Varchar, true);

SqlValue text(std::string value) { return SqlValue::fromString(std::move(value), false, textType); }

class ContainsAnyTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   // The two columns differ only in nullability, which decides what a test that matches everything
   // is rewritten to.
   IU s{textType}, fixed{textType.withNullable(false)};
   std::unique_ptr<Expression> test(ContainsAny::TermGroups groups, const IU& iu) { return std::make_unique<ContainsAny>(std::make_unique<IURef>(&iu), std::move(groups), nullptr); }
   int truthOf(const Expression& e, SqlValue value) {
      // Only s is bound, so an expression evaluated here must not read another column.
      IUBindings bindings{{&s, value}};
      return e.evaluate(&bindings).truthCode(false);
   }
   static double selectivityOf(const Expression& e) {
      // The cast is unchecked and relies on ContainsAny reporting a Selectivity.
      return static_cast<const ValueDistribution::Selectivity&>(*e.getValueDistribution()).getFraction();
   }
   static void optimize(std::unique_ptr<Expression>& e) { e->optimize(OptimizerPass::PredicatePushdown, e, false, {}); }
};

TEST_F(ContainsAnyTest, SomeGroupMustBeContainedWhole) {
   // "abcd" holds both terms of the first group and "zx" the only term of the second. "ab" lacks
   // "cd" and "x", so no group is complete.
   auto e = test({{"ab", "cd"}, {"x"}}, s);
   EXPECT_EQ(truthOf(*e, text("abcd")), 0);
   EXPECT_EQ(truthOf(*e, text("zx")), 0);
   EXPECT_EQ(truthOf(*e, text("ab")), 1);
   // The terms appear here in the opposite order to the group, so their positions in the text do
   // not matter.
   EXPECT_EQ(truthOf(*e, text("a long haystack that holds cd and ab beyond the inline bytes")), 0);
   EXPECT_EQ(truthOf(*e, SqlValue::makeDefault(textType)), 2);
   // An empty group is contained in any text, but a NULL value still gives NULL.
   EXPECT_EQ(truthOf(*test({{}}, s), SqlValue::makeDefault(textType)), 2);
   // Without groups there is nothing that could match, so the result is false. That is the
   // opposite of a single empty group.
   EXPECT_EQ(truthOf(*test({}, s), text("anything")), 1);
}

TEST_F(ContainsAnyTest, SelectivityGrowsWithTheGroups) {
   EXPECT_DOUBLE_EQ(selectivityOf(*test({}, s)), 0.9);
   EXPECT_DOUBLE_EQ(selectivityOf(*test({{"a"}}, s)), 0.9);
   EXPECT_DOUBLE_EQ(selectivityOf(*test({{"a"}, {"b"}}, s)), 0.945);
   // The groups count as independent, each with half the selectivity of the one before: 0.9, 0.45,
   // 0.225. The chance that none matches is 0.1 * 0.55 * 0.775 = 0.042625, which leaves 0.957375.
   EXPECT_NEAR(selectivityOf(*test({{"a"}, {"b"}, {"c"}}, s)), 1.0 - 0.1 * 0.55 * 0.775, 1e-12);
}

TEST_F(ContainsAnyTest, EmptyTermsAreDroppedAndAnEmptyGroupMatchesEverything) {
   std::map<const IU*, std::string> names{{&s, "s"}, {&fixed, "f"}};
   // Dropping the empty terms empties the second group, and that group matches any text. The test
   // cannot become plain TRUE, because a NULL in s must still give NULL.
   auto nullable = test({{"x"}, {"", ""}}, s);
   optimize(nullable);
   EXPECT_EQ(expressionText(*nullable, names), "trueornull(s)");
   auto notNull = test({{}}, fixed);
   optimize(notNull);
   EXPECT_EQ(expressionText(*notNull, names), "TRUE");
   // A group that keeps at least one real term still restricts the value, so the expression
   // remains and only its empty terms go.
   auto kept = test({{"", "a", ""}}, s);
   optimize(kept);
   ASSERT_EQ(kept->getKind(), ExpressionKind::ContainsAny);
   EXPECT_EQ(static_cast<ContainsAny&>(*kept).getTerms(), (ContainsAny::TermGroups{{"a"}}));
}

TEST_F(ContainsAnyTest, ConstantTestsFold) {
   std::unique_ptr<Expression> e = std::make_unique<ContainsAny>(Const::create(text("haystack")), ContainsAny::TermGroups{{"st"}}, nullptr);
   optimize(e);
   ASSERT_EQ(e->getKind(), ExpressionKind::Const);
   EXPECT_TRUE(e->evaluate().isTrue());
}

TEST_F(ContainsAnyTest, CollationsCompareByIdentity) {
   // These collators agree in name and strength and differ only as objects. Equality compares the
   // pointers, so a clone that shares the pointer is equal and a twin collator is not.
   Collator binary{"binary", Collator::byteWiseStrength}, other{"binary", Collator::byteWiseStrength};
   auto collated = std::make_unique<ContainsAny>(std::make_unique<IURef>(&s), ContainsAny::TermGroups{{"ab"}}, &binary);
   auto copy = collated->clone();
   EXPECT_EQ(static_cast<ContainsAny&>(*copy).getCollation(), &binary);
   auto elsewhere = std::make_unique<ContainsAny>(std::make_unique<IURef>(&s), ContainsAny::TermGroups{{"ab"}}, &other);
   NonCachingExpressionAnalysisContext context;
   EXPECT_TRUE(context.equals(*collated, *copy));
   EXPECT_FALSE(context.equals(*collated, *elsewhere));
   EXPECT_FALSE(context.equals(*collated, *test({{"ab"}}, s)));
   EXPECT_EQ(truthOf(*collated, text("xaby")), 0);
}

TEST_F(ContainsAnyTest, TermOrderMatters) {
   NonCachingExpressionAnalysisContext context;
   // Both orders accept the same texts, yet equality and hash go by the written order. Such tests
   // are treated as different expressions.
   auto first = test({{"a", "b"}}, s), second = test({{"b", "a"}}, s), copy = first->clone();
   EXPECT_FALSE(context.equals(*first, *second));
   EXPECT_NE(context.hash(*first), context.hash(*second));
   EXPECT_TRUE(context.equals(*first, *copy));
   EXPECT_EQ(context.hash(*first), context.hash(*copy));
}

TEST_F(ContainsAnyTest, JSONRoundTrip) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{textType});
   // The column is fetched before the scan is moved into the map. The move only changes the owner
   // of the scan, so the pointer stays valid.
   const IU* column = scan->column(0);
   TestMap map(std::move(scan));
   map.add(std::make_unique<ContainsAny>(std::make_unique<IURef>(column), ContainsAny::TermGroups{{"ab", "cd"}, {"x"}}, nullptr));
   std::string written = planText(map);
   EXPECT_NE(written.find(R"("terms": [["ab", "cd"], ["x"]])"), std::string::npos) << written;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(written);
   EXPECT_EQ(planText(*plan), written);
   auto& read = static_cast<ContainsAny&>(*static_cast<TestMap&>(*plan).expressions[0]);
   EXPECT_EQ(read.getType(), Type(TypeTag::Bool, true));

   PlanReader withoutTerms(nullptr);
   // The terms member may be left out; the test then has no groups and the reader does not
   // complain.
   auto bare = withoutTerms.readExpressionDocument(R"({"expression": "containsany", "value": {"expression": "const", "value": {"type": ["Varchar"], "value": "a"}}})");
   EXPECT_TRUE(static_cast<ContainsAny&>(*bare).getTerms().empty());
   // A collation no collator has is refused.
   PlanReader withCollation(nullptr);
   EXPECT_THROW(withCollation.readExpressionDocument(R"({"expression": "containsany", "value": {"expression": "const", "value": {"type": ["Varchar"], "value": "a"}}, "collate": "no_such_collation"})"),
                JSONException);
}

}
}
