// The cost model: which plans ask for compilation, the leaf cardinalities, the suggested initial
// mode at its boundaries, and the compile-time formulas.
#include "cts/codegen/backend/CodeMetrics.hpp"

#include "cts/algebra/operator/TableFunction.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/Log.hpp"
#include "ir/IRCodegen.hpp"
#include "test/cts/algebra/TestOperators.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norda::codegen::test {
namespace {

using namespace algebra;
using algebra::test::TestOperatorBase;
using norda::test::ScopedSetting;

// A leaf of a given kind with a cached cardinality estimate.
class Leaf final : public TestOperatorBase<LeafOperator> {
   public:
   // The estimate is stored up front, so the cost model reads exactly the number a test passes; 0
   // and -1 are legal here and both add nothing to the leaf sum.
   Leaf(OperatorKind kind, double cardinality) : kind(kind) { setStoredCardinality(cardinality); }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet&) const override {}
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   OperatorKind getKind() const override { return kind; }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}

   private:
   OperatorKind kind;
};

// A leaf whose request for compilation hangs on the kind of function rather than the kind of
// operator: Sequence asks for it, Unnest does not.
class Function final : public TestOperatorBase<TableFunction> {
   public:
   explicit Function(TableFunctionKind function) : function(function) {}
   void enumerateInputs(const SlotCallback&) override {}
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet&) const override {}
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   TableFunctionKind getFunctionKind() const override { return function; }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}

   private:
   TableFunctionKind function;
};

// The plan root: one input and the costs of the whole plan.
class Root final : public TestOperatorBase<UnaryOperator> {
   public:
   // The default kind Map does not ask for compilation itself, so the answer for the whole plan
   // comes from the input unless a test passes another kind.
   Root(std::unique_ptr<Operator> input, double costs, OperatorKind kind = OperatorKind::Map)
      : TestOperatorBase(std::move(input)), costs(costs), kind(kind) {}
   bool isLinear() const override { return true; }
   // Only the upper bound varies between tests, and the suggested mode follows it: with the same
   // lower bound of 10, costs of 99999 give VM code and costs of 100000 give optimized code.
   void estimateCostBounds(double& lower, double& upper) const override {
      lower = 10;
      upper = costs;
   }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet&) const override {}
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   OperatorKind getKind() const override { return kind; }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}

   private:
   double costs;
   OperatorKind kind;
};

// A unit of one function with exactly the given number of instructions.
struct Unit {
   // The return counts as an instruction, so the count must be at least 1; 0 would still produce
   // one.
   explicit Unit(uint32_t instructions) {
      ir::IRValue value = builder.argument(0);
      // Starting at 1 leaves room for the return: Unit(3) makes two additions and the return. Each
      // addition takes the previous result, so no two of them compute the same expression.
      for (uint32_t i = 1; i < instructions; ++i) value = builder.ir.add(value, builder.argument(1));
      builder.ir.ret(value);
   }
   // The default builder has to supply two arguments, since the additions read argument(0) and
   // argument(1). Tests hand builder.ir to compute.
   ir::test::UnitBuilder builder;
};

TEST(CodeMetricsTest, OperatorsRequestingCompilation) {
   const std::pair<OperatorKind, bool> leaves[] = {
      {OperatorKind::TableScan, true},         {OperatorKind::CSVScan, true},      {OperatorKind::ParquetScan, true},
      {OperatorKind::IterationIncrement, true}, {OperatorKind::UDTableFunction, true}, {OperatorKind::RVXScan, true},
      {OperatorKind::TableConstruction, false}, {OperatorKind::VirtualTable, false}};
   // Costs are 0 throughout, which shows that the request depends on the operators alone. The
   // kind's name in the message tells which entry of the table failed.
   for (auto [kind, requests] : leaves)
      EXPECT_EQ(hasOperatorRequestingCompilation(Root(std::make_unique<Leaf>(kind, 1), 0)), requests)
         << getOperatorKindName(static_cast<unsigned>(kind));
   EXPECT_TRUE(hasOperatorRequestingCompilation(Root(std::make_unique<Function>(TableFunctionKind::Sequence), 0)));
   EXPECT_FALSE(hasOperatorRequestingCompilation(Root(std::make_unique<Function>(TableFunctionKind::Unnest), 0)));
   // A requesting operator above the root's input ends the walk there.
   EXPECT_TRUE(hasOperatorRequestingCompilation(
      Root(std::make_unique<Leaf>(OperatorKind::VirtualTable, 1), 0, OperatorKind::TableSample)));
}

// A -1 that was added like a row count would make the sum negative; the expected 0 shows that it
// is left out.
TEST(CodeMetricsTest, LeavesWithoutAnEstimateAddNothing) {
   EXPECT_EQ(sumLeafCardinalities(Root(std::make_unique<Leaf>(OperatorKind::TableScan, 1234), 0)), 1234);
   EXPECT_EQ(sumLeafCardinalities(Root(std::make_unique<Leaf>(OperatorKind::TableScan, -1), 0)), 0);
   EXPECT_EQ(sumLeafCardinalities(Root(std::make_unique<Leaf>(OperatorKind::TableScan, 0), 0)), 0);
}

// Three conditions decide the mode. Costs below 100000 give VM code, and so does a plan without a
// requesting operator, even at 1e9. For the rest the estimated compile time is held against the
// limit: equal gives cheap machine code, below gives optimized code. At 2 ms per 29 instructions,
// 725 take exactly 50 ms and 724 about 49.9 ms.
TEST(CodeMetricsTest, TheSuggestedModeAtItsBoundaries) {
   // Any ordered comparison with NaN is false, so the way the cost check is phrased matters:
   // unknown costs must end on the compiling side, not in VM code.
   const double nan = std::numeric_limits<double>::quiet_NaN();
   struct Case {
      const char* name;
      OperatorKind leaf;
      double costs;
      uint32_t instructions;
      CompilationMode expected;
   };
   // With the defaults the limit is 50 ms: 725 instructions.
   const Case cases[] = {
      {"cheap plan", OperatorKind::TableScan, 99999, 10, CompilationMode::VMCode},
      {"costs exactly at the limit", OperatorKind::TableScan, 100000, 10, CompilationMode::OptimizedMachineCode},
      {"NaN costs", OperatorKind::TableScan, nan, 10, CompilationMode::OptimizedMachineCode},
      {"no data source", OperatorKind::TableConstruction, 1e9, 10, CompilationMode::VMCode},
      {"estimate equal to the limit", OperatorKind::TableScan, 1e9, 725, CompilationMode::CheapMachineCode},
      {"estimate just below the limit", OperatorKind::TableScan, 1e9, 724, CompilationMode::OptimizedMachineCode},
   };
   for (const Case& c : cases) {
      Unit unit(c.instructions);
      CodeMetrics metrics;
      // A leaf cardinality of 0 adds nothing to the limit, which keeps it at the base of 50 ms for
      // the boundary cases.
      metrics.compute(Root(std::make_unique<Leaf>(c.leaf, 0), c.costs), 7, unit.builder.ir);
      // The boundary cases differ by a single instruction, so the count itself is checked before
      // the mode.
      EXPECT_EQ(metrics.statistics.instructions, c.instructions) << c.name;
      EXPECT_EQ(metrics.executionUnitCount, 7u);
      EXPECT_EQ(metrics.cardinality, 10);
      EXPECT_EQ(metrics.suggestedMode, c.expected) << c.name;
   }
   // An unnest source suggests VM code whatever the costs.
   Unit unit(10);
   CodeMetrics metrics;
   metrics.compute(Root(std::make_unique<Function>(TableFunctionKind::Unnest), 1e12), 1, unit.builder.ir);
   EXPECT_EQ(metrics.suggestedMode, CompilationMode::VMCode);
}

TEST(CodeMetricsTest, TheLimitGrowsWithTheInputUpToTheMaximum) {
   Unit unit(1450); // 100 ms
   CodeMetrics metrics;
   // The 6e9 rows add 60 ms to the base, and the 100 ms unit fits under 110. With the base of 50
   // alone the answer would be cheap machine code.
   metrics.compute(Root(std::make_unique<Leaf>(OperatorKind::TableScan, 6e9), 1e9), 1, unit.builder.ir);
   EXPECT_EQ(metrics.suggestedMode, CompilationMode::OptimizedMachineCode); // limit 50 + 60
   {
      // A maximum of 40 cuts the grown limit of 110, so the same unit and plan now fall to cheap
      // machine code.
      ScopedSetting<double> max(optCompileThresholdMax, 40.0);
      metrics.compute(Root(std::make_unique<Leaf>(OperatorKind::TableScan, 6e9), 1e9), 1, unit.builder.ir);
      EXPECT_EQ(metrics.suggestedMode, CompilationMode::CheapMachineCode);
      Unit small(500); // 34.5 ms, below the maximum though the base is higher
      // Whichever of the base 50 and the maximum 40 applies, 500 * 2 / 29 = 34.5 lies below it, so
      // a low maximum does not rule out optimized code.
      metrics.compute(Root(std::make_unique<Leaf>(OperatorKind::TableScan, 0), 1e9), 1, small.builder.ir);
      EXPECT_EQ(metrics.suggestedMode, CompilationMode::OptimizedMachineCode);
   }
}

// The points pin the fixed and the growing part: cheap code starts at 1.5 and gains 2 ms over 100,
// optimized code starts at 2.5 and gains 4 ms. The query formula gives 2 ms for 29, the rate
// behind the limits tested above.
TEST(CodeMetricsTest, CompileTimeFormulas) {
   EXPECT_DOUBLE_EQ(estimateOptimizedQueryCompileMillis(29), 2.0);
   EXPECT_DOUBLE_EQ(estimateCheapCompileMillis(0), 1.5);
   EXPECT_DOUBLE_EQ(estimateCheapCompileMillis(100), 3.5);
   EXPECT_DOUBLE_EQ(estimateOptimizedCompileMillis(0), 2.5);
   EXPECT_DOUBLE_EQ(estimateOptimizedCompileMillis(100), 6.5);
}

TEST(CodeMetricsTest, TheLogEntriesInTheirOrderAlsoForAVMCodeSuggestion) {
   norda::test::LogCapture capture;
   Unit unit(3);
   Root plan(std::make_unique<Leaf>(OperatorKind::TableScan, 250), 5);
   CodeMetrics metrics;
   metrics.compute(plan, 1, unit.builder.ir);
   // Costs of 5 lie far below the cost limit. The test is about a plan that stays in VM code, so
   // another mode would make the rest pointless.
   ASSERT_EQ(metrics.suggestedMode, CompilationMode::VMCode);
   {
      // The log object ends with this block, before the capture is read.
      logging::Log log(logging::Level::trace, "code-metrics");
      metrics.writeTo(log, plan);
   }
   auto record = capture.only("code-metrics");
   const JSONNode& value = record->findChild("v");
   std::vector<std::string> keys;
   // Following the sibling links keeps the order of the entries, which lookups by key would not
   // show.
   for (const JSONNode* child = value.firstChild.get(); child; child = child->nextSibling.get()) keys.push_back(child->key);
   EXPECT_EQ(keys, (std::vector<std::string>{"cardinality", "leaf-cardinality", "costs", "has-operator-requesting-compilation",
                                             "module-size-bytes", "num-functions", "num-basic-blocks", "num-instructions",
                                             "max-basic-blocks-per-function", "max-instructions-per-function",
                                             "max-instructions-per-basic-block"}));
   EXPECT_EQ(value.findChild("leaf-cardinality").readDouble(), 250);
   EXPECT_TRUE(value.findChild("has-operator-requesting-compilation").readBool());
   EXPECT_EQ(value.findChild("num-instructions").readInt(), 3);
   // The size depends on how the module is laid out in memory, so only its being positive is
   // checked.
   EXPECT_GT(value.findChild("module-size-bytes").readInt(), 0);
}

}
}
