// Tests of the translator registry: an operator without a translator refuses the compilation with
// its kind's name.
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
   std::string map = R"({"operator": "map", "input": )" + test::valuesOf({{test::bigint(1), test::nullText()}}) +
      R"(, "values": [{"iu": ["c", ["BigInt"]], "value": )" + test::bigint(2) + "}]}";
   auto plan = test::planOf(map, {"a", "b", "c"});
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
   EXPECT_EQ(error, "0A000 Operators of kind \"map\" cannot be compiled yet.");
}

}
}
