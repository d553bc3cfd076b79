// The generated functions of extracted common subexpressions, their in/out storage and their calls.
#include "cts/codegen/querycompilation/CommonExpressionExtraction.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionLog.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/consumer/ExpressionDotGraphBuilderBase.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/querycompilation/CommonExpressionCache.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionGraph.hpp"
#include "cts/codegen/querycompilation/ExpressionReuse.hpp"
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/session/Session.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace norda::codegen {

namespace {

// Turns selected subexpressions into generated functions that exchange values with their callers
// through one stack tuple per owning context. registerExpression feeds a cache attached to the
// context, materializeCommonExpressions fixes the tuple's layout and stores the inputs, and
// evaluateExtracted calls an expression's function, generating it on the first request, and reads
// the result back. They must run in that order. The cache is the shared state: the column order it
// records, inputs first and results behind them, is what the function's loads and store and the
// caller's final load all rely on.
bool isExtractionLogged() { return Session::getBoolSetting(Session::tryGetCurrent(), logCommonSubexpressionExtraction); }

// The context up from this one that owns the registered expressions; null when none does.
ConsumerContext* findOwner(ConsumerContext& context) {
   // The search begins with the context itself and stops at the nearest owner, so registrations
   // further out are not consulted.
   for (ConsumerContext* current = &context; current; current = current->getParent())
      if (current->getCommonExpressions()) return current;
   return nullptr;
}

// Whether a context from this one up to the owner, the owner excluded, binds an IU the expression reads anew: there
// it has another value than the storage holds. A function's context binds the values it was given from the storage.
bool rebindsInput(const ConsumerContext& context, const ConsumerContext& owner, const algebra::Expression& expression) {
   std::optional<algebra::IUSet> inputs;
   // The walk ends only on reaching the owner, so the owner must be the context itself or one of
   // its ancestors, as findOwner guarantees. When both are the same context, nothing is checked
   // and the result is false.
   for (const ConsumerContext* current = &context; current != &owner; current = current->getParent()) {
      // A parent without a value parent marks a function's context. Counting its bindings as new
      // ones would refuse the reuse of an extracted expression inside the function of another.
      const bool function = current->getParent() && !current->getValueParent();
      if (!function && bindsInputOf(*current, expression, inputs)) return true;
   }
   return false;
}

// Neither the pointer nor the downcast is checked: the owner must already have its expressions,
// which registerExpression creates with this type.
CommonExpressionCache& cacheOf(ConsumerContext& owner) { return static_cast<CommonExpressionCache&>(*owner.getCommonExpressions()); }

// The pipeline context through which the code of the context's tuple reaches its worker's state; null outside a
// pipeline's generation.
PipelineContext* activePipelineContext(const ConsumerContext& context) {
   // A missing chain and a chain that is no pipeline both end as null here.
   auto* pipeline = dynamic_cast<Pipeline*>(context.getChain());
   return pipeline && pipeline->isBeingGenerated() ? &pipeline->getActiveContext() : nullptr;
}

// None stands for two cases, no active pipeline context and one without a worker state;
// evaluateExtracted passes a null pointer for both.
ir::IRValue currentThreadState(const ConsumerContext& context) {
   PipelineContext* pipelineContext = activePipelineContext(context);
   return pipelineContext ? pipelineContext->getThreadState() : ir::IRValue::None;
}

// While it lives, the worker's state of the function being generated is the given one.
class ThreadStateOverride {
   public:
   // The old state is saved before the body overwrites it, so overrides nest when generating one
   // function leads to another. With a null context nothing is read, set or restored.
   ThreadStateOverride(PipelineContext* context, ir::IRValue state) noexcept
      : context(context), saved(context ? context->getThreadState() : ir::IRValue::None) {
      if (context) context->setThreadState(state);
   }
   ThreadStateOverride(const ThreadStateOverride&) = delete;
   ThreadStateOverride& operator=(const ThreadStateOverride&) = delete;
   ~ThreadStateOverride() {
      if (context) context->setThreadState(saved);
   }

   private:
   PipelineContext* context;
   ir::IRValue saved;
};

// The path written is that of the owner, under which the function is shared, not that of the
// context that happened to request it first.
void logGenerated(const ConsumerContext& owner, const CommonExpressionCache::SubexpressionInfo& info, const algebra::Expression& expression) {
   logging::Log log(logging::Level::trace, "csx-function-generated");
   if (!log.active) return;
   log.writer().objectEntry("ctx-path");
   log.writer().stringValue(owner.getContextPath());
   log.writer().objectEntry("complexity");
   log.writer().doubleValue(info.complexity);
   log.writer().objectEntry("num-occurrences");
   log.writer().uintValue(info.occurrences);
   log.writer().objectEntry("expression");
   log << expression;
}

// The storage entry of the result of an expression of the type.
uint32_t resultEntryOf(const CommonExpressionCache& cache, const algebra::Expression& expression) {
   auto found = std::find(cache.resultTypes.begin(), cache.resultTypes.end(), expression.getType());
   if (found == cache.resultTypes.end()) RuntimeException::throwAssertionFailed("an extracted expression has no result entry");
   // Results have one column per type, not per expression. With three inputs and the result types
   // A and B, an expression of type B uses entry 3 + 1 = 4, and so does every other extracted
   // expression of type B.
   return static_cast<uint32_t>(cache.materializedInputs.size() + (found - cache.resultTypes.begin()));
}

// Defines "evaluateCommonExpression"(queryState, threadState, inOutStoragePtr): the expression's code over the inputs
// it reads from the storage, its result stored back there. Its drawing goes to the graph of the requesting context.
// For callers that give temporary memory back, its code may place values there too.
CommonExpressionCache::GeneratedFunction generateFunction(CompilationContext& compilation, ConsumerContext& owner, ConsumerContext& requesting,
                                                          CommonExpressionCache& cache, const algebra::Expression& expression, bool temporaryMemory) {
   CodeGen& codegen = compilation.getCodeGen();
   values::RawValue queryStateArgument, threadStateArgument, storageArgument;
   const ir::Type pointer(ir::Type::Ptr);
   // The order must match the argument array that evaluateExtracted builds for the call.
   const FunctionArgument parameters[] = {
      {pointer, "queryState", &queryStateArgument}, {pointer, "threadState", &threadStateArgument}, {pointer, "inOutStoragePtr", &storageArgument}};
   FunctionHelper function(codegen, "evaluateCommonExpression", ir::Type(), parameters);
   bool usesTemporaryMemory = false;
   {
      if (temporaryMemory) codegen.enableTemporaryMemory();
      CodeGen::TemporaryUsageTracker usage(codegen);
      // The body must use its own parameter: the pointer current until now is a value of the
      // function that is being interrupted. The scope puts that one back at the end of the block.
      CompilationContext::QueryStateScope queryState(compilation, queryStateArgument.value);
      PipelineContext* pipelineContext = activePipelineContext(owner);
      // When the caller has no worker state it passes a null pointer. Keeping None here lets the
      // body see that the state is absent instead of taking that null for a state.
      const bool hasThreadState = pipelineContext && pipelineContext->getThreadState() != ir::IRValue::None;
      ThreadStateOverride threadState(pipelineContext, hasThreadState ? threadStateArgument.value : ir::IRValue::None);
      const ir::IRValue storage = storageArgument.value;
      // Derived from the owner and not from the requesting context, because other contexts below
      // the owner will call the same function and their bindings may differ.
      ConsumerContext inside = ConsumerContext::deriveFunction(owner);
      // An extracted expression nested in this one finds its storage by walking up from here, so
      // it gets the parameter before it could reach the owner's stack slot, which belongs to
      // another function.
      inside.setInOutStorage(storage);
      ExpressionDotGraphBuilderBase* graph = expressionGraphOf(inside);
      if (graph) {
         graph->markBoundary();
         graph->pushExpression(expression);
      }
      const algebra::IUSet inputs = expression.collectInputs();
      // Column i holds materialized input i, and only the inputs this expression reads are loaded.
      // With the inputs a, b and c, an expression over b and c loads columns 1 and 2.
      for (uint32_t i = 0; i < cache.materializedInputs.size(); ++i)
         if (inputs.contains(cache.materializedInputs[i])) inside.setIUValue(*cache.materializedInputs[i], cache.storageLayout.loadColumn(codegen, storage, i));
      SqlValue value = compilation.getExpressionTranslator(expression).deriveValue(inside);
      cache.storageLayout.storeColumnWithNullBit(codegen, storage, resultEntryOf(cache, expression), value);
      codegen.retVoid();
      // Read while the tracker still lives; the flag travels with the function so that each later
      // call can account for the memory too.
      usesTemporaryMemory = usage.usedTemporaryMemory();
      if (graph) {
         graph->addExpressionNode(false);
         expressionGraphOf(requesting)->mergeExtractedFunction(static_cast<uint32_t>(function.getFunctionId()), inside.takeExpressionGraph());
      }
   }
   // The block has ended, so the caller's query state and worker state are current again.
   return {function.finish(), usesTemporaryMemory};
}

// The caller's code now holds what the called function placed in temporary memory: the caller's scope gives it back.
void markTemporaryMemoryUsed(CodeGen& codegen) {
   CodeGen::TemporaryAllocationScope allowed(codegen, true);
   codegen.useTemporaryMemory();
}

}

// The cache is created by the first registration on this very context, even if an ancestor has
// one, which makes this context the owner for those below it. The cost callback refers to the
// compilation, which must outlive the cache's use of it.
void registerExpression(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression) {
   if (!context.getCommonExpressions())
      context.setCommonExpressions(std::make_unique<CommonExpressionCache>(compilation.getAnalysisContext(), [&compilation](const algebra::Expression& e) {
         // Only looks the translator up, so estimating a cost creates none; an expression not
         // translated yet counts as 1.0.
         ExpressionTranslator* translator = compilation.findExpressionTranslator(e);
         return translator ? translator->estimateComplexity() : 1.0;
      }));
   cacheOf(context).registerExpression(expression);
}

void materializeCommonExpressions(CompilationContext& compilation, ConsumerContext& context) {
   // A context without registrations has nothing to materialize.
   if (!context.getCommonExpressions()) return;
   CommonExpressionCache& cache = cacheOf(context);
   if (cache.materialized) RuntimeException::throwAssertionFailed("the common expressions of a context were materialized twice");
   // Set before the early returns, so a second call fails even if the first one emitted nothing.
   cache.materialized = true;
   if (!optimizeCommonSubexpressionExtraction.get()) return;
   CommonExpressionCache::ExtractionSelection selection = cache.selectExpressionsToExtract();
   // Both lists must be empty: an expression that reads no IU has a result type but no input and
   // still needs the storage.
   if (selection.resultTypes.empty() && selection.inputs.empty()) return;
   // The inputs' entries take the types of their values here, which the functions then read.
   std::vector<SqlValue> inputValues;
   // The value, the column and the input are appended together, which keeps index i the same in
   // all three.
   for (const algebra::IU* iu : selection.inputs) {
      const SqlValue* value = context.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("an input of a common expression has no value where it is materialized");
      inputValues.push_back(*value);
      cache.storageLayout.addColumn(value->type);
      cache.materializedInputs.push_back(iu);
   }
   // These columns must follow all inputs, because resultEntryOf adds the number of inputs to a
   // type's position.
   for (const Type& type : selection.resultTypes) {
      cache.storageLayout.addColumn(type);
      cache.resultTypes.push_back(type);
   }
   cache.storageLayout.computeLayout();
   CodeGen& codegen = compilation.getCodeGen();
   const ir::IRValue storage = codegen.createAlloca(cache.storageLayout.getTupleType(), "commonExpressionsInOutStorage").value;
   context.setInOutStorage(storage);
   // Stack memory starts out undefined. Clearing must come before the stores, or it would wipe the
   // null bits of the inputs.
   cache.storageLayout.clearNullBits(codegen, storage);
   for (uint32_t i = 0; i < inputValues.size(); ++i) cache.storageLayout.storeColumnWithNullBit(codegen, storage, i, inputValues[i]);
}

std::optional<SqlValue> evaluateExtracted(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression) {
   ConsumerContext* owner = findOwner(context);
   if (!owner) return std::nullopt;
   CommonExpressionCache& cache = cacheOf(*owner);
   // Must precede the lookup: a function that already exists would compute with the owner's stored
   // value instead of the one bound below it.
   if (rebindsInput(context, *owner, expression)) return std::nullopt;
   CodeGen& codegen = compilation.getCodeGen();
   const bool temporaryMemory = codegen.supportsTemporaryMemory();
   // The flag is part of the key, so one expression can have two functions, one for callers that
   // give temporary memory back and one for the others.
   std::optional<CommonExpressionCache::GeneratedFunction> function = cache.findGeneratedFunction(expression, temporaryMemory);
   if (!function) {
      if (!cache.isExtractionCandidate(expression, true)) return std::nullopt;
      if (isExtractionLogged()) logGenerated(*owner, *cache.findSubexpression(expression), expression);
      function = generateFunction(compilation, *owner, context, cache, expression, temporaryMemory);
      cache.addGeneratedFunction(expression, temporaryMemory, *function);
   }
   if (isExtractionLogged()) logExpressionInContext("csx-function-used", context, expression);
   ir::IRValue storage = ir::IRValue::None;
   // The nearest storage wins: inside a generated function that is its parameter, elsewhere the
   // owner's stack slot.
   for (ConsumerContext* current = &context; current && storage == ir::IRValue::None; current = current->getParent()) storage = current->getInOutStorage();
   if (storage == ir::IRValue::None) RuntimeException::throwAssertionFailed("an extracted expression is evaluated before its storage exists");
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue threadState = currentThreadState(context);
   const values::RawValue arguments[] = {{&codegen, compilation.getQueryStatePointer()}, {&codegen, threadState == ir::IRValue::None ? builder.constPtr(nullptr) : threadState}, {&codegen, storage}};
   codegen.callRuntime(function->function, arguments);
   // Needed for every call, not just the one that generated the function, since each caller may be
   // a different function.
   if (function->usesTemporaryMemory) markTemporaryMemoryUsed(codegen);
   if (ExpressionDotGraphBuilderBase* graph = expressionGraphOf(context)) graph->addExtractedUse(static_cast<uint32_t>(function->function), false);
   // Loaded right after the call, because the next extracted expression of the same type
   // overwrites this column.
   return cache.storageLayout.loadColumn(codegen, storage, resultEntryOf(cache, expression));
}

}
