// Tests of plans and expressions too deep for the compiling thread's stack: their translation is refused with the
// stack-depth error before the stack runs out, for nested operators and for nested expressions alike.
#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// The compilation of the plan on a thread with an 8 MiB stack: the state and message of its error, or "".
std::string compileError(const algebra::ExecutionTarget& plan) {
   CallbackConsumer consumer([](const std::vector<norda::SqlValue>&) {});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::string error;
   test::runOnVMThread([&] {
      try {
         CompiledQuery::compile(plan, *target);
      } catch (const RuntimeException& refusal) {
         error = toString(refusal.state) + " " + refusal.message.original();
      }
   });
   return error;
}

TEST(DeepPlanTranslation, PlansAndExpressionsTooDeepForTheStackAreRefusedBeforeItRunsOut) {
   // Both descend once per level while their translators are created, deeper than an 8 MiB stack allows.
   constexpr int depth = 40000;
   struct Case {
      const char* name;
      std::function<void(std::unique_ptr<algebra::Operator>&, const algebra::IU*)> deepen;
   };
   const Case cases[] = {
      {"selections",
       [](std::unique_ptr<algebra::Operator>& input, const algebra::IU* p) {
          for (int i = 0; i < depth; ++i) input = std::make_unique<algebra::Select>(std::move(input), std::make_unique<algebra::IURef>(p));
       }},
      {"a condition",
       [](std::unique_ptr<algebra::Operator>& input, const algebra::IU* p) {
          std::unique_ptr<algebra::Expression> condition = std::make_unique<algebra::IURef>(p);
          for (int i = 0; i < depth; ++i) {
             algebra::CaseExpression::Arguments arguments;
             arguments.push_back(std::make_unique<algebra::IURef>(p));
             arguments.push_back(std::move(condition));
             condition = std::make_unique<algebra::CaseExpression::Coalesce>(std::move(arguments));
          }
          input = std::make_unique<algebra::Select>(std::move(input), std::move(condition));
       }},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::unique_ptr<algebra::ExecutionTarget> plan =
         test::planOf(R"({"operator": "tableconstruction", "output": [["p", ["Bool", "nullable"]]], "values": [[{"expression": "const", )"
                      R"("value": {"type": ["Bool", "nullable"], "value": true}}]]})",
                      {"p"});
      const algebra::IU* p = static_cast<const algebra::IURef&>(*plan->getOutputs()[0]).getIU();
      c.deepen(plan->getInput(), p);
      EXPECT_EQ(compileError(*plan), "54001 stack limit exceeded: statement too complex");
   }
}

}
}
