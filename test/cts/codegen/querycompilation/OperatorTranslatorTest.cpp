// Tests of the operator translator base: the order in which a compilation asks a translator for its code (helper
// functions, dependencies, the query state and the passes of its pipeline, with and without worker state), the
// names of query-state pointers and the spooling operators' default memory. In this program a selection is the
// test's recording translator over the VALUES list that the worker tests launch.
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include "cts/algebra/operator/Select.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/Setting.hpp"
#include "QueryRunSupport.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/algebra/ExpressionFixtures.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen::test {
namespace {

// What the recording translators were asked, in order.
std::vector<std::string> asked;
// Whether they declare a member of the worker state.
bool withWorkerState = false;

class RecordingTranslator final : public OperatorTranslator {
   public:
   RecordingTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs) {
      context.createOperatorTranslator(*static_cast<const algebra::Select&>(op).getInput(), pipeline, requiredIUs);
   }

   void declareFunctions() override { asked.push_back("declareFunctions"); }
   void defineFunctions() override { asked.push_back("defineFunctions"); }
   void initializeQueryState(InitialState&) override { asked.push_back("initializeQueryState"); }
   void tearDownQueryState() override { asked.push_back("tearDownQueryState"); }
   void consume(ConsumerContext& consumerContext) override {
      asked.push_back("consume");
      ConsumerContext passed = ConsumerContext::derive(consumerContext, false);
      passed.leaveOperator();
   }
   void declarePipelineDependencies() override { asked.push_back("declarePipelineDependencies"); }
   void declareThreadState(PipelineContext& pipelineContext) override {
      asked.push_back("declareThreadState");
      if (withWorkerState) pipelineContext.getThreadStateLayout().declareMember("recorded", ir::Type::Int64);
   }
   void initializeThreadState(PipelineContext&) override { asked.push_back("initializeThreadState"); }
   void initializePipelineState(const PipelineContext&) const override { asked.push_back("initializePipelineState"); }
   void preparePipeline(PipelineContext&) override { asked.push_back("preparePipeline"); }
   void beginPipeline(PipelineContext&) override { asked.push_back("beginPipeline"); }
   void endPipeline(PipelineContext&) override { asked.push_back("endPipeline"); }
   void tearDownThreadState(PipelineContext&) override { asked.push_back("tearDownThreadState"); }
   void cleanUpPipeline(PipelineContext&) override { asked.push_back("cleanUpPipeline"); }
};

const bool registered = TranslationMapping::registerClass<RecordingTranslator>(algebra::OperatorKind::Select);

TEST(OperatorTranslatorTest, ACompilationAsksForHelpersDependenciesStateAndThePipelinePassesInOrder) {
   // Creating translators checks the stack depth from the base; another test of this program may have marked it
   // in a deeper frame.
   Thread::markStackBase();
   const std::vector<std::string> start = {"declareFunctions", "defineFunctions", "declarePipelineDependencies", "initializeQueryState",
                                           "declareThreadState"};
   const std::vector<std::string> pipelineStart = {"initializePipelineState", "preparePipeline", "beginPipeline", "consume", "endPipeline"};
   for (bool workerState : {false, true}) {
      SCOPED_TRACE(workerState ? "with worker state" : "without worker state");
      withWorkerState = workerState;
      asked.clear();
      // The source runs one row on the one serial worker.
      auto plan = planOf(R"({"operator": "select", "input": {"operator": "tableconstruction", "output": [["n", ["BigInt"]], ["p", ["Bool"]]], "values": [[)" +
                            bigint(1) + R"(, {"expression": "const", "value": {"type": ["Bool"], "value": false}}]]}, "condition": )" +
                            R"({"expression": "const", "value": {"type": ["Bool"], "value": true}}})",
                         {});
      CallbackConsumer consumer([](std::vector<norda::SqlValue>) {});
      std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*plan, *target);
      std::vector<std::string> expected = start;
      // The initialisation of a worker state and its tear-down exist only when the state has members.
      if (workerState) expected.push_back("initializeThreadState");
      expected.insert(expected.end(), pipelineStart.begin(), pipelineStart.end());
      if (workerState) expected.push_back("tearDownThreadState");
      expected.push_back("cleanUpPipeline");
      expected.push_back("tearDownQueryState");
      // The query state's tear-down releases the worker states of a pipeline that ended early.
      if (workerState) expected.push_back("tearDownThreadState");
      EXPECT_EQ(asked, expected);
   }
   withWorkerState = false;
}

TEST(OperatorTranslatorTest, AQueryStatePointerIsNamedAfterItsEntry) {
   class Probe final : public OperatorTranslator {
      public:
      using OperatorTranslator::OperatorTranslator;
      using OperatorTranslator::getQueryStateEntry;
      void consume(ConsumerContext&) override {}
   };
   std::unique_ptr<algebra::Operator> op = algebra::PlanReader(nullptr).readPlan(valuesOf({{bigint(1), nullText()}}));
   DebugExecutionTarget target{{}, false};
   // Values keep their names only while the IR is logged.
   algebra::test::ScopedSetting<bool> names(logIR, true);
   CompilationContext context{target};
   Probe probe(*op, context, context.createPipeline(0), algebra::IUSet());
   QueryStateLayout::MemberId entry = context.getQueryState().declareMember("remainingGlobalLimit", ir::Type::Int64);
   ir::IRCodegen& builder = context.getIRBuilder();
   const ir::ParameterInfo parameters[] = {{"queryState", ir::Type::Ptr, 0}};
   builder.currentBlock = builder.createBlock("entry", builder.defineFunction("f", ir::Type::Void, parameters));
   CompilationContext::QueryStateScope scope(context, builder.getArgument(0));
   EXPECT_STREQ(builder.getValueName(probe.getQueryStateEntry(entry)), "remainingGlobalLimitPtr");
}

TEST(OperatorTranslatorTest, TheSpoolingOperatorsDefaultMemoryIsSixteenMebibytesUnlessSetAndKeepsSixtyFourBits) {
   EXPECT_EQ(OperatorTranslator::getSpoolingOperatorDefaultMemory(), 16777216u);
   norda::test::ScopedSetting<unsigned long long> large(spoolingOperatorDefaultMemory, 8ull << 30);
   EXPECT_EQ(OperatorTranslator::getSpoolingOperatorDefaultMemory(), 8ull << 30);
}

}
}
