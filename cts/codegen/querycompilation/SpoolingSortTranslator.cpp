// The spooling ORDER BY: the stored tuple, the generated comparison with its duplicate report, the calls of the
// run-time spooling sort in the input pipeline and the consumer its output calls.
#include "cts/codegen/querycompilation/SpoolingSortTranslator.hpp"

#include "cts/algebra/operator/Sort.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/proxy/SpoolingSortProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/IterationSource.hpp"
#include "cts/codegen/querycompilation/LimitTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using P = proxy::SpoolingSort;

// Runs merged in one pass.
constexpr uint32_t mergeFanIn = 16;

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

SpoolingSortTranslator::SpoolingSortTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                               const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : UnaryMaterializingOperatorTranslator(P::getType(), "sort", op, context, pipeline, 0, 0, consumerCount) {
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

const algebra::Sort& SpoolingSortTranslator::sort() const { return static_cast<const algebra::Sort&>(op); }

// Also the number of leading sort keys that form the group: the comparisons below use it as a key
// count.
uint32_t SpoolingSortTranslator::groupCount() const { return static_cast<uint32_t>(sort().getSortGroups().size()); }

// The layout is built from the required IUs, so it has to wait until all consumers have
// registered. Everything that stores, compares or binds tuples relies on it, so no such code may
// be generated earlier.
void SpoolingSortTranslator::allConsumersRegistered() {
   LimitTranslator::createSortInput(op, context, inputPipeline, SortKeyLayout::inputIUs(sort(), requiredIUs));
   endIterationBelowLimit(context, sort());
   layout.build(sort(), requiredIUs);
}

// Without sort groups isNewGroup stays undeclared and its id remains None; defineFunctions and
// produceMaterializedResult test that id to tell the two cases apart.
void SpoolingSortTranslator::declareFunctions() {
   CodeContainer& container = *getCodeGen().getContainer();
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument compareParameters[] = {{pointer, "queryState"}, {pointer, "leftTuple"}, {pointer, "rightTuple"}, {pointer, "duplicate"}};
   compare.declare(container, "compare", values::Int32::irType(), compareParameters);
   if (groupCount() == 0) return;
   const FunctionArgument groupParameters[] = {{pointer, "leftTuple"}, {pointer, "rightTuple"}};
   isNewGroup.declare(container, "isNewGroup", values::UInt1::irType(), groupParameters);
}

void SpoolingSortTranslator::defineFunctions() {
   CodeGen& codegen = getCodeGen();
   // Group keys come first in the key order, so key ranges can be given as a start and a count:
   // the group is (0, groups), and the keys left after the deciding ones are (deciding, keys -
   // deciding). With one group key, DISTINCT 2 and five keys, deciding is min(1 + 2, 5) = 3 and
   // two keys remain.
   const uint32_t groups = groupCount(), keys = layout.getKeyCount();
   // Duplicates agree on the group keys and the leading DISTINCT keys; the keys after them only order.
   const uint32_t deciding = sort().getDistinct() == 0 ? 0 : std::min(groups + sort().getDistinct(), keys);

   {
      values::RawValue queryState, leftTuple, rightTuple, duplicateTarget;
      const FunctionHelper::ParameterBinding bindings[] = {{&queryState}, {&leftTuple}, {&rightTuple}, {&duplicateTarget}};
      FunctionHelper function(codegen, compare, bindings);
      const ir::IRValue left = leftTuple.value, right = rightTuple.value;
      const values::Ptr<values::UInt1> duplicate(duplicateTarget);
      // Every call writes through this pointer without a null test, so the caller must pass a
      // valid target. When no keys decide on duplicates, this false is the final answer.
      duplicate.store(values::UInt1::constant(codegen, false));
      if (deciding == 0) {
         codegen.ret({&codegen, layout.compareKeys(codegen, left, right, 0, keys)});
      } else {
         // Splitting the comparison lets one call answer two questions. With one deciding key, the
         // rows (1, 5) and (1, 9) tie on it and are reported as duplicates, yet the returned order
         // is still that of 5 and 9.
         ir::IRValue leading = layout.compareKeys(codegen, left, right, 0, deciding);
         const values::UInt1 same = values::Int32(&codegen, leading).isZero();
         duplicate.store(same);
         // The remaining keys are compared only if the deciding ones tie; otherwise the merged
         // value is the order already found.
         IfBuilder rest(same, "RemainingKeys");
         ir::IRValue remaining = layout.compareKeys(codegen, left, right, deciding, keys - deciding);
         ir::IRValue order = rest.mergeValue({&codegen, remaining}, {&codegen, leading}, "order").value;
         codegen.ret({&codegen, order});
      }
      function.finish();
   }

   if (isNewGroup.id != ir::IRFunction::None) {
      values::RawValue leftTuple, rightTuple;
      const FunctionHelper::ParameterBinding bindings[] = {{&leftTuple}, {&rightTuple}};
      FunctionHelper function(codegen, isNewGroup, bindings);
      // Any difference in the group keys starts a new group, whichever way it sorts. Since these
      // keys lead the sort order, the rows of one group are adjacent in the output and comparing
      // two tuples is enough.
      const values::Int32 order(&codegen, layout.compareKeys(codegen, leftTuple.value, rightTuple.value, 0, groups));
      codegen.ret(order.neq(values::Int32::constant(codegen, 0)));
      function.finish();
   }
}

// The sort learns only whether DISTINCT applies; how many keys decide is built into the
// comparison, whose duplicate report carries the result. The query state is passed along because
// the comparison takes it as its first parameter.
void SpoolingSortTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   const algebra::Sort& s = sort();
   // The budget is the setting's whole value: a budget of 4 GiB or more stays one.
   P::Cinitialize::call(raw(codegen, getState()), raw(codegen, getQueryResources()), values::UInt64::constant(codegen, s.getCount()),
                        values::UInt64::constant(codegen, s.getOffset()), values::UInt32::constant(codegen, mergeFanIn),
                        values::UInt1::constant(codegen, s.getDistinct() != 0), compare.getAddress(codegen), raw(codegen, getQueryStatePointer()),
                        values::UInt64::constant(codegen, getSpoolingOperatorDefaultMemory()));
}

void SpoolingSortTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

// The layout works out the tuple's size and asks for memory through the callback, then writes the
// tuple there. The done call follows once the tuple is complete.
void SpoolingSortTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> values = layout.evaluate(context, child);
   values::RawValue state = raw(codegen, getState());
   layout.store(codegen, values, [&](values::RawValue size) { return P::CstoreInputTuple::call(state, size).value; });
   P::CstoreInputTupleDone::call(state);
}

// The hook acts for the input pipeline alone, so generating the output pipeline does not begin the
// sort again.
void SpoolingSortTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == &inputPipeline) P::CbeginSort::call(raw(getCodeGen(), getState()));
}

// The trace scope is declared before the call and lives to the end of the method, so it encloses
// the finishing of the sort.
void SpoolingSortTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   ProfileTraceScope trace(getCodeGen(), "spooling sort");
   P::CfinishSort::call(raw(getCodeGen(), getState()));
}

// The output is pushed: the generated code makes one run-time call, which calls the generated
// consumer for the tuples. The consumer's name includes that of the result pipeline, which keeps
// the callbacks of differently named pipelines apart.
void SpoolingSortTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   Pipeline& result = pipelineContext.getCurrentPipeline();
   result.launchSerial(pipelineContext, [&](ConsumerContext&, std::span<const ir::IRValue>) {
      CodeGen& codegen = getCodeGen();
      const ir::ParameterInfo tupleParameter[] = {{"tuple", ir::Type::Ptr, 0}};
      ir::IRFunction consumer = definePipelineCallback(
         pipelineContext, *this, "sortConsumer" + result.getName(Pipeline::NameForm::Identifier), tupleParameter,
         [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
            ConsumerContext row = ConsumerContext::derive(consumerContext, false);
            // The run's page may be reused for the next tuples while a consumer keeps this one's strings.
            layout.bind(codegen, row, parameters[0], mapping, getStringAllocator());
            row.leaveOperator();
         });
      ir::IRValue threadState = pipelineContext.getThreadState();
      // A pipeline without a thread state passes null, as the run-time call expects the argument
      // either way.
      if (threadState == ir::IRValue::None) threadState = values::Ptr<values::UInt8>::null(codegen).value;
      values::RawValue state = raw(codegen, getState()), queryState = raw(codegen, getQueryStatePointer());
      // The grouped call additionally gets the address of isNewGroup, which exists only if the
      // sort has groups.
      if (isNewGroup.id == ir::IRFunction::None)
         P::CproduceOutput::call(state, codegen.getFunctionPtr(consumer), queryState, raw(codegen, threadState));
      else
         P::CproduceOutputWithGroups::call(state, codegen.getFunctionPtr(consumer), queryState, raw(codegen, threadState),
                                           isNewGroup.getAddress(codegen));
   });
}

void SpoolingSortTranslator::resetMaterializedResult() { P::Creset::call(raw(getCodeGen(), getState())); }

}
