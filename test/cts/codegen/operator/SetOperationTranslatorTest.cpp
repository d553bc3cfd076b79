// Tests of UNION, INTERSECT and EXCEPT with and without ALL compiled to code and run in the VM and as machine code over
// VALUES lists: random rows with NULLs, many duplicates and strings longer than their inline form, against a naive
// computation over multisets of rows, each query run twice; more than two inputs, an empty input, a UNION ALL
// whose consumer stops early, and the parallelism of the pipelines.
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using test::BackendKind;
using test::backendOf;

using Row = std::pair<std::optional<int64_t>, std::optional<std::string>>;
// Each row with its number of copies.
using Bag = std::map<Row, uint64_t>;

Row rowOf(const std::vector<norda::SqlValue>& values) {
   Row row;
   if (!values[0].isNull()) row.first = values[0].getIntegerValue(values[0].getType());
   if (!values[1].isNull()) {
      RuntimeString string = values[1].getRuntimeString();
      row.second = std::string(string.data(), string.length());
   }
   return row;
}

std::string valuesOf(const std::vector<Row>& rows, size_t input) {
   std::string list;
   for (const Row& row : rows) {
      list += list.empty() ? "[" : ", [";
      list += row.first ? R"({"expression": "const", "value": {"type": ["BigInt", "nullable"], "value": )" + std::to_string(*row.first) + "}}"
                        : std::string(R"({"expression": "const", "value": {"type": ["BigInt", "nullable"], "null": true}})");
      list += ", " + (row.second ? test::text(*row.second) : test::nullText()) + "]";
   }
   std::string suffix = std::to_string(input);
   return R"({"operator": "tableconstruction", "output": [["a)" + suffix + R"(", ["BigInt", "nullable"]], ["b)" + suffix +
          R"(", ["Varchar", "nullable"]]], "values": [)" + list + "]}";
}

// The set operation of the kind over one VALUES list per input, with the output columns "x" and "y".
std::string setOperationOf(const char* kind, const std::vector<std::vector<Row>>& inputs) {
   std::string list, values;
   for (size_t i = 0; i < inputs.size(); ++i) {
      std::string suffix = std::to_string(i);
      list += (i ? ", " : "") + valuesOf(inputs[i], i);
      values += std::string(i ? ", " : "") + R"([{"expression": "iuref", "iu": "a)" + suffix + R"("}, {"expression": "iuref", "iu": "b)" + suffix +
                R"("}])";
   }
   return R"({"operator": ")" + std::string(kind) + R"(", "input": [)" + list +
          R"(], "ius": [["x", ["BigInt", "nullable"]], ["y", ["Varchar", "nullable"]]], "values": [)" + values + "]}";
}

// The rows of the plan; every execution of the compiled query gives the same.
Bag answerOf(const std::string& plan, BackendKind backend) {
   // Ordering the pipelines checks the depth of the stack, measured from here.
   Thread::markStackBase();
   Bag rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) { ++rows[rowOf(row)]; });
   // A limit above produces no IUs of its own: the root reads the set operation's.
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   algebra::Operator* produced = tree.get();
   if (tree->getKind() == algebra::OperatorKind::Sort) produced = static_cast<algebra::Sort&>(*tree).getInput().get();
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   produced->getProducedIUs(slots);
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::vector<const algebra::IU*>{slots[0]->get(), slots[1]->get()},
                                                          std::vector<std::string>{"x", "y"});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, backendOf(backend));
   test::QueryRun run;
   // The run-time merges of the hash table's partitions run tasks, which the generated code joins as a job worker does.
   auto execute = [&] {
      test::runOnVMThread([&] {
         scheduler::ThreadHandle handle(scheduler::ThreadInformation::Type::Job, 0);
         scheduler::CurrentThreadHandleGuard guard(handle);
         query->run(run.resources, run.transaction, run.input);
      });
   };
   execute();
   Bag first = std::move(rows);
   rows.clear();
   execute();
   EXPECT_EQ(rows, first);
   return first;
}

// The kind applied to the inputs from the left, with NULL equal to NULL.
Bag expected(const std::string& kind, const std::vector<std::vector<Row>>& inputs) {
   auto bagOf = [](const std::vector<Row>& rows) {
      Bag bag;
      for (const Row& row : rows) ++bag[row];
      return bag;
   };
   Bag result = bagOf(inputs[0]);
   if (kind == "union" || kind == "intersect" || kind == "except")
      for (auto& [row, copies] : result) copies = 1;
   for (size_t i = 1; i < inputs.size(); ++i) {
      Bag other = bagOf(inputs[i]);
      Bag next;
      if (kind == "union" || kind == "unionall") {
         next = result;
         for (const auto& [row, copies] : other) next[row] = kind == "union" ? 1 : next[row] + copies;
      }
      for (const auto& [row, copies] : result) {
         uint64_t theirs = other.contains(row) ? other.at(row) : 0, kept = 0;
         if (kind == "intersect") kept = theirs > 0;
         if (kind == "intersectall") kept = std::min(copies, theirs);
         if (kind == "except") kept = theirs == 0;
         if (kind == "exceptall") kept = copies > theirs ? copies - theirs : 0;
         if (kept && kind != "union" && kind != "unionall") next[row] = kept;
      }
      result = std::move(next);
   }
   return result;
}

std::vector<Row> randomRows(std::mt19937_64& random, size_t count) {
   const char* strings[] = {"", "a", "ab", "Ab", "a string longer than its inline form", "a string longer than its inline form!"};
   std::vector<Row> rows;
   for (size_t i = 0; i < count; ++i) {
      Row row;
      if (random() % 8) row.first = static_cast<int64_t>(random() % 6) - 2;
      if (random() % 8) row.second = strings[random() % std::size(strings)];
      rows.push_back(std::move(row));
   }
   return rows;
}

class SetOperationTranslatorTest : public testing::TestWithParam<BackendKind> {};

const char* const kinds[] = {"union", "unionall", "intersect", "intersectall", "except", "exceptall"};

TEST_P(SetOperationTranslatorTest, EveryKindMatchesANaiveComputationOverRandomRows) {
   std::mt19937_64 random(20261228);
   for (int round = 0; round < 4; ++round) {
      std::vector<std::vector<Row>> inputs{randomRows(random, 150 + random() % 100), randomRows(random, 100 + random() % 100)};
      for (const char* kind : kinds) EXPECT_EQ(answerOf(setOperationOf(kind, inputs), GetParam()), expected(kind, inputs)) << kind << " round " << round;
   }
}

TEST_P(SetOperationTranslatorTest, ThreeInputsAndEmptyInputsCombineFromTheLeft) {
   std::mt19937_64 random(1228);
   std::vector<Row> one = randomRows(random, 120), two = randomRows(random, 80), three = randomRows(random, 60);
   for (const char* kind : kinds) {
      std::vector<std::vector<Row>> inputs{one, two, three};
      EXPECT_EQ(answerOf(setOperationOf(kind, inputs), GetParam()), expected(kind, inputs)) << kind;
      for (size_t empty : {0, 1}) {
         inputs = {one, two};
         inputs[empty].clear();
         EXPECT_EQ(answerOf(setOperationOf(kind, inputs), GetParam()), expected(kind, inputs)) << kind << " input " << empty << " empty";
      }
   }
}

TEST_P(SetOperationTranslatorTest, AUnionAllOfOneInputPassesItsRowsOn) {
   std::mt19937_64 random(7);
   std::vector<std::vector<Row>> inputs{randomRows(random, 50)};
   EXPECT_EQ(answerOf(setOperationOf("unionall", inputs), GetParam()), expected("unionall", inputs));
}

TEST_P(SetOperationTranslatorTest, AUnionAllStopsItsInputsOnceTheLimitAboveIsReached) {
   std::mt19937_64 random(11);
   std::vector<std::vector<Row>> inputs{randomRows(random, 40), randomRows(random, 40), randomRows(random, 40)};
   std::string limited = R"({"operator": "sort", "input": )" + setOperationOf("unionall", inputs) + R"(, "order": [], "count": 7, "offset": 0, "distinct": 0})";
   Bag rows = answerOf(limited, GetParam());
   uint64_t total = 0;
   for (const auto& [row, copies] : rows) total += copies;
   EXPECT_EQ(total, 7u);
}

// The pipeline modes decided when the translators are created: the set operation's output pipeline runs in parallel
// only above 100000 estimated rows, and a UNION ALL's own pipeline runs serially when none of its inputs is parallel.
TEST(SetOperationPipelines, TheModesFollowTheEstimateAndTheInputs) {
   struct Case {
      std::string plan;
      uint8_t mode;
   };
   std::vector<std::vector<Row>> inputs{{Row{1, "a"}}, {Row{2, std::nullopt}}};
   auto estimated = [&](const char* kind, const char* cardinality) {
      std::string plan = setOperationOf(kind, inputs);
      return plan.substr(0, plan.size() - 1) + R"(, "cardinality": )" + cardinality + "}";
   };
   const Case cases[] = {{estimated("intersect", "100000"), 1}, {estimated("intersect", "100000.5"), Pipeline::parallelMode},
                         {estimated("unionall", "1000000"), 0}};
   for (const Case& c : cases) {
      DebugExecutionTarget target{{}, false};
      CompilationContext context{target};
      std::unique_ptr<algebra::Operator> op = algebra::PlanReader(nullptr).readPlan(c.plan);
      Pipeline& output = context.createPipeline(1);
      context.createOperatorTranslator(*op, output, op->getProducedIUSet());
      EXPECT_EQ(output.getParallelismMode(), c.mode) << c.plan;
   }
}

INSTANTIATE_TEST_SUITE_P(Backends, SetOperationTranslatorTest, testing::Values(BackendKind::VM, BackendKind::MachineCode),
                         [](const testing::TestParamInfo<BackendKind>& info) { return info.param == BackendKind::VM ? "VM" : "MachineCode"; });

}
}
