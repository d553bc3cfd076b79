// Tests of temporary results and the explicit scans that replay them, compiled to code and run in the VM and as
// machine code over VALUES lists with NULLs and long strings: a Temp gives back every row of its input, two
// explicit scans of one shared result that read different columns see all its rows each (their cross product
// against the naive one), an empty result gives nothing, and a second execution gives the same.
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "ir/VMBackend.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using Row = std::pair<std::optional<int64_t>, std::optional<std::string>>;

enum class BackendKind { VM, MachineCode };

std::unique_ptr<Backend> backendOf(BackendKind kind) {
   if (kind == BackendKind::VM) return std::make_unique<VMBackend>(Backend::nullResolver);
   return std::make_unique<LLVMBackend>(Backend::nullResolver, true);
}

std::string textOf(const norda::SqlValue& value) {
   if (value.isNull()) return "NULL";
   if (!value.getType().isDynamicString()) return value.toString(nullptr);
   RuntimeString string = value.getRuntimeString();
   return std::string(string.data(), string.length());
}

std::string textOf(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : "NULL"; }
std::string textOf(const std::optional<std::string>& value) { return value ? *value : "NULL"; }

// The VALUES list of a bigint column "a" and a text column "b".
std::string valuesOf(const std::vector<Row>& rows) {
   std::vector<std::pair<std::string, std::string>> values;
   for (const auto& [a, b] : rows)
      values.emplace_back(a ? test::bigint(*a) : R"({"expression": "const", "value": {"type": ["BigInt", "nullable"], "null": true}})",
                          b ? test::text(*b) : test::nullText());
   std::string list = test::valuesOf(values);
   // The key column may be NULL as well.
   std::string from = R"(["a", ["BigInt"]])";
   list.replace(list.find(from), from.size(), R"(["a", ["BigInt", "nullable"]])");
   return list;
}

// A scan of the shared result: its first occurrence carries the result, later ones its id.
std::string scanOf(const std::string& source, const char* column, const char* name, const char* type) {
   return R"({"operator": "explicitscan", "source": )" + source + R"(, "values": [{"value": {"expression": "iuref", "iu": ")" + column +
          R"("}, "iu": [")" + name + R"(", )" + type + "]}]}";
}

// The rows of the plan, each its columns as text joined by "|", sorted; every execution gives the same.
std::vector<std::string> rowsOf(const std::string& plan, BackendKind backend) {
   // Ordering the pipelines checks the depth of the stack, measured from here.
   Thread::markStackBase();
   std::vector<std::string> rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
      std::string text;
      for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + textOf(row[i]);
      rows.push_back(text);
   });
   // A Temp and a join define no IUs of their own: they hand on those of their inputs.
   std::unique_ptr<algebra::Operator> tree = algebra::PlanReader(nullptr).readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   if (tree->getKind() == algebra::OperatorKind::Temp) {
      static_cast<algebra::Temp&>(*tree).getInput()->getProducedIUs(slots);
   } else {
      auto& join = static_cast<algebra::Join&>(*tree);
      join.getLeft()->getProducedIUs(slots);
      join.getRight()->getProducedIUs(slots);
   }
   std::vector<const algebra::IU*> ius;
   for (auto* slot : slots) ius.push_back(slot->get());
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::move(ius), std::vector<std::string>(slots.size()));
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, backendOf(backend));
   test::QueryRun run;
   run.run(*query);
   std::sort(rows.begin(), rows.end());
   std::vector<std::string> first = std::move(rows);
   rows.clear();
   run.run(*query);
   std::sort(rows.begin(), rows.end());
   EXPECT_EQ(rows, first) << "a second execution";
   return first;
}

const std::vector<std::vector<Row>> inputs = {
   {},
   {{1, "x"}},
   {{1, "x"}, {std::nullopt, "a string longer than the sixteen bytes kept inline"}, {3, std::nullopt}, {1, "x"}, {std::nullopt, std::nullopt}},
};

class SharedResultTranslatorTest : public testing::TestWithParam<BackendKind> {};

TEST_P(SharedResultTranslatorTest, ATempGivesBackEveryRowOfItsInput) {
   for (const std::vector<Row>& input : inputs) {
      SCOPED_TRACE(input.size());
      std::vector<std::string> expected;
      for (const auto& [a, b] : input) expected.push_back(textOf(a) + "|" + textOf(b));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(rowsOf(R"({"operator": "temp", "input": )" + valuesOf(input) + "}", GetParam()), expected);
   }
}

TEST_P(SharedResultTranslatorTest, TwoScansOfOneResultReadTheirOwnColumns) {
   for (const std::vector<Row>& input : inputs) {
      SCOPED_TRACE(input.size());
      std::vector<std::string> expected;
      for (const auto& left : input)
         for (const auto& right : input) expected.push_back(textOf(left.first) + "|" + textOf(right.second));
      std::sort(expected.begin(), expected.end());
      std::string shared = R"({"operator": "temp", "operatorId": 100, "input": )" + valuesOf(input) + "}";
      std::string plan = R"({"operator": "join", "method": "hash", "left": )" + scanOf(shared, "a", "x", R"(["BigInt", "nullable"])") +
                         R"(, "right": )" + scanOf("100", "b", "y", R"(["Varchar", "nullable"])") +
                         R"(, "condition": {"expression": "const", "value": {"type": ["Bool"], "value": true}}})";
      EXPECT_EQ(rowsOf(plan, GetParam()), expected);
   }
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedResultTranslatorTest, testing::Values(BackendKind::VM, BackendKind::MachineCode));

}
}
