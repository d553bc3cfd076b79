// Tests of the group-by's rewrites in the reordering pass over an input whose keys and dependencies the test
// fixes: aggregates over the keys computed by a Map above, keys that other keys determine taken as any value,
// groups of one row turned into a Map over the input, and keys grouped under a collation left alone; and that
// static and regular groupings are never taken for one another.
#include "ExpressionFixtures.hpp"
#include "FixedEstimateScan.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"

#include <map>

namespace norda::algebra::test {
namespace {

using Behavior = AggregationLogic::Behavior;
using Function = AggregationLogic::Function;

class GroupByOptimizationTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   // A grouping of the behavior over the scan, held in the plan's slot.
   GroupBy& groupOver(std::unique_ptr<FixedEstimateScan> input, Behavior behavior) {
      scan = input.get();
      plan = std::make_unique<GroupBy>(std::move(input), behavior);
      return static_cast<GroupBy&>(*plan);
   }
   // The result is read above the grouping, as a consumer would.
   const IU* read(const IU* result) {
      readers.push_back(ref(*result));
      return result;
   }
   void optimize() {
      IUSet required;
      for (auto& reader : readers) required.insert(referencedIU(*reader));
      plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(std::move(required)));
   }
   std::string text() const { return planText(*plan, PlanWriter::Verbosity::Terse); }

   FixedEstimateScan* scan = nullptr;
   std::unique_ptr<Operator> plan;
   std::vector<std::unique_ptr<Expression>> readers;
};

TEST_F(GroupByOptimizationTest, GroupsOfAKeyOfTheInputBecomeAMapOverIt) {
   auto input = std::make_unique<FixedEstimateScan>(100, 3);
   input->addKey({0});
   const IU *a = input->column(0), *b = input->column(1), *c = input->column(2);
   GroupBy& groupBy = groupOver(std::move(input), Behavior::Regular);
   const IU* ka = read(groupBy.getAggregation().addAggregate(ref(*a), nullptr));
   const IU* kb = read(groupBy.getAggregation().addAggregate(ref(*b), nullptr));
   const IU* sum = read(groupBy.getAggregation().addSum(ref(*c), false));
   optimize();
   ASSERT_EQ(plan->getKind(), OperatorKind::Map) << text();
   auto& map = static_cast<Map&>(*plan);
   EXPECT_EQ(map.getInput()->getKind(), OperatorKind::TableScan);
   ASSERT_EQ(map.getValues().size(), 3u) << text();
   // Each result is computed from the one row of its group, under its old IU.
   std::map<const IU*, const IU*> expected = {{ka, a}, {kb, b}, {sum, c}};
   for (auto& column : map.getValues()) {
      ASSERT_TRUE(expected.contains(column.iu.get()));
      const IU* source = expected[column.iu.get()];
      EXPECT_EQ(column.value->collectInputs().size(), 1u);
      EXPECT_TRUE(column.value->collectInputs().contains(source)) << expressionText(*column.value);
      EXPECT_EQ(column.value->getType(), column.iu->getType());
      expected.erase(column.iu.get());
   }
}

TEST_F(GroupByOptimizationTest, KeysOtherKeysDetermineTakeAnyValueOfTheGroup) {
   for (bool bIsRead : {true, false}) {
      SCOPED_TRACE(bIsRead);
      readers.clear();
      auto input = std::make_unique<FixedEstimateScan>(100, 3);
      input->addDependency({0}, 1);
      const IU *a = input->column(0), *b = input->column(1), *c = input->column(2);
      GroupBy& groupBy = groupOver(std::move(input), Behavior::Regular);
      const IU* ka = read(groupBy.getAggregation().addAggregate(ref(*a), nullptr));
      const IU* kb = groupBy.getAggregation().addAggregate(ref(*b), nullptr);
      if (bIsRead) read(kb);
      const IU* sum = read(groupBy.getAggregation().addSum(ref(*c), false));
      optimize();
      ASSERT_EQ(plan->getKind(), OperatorKind::GroupBy) << text();
      auto& entries = static_cast<GroupBy&>(*plan).getAggregation().getEntries();
      std::vector<std::pair<Function, const IU*>> found;
      for (auto& [key, iu] : entries) found.emplace_back(key.operation.function, iu.get());
      std::vector<std::pair<Function, const IU*>> expected = {{Function::Keep, ka}, {Function::Sum, sum}};
      if (bIsRead) expected.emplace_back(Function::Any, kb);
      EXPECT_EQ(found, expected) << text();
      // The values follow the entries that are left.
      EXPECT_EQ(static_cast<GroupBy&>(*plan).getAggregation().getValues().size(), bIsRead ? 3u : 2u);
   }
}

TEST_F(GroupByOptimizationTest, AStaticGroupOfExactlyOneRowBecomesAMap) {
   for (bool single : {true, false}) {
      SCOPED_TRACE(single);
      readers.clear();
      auto input = std::make_unique<FixedEstimateScan>(100, 1, single);
      const IU* a = input->column(0);
      GroupBy& groupBy = groupOver(std::move(input), Behavior::Static);
      read(groupBy.getAggregation().addCountStar());
      read(groupBy.getAggregation().addMax(ref(*a), nullptr));
      optimize();
      EXPECT_EQ(plan->getKind(), single ? OperatorKind::Map : OperatorKind::GroupBy) << text();
   }
}

// SELECT a, sum(a), min(a + 1), count(DISTINCT a) ... GROUP BY a: only the key is grouped; a Map above computes the rest from
// it and the group's row count.
TEST_F(GroupByOptimizationTest, AggregatesOverTheKeysMoveIntoAMapAbove) {
   auto input = std::make_unique<FixedEstimateScan>(100, 2);
   const IU *a = input->column(0), *b = input->column(1);
   GroupBy& groupBy = groupOver(std::move(input), Behavior::Regular);
   auto plus = [&](const IU* iu) { return std::make_unique<BinaryExpression>(ref(*iu), number(1), FunctionDescriptor::find("add")->id); };
   const IU* key = read(groupBy.getAggregation().addAggregate(ref(*a), nullptr));
   const IU* sum = read(groupBy.getAggregation().addSum(ref(*a), false));
   const IU* min = read(groupBy.getAggregation().addMin(plus(a), nullptr));
   const IU* count = read(groupBy.getAggregation().addCountDistinct(ref(*a), nullptr));
   const IU* other = read(groupBy.getAggregation().addMax(ref(*b), nullptr));
   optimize();
   ASSERT_EQ(plan->getKind(), OperatorKind::Map) << text();
   auto& map = static_cast<Map&>(*plan);
   std::vector<const IU*> computed;
   for (auto& column : map.getValues()) {
      computed.push_back(column.iu.get());
      EXPECT_FALSE(column.value->collectInputs().contains(a)) << expressionText(*column.value);
   }
   EXPECT_EQ(computed, (std::vector<const IU*>{sum, min, count}));
   ASSERT_EQ(map.getInput()->getKind(), OperatorKind::GroupBy) << text();
   std::vector<std::pair<Function, const IU*>> left;
   for (auto& [k, iu] : static_cast<GroupBy&>(*map.getInput()).getAggregation().getEntries()) left.emplace_back(k.operation.function, iu.get());
   ASSERT_EQ(left.size(), 3u) << text();
   EXPECT_EQ(left[0], std::pair(Function::Keep, key));
   EXPECT_EQ(left[1], std::pair(Function::Max, other));
   EXPECT_EQ(left[2].first, Function::Count);
   // The min reads the key's result, the sum also the row count.
   EXPECT_TRUE(map.getValues()[1].value->collectInputs().contains(key));
   EXPECT_TRUE(map.getValues()[0].value->collectInputs().contains(left[2].second));
}

// The plan of SELECT a, sum(a) ... GROUP BY a: a Map multiplies the group's row count by the key.
TEST_F(GroupByOptimizationTest, PlanOfASumOverTheKey) {
   auto input = std::make_unique<FixedEstimateScan>(100, 1);
   const IU* a = input->column(0);
   GroupBy& groupBy = groupOver(std::move(input), Behavior::Regular);
   read(groupBy.getAggregation().addAggregate(ref(*a), nullptr));
   read(groupBy.getAggregation().addSum(ref(*a), false));
   optimize();
   EXPECT_EQ(text(), R"({"operator":"map","operatorId":1,"input":{"operator":"groupby","operatorId":2,"input":{"operator":"tablescan","operatorId":3,)"
                     R"("values":[["v",["Integer"]]]},"behavior":"regular","values":[{"value":{"expression":"iuref","iu":"v"}}],"aggregates":[)"
                     R"({"source":0,"operation":{"aggregate":"keep"},"iu":["v2",["Integer"]]},{"source":4294967295,"operation":{"aggregate":"count"},)"
                     R"("iu":["v3",["BigInt"]]}]},"values":[{"iu":["v4",["BigInt"]],"value":{"expression":"mul","left":{"expression":"iuref","iu":"v3"},)"
                     R"("right":{"expression":"iuref","iu":"v2"}}}]})"
                     "\n");
}

// A key grouped under a collation holds any of the values equal under it: it determines nothing, a key of the input
// under it does not make groups of one row, and an aggregate over its column is no function of it.
TEST_F(GroupByOptimizationTest, KeysUnderACollationAreNoPlainKeys) {
   const Collator* collation = findCollator("root");
   ASSERT_TRUE(collation);
   auto input = std::make_unique<FixedEstimateScan>(100, 2);
   input->addKey({0});
   input->addDependency({0}, 1);
   const IU *a = input->column(0), *b = input->column(1);
   GroupBy& groupBy = groupOver(std::move(input), Behavior::Regular);
   read(groupBy.getAggregation().addAggregate(ref(*a), collation));
   const IU* kb = read(groupBy.getAggregation().addAggregate(ref(*b), nullptr));
   read(groupBy.getAggregation().addMin(ref(*a), nullptr));
   EXPECT_TRUE(groupBy.getKeyIUMapping().find(a) == nullptr);
   EXPECT_EQ(groupBy.getKeyIUMapping().find(b), kb);
   std::string before = text();
   optimize();
   ASSERT_EQ(plan->getKind(), OperatorKind::GroupBy) << text();
   EXPECT_EQ(text(), before);
}

TEST_F(GroupByOptimizationTest, StaticAndRegularGroupingsDiffer) {
   auto left = std::make_unique<TestScan>(std::vector<Type>{integerType});
   auto right = std::make_unique<TestScan>(std::vector<Type>{integerType});
   EquivalenceInfo info;
   IUMapping columns;
   columns.set(left->column(0), right->column(0));
   info.addEquivalence(left.get(), right.get(), columns);
   const IU *l = left->column(0), *r = right->column(0);
   std::unordered_map<Operator*, uint64_t> signatures{{left.get(), 1}, {right.get(), 1}};
   GroupBy first(std::move(left), Behavior::Static), second(std::move(right), Behavior::Regular);
   first.getAggregation().addSum(ref(*l), false);
   second.getAggregation().addSum(ref(*r), false);
   EXPECT_NE(first.getSignature(signatures), second.getSignature(signatures));
   EXPECT_FALSE(first.establishEquivalenceMapping(second, info));
   second.getAggregation().setBehavior(Behavior::Static);
   EXPECT_EQ(first.getSignature(signatures), second.getSignature(signatures));
   EXPECT_TRUE(first.establishEquivalenceMapping(second, info));
}

}
}
