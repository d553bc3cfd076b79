// Tests of the optimizer context of inputs, the step statistics and the defaults of the optimizer settings.
#include "TestOperators.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/rewrite/OptimizerSettings.hpp"
#include "infra/util/Setting.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Checks how OptimizerContext::forInput derives the context of an input, how StepStatistics counts
// the parts of a plan, and which optimizer settings are on by default. An input has to deliver
// what the parent context requires plus what the operator's own expressions use, while the
// DuplicateMode decides on the duplicate flag.
const Type boolType(TypeTag::Bool, false);

TEST(OptimizerContextTest, InputContextsCarryRequiredIUsAndTheDuplicateFlag) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{boolType, boolType});
   const IU* a = scan->column(0);
   const IU* b = scan->column(1);
   TestMap map(std::move(scan));
   map.add(std::make_unique<IURef>(a));

   // Only b is required from above and only a is used by the map, so both appear in the result
   // only if the two sources are combined.
   IUSet above;
   above.insert(b);
   OptimizerContext parent(std::move(above));
   parent.duplicateInsensitive = true;
   // The cast selects the const overload, which copies the required set; the parent still has its
   // one IU afterwards.
   OptimizerContext kept = OptimizerContext::forInput(static_cast<const OptimizerContext&>(parent), map, OptimizerContext::DuplicateMode::Sensitive);
   EXPECT_FALSE(kept.duplicateInsensitive);
   EXPECT_EQ(std::vector<const IU*>(kept.required.begin(), kept.required.end()), (std::vector<const IU*>{b, a}));
   EXPECT_EQ(parent.required.size(), 1u);

   // The rvalue overload moves the set out and leaves the parent's empty. The flag is a plain
   // value, so the parent keeps it, and Inherit passes it on.
   OptimizerContext moved = OptimizerContext::forInput(std::move(parent), map, OptimizerContext::DuplicateMode::Inherit);
   EXPECT_TRUE(moved.duplicateInsensitive);
   EXPECT_TRUE(parent.required.empty());
   EXPECT_TRUE(parent.duplicateInsensitive);
   EXPECT_EQ(moved.required.size(), 2u);

   OptimizerContext root{IUSet()};
   // Insensitive sets the flag although the root context doesn't have it.
   OptimizerContext input = OptimizerContext::forInput(std::move(root), map, OptimizerContext::DuplicateMode::Insensitive);
   EXPECT_TRUE(input.duplicateInsensitive);
   EXPECT_TRUE(input.required.contains(a));
}

TEST(OptimizerContextTest, StepStatisticsCountSharedOperatorsOnceAndOnlyOwnExpressions) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{boolType, boolType});
   const IU* a = scan->column(0);
   const IU* b = scan->column(1);
   auto map = std::make_unique<TestMap>(std::move(scan));
   BuiltinExpression::Arguments arguments;
   arguments.push_back(std::make_unique<IURef>(a));
   arguments.push_back(std::make_unique<IURef>(b));
   map->add(std::make_unique<BuiltinExpression>(std::move(arguments), FunctionDescriptor::andFunction, nullptr));
   auto shared = share(std::move(map));
   // Both scans read the same shared plan, so a plain walk would meet the map and the table scan
   // twice. They have to be counted once, while the two scans themselves count separately.
   TestBinary root{std::make_unique<TestSharedScan>(shared), std::make_unique<TestSharedScan>(shared)};
   StepStatistics statistics = StepStatistics::collect(root);
   EXPECT_EQ(statistics.operators, (std::map<unsigned, uint64_t>{{11, 2}, {16, 1}, {31, 1}, {48, 1}}));
   // Only the AND that the map holds is counted; the two references are its arguments and don't
   // add to the total.
   EXPECT_EQ(statistics.expressions, (std::map<unsigned, uint64_t>{{1, 1}}));
   LeanStringStream<128> out;
   JSONWriter writer(out, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine);
   statistics.writeOperators(writer);
   EXPECT_EQ(out.str(), R"({"explicitscan": 2, "iteration": 1, "map": 1, "tablescan": 1})");
}

TEST(OptimizerContextTest, SettingDefaults) {
   EXPECT_FALSE(logOptimizerSteps.get());
   EXPECT_FALSE(logOptimizerStatistics.get());
   EXPECT_TRUE(deduplicateQueryFragments.get());
}

}
}
