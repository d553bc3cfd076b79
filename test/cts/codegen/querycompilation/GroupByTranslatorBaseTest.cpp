// Tests of the group-by translators' base in recursive queries: asked about another operator it answers as its
// input does and adds nothing, asked about its own operator it runs both its pipelines again. In this program a
// VALUES list is the test source of the worker tests, which reads no changing relation.
#include "cts/codegen/querycompilation/GroupByTranslator.hpp"

#include "cts/algebra/PlanReader.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "infra/osdep/Thread.hpp"
#include "QueryRunSupport.hpp"

#include <gtest/gtest.h>

namespace norda::codegen::test {
namespace {

TEST(GroupByTranslatorBaseTest, OnlyItsOwnOperatorMakesAGroupingRunBothItsPipelinesAgain) {
   // Creating translators checks the stack depth from the base; another test of this program may have marked it
   // in a deeper frame.
   Thread::markStackBase();
   const std::string source = R"({"operator": "tableconstruction", "output": [["n", ["BigInt"]], ["p", ["Bool"]]], "values": [[)" + bigint(1) +
                              R"(, {"expression": "const", "value": {"type": ["Bool"], "value": false}}]]})";
   std::unique_ptr<algebra::Operator> grouping = algebra::PlanReader(nullptr).readPlan(
      R"({"operator": "groupby", "input": )" + source + R"(, "behavior": "static", "values": [{"value": {"expression": "iuref", "iu": "n"}}], )"
      R"("aggregates": [{"source": 0, "operation": {"aggregate": "sum"}, "iu": ["total", ["BigInt", "nullable"]]}]})");
   std::unique_ptr<algebra::Operator> other = algebra::PlanReader(nullptr).readPlan(source);
   DebugExecutionTarget target{{}, false};
   CompilationContext context{target};
   Pipeline& output = context.createPipeline(0);
   GroupByTranslator translator(*grouping, context, output, algebra::IUSet(), 3);
   RerunSet unchanged;
   EXPECT_FALSE(translator.collectPipelinesForRerun(unchanged, *other));
   EXPECT_TRUE(unchanged.getPipelines().empty());
   RerunSet own;
   EXPECT_TRUE(translator.collectPipelinesForRerun(own, *grouping));
   EXPECT_TRUE(own.contains(output));
   EXPECT_TRUE(own.contains(translator.getInputPipeline()));
}

}
}
