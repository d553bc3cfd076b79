// The generated code of a pipeline: its worker states, the passes of its translators, its driver and workers.
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/codegen/querycompilation/WorkerStateLoop.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <optional>

namespace norda::codegen {

namespace {

// Calls the pass on every translator of the pipeline from the source to the sink.
template <class Pass>
void forEachFromSource(const std::vector<OperatorTranslator*>& translators, Pass&& pass) {
   // The list begins with the sink and ends with the source, hence the walk from the back: {sink,
   // filter, scan} is passed as scan, filter, sink.
   for (auto it = translators.rbegin(); it != translators.rend(); ++it) pass(**it);
}

// The pipeline is active while it lives.
struct Activation {
   // A reference to the pipeline's own pointer, so that it is cleared on every way out, including
   // an exception during generation. Otherwise it would go on pointing to a context on a stack
   // frame that is gone.
   PipelineContext*& slot;
   ~Activation() { slot = nullptr; }
};

}

std::vector<OperatorTranslator*> Pipeline::passed() const {
   if (attached.empty()) return translators;
   // The attached ones sit beside the source: their hooks run before those of the chain's translators.
   std::vector<OperatorTranslator*> all = translators;
   // Appended behind the source, they come first in a walk from the back: translators {sink, scan}
   // with attached {a, b} run as b, a, scan, sink.
   all.insert(all.end(), attached.begin(), attached.end());
   return all;
}

// Emits the whole pipeline into the function being generated. The start has to come before the
// driver, since the workers the driver launches call the initializer and use the container that
// the start sets up; the end follows once the driver's code has been emitted.
void Pipeline::execute() {
   if (!driver) RuntimeException::throwAssertionFailed("a pipeline without a driver was generated");
   PipelineContext pipelineContext(*compilation, *this);
   // The assignment yields the member itself, to which the guard binds. Declared after the
   // context, the guard is destroyed before it, so the member does not outlive what it points to.
   Activation activation{activeContext = &pipelineContext};
   emitStart(pipelineContext);
   driver->drivePipeline(pipelineContext);
   emitEnd(pipelineContext);
}

void Pipeline::emitStart(PipelineContext& pipelineContext) {
   // A pass of its own: the size of the state is final once all translators have declared their
   // members, and the container, the initializer and the tests for an empty state depend on that
   // size.
   forEachFromSource(passed(), [&](OperatorTranslator& t) { t.declareThreadState(pipelineContext); });
   ir::IRValue queryStatePointer = compilation->getQueryStatePointer();
   if (threadState.getSize() > 0) {
      // Generated before the container, which is given a reference to this function.
      threadStateInitializer = generateThreadStateInitializer(pipelineContext);
      CodeGen& codegen = compilation->getCodeGen();
      auto value = [&](ir::IRValue v) { return values::RawValue{&codegen, v}; };
      // One state per scheduler slot only where workers run in parallel.
      values::RawValue container = proxy::ThreadStateContainer::Ccreate::call(
         value(compilation->getTarget().getQueryResources(*compilation)), value(builder.constInt64(threadState.getSize())),
         value(builder.constInt1(isParallel())), value(builder.functionRef(threadStateInitializer)));
      // Workers, launches and the release are generated separately from this value and find the
      // container by loading this member.
      queryState.emitStore(values::RawValue{&codegen, queryStatePointer}, threadStateContainer, container);
   }
   // Three separate passes, so that each translator has finished one hook before the first one
   // enters the next.
   forEachFromSource(passed(), [&](const OperatorTranslator& t) { t.initializePipelineState(pipelineContext); });
   forEachFromSource(passed(), [&](OperatorTranslator& t) { t.preparePipeline(pipelineContext); });
   forEachFromSource(passed(), [&](OperatorTranslator& t) { t.beginPipeline(pipelineContext); });
}

void Pipeline::emitEnd(PipelineContext& pipelineContext) {
   // The chain's translators end first: their ends may still pass tuples on (the unmatched rows a nested-loop
   // join reports last), also to the attached ones, which end after them.
   std::vector<OperatorTranslator*> endOrder = attached;
   // With translators {sink, scan} and attached {a} the walk from the back gives scan, sink, a,
   // whereas the other passes run a, scan, sink.
   endOrder.insert(endOrder.end(), translators.begin(), translators.end());
   forEachFromSource(endOrder, [&](OperatorTranslator& t) { t.endPipeline(pipelineContext); });
   // The ends may still read worker states, so these are released after them. The clean-up hooks
   // run when the states are gone and must not address them.
   emitReleaseThreadStates(pipelineContext);
   forEachFromSource(passed(), [&](OperatorTranslator& t) { t.cleanUpPipeline(pipelineContext); });
}

void Pipeline::beginNested(const std::function<void(PipelineContext&)>& whileActive) {
   if (type != Type::Nested || !compilation) RuntimeException::throwAssertionFailed("a pipeline that is not nested was started as one");
   // Its worker states are declared once, by the one start.
   if (nestedStarted) RuntimeException::throwAssertionFailed("a nested pipeline was started twice");
   nestedStarted = true;
   // This context ends with the call. What the end needs later is kept in the pipeline and in the
   // query state, and the end makes a context of its own.
   PipelineContext pipelineContext(*compilation, *this);
   Activation activation{activeContext = &pipelineContext};
   emitStart(pipelineContext);
   // Code generated here can reach the worker state through getActiveContext; after the return
   // that raises an error until the end is generated.
   whileActive(pipelineContext);
}

void Pipeline::endNested() {
   if (!nestedStarted) RuntimeException::throwAssertionFailed("a nested pipeline was ended before it was started");
   PipelineContext pipelineContext(*compilation, *this);
   Activation activation{activeContext = &pipelineContext};
   emitEnd(pipelineContext);
}

ir::IRValue Pipeline::emitCurrentThreadState() {
   // A pipeline without worker members has no container, so its callers pass null along.
   if (threadState.getSize() == 0) return builder.constPtr(nullptr);
   CodeGen& codegen = compilation->getCodeGen();
   // Loaded anew through the query state pointer of the function being generated, which lets this
   // be called while any function with that pointer set is generated.
   ir::IRValue container = queryState.emitLoad(values::RawValue{&codegen, compilation->getQueryStatePointer()}, threadStateContainer).value;
   return proxy::ThreadStateContainer::CaccessStateOfCurrentThread::call(values::RawValue{&codegen, container}).value;
}

void Pipeline::emitInitializeThreadState(ir::IRValue state) {
   // Emits nothing for an empty state, for which no initializer exists. Calling it for a state
   // that is already initialised does no harm, because the initializer tests the slot's flag.
   if (threadState.getSize() > 0) emitCallThreadStateInitializer(compilation->getQueryStatePointer(), state);
}

PipelineContext& Pipeline::getActiveContext() const {
   if (!activeContext) RuntimeException::throwAssertionFailed("a pipeline's worker state was used outside its generation");
   return *activeContext;
}

void Pipeline::emitReleaseThreadStates(PipelineContext& pipelineContext) {
   if (threadState.getSize() == 0) return;
   CodeGen& codegen = compilation->getCodeGen();
   ir::IRValue queryStatePointer = compilation->getQueryStatePointer();
   ir::IRValue container = pipelineContext.getThreadStateContainer();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId release = values::BasicBlock::inFunction(compilation->getCodeGen(), "releaseWorkerStates", function).getId();
   ir::BlockId released = values::BasicBlock::inFunction(compilation->getCodeGen(), "workerStatesReleased", function).getId();
   // Decided at run time: where the query state holds no container, neither the loop over the
   // states nor the destruction may run.
   compilation->getCodeGen().condBr(values::UInt1(values::RawValue{&compilation->getCodeGen(), builder.isZero(builder.ptr2int(container))}), released, release);
   compilation->getCodeGen().setInsertBlockNoLink(release);
   // The teardown code is emitted once, as the body of this loop, which lasts until close. The
   // container is destroyed after that because it holds the states being torn down.
   WorkerStateLoop loop(pipelineContext);
   forEachFromSource(passed(), [&](OperatorTranslator& t) { t.tearDownThreadState(pipelineContext); });
   loop.close();
   proxy::ThreadStateContainer::Cdestroy::call(values::RawValue{&codegen, compilation->getTarget().getQueryResources(*compilation)},
                                               values::RawValue{&codegen, container});
   // With the member null again, running this code once more takes the branch past the release
   // instead of destroying the container twice.
   queryState.emitStore(values::RawValue{&codegen, queryStatePointer}, threadStateContainer, values::Ptr<values::UInt8>::null(codegen));
   compilation->getCodeGen().br(released);
   compilation->getCodeGen().setInsertBlockNoLink(released);
}

ir::IRFunction Pipeline::generateThreadStateInitializer(PipelineContext& pipelineContext) {
   values::RawValue queryStatePointer, statePointer;
   const FunctionArgument parameters[] = {{ir::Type(ir::Type::Ptr), "queryState", &queryStatePointer},
                                          {ir::Type(ir::Type::Ptr), "threadStatePtr", &statePointer}};
   FunctionHelper function(compilation->getCodeGen(), makeFunctionName("initializeWorkerState"), ir::Type(ir::Type::Void), parameters);
   {
      // The container's caller pointer is the query state.
      CompilationContext::QueryStateScope scope(*compilation, queryStatePointer.value);
      // The initializer is generated while the pipeline's start is being generated, so the context
      // gets the enclosing function's state back at the end.
      ir::IRValue saved = pipelineContext.getThreadState();
      pipelineContext.setThreadState(statePointer.value);
      // A slot is initialised once however often its initializer is called: by every worker at its start and by
      // the run-time through the container.
      CodeGen& codegen = compilation->getCodeGen();
      // The flag is one byte right behind the members: for a state of 24 bytes it lies at offset
      // 24. The slot must therefore have room for one byte more than the layout's size, and that
      // byte must be zero at first.
      const ir::IRValue flagOffset = builder.constInt64(threadState.getSize());
      ir::IRValue flagPointer = builder.gep(ir::Type(ir::Type::Int8), statePointer.value, {&flagOffset, 1}, "allocatedPtr");
      ir::IRFunction function = builder.currentFunction();
      ir::BlockId initialize = values::BasicBlock::inFunction(codegen, "initializeWorkerState", function).getId();
      ir::BlockId initialized = values::BasicBlock::inFunction(codegen, "workerStateInitialized", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.load(ir::Type(ir::Type::Int8), flagPointer, {}, "allocated"))}),
                     initialize, initialized);
      codegen.setInsertBlockNoLink(initialize);
      forEachFromSource(passed(), [&](OperatorTranslator& t) { t.initializeThreadState(pipelineContext); });
      // Set after all translators have initialised their members. Flag and members are read and
      // written with plain loads and stores, so calls for the same slot must not overlap.
      builder.store(ir::Type(ir::Type::Int8), flagPointer, builder.constInt8(1), {});
      codegen.br(initialized);
      codegen.setInsertBlockNoLink(initialized);
      pipelineContext.setThreadState(saved);
   }
   if (!compilation->getCodeGen().isBlockTerminated()) compilation->getCodeGen().retVoid();
   return function.finish();
}

// Position 0 is the sink and the last position the source. Only the chain is searched, so asking
// for an attached translator raises the error.
uint32_t Pipeline::getPosition(const OperatorTranslator& translator) const {
   for (uint32_t i = 0; i < translators.size(); ++i)
      if (translators[i] == &translator) return i;
   RuntimeException::throwAssertionFailed("a translator was looked for in a pipeline it does not belong to");
}

ir::IRFunction Pipeline::generateWorker(PipelineContext& pipelineContext, const WorkerBody& body, values::ProxySignature signature,
                                        uint32_t position) {
   if (signature.count < 2) RuntimeException::throwAssertionFailed("a worker takes the query state and its worker state first");
   CodeGen& codegen = compilation->getCodeGen();
   // Parameter 0 is the query state and 1 the worker state, whatever the signature spells them; the rest are the
   // caller's values.
   std::vector<values::RawValue> values(signature.count);
   // Each parameter points to an element of the vector above, which has its full size already and
   // must not grow while the function helper uses these addresses.
   std::vector<FunctionArgument> parameters;
   parameters.push_back({ir::Type(ir::Type::Ptr), "arg", &values[0]});
   // With an empty state the parameter keeps the type the signature gives it, and its value is not
   // used.
   parameters.push_back({threadState.getSize() ? ir::Type(ir::Type::Ptr) : signature.arguments[1], "arg", &values[1]});
   for (uint64_t i = 2; i < signature.count; ++i) parameters.push_back({signature.arguments[i], "arg", &values[i]});
   FunctionHelper function(codegen, makeFunctionName(pipelineContext.isParallel() ? "parallelWorker" : "serialWorker"), values::UInt1::irType(),
                           parameters);
   // Code that leaves through the consumer's exit ends the worker's input early: the function answers false.
   const values::BasicBlock exit = function.getReturnBlock(2);
   {
      CompilationContext::QueryStateScope scope(*compilation, values[0].value);
      ir::IRValue saved = pipelineContext.getThreadState();
      // None makes getStateFieldPtr raise an error for a pipeline without worker state, instead of
      // emitting an address based on an unrelated pointer.
      pipelineContext.setThreadState(threadState.getSize() ? values[1].value : ir::IRValue::None);
      // The run-time functions that call workers hand them their slot's state as it is.
      if (threadState.getSize()) emitCallThreadStateInitializer(values[0].value, values[1].value);
      // A signature of four parameters leaves two values for the body, those at index 2 and 3.
      std::vector<ir::IRValue> extra;
      for (uint64_t i = 2; i < signature.count; ++i) extra.push_back(values[i].value);
      // The position tells the consumer context where in the chain the worker's tuples start.
      ConsumerContext consumerContext(codegen, exit.getId(), *this, position);
      body(consumerContext, extra);
      pipelineContext.setThreadState(saved);
   }
   // Running to the end answers true, unlike the way through the exit block, so the caller can
   // tell whether the worker still wants input.
   if (!codegen.isBlockTerminated()) codegen.ret(values::UInt1::constant(codegen, true));
   return function.finish();
}

void Pipeline::emitCallThreadStateInitializer(ir::IRValue queryStatePointer, ir::IRValue state) {
   CodeGen& codegen = compilation->getCodeGen();
   const values::RawValue initializerArguments[] = {{&codegen, queryStatePointer}, {&codegen, state}};
   // Needs the function id that the pipeline's start sets, and that is set when the state has
   // members, hence the size tests at the callers.
   codegen.callRuntime(threadStateInitializer, initializerArguments);
}

void Pipeline::launchSerial(PipelineContext& pipelineContext, const WorkerBody& body) {
   // The last position is the source, so the whole chain receives the tuples. The chain must not
   // be empty, or the subtraction wraps.
   launchSerialAt(static_cast<uint32_t>(translators.size() - 1), pipelineContext, body);
}

void Pipeline::launchSerialAt(uint32_t position, PipelineContext& pipelineContext, const WorkerBody& body) {
   static const ir::Type bytePointers[] = {ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo()};
   ir::IRFunction worker = generateWorker(pipelineContext, body, {ir::Type(ir::Type::Int1), bytePointers, 2}, position);
   CodeGen& codegen = compilation->getCodeGen();
   ir::IRValue queryStatePointer = compilation->getQueryStatePointer();
   // Stays null without worker members; the worker then neither initialises nor addresses a state.
   ir::IRValue state = builder.constPtr(nullptr);
   if (threadState.getSize() > 0) {
      ir::IRValue container = pipelineContext.getThreadStateContainer();
      // The worker initialises the state on first use.
      state = proxy::ThreadStateContainer::CaccessStateOfCurrentThread::call(values::RawValue{&codegen, container}).value;
   }
   const values::RawValue arguments[] = {{&compilation->getCodeGen(), queryStatePointer}, {&compilation->getCodeGen(), state}};
   emitUnlessSkipped(position, [&] {
      // Like a launch through the scheduler, a direct call does not start a canceled query's pipeline.
      codegen.checkCancelation(values::RawValue{&codegen, compilation->getTarget().getQueryResources(*compilation)});
      // The worker's answer is not used: it is called once, and there is no further input to
      // withhold.
      codegen.callRuntime(worker, arguments);
   });
}

void Pipeline::launchWorker(PipelineContext& pipelineContext, ir::IRFunction launchFunction, std::vector<values::RawValue> arguments,
                            const WorkerBody& body, values::ProxySignature signature) {
   launchWorkerAt(static_cast<uint32_t>(translators.size() - 1), pipelineContext, launchFunction, std::move(arguments), body, signature);
}

void Pipeline::launchWorkerAt(uint32_t position, PipelineContext& pipelineContext, ir::IRFunction launchFunction,
                              std::vector<values::RawValue> arguments, const WorkerBody& body, values::ProxySignature signature) {
   ir::IRFunction worker = generateWorker(pipelineContext, body, signature, position);
   // Null tells the launch function that the pipeline has no worker states.
   ir::IRValue container = threadState.getSize() ? pipelineContext.getThreadStateContainer() : builder.constPtr(nullptr);
   emitLaunch(position, launchFunction, container, std::move(arguments), !pipelineContext.isParallel(), worker);
}

ir::IRFunction Pipeline::generateNestedWorker(PipelineContext& pipelineContext, const WorkerBody& body, values::ProxySignature signature) {
   if (type != Type::Nested) RuntimeException::throwAssertionFailed("a nested worker was generated for a pipeline that is not nested");
   // Generating and launching are separate for a nested pipeline: the id returned here is later
   // given to launchNested, possibly while another function is being generated.
   return generateWorker(pipelineContext, body, signature, static_cast<uint32_t>(translators.size() - 1));
}

void Pipeline::launchNested(ir::IRFunction launchFunction, std::vector<values::RawValue> arguments, ir::IRFunction worker) {
   CodeGen& codegen = compilation->getCodeGen();
   // No pipeline context is passed in, so the container is loaded through the query state pointer
   // of the function that is current at the launch.
   const values::RawValue container = threadState.getSize() ? queryState.emitLoad(values::RawValue{&codegen, compilation->getQueryStatePointer()}, threadStateContainer).getRawValue()
                                                            : values::Ptr<values::UInt8>::null(codegen);
   emitLaunch(static_cast<uint32_t>(translators.size() - 1), launchFunction, container.value, std::move(arguments), !isParallel(), worker);
}

void Pipeline::emitLaunch(uint32_t position, ir::IRFunction launchFunction, ir::IRValue container, std::vector<values::RawValue> arguments,
                          bool serial, ir::IRFunction worker) {
   CodeGen& codegen = compilation->getCodeGen();
   auto value = [&](ir::IRValue v) { return values::RawValue{&codegen, v}; };
   // Fixes the parameter order for launch functions: query resources, query state, container, the
   // caller's arguments, the serial flag and the worker. With one argument a the call is
   // (resources, queryState, container, a, serial, worker).
   std::vector<values::RawValue> call{value(compilation->getTarget().getQueryResources(*compilation)),
                                      value(compilation->getQueryStatePointer()), value(container)};
   call.insert(call.end(), arguments.begin(), arguments.end());
   call.push_back(value(builder.constInt1(serial, "serial")));
   call.push_back(value(builder.functionRef(worker)));
   emitUnlessSkipped(position, [&] { codegen.callRuntime(launchFunction, call); });
}

void Pipeline::emitUnlessSkipped(uint32_t position, const std::function<void()>& launch) {
   ir::IRFunction function = builder.currentFunction();
   std::optional<ir::BlockId> skipped;
   // A single set flag is enough to skip the launch, as each test leads on to the next one only
   // while its flag is zero. For a launch at position 2, a flag owned by the translator at
   // position 1 is tested and one owned at 2 or 3 is not; a flag without an owner is tested at
   // every launch.
   for (const SkipFlag& flag : skipFlags) {
      // A translator towards the sink from the launch's position receives the worker's tuples.
      if (flag.owner && getPosition(*flag.owner) >= position) continue;
      // Made for the first flag that applies, so a launch without one gets no additional blocks.
      if (!skipped) skipped = values::BasicBlock::inFunction(compilation->getCodeGen(), "pipelineSkipped", function).getId();
      ir::BlockId next = values::BasicBlock::inFunction(compilation->getCodeGen(), "pipelineNotSkipped", function).getId();
      CodeGen& codegen = compilation->getCodeGen();
      codegen.condBr(values::UInt8(queryState.emitLoad(values::RawValue{&codegen, compilation->getQueryStatePointer()}, flag.member).getRawValue()).isZero(), next, *skipped);
      compilation->getCodeGen().setInsertBlockNoLink(next);
   }
   launch();
   if (!skipped) return;
   if (!compilation->getCodeGen().isBlockTerminated()) compilation->getCodeGen().br(*skipped);
   // Code emitted after the launch goes into the block that both ways reach, so it runs for a
   // skipped pipeline too.
   compilation->getCodeGen().setInsertBlockNoLink(*skipped);
}

}
