// Tests of row limits compiled to code and run in the VM over VALUES lists, whose translator is one of the
// operator translators: the first N rows pass, and the sorts that are no plain limit are left to a sort translator.
#include "cts/codegen/querycompilation/LimitTranslator.hpp"

#include "cts/algebra/Sort.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using test::bigint;
using test::text;

// A limit of the sort's JSON fields over a VALUES list of the keys 1 .. rows.
std::string limitOf(uint64_t rows, const std::string& fields) {
   std::vector<std::pair<std::string, std::string>> values;
   for (uint64_t i = 1; i <= rows; ++i) values.emplace_back(bigint(static_cast<int64_t>(i)), text("r"));
   return R"({"operator": "sort", "input": )" + test::valuesOf(values) + R"(, "order": [], )" + fields + "}";
}

std::vector<int64_t> keysOf(const std::string& plan) {
   std::vector<int64_t> keys;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
      ASSERT_EQ(row.size(), 2u);
      keys.push_back(row[0].getIntegerValue(row[0].getType()));
   });
   // The root reads the columns of the VALUES list below the limit.
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   static_cast<algebra::Sort&>(*tree).getInput()->getProducedIUs(slots);
   std::vector<const algebra::IU*> ius;
   for (auto* slot : slots) ius.push_back(slot->get());
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::move(ius), std::vector<std::string>{"a", "b"});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target);
   test::QueryRun run;
   run.run(*query);
   // The remainder is set again by every execution.
   std::vector<int64_t> first = keys;
   keys.clear();
   run.run(*query);
   EXPECT_EQ(keys, first);
   return keys;
}

TEST(LimitTranslatorTest, TheFirstRowsPass) {
   struct Case {
      uint64_t rows;
      uint64_t count;
      std::vector<int64_t> keys;
   };
   const Case cases[] = {{3, 1, {1}}, {3, 2, {1, 2}}, {3, 3, {1, 2, 3}}, {2, 5, {1, 2}}, {0, 4, {}}, {1, 1, {1}}};
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.rows) + " rows, limit " + std::to_string(c.count));
      EXPECT_EQ(keysOf(limitOf(c.rows, R"("count": )" + std::to_string(c.count) + R"(, "offset": 0, "distinct": 0)")), c.keys);
   }
}

// Sorts with an offset, without a count or when the setting is off need a sort translator.
TEST(LimitTranslatorTest, OtherSortsAreNotLimits) {
   const char* fields[] = {R"("count": 2, "offset": 1, "distinct": 0)", R"("count": 0, "offset": 0, "distinct": 0)"};
   for (const char* f : fields) {
      SCOPED_TRACE(f);
      EXPECT_EQ(ir::test::sqlstateOf([&] { keysOf(limitOf(3, f)); }), "0A000");
   }
   norda::test::ScopedSetting<bool> off(useOptimizedLimit, false);
   EXPECT_EQ(ir::test::sqlstateOf([&] { keysOf(limitOf(3, R"("count": 2, "offset": 0, "distinct": 0)")); }), "0A000");
}

}
}
