// Naive Bayes prediction: the stored model rows, the merge of a parallel model pipeline's per-worker stores, and
// the walk over the model that picks each probe tuple's class.
#include "cts/codegen/operator/NaiveBayesPredictTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/NaiveBayesPredict.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/NaiveBayesPredictProxy.hpp"
#include "cts/codegen/proxy/NumericRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/querycompilation/WorkerStateLoop.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

namespace {

using P = proxy::NaiveBayesPredict;
using ir::IRValue;

// Above this many estimated model rows the model pipeline runs in parallel.
constexpr double parallelModelRows = 100000.0;
// A stored row's first entry is the class, its second the prior.
constexpr size_t classEntry = 0, priorEntry = 1, firstAttributeEntry = 2;

// Registration happens as a side effect of static initialization. Since the kind is tied to this
// class here, predictOf can downcast the operator without a check.
const bool registered = TranslationMapping::registerClass<NaiveBayesPredictTranslator>(algebra::OperatorKind::NaiveBayesPredict);

const algebra::NaiveBayesPredict& predictOf(const algebra::Operator& op) { return static_cast<const algebra::NaiveBayesPredict&>(op); }

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

// The inputs are reached through the operator's non-const accessors; nothing here changes them.
algebra::Operator& modelOf(const algebra::NaiveBayesPredict& op) { return *const_cast<algebra::NaiveBayesPredict&>(op).getLeft(); }
algebra::Operator& probeSetOf(const algebra::NaiveBayesPredict& op) { return *const_cast<algebra::NaiveBayesPredict&>(op).getRight(); }

// The comparison is strict: an estimate of exactly 100000 rows still gets a parallelism of 1,
// while 100001 gets the parallel mode. The choice also decides whether per-worker stores and their
// merge are generated.
uint8_t modelParallelism(const algebra::NaiveBayesPredict& op) {
   return modelOf(op).estimateOutputCardinality() > parallelModelRows ? Pipeline::parallelMode : 1;
}

// The class in its own type, then doubles; every entry may be NULL, whatever its source says, since a NULL
// prior, mean or deviation makes a class unlikely rather than wrong.
std::vector<Type> modelTypes(const algebra::NaiveBayesPredict& op) {
   std::vector<Type> types{op.getClassModel()->getType().withNullable(true), Type(TypeTag::Double, true)};
   // Mean and deviation sit side by side, so attribute i has the entries 2 + 2i and 3 + 2i: two
   // attributes make a row of six entries, the second one's mean at 4 and its deviation at 5.
   // consumeModel fills rows and consumeProbe reads them by this order, so the three must change
   // together.
   for (size_t i = 0; i < op.getMapping().size(); ++i) {
      types.push_back(Type(TypeTag::Double, true));
      types.push_back(Type(TypeTag::Double, true));
   }
   return types;
}

// The model store's published range bound at the object.
IRValue publishedBound(ir::IRCodegen& ir, IRValue object, const proxy::NamedField& field) {
   // The leading 0 stays at the object itself and the second index picks the field. The load is
   // emitted where this is called, so for a store that is still being filled it has to come after
   // finalizeModel.
   const IRValue path[] = {ir.constInt32(0), ir.constInt32(static_cast<int32_t>(field.index))};
   return ir.load(P::getType(), object, path, field.name);
}

// The address a pointer into the model's rows holds, for comparisons of positions.
values::UInt64 address(CodeGen& codegen, IRValue pointer) { return values::Ptr<values::UInt8>(&codegen, pointer).toInteger(); }

// The value as a nullable double, converted by the cast of its type where it is not one.
SqlValue asNullableDouble(CodeGen& codegen, const algebra::Expression& expression, const SqlValue& value) {
   SqlValue result = value.type.getTag() == TypeTag::Double ? value : convertValue(codegen, expression, value, Type(TypeTag::Double, true));
   // The type becomes nullable even for a value that cannot be NULL, because modelTypes declares
   // the double entries nullable and a stored value must match its entry.
   result.type = Type(TypeTag::Double, true);
   // A value without an indicator gets a constant false one, so that the OR chain in consumeProbe
   // can read the indicator without asking whether it exists.
   if (result.nullIndicator.value == IRValue::None) result.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(false)};
   return result;
}

}

NaiveBayesPredictTranslator::NaiveBayesPredictTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                         const algebra::IUSet& requiredIUs)
   : StatefulOperatorTranslator(P::getType(), "naivebayespredict", op, context, pipeline, requiredIUs),
     modelPipeline(context.createPipeline(modelParallelism(predictOf(op)))), modelLayout(modelTypes(predictOf(op))) {
   const algebra::NaiveBayesPredict& p = predict();
   // This translator takes part in both pipelines, so the tuples of either input arrive in the
   // same consume().
   modelPipeline.addTranslator(*this);
   algebra::IUSet modelIUs;
   p.getClassModel()->collectInputs(modelIUs);
   p.getPrior()->collectInputs(modelIUs);
   // The probe side supplies what the operators above read as well as the inputs of the probe
   // expressions. The model side gets no requiredIUs, since its tuples end in the store and do not
   // travel on.
   algebra::IUSet probeIUs = requiredIUs;
   for (const auto& entry : p.getMapping()) {
      entry.modelMean->collectInputs(modelIUs);
      entry.modelStddev->collectInputs(modelIUs);
      entry.probe->collectInputs(probeIUs);
   }
   // The class IU is produced by this operator, so the probe input must not be asked for it even
   // though the operators above require it.
   probeIUs.erase(p.getClassIU());
   context.createOperatorTranslator(modelOf(p), modelPipeline, modelIUs);
   context.createOperatorTranslator(probeSetOf(p), pipeline, probeIUs);
}

const algebra::NaiveBayesPredict& NaiveBayesPredictTranslator::predict() const { return predictOf(op); }

// Without this dependency a probe tuple could read the model's bounds before the model pipeline
// has published them.
void NaiveBayesPredictTranslator::declarePipelineDependencies() { pipeline.addDependency(modelPipeline); }

// The store in the query state is built once here and destroyed in tearDownQueryState; between the
// two, beginPipeline resets it and cleanUpPipeline releases its memory.
void NaiveBayesPredictTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()));
}

void NaiveBayesPredictTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

// Both conditions matter: the own pipeline may be parallel too, but its workers share the finished
// model and need no stores of their own.
bool NaiveBayesPredictTranslator::isParallelModel(const PipelineContext& pipelineContext) const {
   return &pipelineContext.getCurrentPipeline() == &modelPipeline && pipelineContext.isParallel();
}

// The check keeps the start of the own pipeline from dropping the model that its tuples are about
// to be compared with.
void NaiveBayesPredictTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == &modelPipeline) P::Creset::call(raw(getCodeGen(), getState()));
}

// The member id is kept because the thread state hooks, consumeModel and endPipeline all find a
// worker's store through it. In a serial model pipeline it stays 0 and is not used.
void NaiveBayesPredictTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (isParallelModel(pipelineContext))
      parallelStateMember = pipelineContext.getThreadStateLayout().declareObject("parallelNaiveBayes", sizeof(norda::NaiveBayesPredict),
                                                                                alignof(norda::NaiveBayesPredict));
}

// A worker's store must be built before consumeModel puts the first row into it; it takes the same
// query resources as the query's own store.
void NaiveBayesPredictTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (!isParallelModel(pipelineContext)) return;
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, pipelineContext.getStateFieldPtr(parallelStateMember)), raw(codegen, getQueryResources()));
}

// The condition is the one of initializeThreadState, so a store is destroyed exactly where one was
// built. By then endPipeline has copied its rows into the query's store.
void NaiveBayesPredictTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   if (isParallelModel(pipelineContext)) P::Cdestroy::call(raw(getCodeGen(), pipelineContext.getStateFieldPtr(parallelStateMember)));
}

// The context does not say which input a tuple comes from, so the pipeline under generation
// decides.
void NaiveBayesPredictTranslator::consume(ConsumerContext& consumerContext) {
   if (modelPipeline.isBeingGenerated())
      consumeModel(consumerContext);
   else
      consumeProbe(consumerContext);
}

void NaiveBayesPredictTranslator::consumeModel(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   const algebra::NaiveBayesPredict& p = predict();
   ConsumerContext row = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> values;
   // The label keeps its own type instead of becoming a double, but is made nullable with an
   // explicit indicator to match the first entry of the layout.
   SqlValue label = evaluateExpression(context, row, *p.getClassModel());
   label.type = label.type.withNullable(true);
   label.nullIndicator = values::UInt1(label.nullIndicator).valueOrFalse(codegen);
   values.push_back(label);
   values.push_back(asNullableDouble(codegen, *p.getPrior(), evaluateExpression(context, row, *p.getPrior())));
   // The values are appended in the order of modelTypes: class, prior, then mean and deviation by
   // attribute.
   for (const auto& entry : p.getMapping()) {
      values.push_back(asNullableDouble(codegen, *entry.modelMean, evaluateExpression(context, row, *entry.modelMean)));
      values.push_back(asNullableDouble(codegen, *entry.modelStddev, evaluateExpression(context, row, *entry.modelStddev)));
   }
   // A worker of a parallel pipeline writes to its own store, so storing a row needs no
   // coordination with the others; a serial pipeline writes straight to the query's store.
   IRValue target = modelPipeline.isParallel() ? modelPipeline.getActiveContext().getStateFieldPtr(parallelStateMember) : getState();
   // The size is computed from the values at run time, so every expression has to be evaluated
   // before room for the row is requested. The call returns the row's address, and the values are
   // written there afterwards.
   const values::Int32 size = values::truncToInt32(raw(codegen, modelLayout.emitSize(codegen, values)), "modelRowSize");
   IRValue stored = P::CstoreModelTuple::call(raw(codegen, target), size).value;
   modelLayout.store(codegen, stored, values);
}

void NaiveBayesPredictTranslator::mergeWorkerModel(IRValue worker) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The worker's bounds are published by this call, so they can be loaded only after it.
   P::CfinalizeModel::call(raw(codegen, worker));
   IRValue begin = publishedBound(ir, worker, P::modelBegin);
   IRValue end = publishedBound(ir, worker, P::modelEnd);
   ir::BlockId entry = codegen.getCurrentBlock();
   ir::BlockId loop = values::BasicBlock(codegen, "mergeParallelInputModels").getId();
   ir::BlockId done = values::BasicBlock(codegen, "mergeParallelInputModelsDone").getId();
   // The loop tests its condition at the bottom, so a worker that stored no row has to skip it
   // here; otherwise the first load would read past an empty range.
   codegen.condBr(address(codegen, begin).neq(address(codegen, end)), loop, done);
   codegen.setInsertBlock(loop);
   // The range holds pointers to rows, not the rows themselves: the counter moves by one pointer a
   // step, and the row's address is loaded from it.
   IRValue counter = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "vModelCounter").value;
   codegen.setPhiIncoming({&codegen, counter}, 0, {&codegen, begin}, entry);
   // The row is read into values and stored again through the same layout, with its size computed
   // anew, so the copy does not depend on how the worker's row was laid out in memory.
   std::vector<SqlValue> values = modelLayout.load(codegen, values::Ptr<values::Ptr<values::UInt8>>(raw(codegen, counter)).load("workerRow").value);
   const values::Int32 size = values::truncToInt32(raw(codegen, modelLayout.emitSize(codegen, values)), "modelRowSize");
   modelLayout.store(codegen, P::CstoreModelTuple::call(raw(codegen, getState()), size).value, values);
   const IRValue one = values::Int64::constant(codegen, 1).value;
   IRValue next = ir.gep(ir::Type(ir::Type::Ptr), counter, {&one, 1}, "nextModelRow");
   // The back edge is taken from the current block and not from the loop's first block, since
   // loading and storing a row may have opened further blocks.
   codegen.setPhiIncoming({&codegen, counter}, 1, {&codegen, next}, codegen.getCurrentBlock());
   codegen.condBr(address(codegen, next).neq(address(codegen, end)), loop, done);
   codegen.setInsertBlock(done);
}

void NaiveBayesPredictTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &modelPipeline) return;
   CodeGen& codegen = getCodeGen();
   ProfileTraceScope trace(codegen, "naive bayes model");
   if (pipelineContext.isParallel()) {
      // The code emitted between the loop's construction and its close handles one worker's state,
      // so the state pointer has to be requested inside it.
      WorkerStateLoop loop(pipelineContext);
      mergeWorkerModel(pipelineContext.getStateFieldPtr(parallelStateMember));
      loop.close();
   }
   // The query's store is finalized after the last worker's rows are in; a bound read earlier
   // would miss rows. In a serial pipeline this is the only finalization.
   P::CfinalizeModel::call(raw(codegen, getState()));
}

// Release is tied to the own pipeline: at the end of the model pipeline the rows are still needed
// by every probe tuple.
void NaiveBayesPredictTranslator::cleanUpPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == &pipeline) P::CreleaseMem::call(raw(getCodeGen(), getState()));
}

void NaiveBayesPredictTranslator::consumeProbe(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const algebra::NaiveBayesPredict& p = predict();
   ir::IRFunction function = ir.currentFunction();
   ConsumerContext probe = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> attributes;
   // The attributes are evaluated before the branch, so their values are available on both paths
   // and in the context that goes on after them.
   for (const auto& entry : p.getMapping()) attributes.push_back(evaluateExpression(context, probe, *entry.probe));

   IRValue state = getState();
   IRValue begin = publishedBound(ir, state, P::modelBegin);
   IRValue end = publishedBound(ir, state, P::modelEnd);
   ir::BlockId noModel = values::BasicBlock::inFunction(codegen, "noModel", function).getId();
   ir::BlockId walk = values::BasicBlock::inFunction(codegen, "walkModel", function).getId();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "calcCondProbVModels", function).getId();
   ir::BlockId walked = values::BasicBlock::inFunction(codegen, "modelWalked", function).getId();
   ir::BlockId classified = values::BasicBlock::inFunction(codegen, "classified", function).getId();
   // An empty model has no first row to start from, so it takes a path of its own that yields a
   // NULL class.
   codegen.condBr(address(codegen, begin).eq(address(codegen, end)), noModel, walk);

   // A model exists: the casts of the attributes run only then, as they would inside the walk.
   codegen.setInsertBlock(walk);
   std::vector<SqlValue> xs;
   for (size_t i = 0; i < attributes.size(); ++i) xs.push_back(asNullableDouble(codegen, *p.getMapping()[i].probe, attributes[i]));
   // The walk starts with the first row as the best one and a likelihood of 0. If no row exceeds
   // 0, for instance because every likelihood is NULL, the first row's class is predicted.
   IRValue firstRow = values::Ptr<values::Ptr<values::UInt8>>(raw(codegen, begin)).load("firstModelRow").value;
   ir::BlockId walkEntry = codegen.getCurrentBlock();
   codegen.br(loop);

   codegen.setInsertBlock(loop);
   // Three values travel around the loop: the position in the range, the largest likelihood so far
   // and the address of its row. Keeping the address instead of the class means that no class
   // value has to be merged at each step.
   IRValue counter = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "vModelCounter").value;
   IRValue maxLikelihood = codegen.createPhi(ir::Type(ir::Type::Float64), 2, "vMaxLikelihood").value;
   IRValue bestClass = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "vBestClass").value;
   codegen.setPhiIncoming({&codegen, counter}, 0, {&codegen, begin}, walkEntry);
   codegen.setPhiIncoming({&codegen, maxLikelihood}, 0, values::Double::constant(codegen, 0.0), walkEntry);
   codegen.setPhiIncoming({&codegen, bestClass}, 0, {&codegen, firstRow}, walkEntry);
   IRValue row = values::Ptr<values::Ptr<values::UInt8>>(raw(codegen, counter)).load("modelRow").value;
   std::vector<SqlValue> stored = modelLayout.load(codegen, row);
   // A likelihood without data (a NULL prior, value, mean or deviation) is never the largest.
   IRValue likelihood = stored[priorEntry].data.value;
   // The indicator starts with the prior's and gathers those of all attributes, so one NULL rules
   // out the whole row for this tuple.
   IRValue unknown = stored[priorEntry].nullIndicator.value;
   for (size_t i = 0; i < xs.size(); ++i) {
      const SqlValue& mean = stored[firstAttributeEntry + 2 * i];
      const SqlValue& deviation = stored[firstAttributeEntry + 2 * i + 1];
      // The density is computed even when an input is NULL, which avoids a branch for each
      // attribute; the result does not count then, as the row is marked unknown.
      IRValue density =
         proxy::NumericRuntime::CgaussianDensity::call(raw(codegen, xs[i].data.value), raw(codegen, mean.data.value), raw(codegen, deviation.data.value))
            .value;
      // With a prior of 0.5 and densities of 0.2 and 0.1 the likelihood is 0.01; a second class
      // with 0.3, 0.4 and 0.2 reaches 0.024 and replaces it.
      likelihood = values::Double(&codegen, likelihood).mul(values::Double(&codegen, density)).value;
      unknown = values::UInt1(&codegen, unknown).orOfPresent(values::UInt1(&codegen, values::UInt1(&codegen, xs[i].nullIndicator.value).orOfPresent(values::UInt1(&codegen, values::UInt1(&codegen, mean.nullIndicator.value).orOfPresent(values::UInt1(&codegen, deviation.nullIndicator.value)).value)).value)).value;
   }
   const TypeLogic::Value best{maxLikelihood, IRValue::None, Type(TypeTag::Double, false)};
   const TypeLogic::Value candidate{likelihood, unknown, Type(TypeTag::Double, true)};
   // The comparison asks whether the best is less than the candidate, so on a tie the earlier row
   // stays: the order of the rows decides between equal classes.
   TypeLogic::Value less = TypeLogic::get(TypeTag::Double)
                              .findComparison(TypeTag::Double)
                              ->emitComparison(codegen, TypeLogic::ComparisonMode::Less, best, candidate);
   // A comparison without a NULL indicator counts as known. The candidate wins only if the
   // comparison is both true and known, whatever value a NULL comparison carries.
   const values::UInt1 known(&codegen, values::UInt1(&codegen, less.null).notOrTrue(codegen).value);
   const values::UInt1 better = values::UInt1(&codegen, values::UInt1(&codegen, less.value).valueOrFalse(codegen).value).bitAnd(known, "better");
   IRValue nextMax = better.select(raw(codegen, likelihood), raw(codegen, maxLikelihood)).value;
   IRValue nextBest = better.select(raw(codegen, row), raw(codegen, bestClass)).value;
   const IRValue one = values::Int64::constant(codegen, 1).value;
   IRValue next = ir.gep(ir::Type(ir::Type::Ptr), counter, {&one, 1}, "nextModelRow");
   // All three back edges come from the block that ends the iteration, which the calls and
   // comparisons above may have moved away from the loop's first block.
   codegen.setPhiIncoming({&codegen, counter}, 1, {&codegen, next}, codegen.getCurrentBlock());
   codegen.setPhiIncoming({&codegen, maxLikelihood}, 1, {&codegen, nextMax}, codegen.getCurrentBlock());
   codegen.setPhiIncoming({&codegen, bestClass}, 1, {&codegen, nextBest}, codegen.getCurrentBlock());
   codegen.condBr(address(codegen, next).neq(address(codegen, end)), loop, walked);

   codegen.setInsertBlock(walked);
   // The loop's last selection is used, not the phi, because the phi does not yet include the
   // final row. The class is read once here, after the walk.
   SqlValue predicted = modelLayout.load(codegen, nextBest)[classEntry];
   // Loading the row may open blocks, so the predecessor for the merge is noted after it.
   ir::BlockId predictedBlock = codegen.getCurrentBlock();
   codegen.br(classified);

   codegen.setInsertBlock(noModel);
   SqlValue none;
   // The NULL takes the prediction's type, which modelTypes made nullable, so both sides of the
   // merge agree.
   none.type = predicted.type;
   none.nullIndicator = values::UInt1::constant(codegen, true);
   codegen.br(classified);

   codegen.setInsertBlock(classified);
   const SqlValue::Incoming incoming[] = {{predictedBlock, predicted}, {noModel, none}};
   SqlValue prediction = SqlValue::merge(codegen, incoming, {}, "prediction");
   // The output derives from the probe tuple's context, so the probe's columns pass on with the
   // class added; nothing of the model row except its class leaves the operator.
   ConsumerContext output = ConsumerContext::derive(probe, false);
   output.setIUValue(*p.getClassIU(), prediction);
   output.leaveOperator();
}

}
