// k-means clustering: the stored row of each input row, the generated distance of two stored rows, the clustering
// at the end of the input pipeline and the scan that hands every row on with its cluster number.
#include "cts/codegen/operator/KMeansTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/KMeans.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/KMeansProxy.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using P = proxy::KMeans;

// Emits the code that buffers the input rows, has them grouped and then hands each one on with its
// cluster number. Consumed rows go into the query's run-time object or, in a parallel input
// pipeline, into one object per worker; the end of that pipeline runs the clustering, and the scan
// then walks an array of row pointers. A stored row is the cluster number, the dimension doubles
// and the packed IU values; storing, scanning and the distance function each compute these offsets
// themselves, so a change of the layout has to reach all three. The row layout must be fixed
// before any of them emits code.
constexpr const char* modulePath = "norda/cts/codegen/operator/KMeansTranslator";

// Above this many estimated rows the clustered rows are scanned in parallel.
constexpr double parallelScanRows = 100000.0;
// A stored row starts with its cluster number.
constexpr int64_t clusterFieldSize = 4;

// Runs during static initialisation, so the operator kind is tied to this translator before any
// query is compiled.
const bool registered = TranslationMapping::registerClass<KMeansTranslator>(algebra::OperatorKind::KMeans);

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The comparison is strict: an estimate of exactly 100000 rows still gives 1, a serial scan.
uint8_t scanParallelism(const algebra::Operator& op) { return op.estimateOutputCardinality() > parallelScanRows ? Pipeline::parallelMode : 1; }

// The pointer is typed as UInt8 so that the offset counts bytes; on a wider element type it would
// be scaled by the element size.
values::Ptr<values::UInt8> byteOffset(CodeGen& codegen, ir::IRValue pointer, int64_t offset) {
   return values::Ptr<values::UInt8>(&codegen, pointer).offsetBy(values::Int64::constant(codegen, offset));
}

// Binds the targets of a lambda parameter's columns to their sources, evaluated in the context.
void bindParameter(CompilationContext& compilation, ConsumerContext& context, const algebra::KMeans::ParameterGroup& group) {
   // All sources are evaluated before the first target is bound, so no source can pick up a value
   // this same call has just set.
   std::vector<SqlValue> values;
   for (const auto& column : group) values.push_back(evaluateExpression(compilation, context, *column.source));
   for (size_t i = 0; i < group.size(); ++i) context.setIUValue(*group[i].target, values[i]);
}

}

KMeansTranslator::KMeansTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : UnaryMaterializingOperatorTranslator(P::getType(), "kmeans", op, context, pipeline, 1, scanParallelism(op), 1) {
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

// The cast is unchecked; it holds because this class is registered for the KMeans operator kind.
const algebra::KMeans& KMeansTranslator::kmeans() const { return static_cast<const algebra::KMeans&>(op); }

// Size of the block of doubles in front of the IU values, for example 24 for three dimensions and
// 0 for none. The row's allocation, the storing and the scan all use it.
uint64_t KMeansTranslator::dimensionBytes() const { return kmeans().getDimensions().size() * sizeof(double); }

void KMeansTranslator::allConsumersRegistered() {
   const algebra::KMeans& k = kmeans();
   // The count is set before the first row arrives, where no column has a value (a column of an enclosing query
   // arrives with the rows once the query is unnested).
   if (!k.getClusters()->collectInputs().empty())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "a cluster count of kmeans that reads columns is not supported yet"));
   // The cluster number is produced here, so the input cannot deliver it, and it has its own field
   // in the row instead of a place among the stored IUs.
   algebra::IUSet stored;
   for (const algebra::IU* iu : requiredIUs)
      if (iu != k.getIU()) stored.insert(iu);
   // The input also has to deliver what the lambda parameters read. If the consumers need a and
   // the cluster, and the lambda reads x and y, the input delivers a, x and y; the row keeps only
   // a without a distance expression, and all three with one.
   algebra::IUSet inputIUs = stored;
   for (const auto& group : k.getIUMappings())
      for (const auto& column : group) column.source->collectInputs(inputIUs);
   context.createOperatorTranslator(*k.getInput(), inputPipeline, inputIUs);
   // The distance reads both rows again, so they keep what its lambda parameters read; the dimensions are computed
   // before a row is stored.
   if (k.getDistance()) stored = inputIUs;
   storage.layout({}, {}, stored, false);
   // The scan checks this flag, since offsets taken from a storage without a layout would be
   // meaningless.
   laidOut = true;
}

// Without a distance expression the declaration stays empty, and defineFunctions tests exactly
// that to emit nothing.
void KMeansTranslator::declareFunctions() {
   if (!kmeans().getDistance()) return;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState"}, {pointer, "threadState"}, {pointer, "leftTuple"}, {pointer, "rightTuple"}};
   distanceFunction.declare(*getCodeGen().getContainer(), "distance", values::Double::irType(), parameters);
}

// Emits the body in three steps: load each stored row and evaluate its lambda parameter's columns,
// bind both sets of results to the parameter targets, then evaluate the distance over them.
void KMeansTranslator::defineFunctions() {
   if (distanceFunction.id == ir::IRFunction::None) return;
   CodeGen& codegen = getCodeGen();
   const algebra::KMeans& k = kmeans();
   values::RawValue queryState, leftTuple, rightTuple;
   const FunctionHelper::ParameterBinding bindings[] = {{&queryState}, {}, {&leftTuple}, {&rightTuple}};
   FunctionHelper function(codegen, distanceFunction, bindings);
   // An evaluation that abandons its row jumps here, and the block then returns -1 like a NULL
   // distance.
   ir::BlockId leave = values::BasicBlock::inFunction(codegen, "noDistance", distanceFunction.id).getId();
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      ConsumerContext base(codegen, leave, inputPipeline, 0);
      // A lambda parameter reads its columns from its own row: the first the left one, the second the right one.
      std::vector<std::vector<SqlValue>> parameters;
      const ir::IRValue tuples[] = {leftTuple.value, rightTuple.value};
      for (size_t p = 0; p < k.getIUMappings().size() && p < 2; ++p) {
         // Both rows bind the same IUs, so each gets a context of its own; in a shared one the
         // right row would overwrite the left.
         ConsumerContext row = ConsumerContext::derive(base, false);
         std::vector<SqlValue> stored;
         // The values are read directly behind the cluster number, with no dimension bytes
         // skipped. That matches the layout in consume only while an operator with a distance
         // expression has no dimensions.
         storage.loadValues(codegen, byteOffset(codegen, tuples[p], clusterFieldSize).value, stored);
         storage.bindToIUs(row, stored, nullptr);
         std::vector<SqlValue>& values = parameters.emplace_back();
         for (const auto& column : k.getIUMappings()[p]) values.push_back(evaluateExpression(context, row, *column.source));
      }
      ConsumerContext body = ConsumerContext::derive(base, false);
      for (size_t p = 0; p < parameters.size(); ++p)
         for (size_t i = 0; i < parameters[p].size(); ++i) body.setIUValue(*k.getIUMappings()[p][i].target, parameters[p][i]);
      SqlValue distance = evaluateExpression(context, body, *k.getDistance());
      // Evaluation may already have ended the block, and a second terminator must not follow.
      if (!codegen.isBlockTerminated()) {
         // A pair without a distance counts as a negative one, which the clustering refuses.
         values::RawValue value = distance.data;
         if (distance.nullIndicator.value != ir::IRValue::None)
            value = values::UInt1(distance.nullIndicator).select(values::Double::constant(codegen, -1.0), value);
         codegen.ret(value);
      }
   }
   // Moves on without a branch from the block before, which has ended with its own return.
   codegen.setInsertBlockNoLink(leave);
   codegen.ret(values::Double::constant(codegen, -1.0));
   function.finish();
}

// Passes the address of the distance function, so declareFunctions must have run before. The
// workers' objects are set up with the same arguments in initializeThreadState and have to stay in
// step with this call.
void KMeansTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()), distanceFunction.getAddress(codegen),
      values::Int32::constant(codegen, static_cast<int32_t>(kmeans().getDimensions().size())));
}

void KMeansTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

// The output pipeline can be parallel as well, but its workers only read the clustered rows and
// need no object, hence the test for the input pipeline.
bool KMeansTranslator::isParallelInput(const PipelineContext& pipelineContext) const {
   return &pipelineContext.getCurrentPipeline() == &inputPipeline && pipelineContext.isParallel();
}

// Only reserves room for the object in each worker's state; initializeThreadState constructs it
// and tearDownThreadState destroys it, all three under the same condition.
void KMeansTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (isParallelInput(pipelineContext))
      parallelKMeans = pipelineContext.getThreadStateLayout().declareObject("parallelKMeans", sizeof(norda::KMeans), alignof(norda::KMeans));
}

void KMeansTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, pipelineContext.getStateFieldPtr(parallelKMeans)), raw(codegen, getQueryResources()),
      distanceFunction.getAddress(codegen), values::Int32::constant(codegen, static_cast<int32_t>(kmeans().getDimensions().size())));
}

void KMeansTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   if (isParallelInput(pipelineContext)) P::Cdestroy::call(raw(getCodeGen(), pipelineContext.getStateFieldPtr(parallelKMeans)));
}

void KMeansTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // The output pipeline reaches this method too, and a reset there would drop the rows it is
   // about to scan.
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   CodeGen& codegen = getCodeGen();
   ConsumerContext start(codegen);
   SqlValue clusters = evaluateExpression(context, start, *kmeans().getClusters());
   // A NULL count is refused as a count that is not positive.
   values::RawValue count = clusters.data;
   if (clusters.nullIndicator.value != ir::IRValue::None) count = values::UInt1(clusters.nullIndicator).select(values::Int32::constant(codegen, -1), count);
   P::Creset::call(raw(codegen, getState()), count);
}

// Evaluates everything first and allocates the row afterwards, because its size depends on the
// values. With a distance expression no dimensions are computed, and the row holds IU values
// alone.
void KMeansTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   const algebra::KMeans& k = kmeans();
   ConsumerContext row = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> dimensions;
   if (!k.getDistance()) {
      // Without a distance expression the dimensions are written over the first parameter group,
      // so its targets must be bound before they are evaluated.
      if (!k.getIUMappings().empty()) bindParameter(context, row, k.getIUMappings().front());
      // The distance of rows is computed on plain numbers: a NULL coordinate has none (23502).
      for (const auto& dimension : k.getDimensions()) {
         dimensions.push_back(evaluateExpression(context, row, *dimension));
         if (dimensions.back().nullIndicator.value != ir::IRValue::None) emitRefuseNull(codegen, dimensions.back().nullIndicator.value);
      }
   }
   std::vector<SqlValue> values;
   storage.evaluateAttributes(context, row, values);
   // In a parallel pipeline each worker appends to its own object, so storing a row needs no
   // coordination with the others.
   ir::IRValue target = inputPipeline.isParallel() ? inputPipeline.getActiveContext().getStateFieldPtr(parallelKMeans) : getState();
   // With two dimensions and 40 bytes of values the size is 56. The cluster number is not counted
   // here.
   const values::UInt32 size = values::UInt32(raw(codegen, storage.emitTupleSize(codegen, values)))
                                  .add(values::UInt32::constant(codegen, static_cast<uint32_t>(dimensionBytes())), "tupleSize");
   ir::IRValue payload = P::CstoreInputTuple::call(raw(codegen, target), size).value;
   // Dimension j goes to byte j * 8 of the payload, so the third one starts at 16. The payload
   // begins behind the cluster number, which is why the scan adds 4 to the same offsets.
   for (size_t j = 0; j < dimensions.size(); ++j)
      byteOffset(codegen, payload, static_cast<int64_t>(j * sizeof(double))).asPtrTo<values::Double>().store(values::Double(dimensions[j].data));
   storage.storeValues(codegen, byteOffset(codegen, payload, static_cast<int64_t>(dimensionBytes())).value, values);
}

void KMeansTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   ProfileTraceScope trace(getCodeGen(), "kmeans");
   CodeGen& codegen = getCodeGen();
   values::RawValue state = raw(codegen, getState());
   // The generated distance function takes the query state as its first argument, so the
   // clustering needs it for the callback.
   values::RawValue queryState = raw(codegen, getQueryStatePointer());
   values::RawValue container = raw(codegen, pipelineContext.getThreadStateContainer());
   // The parallel call also gets the offset of the worker object within a thread state, with which
   // it can find each worker's rows through the container.
   if (pipelineContext.isParallel())
      P::CclusterMT::call(state, queryState, container,
         values::UInt64::constant(codegen, pipelineContext.getThreadStateLayout().getOffset(parallelKMeans)));
   else
      P::Ccluster::call(state, queryState, container);
}

void KMeansTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   ProfileTraceScope trace(codegen, "kmeans scan");
   if (!laidOut) RuntimeException::throwAssertionFailed("k-means rows were scanned before all consumers reported");
   const algebra::IU& cluster = *kmeans().getIU();
   // With a mapping, the consumer knows the columns under other IUs, so the cluster number must be
   // bound to the mapped one.
   auto mapped = [&](const algebra::IU& iu) -> const algebra::IU& { return mapping ? *algebra::mapIU(*mapping, &iu) : iu; };
   ir::IRFunction enumerate = P::Cenumerate::object().declare(codegen);
   pipelineContext.getCurrentPipeline().launchWorker(
      pipelineContext, enumerate, {raw(codegen, getState())},
      [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
         // Each worker gets the rows [from, to) of the clustered range.
         using TuplePtr = values::Ptr<values::Ptr<values::UInt8>>;
         // The field holds the start of an array of row pointers. Offsets on this type count rows,
         // not bytes, so from and to can be added directly.
         const TuplePtr begin(
            TuplePtr(byteOffset(codegen, parameters[0], static_cast<int64_t>(P::clusteredBeginOffset))).load("begin"));
         const TuplePtr first = begin.offsetBy(raw(codegen, parameters[1]), "first");
         const TuplePtr end = begin.offsetBy(raw(codegen, parameters[2]), "last");
         ir::BlockId entry = codegen.getCurrentBlock();
         ir::BlockId loop = values::BasicBlock(codegen, "ScanResult").getId();
         ir::BlockId done = values::BasicBlock(codegen, "scanDone").getId();
         // The loop tests its condition at the end, so an empty range, where from equals to, has
         // to skip it here.
         codegen.condBr(first.toInteger().neq(end.toInteger()), loop, done);
         codegen.setInsertBlock(loop);
         const TuplePtr iter(codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "iter"));
         codegen.setPhiIncoming(iter, 0, first, entry);
         {
            ir::IRValue tuple = iter.load("tuple").value;
            ConsumerContext output = ConsumerContext::derive(consumerContext, false);
            SqlValue number;
            number.type = cluster.getType();
            number.data = values::Ptr<values::Int32>(&codegen, tuple).load("cluster");
            output.setIUValue(mapped(cluster), number);
            std::vector<SqlValue> values;
            // Skips the cluster number and the dimensions, which are not passed on: with two
            // dimensions the values start at byte 20.
            storage.loadValues(codegen, byteOffset(codegen, tuple, clusterFieldSize + static_cast<int64_t>(dimensionBytes())).value, values);
            storage.bindToIUs(output, values, mapping);
            output.leaveOperator();
         }
         // The loop's step is emitted after the consumer's code and needs an open block to go
         // into.
         if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of k-means clustering ended its block");
         const TuplePtr next = iter.offsetBy(values::Int64::constant(codegen, 1), "next");
         // The consumer may have added blocks of its own, so the back edge comes from the current
         // block and not necessarily from the loop's first one.
         codegen.setPhiIncoming(iter, 1, next, codegen.getCurrentBlock());
         // For the range [2, 4) the body runs for rows 2 and 3, then next equals end and the loop
         // leaves.
         codegen.condBr(next.toInteger().neq(end.toInteger()), loop, done);
         codegen.setInsertBlock(done);
      },
      P::Cenumerate::getCallbackSignature());
}

// Acts on the query's object alone and leaves its destruction to tearDownQueryState.
void KMeansTranslator::resetMaterializedResult() { P::CreleaseMem::call(raw(getCodeGen(), getState())); }

}
