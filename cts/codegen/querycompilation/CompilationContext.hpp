// The state of one query compilation: the IR program under construction, the query state, the pipelines with
// their dependencies, the translators of the plan and the execution target the results go to.
#pragma once

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/querycompilation/CaseHoisting.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"
#include "ir/IRCodegen.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {
class RuntimeException;
}

namespace norda::algebra {
class Expression;
class IUSet;
class Operator;
}

namespace norda::codegen {

class DeferredError;
class ExecutionTarget;
class ExpressionTranslator;
class MaterializingOperatorTranslator;
class OperatorTranslator;
class Pipeline;

class CompilationContext {
   public:
   // Told of every tuple that a translator hands on to its consumer, while the code that hands it on is
   // generated; installed while a plan is translated to run under EXPLAIN ANALYZE.
   class AnalysisHooks {
      public:
      // Emits, at the current insertion point, what counts the tuple the operator passes on in the pipeline.
      virtual void tupleProduced(const algebra::Operator& op, Pipeline& pipeline) = 0;
      // A figure such as "memory-bytes" that the operator's translator reports: announced while the translators
      // are created, set by code that runs once per execution (a 64-bit value) where the query state is reachable.
      virtual void registerMetric(const algebra::Operator& op, const std::string& name) = 0;
      virtual void setMetric(const algebra::Operator& op, const std::string& name, ir::IRValue value) = 0;

      protected:
      ~AnalysisHooks() = default;
   };

   explicit CompilationContext(ExecutionTarget& target);
   CompilationContext(const CompilationContext&) = delete;
   CompilationContext& operator=(const CompilationContext&) = delete;
   ~CompilationContext();

   ir::IRCodegen& getIRBuilder() { return builder; }
   CodeGen& getCodeGen() { return codegen; }
   // The container of the plan's code; its compile step applies the code-generation settings.
   CodeContainer& getCodeContainer() { return container; }
   QueryStateLayout& getQueryState() { return queryState; }
   // The graph new pipelines register in: the compilation's own, or the one a DependencyGraphScope installed.
   PipelineDependencyGraph& getDependencyGraph() { return *currentGraph; }
   // While it lives, new pipelines register in another graph: a plan compiled into the code of another
   // one (an embedded statement of a function) orders only its own pipelines.
   class DependencyGraphScope {
      public:
      DependencyGraphScope(CompilationContext& context, PipelineDependencyGraph& graph) noexcept
         : context(context), saved(context.currentGraph) {
         context.currentGraph = &graph;
      }
      DependencyGraphScope(const DependencyGraphScope&) = delete;
      DependencyGraphScope& operator=(const DependencyGraphScope&) = delete;
      ~DependencyGraphScope() { context.currentGraph = saved; }

      private:
      CompilationContext& context;
      PipelineDependencyGraph* saved;
   };
   ExecutionTarget& getTarget() { return target; }

   // A new pipeline with the next id (from 0), owned by the compilation. A detached one is never generated on its
   // own: it only holds the translator of a shared result whose consumers drive pipelines of their own.
   Pipeline& createPipeline(uint8_t parallelismMode, bool detached = false);
   const std::vector<std::unique_ptr<Pipeline>>& getPipelines() const { return pipelines; }
   // Creates the operator's translator through the translation mapping in the pipeline; its constructor creates
   // the translators of the operator's inputs. Owned by the compilation.
   OperatorTranslator& createOperatorTranslator(const algebra::Operator& op, Pipeline& pipeline, const algebra::IUSet& requiredIUs);
   // A translator that make() constructs (creating its inputs' translators) takes its place among the compilation's
   // translators as one of the translation mapping does.
   template <class Make>
   OperatorTranslator& addOperatorTranslator(Make make) {
      // The constructor creates its inputs' translators first, so its place is reserved before.
      size_t slot = translators.size();
      translators.emplace_back();
      translators[slot] = make();
      return *translators[slot];
   }
   // The translator of an operator whose result several consumers share, created in the pipeline it drives for
   // them; consumerCount consumers report through MaterializingOperatorTranslator::consumerFinished. A feeding
   // pipeline hands an operator without input its tuples. 0A000 for a kind that cannot be shared.
   MaterializingOperatorTranslator& createSharedOperatorTranslator(const algebra::Operator& op, Pipeline& pipeline, int32_t consumerCount,
                                                                   Pipeline* feedingPipeline);
   // The shared translator of the operator; null when there is none (yet).
   MaterializingOperatorTranslator* findMaterializingTranslator(const algebra::Operator& op) const;
   // In creation order: a translator precedes those of its inputs.
   const std::vector<std::unique_ptr<OperatorTranslator>>& getTranslators() const { return translators; }
   // The translator of the operator, registered by its base's constructor; null for none.
   OperatorTranslator* lookupTranslator(const algebra::Operator& op) const;
   // Makes the translator the operator's; the first one registered stays.
   void registerTranslator(const algebra::Operator& op, OperatorTranslator& translator) { translatorsByOperator.emplace(&op, &translator); }

   // The expression's translator, created through the translation mapping on the first request (with the
   // translators of its children) and owned by the compilation: each expression is translated once.
   ExpressionTranslator& getExpressionTranslator(const algebra::Expression& expression);
   // The expression's translator when one was created; null otherwise.
   ExpressionTranslator* findExpressionTranslator(const algebra::Expression& expression) const;
   // Every expression translator, in creation order.
   const std::vector<ExpressionTranslator*>& getExpressionTranslators() const { return expressionTranslatorOrder; }

   // Structural hashing and equality of the plan's expressions, remembered for the whole compilation.
   algebra::CachingExpressionAnalysisContext& getAnalysisContext() { return analysisContext; }
   // The hoisting analysis of the plan's CASE expressions.
   CaseHoisting& getCaseHoisting() { return caseHoisting; }

   // Keeps the error for the compiled code, which raises it through the returned object.
   const DeferredError& deferError(const RuntimeException& error);

   // The query-state pointer of the function being generated.
   ir::IRValue getQueryStatePointer() const;
   // While it lives, the value is the query-state pointer of the function being generated.
   class QueryStateScope {
      public:
      QueryStateScope(CompilationContext& context, ir::IRValue queryState) noexcept
         : context(context), saved(context.queryStatePointer) {
         context.queryStatePointer = queryState;
      }
      QueryStateScope(const QueryStateScope&) = delete;
      QueryStateScope& operator=(const QueryStateScope&) = delete;
      ~QueryStateScope() { context.queryStatePointer = saved; }

      private:
      CompilationContext& context;
      ir::IRValue saved;
   };

   // Every pipeline created from then on runs on one thread: a plan that calls a function which may write.
   void runSerially() { serial = true; }
   bool runsSerially() const { return serial; }

   // Null unless hooks are installed; not owned.
   AnalysisHooks* getAnalysisHooks() const { return analysisHooks; }
   void setAnalysisHooks(AnalysisHooks* hooks) { analysisHooks = hooks; }

   private:
   ExecutionTarget& target;
   CodeContainer container;
   ir::IRCodegen& builder = container.getModule();
   CodeGen codegen{container};
   QueryStateLayout queryState;
   PipelineDependencyGraph graph;
   PipelineDependencyGraph* currentGraph = &graph;
   std::vector<std::unique_ptr<Pipeline>> pipelines;
   std::vector<std::unique_ptr<OperatorTranslator>> translators;
   std::unordered_map<const algebra::Operator*, OperatorTranslator*> translatorsByOperator;
   std::unordered_map<const algebra::Expression*, std::unique_ptr<ExpressionTranslator>> expressionTranslators;
   std::vector<ExpressionTranslator*> expressionTranslatorOrder;
   algebra::CachingExpressionAnalysisContext analysisContext;
   CaseHoisting caseHoisting{analysisContext};
   std::vector<std::unique_ptr<DeferredError>> deferredErrors;
   ir::IRValue queryStatePointer = ir::IRValue::None;
   AnalysisHooks* analysisHooks = nullptr;
   bool serial = false;
};

}
