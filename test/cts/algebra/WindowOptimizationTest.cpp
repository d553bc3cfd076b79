// Tests of the window's aggregate rewrites over an input whose keys the test fixes: over partitions of one row an
// aggregate is computed from that row by a Map, unless the frame may leave the row out; an aggregate over the
// partition columns alone is computed by a Map above from them and the frame's row count; a partition value under a
// collation is no partition column. Stacked windows of equal partitioning (in any order) and ordering combine into
// the lower one unless the upper function reads the lower one's result or the combination is turned off; a window
// that aggregates its partitions estimates one row per partition; the last value ignoring NULLs of a value that is
// never NULL becomes the frame's last value.
#include "ExpressionFixtures.hpp"
#include "FixedEstimateScan.hpp"

#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"

namespace norda::algebra::test {
namespace {

using Exclusion = AggregateInfo::Exclusion;
using BoundMode = AggregateInfo::BoundMode;

class WindowOptimizationTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

TEST_F(WindowOptimizationTest, AggregatesThatNeedNoWindowMoveIntoAMap) {
   const Collator* root = findCollator("root");
   ASSERT_TRUE(root);
   struct Case {
      const char* name;
      // The partition column: 0 a key of the input, 1 not.
      size_t partition;
      const Collator* collation;
      Exclusion exclude;
      BoundMode end;
      // The aggregate reads the partition column (else column 2).
      bool overPartition;
      // 'm' a Map over the input instead of the window, 'w' a Map over the window, '-' the window unchanged.
      char shape;
   };
   const Case cases[] = {
      {"one row per partition", 0, nullptr, Exclusion::NoOthers, BoundMode::Unbounded, false, 'm'},
      {"one row, its peers excluded", 0, nullptr, Exclusion::Ties, BoundMode::Unbounded, false, 'm'},
      {"one row, the row itself excluded", 0, nullptr, Exclusion::CurrentRow, BoundMode::Unbounded, false, '-'},
      {"one row, its group excluded", 0, nullptr, Exclusion::Group, BoundMode::Unbounded, false, '-'},
      {"one row, a bound at an offset", 0, nullptr, Exclusion::NoOthers, BoundMode::Value, false, '-'},
      {"a key under a collation", 0, root, Exclusion::NoOthers, BoundMode::Unbounded, false, '-'},
      {"over the partition column", 1, nullptr, Exclusion::NoOthers, BoundMode::Unbounded, true, 'w'},
      {"over the partition column, the row excluded", 1, nullptr, Exclusion::CurrentRow, BoundMode::Unbounded, true, 'w'},
      {"over a partition column under a collation", 1, root, Exclusion::NoOthers, BoundMode::Unbounded, true, '-'},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto scan = std::make_unique<FixedEstimateScan>(100, 3);
      scan->addKey({0});
      const IU* partition = scan->column(c.partition);
      const IU* value = scan->column(c.overPartition ? c.partition : 2);
      Operator* input = scan.get();
      AggregateInfo info;
      info.partitionBy.push_back({ref(*partition), c.collation});
      info.exclude = c.exclude;
      info.endMode = c.end;
      if (c.end == BoundMode::Value) info.endExp = number(1);
      const IU* sum = info.aggregation.addSum(ref(*value), false);
      auto reader = ref(*sum);
      std::unique_ptr<Operator> plan = std::make_unique<Window>(std::move(scan), std::move(info));
      Operator* window = plan.get();
      IUSet required;
      required.insert(sum);
      plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(std::move(required)));
      std::string text = planText(*plan, PlanWriter::Verbosity::Terse);
      if (c.shape == '-') {
         EXPECT_EQ(plan.get(), window) << text;
         continue;
      }
      ASSERT_EQ(plan->getKind(), OperatorKind::Map) << text;
      auto& map = static_cast<Map&>(*plan);
      EXPECT_EQ(map.getInput().get(), c.shape == 'm' ? input : window) << text;
      ASSERT_EQ(map.getValues().size(), 1u) << text;
      EXPECT_EQ(map.getValues()[0].iu.get(), sum);
      EXPECT_TRUE(map.getValues()[0].value->collectInputs().contains(value)) << text;
      if (c.shape == 'w') {
         // The window counts the frame's rows for the Map.
         auto& functions = static_cast<Window&>(*map.getInput()).getWindowInfos();
         ASSERT_EQ(functions.size(), 1u);
         ASSERT_EQ(functions[0].aggregation.getEntries().size(), 1u);
         EXPECT_EQ(functions[0].aggregation.getEntries()[0].key.source, AggregationLogic::noSource);
      }
   }
}

TEST_F(WindowOptimizationTest, FunctionsNobodyReadsGo) {
   auto scan = std::make_unique<FixedEstimateScan>(100, 2);
   const IU *a = scan->column(0), *b = scan->column(1);
   Operator* input = scan.get();
   AggregateInfo info;
   info.partitionBy.push_back({ref(*a), nullptr});
   info.aggregation.addMax(ref(*b), nullptr);
   std::unique_ptr<Operator> plan = std::make_unique<Window>(std::move(scan), std::move(info));
   plan->optimize(OptimizerPass::Unnesting, plan, OptimizerContext(IUSet{}));
   EXPECT_EQ(plan.get(), input);
}


TEST_F(WindowOptimizationTest, StackedWindowsOfOneWindowCombine) {
   struct Case {
      const char* name;
      std::vector<size_t> lowerPartition, upperPartition;
      // The upper function sums the lower one's result (else column 2).
      bool readsLower;
      bool combining;
      bool combined;
   };
   const Case cases[] = {
      {"equal windows", {0}, {0}, false, true, true},
      {"partition values in another order", {1, 0}, {0, 1}, false, true, true},
      {"fewer partition values above", {0, 1}, {0}, false, true, false},
      {"the upper function reads the lower one", {0}, {0}, true, true, false},
      {"combination turned off", {0}, {0}, false, false, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScopedSetting<bool> setting(combineWindowOperators, c.combining);
      auto scan = std::make_unique<FixedEstimateScan>(100, 3);
      const FixedEstimateScan& columns = *scan;
      auto partitioned = [&](const std::vector<size_t>& partition) {
         AggregateInfo info;
         for (size_t column : partition) info.partitionBy.push_back({ref(*columns.column(column)), nullptr});
         info.frameOrderBy.push_back({ref(*columns.column(2)), nullptr, false, false});
         info.startMode = BoundMode::Unbounded;
         info.endMode = BoundMode::CurrentRow;
         return info;
      };
      AggregateInfo lower = partitioned(c.lowerPartition);
      const IU* lowerSum = lower.aggregation.addSum(ref(*columns.column(2)), false);
      auto lowerWindow = std::make_unique<Window>(std::move(scan), std::move(lower));
      Operator* lowerOperator = lowerWindow.get();
      AggregateInfo upper = partitioned(c.upperPartition);
      const IU* upperSum = upper.aggregation.addSum(ref(c.readsLower ? *lowerSum : *columns.column(2)), false);
      std::unique_ptr<Operator> plan = std::make_unique<Window>(std::move(lowerWindow), std::move(upper));
      auto readers = std::make_pair(ref(*lowerSum), ref(*upperSum));
      IUSet required;
      required.insert(lowerSum);
      required.insert(upperSum);
      plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(std::move(required)));
      std::string text = planText(*plan, PlanWriter::Verbosity::Terse);
      if (!c.combined) {
         ASSERT_NE(plan.get(), lowerOperator) << text;
         EXPECT_EQ(static_cast<Window&>(*plan).getInput().get(), lowerOperator) << text;
         continue;
      }
      // The upper window gives way to the lower one, which computes both functions, its own first.
      ASSERT_EQ(plan.get(), lowerOperator) << text;
      const auto& functions = static_cast<Window&>(*plan).getWindowInfos();
      ASSERT_EQ(functions.size(), 2u) << text;
      EXPECT_EQ(functions[0].aggregation.getEntries()[0].iu.get(), lowerSum);
      EXPECT_EQ(functions[1].aggregation.getEntries()[0].iu.get(), upperSum);
   }
}

TEST_F(WindowOptimizationTest, AggregatedPartitionsEstimateOneRowEach) {
   for (bool aggregates : {false, true}) {
      SCOPED_TRACE(aggregates ? "aggregating partitions" : "every row");
      auto scan = std::make_unique<FixedEstimateScan>(1000, 2);
      scan->columns[0]->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10));
      const IU* partition = scan->column(0);
      AggregateInfo info;
      info.partitionBy.push_back({ref(*partition), nullptr});
      info.aggregation.addSum(ref(*scan->column(1)), false);
      Window window(std::move(scan), std::move(info));
      if (aggregates) window.aggregatePartitionsWith(AggregateInfo());
      EXPECT_DOUBLE_EQ(window.estimateOutputCardinality(), aggregates ? 100.0 : 1000.0);
   }
}


TEST_F(WindowOptimizationTest, LastValueIgnoringNullsOfAValueNeverNullIsTheLastValue) {
   for (bool nullable : {false, true}) {
      SCOPED_TRACE(nullable ? "a nullable value" : "a value never NULL");
      auto scan = std::make_unique<FixedEstimateScan>(100, 2);
      if (nullable) scan->columns[1] = std::make_unique<IU>(Type(TypeTag::Integer, true));
      AggregateInfo info;
      info.operation = AggregateInfo::WindowOperation::LastValueIgnoreNulls;
      info.partitionBy.push_back({ref(*scan->column(0)), nullptr});
      info.frameOrderBy.push_back({ref(*scan->column(0)), nullptr, false, false});
      info.endMode = BoundMode::CurrentRow;
      info.value = ref(*scan->column(1));
      info.iu = std::make_unique<IU>(Type(TypeTag::Integer, true));
      auto reader = ref(*info.iu);
      IUSet required;
      required.insert(info.iu.get());
      std::unique_ptr<Operator> plan = std::make_unique<Window>(std::move(scan), std::move(info));
      plan->optimize(OptimizerPass::Unnesting, plan, OptimizerContext(std::move(required)));
      ASSERT_EQ(plan->getKind(), OperatorKind::Window);
      EXPECT_EQ(static_cast<Window&>(*plan).getWindowInfos()[0].operation,
                nullable ? AggregateInfo::WindowOperation::LastValueIgnoreNulls : AggregateInfo::WindowOperation::NthValueFromLast);
   }
}

}
}
