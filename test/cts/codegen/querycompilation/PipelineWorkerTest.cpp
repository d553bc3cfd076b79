// Tests of pipelines run in the VM: a driver that launches its workers through a run-time function, the worker
// states each worker initialises, the loop over them at the pipeline's end, and the release of the states when a
// pipeline fails.
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "QueryRunSupport.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "rts/statement/Statement.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace norda::codegen::test {

// The run-time launch function of the test source: runs the worker for rowsPerSlot rows of each of the slots 2,
// 1 and 0 (as far as the container has them, slot 0 without one), in that order, each with its own initialised
// state, passing the row number slot * 100 + row; then fails when asked to.
struct [[gnu::visibility("default")]] TestLauncher {
   static void launch(QueryResources& resources, void* queryState, norda::ThreadStateContainer* container, bool serial,
                      TypedLambda<bool(void*, void*, int64_t)> worker) {
      lastSerial = serial;
      // A pipeline without worker state has no container: it runs once, without a state.
      uint64_t slots = container ? std::min<uint64_t>(3, container->getSlotCount()) : 1;
      for (uint64_t slot = slots; slot-- > 0;) {
         void* state = nullptr;
         if (container) {
            norda::ThreadStateContainer::initializeThreadState(container, slot, queryState);
            state = norda::ThreadStateContainer::accessThreadState(container, slot);
         }
         for (int64_t row = 0; row < rowsPerSlot; ++row) worker(queryState, state, static_cast<int64_t>(slot) * 100 + row);
      }
      (void)resources;
      if (fail) throw RuntimeException(makeSqlstate("57014"), LocalizedString("norda/test", "canceled"));
   }
   // Called by the query-state initialisation with the execution's input.
   static void seeInput(void* input) { lastInput = input; }
   static inline void* lastInput = nullptr;
   static inline int64_t rowsPerSlot = 0;
   static inline bool lastSerial = false;
   static inline bool fail = false;
};

namespace {

NORDA_RUNTIME_FUNCTION_PROXY(Claunch, &TestLauncher::launch, 0);
NORDA_RUNTIME_FUNCTION_PROXY(CseeInput, &TestLauncher::seeInput, 0);
const proxy::RuntimeFunctionUnitBinding startupBinding{&Claunch::binding, &CseeInput::binding};

// In this program the source of a VALUES list is the test's driver: per launched row it binds the list's first
// output IU to the row number the launcher passes and the second to its value; the list's one row gives the
// rows per slot (handed to the launcher when the code is generated) and whether the pipeline runs in parallel.
class LaunchingSource final : public OperatorTranslator, public PipelineDriver {
   public:
   LaunchingSource(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs) {
      const auto& values = static_cast<const algebra::TableConstruction&>(op);
      TestLauncher::rowsPerSlot = values.getRows()[0][0]->evaluate().getIntegerValue(Type(TypeTag::BigInt, false));
      // A NULL flag asks for no particular mode: the setting "parallel" decides.
      const norda::SqlValue flag = values.getRows()[0][1]->evaluate();
      parallel = flag.isTrue();
      pipeline.setDriver(*this, flag.isNull() ? 1 : parallel ? 2 : 0);
   }

   void consume(ConsumerContext&) override { RuntimeException::throwAssertionFailed("a source consumes nothing"); }

   void initializeQueryState(InitialState& initialState) override {
      CseeInput::call(values::RawValue{&getCodeGen(), initialState.getExecutionInfo()});
   }

   void drivePipeline(PipelineContext& pipelineContext) override {
      static const ir::Type signature[] = {ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int64)};
      CodeGen& codegen = getCodeGen();
      const auto& values = static_cast<const algebra::TableConstruction&>(op);
      const algebra::IU& iu = *values.getOutput()[0];
      const algebra::IU& flag = *values.getOutput()[1];
      const norda::SqlValue flagValue = values.getRows()[0][1]->evaluate();
      pipeline.launchWorker(pipelineContext, Claunch::declareIn(codegen), {},
                            [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
                               SqlValue row;
                               row.type = iu.getType();
                               row.data = {&codegen, parameters[0]};
                               consumerContext.setIUValue(iu, row);
                               consumerContext.setIUValue(flag, emitConstant(codegen, flagValue));
                               consumerContext.leaveOperator();
                            },
                            {ir::Type(ir::Type::Int1), signature, 3});
   }

   private:
   bool parallel = false;
};

const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::TableConstruction,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             return std::make_unique<LaunchingSource>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

// A plan whose source launches rowsPerSlot rows per worker slot, in a parallel or a serial pipeline, or (without a
// value) in the mode the setting "parallel" gives one whose driver asks for none; its result columns are the row
// number "n" and the flag "p" (NULL without a value), or only "n".
std::unique_ptr<algebra::ExecutionTarget> launchingPlan(int64_t rowsPerSlot, std::optional<bool> parallel, bool withFlag = true) {
   const std::string flagType = parallel ? R"(["Bool"])" : R"(["Bool", "nullable"])";
   const std::string flag = R"({"expression": "const", "value": {"type": )" + flagType + ", " +
                            (parallel ? std::string(R"("value": )") + (*parallel ? "true" : "false") : std::string(R"("null": true)")) + "}}";
   auto plan = planOf(R"({"operator": "tableconstruction", "output": [["n", ["BigInt"]], ["p", )" + flagType + "]], \"values\": [[" +
                         bigint(rowsPerSlot) + ", " + flag + "]]}",
                      {"n", "p"});
   if (withFlag) return plan;
   const algebra::IU* n = static_cast<const algebra::TableConstruction&>(*plan->getInput()).getOutput()[0].get();
   return std::make_unique<algebra::ExecutionTarget>(std::move(plan->getInput()), true, std::vector<const algebra::IU*>{n},
                                                     std::vector<std::string>{"n"});
}

struct Printed {
   std::string text;
   std::optional<uint64_t> count;
};

Printed runWithDebugTarget(algebra::ExecutionTarget& plan) {
   DebugConsumer consumer(false);
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(plan, *target);
   QueryRun run;
   testing::internal::CaptureStderr();
   try {
      run.run(*query);
   } catch (...) {
      testing::internal::GetCapturedStderr();
      throw;
   }
   // The query-state initialisation saw this execution's input.
   EXPECT_EQ(TestLauncher::lastInput, &run.input);
   return {testing::internal::GetCapturedStderr(), query->getResultCount()};
}

TEST(PipelineWorkerTest, EveryWorkerStateIsVisitedInSlotOrderAtThePipelinesEnd) {
   struct Case {
      bool parallel;
      int64_t rowsPerSlot;
      const char* printed;
   };
   // The launcher runs slot 2 first; the rows come out grouped by worker, in slot order. A serial pipeline has
   // one worker state.
   const Case cases[] = {
      {true, 2, "n p\n0 t\n1 t\n100 t\n101 t\n200 t\n201 t\n"},
      {false, 3, "n p\n0 f\n1 f\n2 f\n"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.parallel ? "parallel" : "serial");
      auto plan = launchingPlan(c.rowsPerSlot, c.parallel);
      Printed printed = runWithDebugTarget(*plan);
      EXPECT_EQ(TestLauncher::lastSerial, !c.parallel);
      EXPECT_EQ(printed.text, c.printed);
      EXPECT_EQ(printed.count, c.parallel ? 3 * c.rowsPerSlot : c.rowsPerSlot);
   }
}

TEST(PipelineWorkerTest, TheSettingParallelBoundsWhatTheDriverAsksFor) {
   using Parallelism = Pipeline::Parallelism;
   // The driver asks for Off (false), Auto (no value) or Force (true); Off wins, else the larger of the two.
   struct Case {
      Parallelism setting;
      std::optional<bool> request;
      bool parallel;
   };
   const Case cases[] = {
      {Parallelism::Off, true, false},          {Parallelism::Off, std::nullopt, false}, {Parallelism::Auto, std::nullopt, false},
      {Parallelism::Auto, true, true},          {Parallelism::Force, std::nullopt, true}, {Parallelism::Force, false, false},
      {Parallelism::Force, true, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(ParallelismSettingInterpreter().toString(c.setting) + (c.request ? (*c.request ? " force" : " off") : " auto"));
      norda::test::ScopedSetting<Parallelism> setting(parallelism, c.setting);
      auto plan = launchingPlan(2, c.request);
      Printed printed = runWithDebugTarget(*plan);
      EXPECT_EQ(TestLauncher::lastSerial, !c.parallel);
      // A parallel pipeline runs the launcher's three slots, a serial one slot 0 only.
      EXPECT_EQ(printed.count, c.parallel ? 6u : 2u);
   }
}

TEST(PipelineWorkerTest, TheSettingParallelReadsATextByItsFirstCharacter) {
   using Parallelism = Pipeline::Parallelism;
   const ParallelismSettingInterpreter interpreter;
   const std::pair<const char*, Parallelism> texts[] = {
      {"off", Parallelism::Off},  {"o", Parallelism::Off},      {"on", Parallelism::Off},     {"", Parallelism::Off},
      {"auto", Parallelism::Auto}, {"Force", Parallelism::Auto}, {"x", Parallelism::Auto},    {"1", Parallelism::Auto},
      {"force", Parallelism::Force}, {"f", Parallelism::Force},  {"fast", Parallelism::Force},
   };
   for (const auto& [text, expected] : texts) {
      SettingInterpretationResult<Parallelism> result = interpreter.interpret(text);
      EXPECT_TRUE(result.isSuccess()) << text;
      EXPECT_EQ(result.value, expected) << text;
   }
   EXPECT_EQ(interpreter.toString(Parallelism::Off), "off");
   EXPECT_EQ(interpreter.toString(Parallelism::Auto), "auto");
   EXPECT_EQ(interpreter.toString(Parallelism::Force), "force");
   EXPECT_EQ(interpreter.toString(static_cast<Parallelism>(7)), "off");
   EXPECT_EQ(parallelism.getDefaultValue(), Parallelism::Auto);
}

// The parameter names of each function defined in the printed module, under the name it was requested by: without
// the container's id before it and the function's id after it.
std::map<std::string, std::vector<std::string>> definedFunctions(const std::string& module) {
   static const std::regex definition(R"(\ndefine \S+ @_[0-9]+_(\S+)_[0-9]+\(([^)]*)\))");
   static const std::regex parameter(R"(%([A-Za-z]+)_[0-9]+)");
   std::map<std::string, std::vector<std::string>> functions;
   for (auto it = std::sregex_iterator(module.begin(), module.end(), definition); it != std::sregex_iterator(); ++it) {
      std::vector<std::string>& names = functions[(*it)[1]];
      const std::string parameters = (*it)[2];
      for (auto p = std::sregex_iterator(parameters.begin(), parameters.end(), parameter); p != std::sregex_iterator(); ++p) names.push_back((*p)[1]);
   }
   return functions;
}

TEST(PipelineWorkerTest, ThePipelinesFunctionsAreNamedByTheirRolesAndTheWorkersTakeArgs) {
   using Names = std::vector<std::string>;
   // A worker is named by its pipeline's mode, whoever launches it; its parameters are the launcher's.
   struct Case {
      bool parallel;
      const char* worker;
   };
   for (const Case& c : {Case{true, "pipeline_0_parallelWorker_tableconstruction_executiontarget"},
                         Case{false, "pipeline_0_serialWorker_tableconstruction_executiontarget"}}) {
      SCOPED_TRACE(c.worker);
      norda::test::LogCapture capture;
      norda::test::ScopedSetting<bool> ir(logIR, true);
      auto plan = launchingPlan(1, c.parallel);
      runWithDebugTarget(*plan);
      const std::vector<std::unique_ptr<JSONNode>> dumps = capture.records("module-ir-dump");
      ASSERT_EQ(dumps.size(), 1u);
      const std::string module = dumps[0]->findChild("v").findChild("module").readString();
      std::map<std::string, Names> functions = definedFunctions(module);
      EXPECT_EQ(functions["pipeline_0_start"], Names{"queryState"}) << module;
      EXPECT_EQ(functions[c.worker], (Names{"arg", "arg", "arg"})) << module;
      EXPECT_EQ(functions["pipeline_0_initializeWorkerState_tableconstruction_executiontarget"], (Names{"queryState", "threadStatePtr"})) << module;
      EXPECT_EQ(functions["initializeQueryState"], (Names{"queryState", "transaction", "queryResources", "executionInfo"})) << module;
      EXPECT_EQ(functions["initializeExpressionState"], Names{"queryState"}) << module;
      EXPECT_EQ(functions["tearDownQueryState"], Names{"queryState"}) << module;
   }
}

// The printed body of the function defined in the module under the requested name; empty when there is none.
std::string definedBody(const std::string& module, const std::string& name) {
   const std::regex definition("\ndefine \\S+ @_[0-9]+_" + name + "_[0-9]+\\(");
   std::smatch match;
   if (!std::regex_search(module, match, definition)) return {};
   const size_t begin = static_cast<size_t>(match.position(0));
   return module.substr(begin, module.find("\n}", begin) - begin);
}

TEST(PipelineWorkerTest, TheWorkerStateInitializerInitialisesItsSlotOnceHoweverOftenItIsCalled) {
   // Each of the three rows of the serial worker calls the initializer of the one state: the state's debug text
   // keeps every row only when the later calls leave the state alone.
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> ir(logIR, true);
   auto plan = launchingPlan(3, false);
   EXPECT_EQ(runWithDebugTarget(*plan).text, "n p\n0 f\n1 f\n2 f\n");
   const std::vector<std::unique_ptr<JSONNode>> dumps = capture.records("module-ir-dump");
   ASSERT_EQ(dumps.size(), 1u);
   const std::string module = dumps[0]->findChild("v").findChild("module").readString();
   const std::string name = "pipeline_0_initializeWorkerState_tableconstruction_executiontarget";
   // The initializer itself tests the "allocated" flag behind the state; the worker calls it without a test.
   EXPECT_NE(definedBody(module, name).find("load int8 ptr %allocatedPtr"), std::string::npos) << module;
   const std::string worker = definedBody(module, "pipeline_0_serialWorker_tableconstruction_executiontarget");
   EXPECT_NE(worker.find(name), std::string::npos) << module;
   EXPECT_EQ(worker.find("allocated"), std::string::npos) << module;
}

TEST(PipelineWorkerTest, TheCallbackTargetRunsItsPipelineSerially) {
   auto plan = launchingPlan(2, true, false);
   std::vector<int64_t> rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) { rows.push_back(row[0].getIntegerValue(Type(TypeTag::BigInt, false))); });
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*plan, *target);
   QueryRun run;
   run.run(*query);
   EXPECT_TRUE(TestLauncher::lastSerial);
   // No worker state: the launcher runs slot 0 only.
   EXPECT_EQ(rows, (std::vector<int64_t>{0, 1}));
}

TEST(PipelineWorkerTest, AFailingPipelineReleasesItsWorkerStatesAndPassesTheError) {
   auto plan = launchingPlan(2, true);
   struct FailingLaunches {
      FailingLaunches() { TestLauncher::fail = true; }
      ~FailingLaunches() { TestLauncher::fail = false; }
   } failing;
   EXPECT_EQ(ir::test::sqlstateOf([&] { runWithDebugTarget(*plan); }), "57014");
}

}
}
