// Tests of the order in which a plan runs the units of a dependency graph: with shuffle_pipeline_execution on, the
// units of a diamond with a free unit run in every order that respects the dependencies, and in no other.
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"

#include "QueryRunSupport.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/VMTestSupport.hpp"
#include "test/rts/statement/NativeUnitsSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using test::NativeUnits;
using test::Trace;

// Unit 0 first; units 1 and 2 after it; unit 3 after both; unit 4 waits for nothing.
const std::vector<std::vector<size_t>> diamond = {{}, {0}, {0}, {1, 2}, {}};

bool respectsDiamond(const std::vector<std::string>& order) {
   auto at = [&](size_t unit) { return std::find(order.begin(), order.end(), "unit " + std::to_string(unit)) - order.begin(); };
   for (size_t unit = 0; unit < diamond.size(); ++unit)
      for (size_t dependency : diamond[unit])
         if (at(dependency) > at(unit)) return false;
   return true;
}

// Every order of the five units that respects the diamond.
std::set<Trace> ordersOfTheDiamond() {
   std::vector<size_t> units(diamond.size());
   std::iota(units.begin(), units.end(), 0);
   std::set<Trace> orders;
   do {
      Trace order;
      for (size_t unit : units) order.push_back("unit " + std::to_string(unit));
      if (respectsDiamond(order)) orders.insert(order);
   } while (std::next_permutation(units.begin(), units.end()));
   return orders;
}

TEST(ExecutionOrderTest, ShuffledPlansRunTheDiamondInEveryOrderThatRespectsItsDependencies) {
   norda::test::ScopedSetting<bool> shuffled(shufflePipelineExecution, true);
   test::QueryRun query;
   std::set<Trace> expected = ordersOfTheDiamond();
   ASSERT_EQ(expected.size(), 10u);
   std::set<Trace> seen;
   // Each round on a thread of its own, whose generator has a seed of its own. The least likely order comes with
   // probability 1/24, so that 600 rounds miss one with a probability below 1e-9.
   for (int round = 0; round < 600; ++round) {
      Trace ran;
      test::runOnVMThread([&] {
         NativeUnits units;
         for (const std::vector<size_t>& dependencies : diamond) units.add(dependencies);
         ExecutionPlan plan = pickExecutionOrder(units.takeGraph());
         plan.run(&ran, query.resources);
      });
      ASSERT_TRUE(respectsDiamond(ran)) << ::testing::PrintToString(ran);
      ASSERT_EQ(ran.size(), diamond.size());
      seen.insert(ran);
   }
   EXPECT_EQ(seen, expected);
}

}
}
