// Tests of the debug print compiled to code and run in the VM and as machine code over VALUES lists: the header
// of the output names, one line of output values per tuple (NULL as its marker), and the tuples passed on as
// they came.
#include "cts/algebra/operator/DebugPrint.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using test::BackendKind;
using test::backendOf;

std::string iuref(const char* name, const char* type) {
   return R"({"expression": "iuref", "iu": [")" + std::string(name) + R"(", )" + type + "]}";
}

class DebugPrintTranslatorTest : public testing::TestWithParam<BackendKind> {
   protected:
   // Runs the print of the outputs (name, expression) over the VALUES rows once; answers what it wrote to
   // standard error, and the key column of the rows that reached the root in keys.
   std::string run(const std::vector<std::pair<std::string, std::string>>& rows, const std::vector<std::pair<std::string, std::string>>& outputs) {
      Thread::markStackBase();
      std::string names, expressions;
      for (const auto& [name, expression] : outputs) {
         names += (names.empty() ? "\"" : ", \"") + name + "\"";
         expressions += (expressions.empty() ? "" : ", ") + expression;
      }
      std::unique_ptr<algebra::Operator> tree = algebra::PlanReader(nullptr).readPlan(R"({"operator": "debugprint", "outputNames": [)" + names +
                                                                                     R"(], "output": [)" + expressions + R"(], "input": )" +
                                                                                     test::valuesOf(rows) + "}");
      // The print defines no IUs: the root reads its input's.
      std::vector<std::unique_ptr<algebra::IU>*> slots;
      static_cast<algebra::DebugPrint&>(*tree).getInput()->getProducedIUs(slots);
      std::vector<const algebra::IU*> ius;
      for (auto* slot : slots) ius.push_back(slot->get());
      auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::move(ius), std::vector<std::string>{"a", "b"});
      std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, backendOf(GetParam()));
      keys.clear();
      testing::internal::CaptureStderr();
      try {
         execution.run(*query);
      } catch (...) {
         testing::internal::GetCapturedStderr();
         throw;
      }
      return testing::internal::GetCapturedStderr();
   }

   std::vector<int64_t> keys;
   CallbackConsumer consumer{[this](std::vector<norda::SqlValue> row) { keys.push_back(row[0].getIntegerValue(row[0].getType())); }};
   test::QueryRun execution;
};

TEST_P(DebugPrintTranslatorTest, PrintsTheHeaderAndOneLinePerTuple) {
   const std::vector<std::pair<std::string, std::string>> rows = {{test::bigint(7), test::text("x")}, {test::bigint(-2), test::nullText()}};
   struct Case {
      std::vector<std::pair<std::string, std::string>> outputs;
      std::string printed;
   };
   const Case cases[] = {
      {{{"b", iuref("b", R"(["Varchar", "nullable"])")}, {"a", iuref("a", R"(["BigInt"])")}}, "b a\nx 7\nNULL -2\n"},
      {{{"k", iuref("a", R"(["BigInt"])")}, {"one", test::bigint(1)}}, "k one\n7 1\n-2 1\n"},
      // No outputs: an empty header and an empty line per tuple.
      {{}, "\n\n\n"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.printed);
      EXPECT_EQ(run(rows, c.outputs), c.printed);
      EXPECT_EQ(keys, (std::vector<int64_t>{7, -2}));
   }
}

TEST_P(DebugPrintTranslatorTest, AnEmptyInputPrintsOnlyTheHeader) {
   EXPECT_EQ(run({}, {{"a", iuref("a", R"(["BigInt"])")}}), "a\n");
   EXPECT_TRUE(keys.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, DebugPrintTranslatorTest, testing::Values(BackendKind::VM, BackendKind::MachineCode));

}
}
