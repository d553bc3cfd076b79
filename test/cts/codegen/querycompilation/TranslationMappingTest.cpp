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

namespace norda::codegen {
namespace {

TEST(TranslationMapping, AnOperatorWithoutTranslatorIsRefusedByItsKindName) {
   auto values = [](const char* name) {
      return R"({"operator": "tableconstruction", "output": [[")" + std::string(name) + R"(", ["BigInt"]]], "values": [[)" + test::bigint(1) + "]]}";
   };
   std::string barrier = R"({"operator": "optimizationbarrier", "input": )" + values("p") + "}";
   auto plan = test::planOf(barrier, {"p"});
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
   EXPECT_EQ(error, "0A000 Code for an optimization barrier cannot be generated yet.");
}

TEST(TranslationMapping, AParquetScanIsRefusedAsNotSupported) {
   const std::string scan = R"({"operator": "parquetscan", "values": [{"name": "a", "type": ["Integer"], "iu": ["a", ["Integer"]]}], )"
                            R"("externalTableName": "t", "source": {"kind": "file", "from": "/f", "openShareWrite": false, "offset": 0}, )"
                            R"("options": {"sanitize": "true"}})";
   auto plan = test::planOf(scan, {"a"});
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
   EXPECT_EQ(error, "0AS01 Scanning parquet files not supported, yet.");
}

}
}
