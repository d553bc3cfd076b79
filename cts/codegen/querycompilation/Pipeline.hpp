// One pipeline of a compiled query: the operators it runs with their translators, the pipelines linked or nested
// into it, its place in the compilation's dependency graph, and the generation of its code.
#pragma once

#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/ProxyMethod.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norda::algebra {
class Operator;
}

namespace norda::codegen {

namespace ir {
class IRCodegen;
}

class CodeContainer;
class CompilationContext;
class OperatorTranslator;
class PipelineContext;
class PipelineDependencyGraph;
class PipelineDriver;

class Pipeline final : public ConsumerContext::Chain {
   public:
   enum class Type : uint8_t { Normal = 0, Script = 1, Linked = 2, Nested = 3 };
   // The modes a pipeline's parallelism takes, also the values of the setting "parallel" that bounds them: serial,
   // parallel where its driver asks for it, parallel.
   enum class Parallelism : uint32_t { Off = 0, Auto = 1, Force = 2 };
   // The parallelism mode of a pipeline that runs on several threads.
   static constexpr uint8_t parallelMode = static_cast<uint8_t>(Parallelism::Force);

   // How a name is spelt: for people, or as an identifier (only letters, digits, "_" and "$").
   enum class NameForm : uint8_t { Readable = 0, Identifier = 1 };

   // Registers the pipeline in the graph and declares its run flag in the query state; its functions go into the
   // container, the compilation's. A pipeline that runs inside another one's unit (fed by an explicit scan or a materialising
   // operator) has no unit of its own.
   Pipeline(PipelineDependencyGraph& graph, QueryStateLayout& queryState, CodeContainer& container, uint32_t id, Type type = Type::Normal,
            uint8_t parallelismMode = 0, bool runsInsideAnotherUnit = false);
   // A pipeline of the compilation, whose start function runs the code of its translators; it also declares
   // the query-state member "threadStateContainerPtr".
   Pipeline(CompilationContext& context, uint32_t id, uint8_t parallelismMode, bool runsInsideAnotherUnit = false);
   Pipeline(const Pipeline&) = delete;
   Pipeline& operator=(const Pipeline&) = delete;

   uint32_t getId() const { return id; }
   Type getType() const { return type; }
   bool isParallel() const { return parallelismMode == parallelMode; }
   uint8_t getParallelismMode() const { return parallelismMode; }
   // The mode becomes mode when mode is 0 (serial absorbs) or when it is above the current non-zero one.
   void mergeParallelism(uint8_t mode);
   // Overrides the mode (a target that must see its rows on one thread at a time sets 0); a pipeline of a
   // compilation that runs serially stays serial.
   void setParallelismMode(uint8_t mode) { parallelismMode = serialOnly ? 0 : mode; }
   const std::vector<Pipeline*>& getLinkedPipelines() const { return linked; }
   const std::vector<Pipeline*>& getNestedPipelines() const { return nested; }
   // The pipelines this one is nested into (a union's own pipeline runs inside each of its inputs); empty unless
   // it is Nested.
   const std::vector<Pipeline*>& getNestingPipelines() const { return nestingPipelines; }
   bool hasOwnExecutionUnit() const { return (type == Type::Normal || type == Type::Script) && !runsInsideAnotherUnit; }

   // The pipeline runs inside other: it becomes Linked, respectively Nested, and joins other's list.
   void linkInto(Pipeline& other);
   void nestInto(Pipeline& parent);
   // The operators in the order their translators were added, each living as long as the compilation.
   void addOperator(const algebra::Operator& op) { operators.push_back(&op); }
   bool containsOperatorKind(uint8_t kind) const;
   // The operators' kind names from the last to the first, joined by " --> ", then the pipelines run inside it
   // (" ~~> " one, or " ~~>{ " the linked and the nested ones separated by " , " " } "), then the type's suffix
   // (" (script)", " (linked)", " (nested)"). The identifier form spells these "_", "_$", "_$", "_", "$" and
   // "_script", "_linked", "_nested".
   std::string getName(NameForm form = NameForm::Readable) const;
   // "pipeline_" id "_" role "_" the identifier form of the name: the name of a function the pipeline generates.
   std::string makeFunctionName(std::string_view role) const;

   // The translators from the sink (position 0) to the source; a translator joins on construction.
   void addTranslator(OperatorTranslator& translator);
   const std::vector<OperatorTranslator*>& getTranslators() const { return translators; }
   // A translator outside the chain that still takes part in the pipeline's passes (worker states, begin and
   // end): one that the pipeline's sink hands its tuples to itself, such as the domain of a correlated
   // subquery that a join's build side fills.
   void attachTranslator(OperatorTranslator& translator) { attached.push_back(&translator); }
   // The translator that produces the pipeline's tuples; mode merges into the pipeline's mode.
   void setDriver(PipelineDriver& newDriver, uint8_t mode);
   bool hasDriver() const { return driver != nullptr; }
   void consumeAt(uint32_t position, ConsumerContext& context) override;

   // Defines the IR function "pipeline_<id>_start"(queryState) -> int1 that starts the pipeline and returns its id;
   // it runs the pipeline's code (execute) when the pipeline belongs to a compilation, else it returns at once, and
   // answers whether its unit runs again (an ExecutionPlan::UnitFunction). In a query
   // with iterations the function first clears the pipeline's run flag, so that a later round runs it only when it
   // is asked for again.
   ir::IRFunction generateStartFunction(bool iterations);

   // The members of the per-worker state and the query-state member that holds the pipeline's container of
   // worker states (null while none exists).
   QueryStateLayout& getThreadStateLayout() { return threadState; }
   QueryStateLayout::MemberId getThreadStateContainerMember() const { return threadStateContainer; }
   // The context of the pipeline while its code is generated, through which per-tuple code reaches the
   // current worker's state; XX000 outside that time.
   PipelineContext& getActiveContext() const;
   // Whether the pipeline's code is being generated now.
   bool isBeingGenerated() const { return activeContext != nullptr; }
   // The position of the translator in the list, sink first.
   uint32_t getPosition(const OperatorTranslator& translator) const;

   // The body of a worker: emits its per-tuple code in the context positioned at the source translator, with
   // the worker's parameters behind the query state and the worker state.
   using WorkerBody = std::function<void(ConsumerContext& context, std::span<const ir::IRValue> parameters)>;
   // Generates the worker "pipeline_<id>_serialWorker_<name>" (result int1, query state and worker state as
   // byte pointers) and calls it directly with the calling thread's worker state, initialised on first use.
   void launchSerial(PipelineContext& context, const WorkerBody& body);
   // The same for a translator of the pipeline that produces tuples of its own once its input has ended, as
   // launchWorkerAt: only the skip flags of the translators towards the sink from it keep the worker from running.
   void launchSerialAt(uint32_t position, PipelineContext& context, const WorkerBody& body);
   // Generates the worker "pipeline_<id>_parallelWorker_<name>" (or "serialWorker" for a pipeline that is not
   // parallel) with the callback signature, whose first two parameters are the query state and the worker
   // state, and emits the call of the run-time launch function with the query resources, the query state, the
   // thread-state container, the arguments, the int1 "serial" flag (true unless the pipeline is parallel) and
   // the worker. A worker initialises the worker state it is handed on first use, and returns true when it ran
   // to its end and false when its code left through the context's exit block.
   void launchWorker(PipelineContext& context, ir::IRFunction launchFunction, std::vector<values::RawValue> arguments,
                     const WorkerBody& body, values::ProxySignature signature);
   // The same for a translator of the pipeline that produces tuples of its own once its input has ended: the body's
   // context is positioned at the translator with the position, so its tuples go on to the translators towards the sink.
   void launchWorkerAt(uint32_t position, PipelineContext& context, ir::IRFunction launchFunction, std::vector<values::RawValue> arguments,
                       const WorkerBody& body, values::ProxySignature signature);
   // For a nested pipeline whose source hands it ranges of tuples from the code of the pipeline it is nested
   // into: generates, while the pipeline is active (in beginNested), the worker that launchNested calls.
   ir::IRFunction generateNestedWorker(PipelineContext& context, const WorkerBody& body, values::ProxySignature signature);
   // Emits, in the code of the pipeline it is nested into, the launch of the worker as launchWorker does, with
   // this pipeline's container of worker states.
   void launchNested(ir::IRFunction launchFunction, std::vector<values::RawValue> arguments, ir::IRFunction worker);
   // Emits, under a test of the container pointer, the tear-down of every initialised worker state and the
   // release of the container; the query-state tear-down calls it for a pipeline that ended early.
   void emitReleaseThreadStates(PipelineContext& context);

   // A nested pipeline runs inside the units of the pipelines nested into it, which hand it their tuples. Its start
   // code (worker states and the translators' start passes) is emitted into the function being generated, then
   // whileActive generates, with the pipeline active, the code its tuples enter by. endNested emits its end code
   // into the function being generated then, which runs after every tuple has been handed over.
   void beginNested(const std::function<void(PipelineContext&)>& whileActive);
   void endNested();
   // Emits, in generated code with the query state in scope, the calling thread's worker state of the pipeline
   // (null without worker states), and the initialisation of such a state on its first use.
   ir::IRValue emitCurrentThreadState();
   void emitInitializeThreadState(ir::IRValue state);

   // Emits, in the builder's current block, a store of value into the run flag ("runPipeline") of the pipeline
   // within the query state at queryState.
   void emitSetRunFlag(ir::IRValue queryState, bool value);
   QueryStateLayout::MemberId getRunFlag() const { return runFlag; }
   // Declares the owner's flag "skipPipeline" (Int8) in the query state. The owner, a translator of this pipeline,
   // sets it in generated or run-time code before the pipeline runs when none of the tuples it would receive can
   // lead to output; a set flag then stops every launch of a worker whose tuples pass through the owner. The
   // pipeline's other passes still run, so that the translators towards the sink end as for an empty input.
   QueryStateLayout::MemberId declareSkipFlag(const OperatorTranslator& owner);
   // A query-state byte (Int8) declared elsewhere that, once set, stops every launch of a worker of the pipeline,
   // the other passes still running as for an empty input: a limit the pipeline's tuples only lead to is used up.
   void skipWhenSet(QueryStateLayout::MemberId flag);

   // The pipeline waits for other.
   void addDependency(Pipeline& other);
   // The pipeline writes, respectively reads, the table with the key.
   void registerTableWrite(uint32_t key);
   void registerTableRead(uint32_t key);

   private:
   // Generates the pipeline's body into the current function: the worker states, the passes of the translators
   // and the driver.
   void execute();
   // The translators whose passes run with the pipeline: the chain's and the attached ones.
   std::vector<OperatorTranslator*> passed() const;
   // The passes before and after the driver's code.
   void emitStart(PipelineContext& context);
   void emitEnd(PipelineContext& context);
   ir::IRFunction generateWorker(PipelineContext& context, const WorkerBody& body, values::ProxySignature signature, uint32_t position);
   ir::IRFunction generateThreadStateInitializer(PipelineContext& context);
   // Emits the launch unless a skip flag of a translator that the tuples of a worker at the position pass is set.
   void emitUnlessSkipped(uint32_t position, const std::function<void()>& launch);
   // The call of the launch function with the query resources, the query state, the container, the arguments,
   // the serial flag and the worker, unless skipped.
   void emitLaunch(uint32_t position, ir::IRFunction launchFunction, ir::IRValue container, std::vector<values::RawValue> arguments,
                   bool serial, ir::IRFunction worker);
   // Emits the call of the worker-state initializer for state, which does nothing for a slot already initialised.
   void emitCallThreadStateInitializer(ir::IRValue queryStatePointer, ir::IRValue state);

   CompilationContext* compilation = nullptr;
   PipelineDependencyGraph& graph;
   QueryStateLayout& queryState;
   CodeContainer& container;
   ir::IRCodegen& builder;
   uint32_t id;
   Type type;
   uint8_t parallelismMode;
   bool serialOnly = false;
   bool runsInsideAnotherUnit;
   QueryStateLayout::MemberId runFlag;
   std::vector<const algebra::Operator*> operators;
   std::vector<OperatorTranslator*> translators;
   std::vector<OperatorTranslator*> attached;
   PipelineDriver* driver = nullptr;
   PipelineContext* activeContext = nullptr;
   bool nestedStarted = false;
   QueryStateLayout threadState;
   QueryStateLayout::MemberId threadStateContainer = 0;
   ir::IRFunction threadStateInitializer = ir::IRFunction::None;
   std::vector<Pipeline*> linked;
   std::vector<Pipeline*> nested;
   std::vector<Pipeline*> nestingPipelines;
   struct SkipFlag {
      QueryStateLayout::MemberId member;
      // Null for a flag that stops every launch.
      const OperatorTranslator* owner;
   };
   std::vector<SkipFlag> skipFlags;
};

// Reads a text by its first character: none or "o" is Off, "f" is Force, any other Auto; never refuses one.
// Written as "off", "auto" and "force".
class ParallelismSettingInterpreter final : public SettingInterpreter<Pipeline::Parallelism> {
   public:
   SettingInterpretationResult<Pipeline::Parallelism> interpret(const char* text) const override;
   std::string toString(const Pipeline::Parallelism& value) const override;
   std::string toJSON(const Pipeline::Parallelism& value) const override;
};

// "parallel": bounds the parallelism of every pipeline compiled after a change (Off makes all serial, Force makes
// every one parallel that nothing restricted to Off); global, mutable at run time.
extern Setting<Pipeline::Parallelism> parallelism;

}
