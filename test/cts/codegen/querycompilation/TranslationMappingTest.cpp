// Tests of the translator registry: an operator without a translator refuses the compilation with
// its kind's name; a scan of parquet files is refused as not supported.
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// The state and text with which compiling a plan is refused; empty when it compiles.
std::string refusalOf(const std::string& planText, std::vector<std::string> outputs) {
   auto plan = test::planOf(planText, std::move(outputs));
   norda::CallbackConsumer consumer([](const std::vector<norda::SqlValue>&) {});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::string error;
   test::runOnVMThread([&] {
      try {
         CompiledQuery::compile(*plan, *target);
      } catch (const RuntimeException& refusal) {
         error = toString(refusal.state) + " " + refusal.message.original();
      }
   });
   return error;
}

TEST(TranslationMapping, AnOperatorWithoutTranslatorIsRefusedByItsKindName) {
   const std::string values = R"({"operator": "tableconstruction", "output": [["p", ["BigInt"]]], "values": [[)" + test::bigint(1) + "]]}";
   const std::string barrier = R"({"operator": "optimizationbarrier", "input": )" + values + "}";
   EXPECT_EQ(refusalOf(barrier, {"p"}), "0A000 Code for an optimization barrier cannot be generated yet.");
}

TEST(TranslationMapping, AParquetScanIsRefusedAsNotSupported) {
   const std::string scan = R"({"operator": "parquetscan", "values": [{"name": "a", "type": ["Integer"], "iu": ["a", ["Integer"]]}], )"
                            R"("externalTableName": "t", "source": {"kind": "file", "from": "/f", "openShareWrite": false, "offset": 0}, )"
                            R"("options": {"sanitize": "true"}})";
   EXPECT_EQ(refusalOf(scan, {"a"}), "0AS01 Scanning parquet files not supported, yet.");
}

}
}
