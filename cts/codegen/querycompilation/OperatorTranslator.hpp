// The base of every operator translator: the operator it generates code for, the pipeline it belongs to, and
// the hooks through which the compilation and the pipeline generator ask it for code.
#pragma once

#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "ir/IRContainer.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {
class IU;
class Operator;
}

namespace norda::codegen {

class CodeGen;
class CompilationContext;
class ConsumerContext;
class InitialState;
class Pipeline;
class PipelineContext;
class RerunSet;

// The initial memory budget of the spooling operators.
extern Setting<unsigned long long> spoolingOperatorDefaultMemory; // spooling_operator_default_memory

class OperatorTranslator {
   public:
   // Joins the pipeline's translators behind those created before it; requiredIUs are the IUs needed above the operator.
   OperatorTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);
   OperatorTranslator(const OperatorTranslator&) = delete;
   OperatorTranslator& operator=(const OperatorTranslator&) = delete;
   virtual ~OperatorTranslator();

   // The generated helper functions (comparators, merge functions, callbacks): every translator declares its
   // own, so that code may refer to them before their bodies exist, then every translator defines them.
   // Both run once all translators exist, before any pipeline is generated.
   virtual void declareFunctions() {}
   virtual void defineFunctions() {}
   // Code of the query-state functions "initializeQueryState" (once per execution, before any pipeline) and
   // "tearDownQueryState" (once per execution, after the last one).
   virtual void initializeQueryState(InitialState&) {}
   virtual void tearDownQueryState() {}
   // The per-tuple code, when the translator below hands a tuple on (ConsumerContext::leaveOperator).
   virtual void consume(ConsumerContext& context) = 0;
   // Reading ahead for the tuples of a chunk before they are consumed: whether the translator's per-tuple code
   // starts with a memory access it can fetch ahead from the bound IUs alone, without raising errors, and the
   // code that fetches it for one tuple in each of the translator's passes over the chunk (no other effect).
   virtual bool prefetchesFrom(const algebra::IUSet&) const { return false; }
   virtual unsigned prefetchPasses() const { return 1; }
   virtual void emitPrefetch(ConsumerContext&, unsigned /*pass*/) {}
   // Records which pipelines run before which (Pipeline::addDependency), once all translators exist.
   virtual void declarePipelineDependencies() {}
   // A consumer that needs only the row of the least (first) or greatest value of the IU asks its source for it: a
   // source that can deliver that row alone (a table scan walking an index from a bound key prefix) may deliver just
   // it; the others deliver every row as before, which gives the consumer the same answer.
   virtual void requestScanOrder(const algebra::IU&, bool /*first*/) {}
   // The pipeline passes, called for every pipeline being generated, from its source to its sink; the
   // context names the pipeline. In this order:
   // Adds members to the pipeline's per-worker state, before any code of the pipeline is emitted.
   virtual void declareThreadState(PipelineContext&) {}
   // Code of the pipeline's worker-state initialisation function, once per worker state on its first use;
   // called only for a pipeline whose worker state has members.
   virtual void initializeThreadState(PipelineContext&) {}
   // At the start of the pipeline, before any worker runs: three steps, the last right before the driver
   // generates the tuple loop.
   virtual void initializePipelineState(const PipelineContext&) const {}
   virtual void preparePipeline(PipelineContext&) {}
   virtual void beginPipeline(PipelineContext&) {}
   // At the end of the pipeline, once every worker is done, before the worker states are torn down.
   virtual void endPipeline(PipelineContext&) {}
   // Code run for every worker state that was initialised, after endPipeline; called only for a pipeline
   // whose worker state has members.
   virtual void tearDownThreadState(PipelineContext&) {}
   // The last step of the pipeline, after its worker states are gone.
   virtual void cleanUpPipeline(PipelineContext&) {}

   // The rerun of recursive queries. Whether the subtree reads the changed operator, whose data change between
   // the steps of an iteration; if so its pipelines join the set: by default when an input's does.
   virtual bool collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed);
   // Adds the translator's pipeline and, by default, those of its inputs' translators to the set.
   virtual void forceRerun(RerunSet& set);
   // Called for every translator of a pipeline that is armed to run again.
   virtual void prepareRerun(Pipeline&) {}

   // Whether the translator's consumer lives in the same pipeline: it is not the first translator there.
   bool isInConsumerPipeline() const;
   // The value of spooling_operator_default_memory (16 MiB unless set) as the compiling thread's session sees it.
   static uint64_t getSpoolingOperatorDefaultMemory();

   const algebra::Operator& getOperator() const { return op; }
   CompilationContext& getContext() const { return context; }
   Pipeline& getPipeline() const { return pipeline; }
   const algebra::IUSet& getRequiredIUs() const { return requiredIUs; }
   CodeGen& getCodeGen() const;
   // Generated-code pointers valid in every function of the query: the query state, and the run-time
   // QueryResources and Transaction of the execution.
   ir::IRValue getQueryStatePointer() const;
   ir::IRValue getQueryResources() const;
   ir::IRValue getTransaction() const;
   // The address of the query's string allocator, named "stringAllocator".
   ir::IRValue getStringAllocator() const;
   // The address of a query-state member in the current function, named after it with "Ptr" appended.
   ir::IRValue getQueryStateEntry(QueryStateLayout::MemberId member) const;

   protected:
   // The translators of the operator's inputs, in input order; inputs without a translator are left out.
   std::vector<OperatorTranslator*> getInputTranslators() const;

   const algebra::Operator& op;
   CompilationContext& context;
   Pipeline& pipeline;
   algebra::IUSet requiredIUs;
};

// A translator whose run-time object lives by value in the query state, in one entry registered on construction.
class StatefulOperatorTranslator : public OperatorTranslator {
   public:
   // Registers the entry under the name for an object of the class type; a void type registers none.
   StatefulOperatorTranslator(const ir::Type& stateType, std::string name, const algebra::Operator& op, CompilationContext& context,
                              Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // The pointer to the entry in the current function's query state, named after the entry.
   ir::IRValue getState() const;
   // Registers the entry later, for a translator that knows its state's type only once its base is built.
   void registerState(const ir::Type& stateType, std::string name);

   protected:
   // The entry's member id in the query state; none for a void type.
   std::optional<uint32_t> stateEntry;
};

// A stateful translator whose object is the run-time class that proxy::X stands for.
template <class Proxy>
class TypedStatefulOperatorTranslator : public StatefulOperatorTranslator {
   public:
   TypedStatefulOperatorTranslator(std::string name, const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                   const algebra::IUSet& requiredIUs)
      : StatefulOperatorTranslator(Proxy::getType(), std::move(name), op, context, pipeline, requiredIUs) {}
};

}
