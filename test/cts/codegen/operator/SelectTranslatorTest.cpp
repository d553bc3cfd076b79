// Tests of selections compiled to code and run in the VM over VALUES lists: the rows whose condition is true
// pass, in order; false and NULL drop the row.
#include "cts/codegen/operator/SelectTranslator.hpp"

#include "cts/algebra/operator/Select.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// A selection on the nullable boolean column "c" of a VALUES list of the key "k" and "c".
std::string selectionOf(const std::vector<std::pair<int64_t, const char*>>& rows) {
   std::string list;
   for (const auto& [k, c] : rows) {
      // A null pointer means NULL; other text goes unquoted into the JSON, so it must be the
      // literal true or false.
      std::string condition = c ? R"({"expression": "const", "value": {"type": ["Bool", "nullable"], "value": )" + std::string(c) + "}}"
                                : R"({"expression": "const", "value": {"type": ["Bool", "nullable"], "null": true}})";
      // The first row opens with "[" and later ones with ", [", so keys 1 and 2 give "[1, c], [2,
      // c]" with each value written as a constant expression. The brackets around the whole list
      // follow below.
      list += (list.empty() ? "[" : ", [") + test::bigint(k) + ", " + condition + "]";
   }
   return R"({"operator": "select", "input": {"operator": "tableconstruction", "output": [["k", ["BigInt"]], ["c", ["Bool", "nullable"]]], "values": [)" +
          list + R"(]}, "condition": {"expression": "iuref", "iu": "c"}})";
}

std::vector<int64_t> keysOf(const std::string& plan) {
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   // The columns are taken from the selection's input, in their declared order, so slots[0] is
   // "k". They are collected before the tree is moved into root, which then keeps the IUs alive.
   static_cast<algebra::Select&>(*tree).getInput()->getProducedIUs(slots);
   algebra::ExecutionTarget root(std::move(tree), true, std::vector<const algebra::IU*>{slots[0]->get()}, std::vector<std::string>{"k"});
   std::vector<int64_t> keys;
   // Keys are appended in the order the query delivers its rows, which lets the caller check the
   // order too.
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) { keys.push_back(row.at(0).getIntegerValue(row.at(0).getType())); });
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(root, *target);
   test::QueryRun run;
   run.run(*query);
   return keys;
}

TEST(SelectTranslatorTest, OnlyRowsWhoseConditionIsTruePass) {
   struct Case {
      const char* name;
      std::vector<std::pair<int64_t, const char*>> rows;
      std::vector<int64_t> keys;
   };
   // In the first case 2 is false and 3 is NULL, which leaves 1 and 4; in the last two no row
   // passes and the result must be empty.
   const Case cases[] = {
      {"a row loop", {{1, "true"}, {2, "false"}, {3, nullptr}, {4, "true"}}, {1, 4}},
      {"one true row", {{7, "true"}}, {7}},
      {"one NULL row", {{7, nullptr}}, {}},
      {"none true", {{1, "false"}, {2, nullptr}}, {}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(keysOf(selectionOf(c.rows)), c.keys);
   }
}

}
}
