// Plan construction: the translators, the query-state functions, the pipelines' start functions, their
// compilation and order; and the execution of the compiled code.
#include "cts/codegen/querycompilation/CompiledQuery.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/rewrite/VolatileUserCalls.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/backend/CodeMetrics.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ConstructionSteps.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"
#include "cts/codegen/querycompilation/ShowPlan.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/Setting.hpp"
#include "ir/IRContainer.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace norda::codegen {

Setting<bool> logPipelineDependencies(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "log_pipeline_dependencies",
                                      "Log the pipeline dependency graph?", false);
Setting<std::chrono::milliseconds> compilationSlowThreshold(SettingOptions::Public | SettingOptions::Mutable, "compilation_slow_threshold",
                                                            "Threshold for logging when compilation is slow", std::chrono::milliseconds(200));
Setting<bool> logCodeMetrics(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "log_code_metrics",
                             "Log code metrics (estimated cardinality, estimated costs, number of instructions, basic blocks, functions,...)",
                             false);

namespace {

// Emits, with the query state in scope, the body of a query-state function, which returns nothing, and finishes it.
template <class Body>
ir::IRFunction emitQueryStateFunction(CompilationContext& context, FunctionHelper& function, values::RawValue queryState, Body&& body) {
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      body();
   }
   if (!context.getCodeGen().isBlockTerminated()) context.getCodeGen().retVoid();
   return function.finish();
}

// A zeroed block of the query state's size and alignment, released on every exit path.
class QueryStateMemory {
   public:
   QueryStateMemory(uint32_t size, uint32_t alignment) : alignment(alignment) {
      memory = ::operator new(size ? size : 1, std::align_val_t(alignment));
      std::memset(memory, 0, size);
   }
   QueryStateMemory(const QueryStateMemory&) = delete;
   QueryStateMemory& operator=(const QueryStateMemory&) = delete;
   ~QueryStateMemory() { ::operator delete(memory, std::align_val_t(alignment)); }
   void* get() const { return memory; }

   private:
   std::size_t alignment;
   void* memory;
};

}

CompiledQuery::CompiledQuery(ExecutionTarget& target) : context(std::make_unique<CompilationContext>(target)) {}

CompiledQuery::~CompiledQuery() = default;

std::unique_ptr<CompiledQuery> CompiledQuery::compile(const algebra::ExecutionTarget& root, ExecutionTarget& target, std::unique_ptr<Backend> backend,
                                                     CodeMetrics* metrics, uint64_t statementId, const LockAcquisition& acquireLocks) {
   // Written when the whole call, finished or failed, took the threshold at least; the phases that ended are in it.
   logging::Log slow(logging::Level::info, "compilation-slow");
   logging::LogThresholdTimer timer(slow, compilationSlowThreshold.get());
   // The entries the code is made from cannot change under it; they are released after everything else here.
   std::shared_ptr<void> latches = acquireLocks ? acquireLocks() : nullptr;
   timer.endPhase("acquire-locks");
   const Session* session = Session::tryGetCurrent();
   showPlanIfSet(root, Transaction::getCurrentTransaction());
   std::unique_ptr<CompiledQuery> query(new CompiledQuery(target));
   CompilationContext& context = *query->context;
   target.declareQueryState(context);
   if (algebra::callsVolatileUserFunctions(root)) context.runSerially();
   // Automatic: the driver and the target decide whether the pipeline runs in parallel.
   Pipeline& pipeline = context.createPipeline(1);
   context.createOperatorTranslator(root, pipeline, algebra::IUSet());
   timer.endPhase("prepare-translators");
   // Members are laid out as they are declared, so the query state is complete once the counter of the construction
   // steps joins the translators' members.
   ConstructionSteps steps(context);
   timer.endPhase("declare-query-state");
   // Helpers may call each other, so all are declared before any is defined.
   for (const auto& translator : context.getTranslators()) translator->declareFunctions();
   for (const auto& translator : context.getTranslators()) translator->defineFunctions();
   timer.endPhase("construct-helper-functions");
   for (const auto& translator : context.getTranslators()) translator->declarePipelineDependencies();
   context.getDependencyGraph().orderReadsBeforeWrites();
   context.getDependencyGraph().applyBranchOrders();
   timer.endPhase("declare-pipeline-dependencies");

   CodeGen& codegen = context.getCodeGen();
   const ir::Type pointer(ir::Type::Ptr);
   // Expression translators are created while the pipelines are generated, after this function: the state of their
   // expressions is set up by a function whose body follows the pipelines and that this one calls last.
   const FunctionArgument expressionStateParameters[] = {{pointer, "queryState"}};
   const FunctionDeclaration initializeExpressions(context.getCodeContainer(), "initializeExpressionState", ir::Type::Void, expressionStateParameters);
   {
      // The parameters of an ExecutionPlan::StateInitializer.
      values::RawValue queryState, transaction, queryResources, executionInfo;
      const FunctionArgument parameters[] = {{pointer, "queryState", &queryState},
                                             {pointer, "transaction", &transaction},
                                             {pointer, "queryResources", &queryResources},
                                             {pointer, "executionInfo", &executionInfo}};
      FunctionHelper function(codegen, "initializeQueryState", ir::Type::Void, parameters);
      query->initializeFunction = emitQueryStateFunction(context, function, queryState, [&] {
         InitialState initialState(executionInfo.value);
         steps.beginConstruction();
         steps.construct([&] {
            target.initializeQueryState(context, queryResources.value, transaction.value);
            target.initializeParameters(context, initialState);
         });
         for (const auto& translator : context.getTranslators()) steps.construct([&] { translator->initializeQueryState(initialState); });
         steps.construct([&] { initializeExpressions.call(codegen, {&queryState, 1}); });
         steps.endConstruction();
         // In a recursive query a unit runs only while its flag is set: every one runs once, a step arms it again.
         if (containsIteration(context.getDependencyGraph())) setRunFlags(context.getDependencyGraph(), queryState.value, true);
      });
   }

   CodeContainer& container = context.getCodeContainer();
   ExecutionGraph graph = buildExecutionGraph(context.getDependencyGraph(),
                                              [&container](ir::IRFunction function) { return Lambda(container.getFunction(function)); });
   // The record carries the session's log context, so only a compilation in a session writes it.
   if (session && Session::getBoolSetting(session, logPipelineDependencies)) context.getDependencyGraph().logGraph(*session);
   timer.endPhase("produce-execution-graph");

   {
      values::RawValue queryState;
      const FunctionHelper::ParameterBinding bindings[] = {{&queryState}};
      FunctionHelper function(codegen, initializeExpressions, bindings);
      emitQueryStateFunction(context, function, queryState, [&] {
         for (ExpressionTranslator* translator : context.getExpressionTranslators()) translator->initializeQueryState();
      });
   }

   {
      // After the pipelines, whose worker states are known then: a pipeline that ended early releases them here.
      values::RawValue queryState;
      const FunctionArgument parameters[] = {{pointer, "queryState", &queryState}};
      FunctionHelper function(codegen, "tearDownQueryState", ir::Type::Void, parameters);
      query->tearDownFunction = emitQueryStateFunction(context, function, queryState, [&] {
         steps.beginDestruction();
         // The execution target's share has nothing to tear down.
         steps.destruct([] {});
         for (const auto& translator : context.getTranslators()) steps.destruct([&] { translator->tearDownQueryState(); });
         steps.destruct([&] {
            for (ExpressionTranslator* translator : context.getExpressionTranslators()) translator->tearDownQueryState();
         });
         steps.endDestruction();
         // Only pipelines that ran have worker states, whatever the construction reached.
         for (const auto& each : context.getPipelines()) {
            PipelineContext pipelineContext(context, *each);
            each->emitReleaseThreadStates(pipelineContext);
         }
      });
   }

   timer.endPhase("initialize-functions");
   // Every defined function is an entry point: the state functions, the units, and the workers, comparators and
   // hash-table callbacks that run-time functions call back; only registered functions have holders of the adaptive
   // backend, so only they are upgraded from the VM to machine code as their work shows that it pays off.
   const ir::IRContainer& unit = context.getIRBuilder();
   for (uint32_t id = 1; id <= unit.functions.size(); ++id) {
      auto function = static_cast<ir::IRFunction>(id);
      if (unit.function(function).firstBlock != 0) container.registerFunction(function);
   }
   timer.endPhase("tag-functions");
   // Worker states are introduced by the pipelines themselves as they are generated; the phase stays in the record.
   timer.endPhase("introduce-local-thread-state");
   if (metrics) metrics->compute(root, graph.getUnitCount(), unit);
   container.compile(backend ? std::move(backend) : std::make_unique<VMBackend>(Backend::nullResolver));
   const double codegenMillis = timer.endPhase("codegen");
   if (metrics && session && Session::getBoolSetting(session, logCodeMetrics)) {
      logging::Log log(logging::Level::trace, "code-metrics");
      metrics->writeTo(log, root);
      if (log.active) {
         log.writer().objectEntry("codegen-time");
         log.writer().doubleValue(codegenMillis / 1000.0);
      }
   }
   graph.resolveFunctionTags();
   timer.endPhase("resolve-function-tags");
   query->plan.emplace(pickExecutionOrder(std::move(graph)));
   query->resultCountOffset = target.getResultCountOffset(context);
   timer.endPhase("pick-execution-plan");
   if (slow.active && statementId != 0) {
      slow.writer().objectEntry("statement-id");
      slow.writer().uintValue(statementId);
   }
   if (slow.active && session) {
      slow.writer().objectEntry("spooling");
      slow.writer().boolValue(session->getUseSpoolingOperators());
   }
   return query;
}

uint64_t CompiledQuery::estimateCodeSize() const {
   const ir::IRContainer& unit = context->getIRBuilder();
   return unit.stream.size() + 16 * (unit.blocks.size() + unit.functions.size() + unit.types.size());
}

bool CompiledQuery::runsSerially() const {
   if (!plan) return false;
   const std::vector<const ExecutionUnit*>& units = plan->getOrder();
   return std::none_of(units.begin(), units.end(), [](const ExecutionUnit* unit) { return unit->parallel; });
}

std::optional<uint64_t> CompiledQuery::run(QueryResources& resources, Transaction& transaction, ExecutionInputInfo& input) {
   const QueryStateLayout& layout = context->getQueryState();
   QueryStateMemory state(layout.getSize(), layout.getAlignment());
   lastResultCount.store(-1, std::memory_order_relaxed);
   CodeContainer& container = context->getCodeContainer();
   plan->execute(state.get(), transaction, resources, &input, ExecutionPlan::StateInitializer(Lambda(container.getFunction(initializeFunction))),
                 ExecutionPlan::StateCleanup(Lambda(container.getFunction(tearDownFunction))));
   if (resultCountOffset == ExecutionTarget::noResultCount) return std::nullopt;
   uint64_t count;
   std::memcpy(&count, static_cast<const char*>(state.get()) + resultCountOffset, sizeof count);
   lastResultCount.store(static_cast<int64_t>(count), std::memory_order_relaxed);
   return count;
}

}
