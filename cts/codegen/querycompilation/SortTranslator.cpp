// The in-memory ORDER BY: the choice between it, the spooling sort and a plain limit, the generated comparisons, the
// sort operation at the end of the input pipeline and the walk over the sorted tuples.
#include "cts/codegen/querycompilation/SortTranslator.hpp"

#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/NativeStruct.hpp"
#include "cts/codegen/proxy/SortProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/IterationSource.hpp"
#include "cts/codegen/querycompilation/LimitTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/SpoolingSortTranslator.hpp"
#include "cts/codegen/querycompilation/SpoolingTempTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/Sort.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace norda::codegen {

namespace {

using P = proxy::Sort;

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The sorted pointers lead all over the tuples' memory, in the order the input stored them: the tuple this many
// places ahead is fetched while the current one is handed on, or its consumer waits for every tuple's first line.
constexpr int64_t fetchAhead = 16;

// Fetches the header line of the tuple fetchAhead places after iter's, and the line after it, where a tuple's long
// strings begin; near the end the pointer at iter itself is read again, which costs nothing and needs no branch.
void prefetchAhead(CodeGen& codegen, ir::IRValue iter, ir::IRValue end) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::IRValue distance = ir.constInt64(fetchAhead);
   ir::IRValue ahead = ir.gep(ir::Type(ir::Type::Ptr), iter, {&distance, 1}, "ahead");
   ahead = ir.select(ir.ult(ir.ptr2int(ahead), ir.ptr2int(end)), ahead, iter, "aheadInResult");
   const values::RawValue tuple = values::Ptr<values::Ptr<values::UInt8>>(&codegen, ahead).load("tupleAhead");
   values::prefetch(tuple);
   values::prefetch(values::bytesAt(tuple, 64, "tupleAheadNextLine"));
}

// The positions among the scanned table's columns that a sort orders by, when its input is a table scan and nothing
// but the order of the rows is asked for: no LIMIT, OFFSET, DISTINCT or groups, which the rows passing through would
// not apply; keys that are columns of the scan, ascending and without collation, a nullable one with NULLS FIRST
// (the indexes keep NULL first). Constant keys and columns an "=" or "is" restriction fixes order nothing and are
// passed over.
std::optional<std::vector<uint32_t>> scanOrderColumns(const algebra::Sort& sort) {
   if (sort.getCount() != 0 || sort.getOffset() != 0 || sort.getDistinct() != 0 || !sort.getSortGroups().empty() ||
       sort.getInput()->getKind() != algebra::OperatorKind::TableScan)
      return std::nullopt;
   const auto& scan = static_cast<const algebra::TableScan&>(*sort.getInput());
   std::vector<uint32_t> columns;
   for (const algebra::SortOrder::OrderByEntry& entry : sort.getOrder()) {
      if (entry.value->getKind() == algebra::ExpressionKind::Const) continue;
      const algebra::IU* iu = algebra::referencedIU(*entry.value);
      uint32_t column = iu ? scan.findValue(iu) : algebra::Scan::noValue;
      if (column == algebra::Scan::noValue || entry.collate) return std::nullopt;
      bool fixed = std::any_of(scan.getRestrictions().begin(), scan.getRestrictions().end(), [&](const algebra::Restriction& restriction) {
         return restriction.attribute == column && (restriction.mode == algebra::Restriction::Mode::Equal || restriction.mode == algebra::Restriction::Mode::Is);
      });
      if (fixed) continue;
      if (entry.descending || (entry.value->getType().isNullable() && !entry.nullFirst)) return std::nullopt;
      columns.push_back(column);
   }
   return columns;
}

// A sort whose input scan delivers the rows in the order asked for: they pass on as they come, in the scan's
// pipeline, and nothing is stored.
class ScanOrderSortTranslator final : public OperatorTranslator {
   public:
   ScanOrderSortTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs) {
      context.createOperatorTranslator(*static_cast<const algebra::Sort&>(op).getInput(), pipeline, requiredIUs);
   }

   void consume(ConsumerContext& consumerContext) override { consumerContext.leaveOperator(); }
};

// The scan of a sort's input drives the sort's pipeline (one that no source drives yet) and says whether its rows
// come in order.
bool inScanOrder(const algebra::Operator& op, const Pipeline& pipeline) {
   if (pipeline.hasDriver()) return false;
   std::optional<std::vector<uint32_t>> columns = scanOrderColumns(static_cast<const algebra::Sort&>(op));
   return columns && TranslationMapping::deliversOrderedBy(*static_cast<const algebra::Sort&>(op).getInput(), *columns);
}

// A sort without keys, offset or DISTINCT is a plain limit; every other sort spools when the query is compiled with
// spooling operators; a sort of rows that come in order does nothing.
const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::Sort,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             if (inScanOrder(op, pipeline)) return std::make_unique<ScanOrderSortTranslator>(op, context, pipeline, requiredIUs);
                                             if (LimitTranslator::handles(op))
                                                return std::make_unique<LimitTranslator>(op, context, pipeline, requiredIUs,
                                                                                         static_cast<const algebra::Sort&>(op).getCount());
                                             if (useSpoolingOperators()) return std::make_unique<SpoolingSortTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<SortTranslator>(op, context, pipeline, requiredIUs);
                                          });
   // A shared LIMIT keeps its rows in a temporary result; a shared sort is read by every consumer in order.
   TranslationMapping::registerSharedTranslator(algebra::OperatorKind::Sort,
                                                [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, int32_t consumerCount,
                                                   Pipeline*) -> std::unique_ptr<MaterializingOperatorTranslator> {
                                                   if (LimitTranslator::handles(op)) return createTempTranslator(op, context, pipeline, algebra::IUSet(), consumerCount);
                                                   if (useSpoolingOperators())
                                                      return std::make_unique<SpoolingSortTranslator>(op, context, pipeline, algebra::IUSet(), consumerCount);
                                                   return std::make_unique<SortTranslator>(op, context, pipeline, algebra::IUSet(), consumerCount);
                                                });
   return true;
}();

}

SortTranslator::SortTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                               int32_t consumerCount)
   // The output is read by one serial worker, so that it reaches the consumer in order.
   : UnaryMaterializingOperatorTranslator(P::getType(), "sort", op, context, pipeline, 1, 0, consumerCount) {
   if (CompilationContext::AnalysisHooks* hooks = context.getAnalysisHooks()) hooks->registerMetric(op, "memory-bytes");
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

const algebra::Sort& SortTranslator::sort() const { return static_cast<const algebra::Sort&>(op); }

bool SortTranslator::keepsTop() const { return sort().getCount() != 0 && sort().getDistinct() == 0 && groupCount() == 0; }

bool SortTranslator::keepsTopOfGroups() const { return sort().getCount() != 0 && groupCount() != 0; }

uint32_t SortTranslator::groupCount() const { return static_cast<uint32_t>(sort().getSortGroups().size()); }

uint64_t SortTranslator::keptCount() const {
   uint64_t count = sort().getCount(), offset = sort().getOffset();
   // A sum beyond 64 bits keeps every row.
   return offset > std::numeric_limits<uint64_t>::max() - count ? std::numeric_limits<uint64_t>::max() : count + offset;
}

void SortTranslator::allConsumersRegistered() {
   limitedInput = LimitTranslator::createSortInput(op, context, inputPipeline, SortKeyLayout::inputIUs(sort(), requiredIUs));
   endIterationBelowLimit(context, sort());
   layout.build(sort(), requiredIUs);
}

void SortTranslator::declareTupleFunction(FunctionDeclaration& declaration, const char* name) {
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "leftTuple"}, {pointer, "rightTuple"}};
   declaration.declare(*getCodeGen().getContainer(), name, values::UInt1::irType(), parameters);
}

void SortTranslator::declareFunctions() {
   declareTupleFunction(compare, "compare");
   if (sort().getDistinct() != 0) declareTupleFunction(isDuplicate, "isDuplicate");
   if (groupCount() != 0) declareTupleFunction(isNewGroup, "isNewGroup");
}

void SortTranslator::storeTuple(ConsumerContext& consumerContext, std::vector<SqlValue> values) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue target{&codegen, inputPipeline.isParallel() ? inputPipeline.getActiveContext().getStateFieldPtr(parallelSort) : getState()};
   if (keepsTopOfGroups()) {
      layout.store(codegen, values, [&](values::RawValue size) { return P::CstoreInputTupleInGroups::call(target, size).value; });
      return;
   }
   if (!keepsTop()) {
      layout.store(codegen, values, [&](values::RawValue size) { return P::CstoreInputTuple::call(target, size).value; });
      return;
   }
   values::RawValue k{&codegen, ir.constInt64(static_cast<int64_t>(keptCount()))};
   // Once k tuples are held, a candidate enters only when it sorts strictly before the largest of them: the test
   // here, on the values, so that most rows of a long input leave without a store or a call.
   const ir::IRValue boundPath[] = {ir.constInt32(0), ir.constInt32(static_cast<int32_t>(P::topBound.index))};
   ir::IRValue bound = ir.load(P::getType(), target.value, boundPath, P::topBound.name);
   ir::BlockId compareBound = values::BasicBlock(codegen, "compareTopBound").getId();
   ir::BlockId enter = values::BasicBlock(codegen, "entersTop").getId();
   ir::BlockId passed = values::BasicBlock(codegen, "topDone").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.ptr2int(bound))}), enter, compareBound);
   codegen.setInsertBlock(compareBound);
   ir::IRValue order = layout.compareValuesWithKeys(codegen, values, bound);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.slt(order, ir.constInt32(0))}), enter, passed);
   codegen.setInsertBlock(enter);
   layout.store(codegen, values, [&](values::RawValue size) { return P::CstoreInputTupleTop::call(target, size, k).value; });
   P::CstoreInputTupleTopDone::call(target, k);
   codegen.br(passed);
   codegen.setInsertBlock(passed);
   // Without keys every tuple is equal: once k are held none is kept, and the worker has done its share. It stops
   // with the k-th tuple, as asking its input for one more could raise there (or run a selective input to its end).
   // A limit below does so for all workers together.
   if (sort().getOrder().empty() && !limitedInput && consumerContext.getExitBlock() != ir::BlockId{}) {
      ir::BlockId next = values::BasicBlock(codegen, "kept").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, P::CholdsTop::call(target, k).value}), consumerContext.getExitBlock(), next);
      codegen.setInsertBlock(next);
   }
}

void SortTranslator::defineFunctions() {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   enum class Test { Less, Equal, Differ };
   auto define = [&](const FunctionDeclaration& declaration, uint32_t keyCount, Test test) {
      values::RawValue leftTuple, rightTuple;
      const FunctionHelper::ParameterBinding bindings[] = {{&leftTuple}, {&rightTuple}};
      FunctionHelper function(codegen, declaration, bindings);
      ir::IRValue order = layout.compareKeys(codegen, leftTuple.value, rightTuple.value, 0, keyCount);
      switch (test) {
         case Test::Less: codegen.ret({&codegen, ir.slt(order, ir.constInt32(0))}); break;
         case Test::Equal: codegen.ret({&codegen, ir.isZero(order)}); break;
         case Test::Differ: codegen.ret({&codegen, ir.neq(order, ir.constInt32(0))}); break;
      }
      function.finish();
   };
   define(compare, layout.getKeyCount(), Test::Less);
   // Duplicates are equal in their group and in the leading DISTINCT keys.
   if (isDuplicate.id != ir::IRFunction::None)
      define(isDuplicate, std::min<uint32_t>(groupCount() + sort().getDistinct(), layout.getKeyCount()), Test::Equal);
   if (isNewGroup.id != ir::IRFunction::None) define(isNewGroup, groupCount(), Test::Differ);
}

void SortTranslator::initializeSort(ir::IRValue target) {
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, target), raw(codegen, getQueryResources()), compare.getAddress(codegen));
   if (keepsTopOfGroups())
      P::CkeepInGroups::call(raw(codegen, target), values::RawValue{&codegen, codegen.getIRBuilder().constInt64(static_cast<int64_t>(keptCount()))},
                             isNewGroup.getAddress(codegen), isDuplicate.getAddress(codegen));
}

void SortTranslator::initializeQueryState(InitialState&) { initializeSort(getState()); }

void SortTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

bool SortTranslator::isParallelInput(const PipelineContext& pipelineContext) const {
   return &pipelineContext.getCurrentPipeline() == &inputPipeline && pipelineContext.isParallel();
}

void SortTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (isParallelInput(pipelineContext))
      parallelSort = pipelineContext.getThreadStateLayout().declareObject("parallelSort", sizeof(norda::Sort), alignof(norda::Sort));
}

void SortTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (isParallelInput(pipelineContext)) initializeSort(pipelineContext.getStateFieldPtr(parallelSort));
}

void SortTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   if (isParallelInput(pipelineContext)) P::Cdestroy::call(raw(getCodeGen(), pipelineContext.getStateFieldPtr(parallelSort)));
}

void SortTranslator::consume(ConsumerContext& consumerContext) {
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> values = layout.evaluate(context, child);
   storeTuple(consumerContext, std::move(values));
}

void SortTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   sortStoredTuples(pipelineContext);
   if (CompilationContext::AnalysisHooks* hooks = context.getAnalysisHooks())
      hooks->setMetric(op, "memory-bytes", P::CgetMemoryConsumption::call(values::RawValue{&getCodeGen(), getState()}).value);
}

void SortTranslator::sortStoredTuples(PipelineContext& pipelineContext) {
   ProfileTraceScope trace(getCodeGen(), "sort");
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const algebra::Sort& s = sort();
   values::RawValue state{&codegen, getState()};
   values::RawValue k{&codegen, ir.constInt64(static_cast<int64_t>(keptCount()))};
   values::RawValue duplicates = isDuplicate.getAddress(codegen);
   // In groups the limit is counted while the sorted tuples are walked.
   bool distinct = s.getDistinct() != 0, limited = s.getCount() != 0 && groupCount() == 0;
   if (!pipelineContext.isParallel()) {
      // Without DISTINCT the top store holds at most k tuples already.
      if (distinct && limited)
         P::CsortDistinctTop::call(state, k, duplicates);
      else if (distinct)
         P::CsortDistinct::call(state, duplicates);
      else
         P::Csort::call(state);
      return;
   }
   // A worker state's initialised flag lies just behind it.
   QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
   values::RawValue queryState{&codegen, getQueryStatePointer()};
   values::RawValue container{&codegen, pipelineContext.getThreadStateContainer()};
   values::RawValue memberOffset{&codegen, ir.constInt64(workerState.getOffset(parallelSort))};
   values::RawValue stateSize{&codegen, ir.constInt64(workerState.getSize())};
   if (distinct && limited)
      P::CsortDistinctTopMT::call(state, queryState, container, memberOffset, stateSize, k, duplicates);
   else if (distinct)
      P::CsortDistinctMT::call(state, queryState, container, memberOffset, stateSize, duplicates);
   else if (limited)
      P::CsortTopMT::call(state, queryState, container, memberOffset, stateSize, k);
   else
      P::CsortMT::call(state, queryState, container, memberOffset, stateSize);
}

void SortTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   pipelineContext.getCurrentPipeline().launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
      ProfileTraceScope trace(getCodeGen(), "sort result scan");
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      ir::IRValue state = getState();
      auto member = [&](const proxy::NamedField& field) {
         const ir::IRValue path[] = {ir.constInt32(0), ir.constInt32(static_cast<int32_t>(field.index))};
         return ir.load(P::getType(), state, path, field.name);
      };
      ir::IRValue begin = member(P::begin), end = member(P::end);
      auto handOn = [&](ir::IRValue tuple) {
         ConsumerContext row = ConsumerContext::derive(consumerContext, false);
         layout.bind(codegen, row, tuple, mapping);
         row.leaveOperator();
         if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a sort ended its block");
      };
      if (groupCount() != 0) {
         scanGroups(begin, end, handOn);
         return;
      }
      // The result holds no more than count + offset tuples; the first offset of them are skipped.
      const ir::IRValue skip = ir.constInt64(static_cast<int64_t>(sort().getOffset()));
      ir::IRValue count = ir.lshr(ir.sub(ir.ptr2int(end), ir.ptr2int(begin)), ir.constInt64(3), "count");
      ir::IRValue first = ir.gep(ir::Type(ir::Type::Ptr), begin, {&skip, 1}, "first");
      ir::BlockId entry = codegen.getCurrentBlock();
      ir::BlockId loop = values::BasicBlock(codegen, "ScanResult").getId();
      ir::BlockId done = values::BasicBlock(codegen, "scanDone").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.ugt(count, skip)}), loop, done);
      codegen.setInsertBlock(loop);
      ir::IRValue iter = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "iter").value;
      codegen.setPhiIncoming({&codegen, iter}, 0, {&codegen, first}, entry);
      prefetchAhead(codegen, iter, end);
      handOn(values::Ptr<values::Ptr<values::UInt8>>(&codegen, iter).load("tuple").value);
      const ir::IRValue one = ir.constInt64(1);
      ir::IRValue next = ir.gep(ir::Type(ir::Type::Ptr), iter, {&one, 1}, "next");
      codegen.setPhiIncoming({&codegen, iter}, 1, {&codegen, next}, codegen.getCurrentBlock());
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(next), ir.ptr2int(end))}), loop, done);
      codegen.setInsertBlock(done);
   });
}

void SortTranslator::scanGroups(ir::IRValue begin, ir::IRValue end, const std::function<void(ir::IRValue tuple)>& handOn) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const uint64_t offset = sort().getOffset(), count = sort().getCount();
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId entry = codegen.getCurrentBlock();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "scanGroups", function).getId();
   ir::BlockId compareGroups = values::BasicBlock::inFunction(codegen, "compareGroups", function).getId();
   ir::BlockId decide = values::BasicBlock::inFunction(codegen, "groupPosition", function).getId();
   ir::BlockId pass = values::BasicBlock::inFunction(codegen, "inGroupRange", function).getId();
   ir::BlockId latch = values::BasicBlock::inFunction(codegen, "nextInGroup", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "groupsDone", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(begin), ir.ptr2int(end))}), loop, done);
   codegen.setInsertBlock(loop);
   ir::IRValue iter = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "iter").value;
   ir::IRValue rank = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "rank").value;
   ir::IRValue previous = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "previous").value;
   codegen.setPhiIncoming({&codegen, iter}, 0, {&codegen, begin}, entry);
   codegen.setPhiIncoming({&codegen, rank}, 0, {&codegen, ir.constInt64(0)}, entry);
   codegen.setPhiIncoming({&codegen, previous}, 0, {&codegen, ir.constPtr(nullptr)}, entry);
   prefetchAhead(codegen, iter, end);
   ir::IRValue tuple = values::Ptr<values::Ptr<values::UInt8>>(&codegen, iter).load("tuple").value;
   // The first tuple, and each whose group values differ from the previous tuple's, starts a group.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.ptr2int(previous))}), decide, compareGroups);
   codegen.setInsertBlock(compareGroups);
   const values::RawValue arguments[] = {{&codegen, previous}, {&codegen, tuple}};
   ir::IRValue differs = isNewGroup.call(codegen, arguments).value;
   codegen.br(decide);
   codegen.setInsertBlock(decide);
   ir::IRValue startsGroup = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "startsGroup").value;
   codegen.setPhiIncoming({&codegen, startsGroup}, 0, {&codegen, ir.constInt1(true)}, loop);
   codegen.setPhiIncoming({&codegen, startsGroup}, 1, {&codegen, differs}, compareGroups);
   ir::IRValue position = ir.select(startsGroup, ir.constInt64(0), rank, "position");
   ir::IRValue inRange = ir.uge(position, ir.constInt64(static_cast<int64_t>(offset)));
   if (count != 0) inRange = ir.bitAnd(inRange, ir.ult(position, ir.constInt64(static_cast<int64_t>(keptCount()))));
   codegen.condBr(values::UInt1(values::RawValue{&codegen, inRange}), pass, latch);
   codegen.setInsertBlock(pass);
   handOn(tuple);
   codegen.br(latch);
   codegen.setInsertBlock(latch);
   const ir::IRValue one = ir.constInt64(1);
   ir::IRValue next = ir.gep(ir::Type(ir::Type::Ptr), iter, {&one, 1}, "next");
   codegen.setPhiIncoming({&codegen, iter}, 1, {&codegen, next}, latch);
   codegen.setPhiIncoming({&codegen, rank}, 1, {&codegen, ir.add(position, one)}, latch);
   codegen.setPhiIncoming({&codegen, previous}, 1, {&codegen, tuple}, latch);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(next), ir.ptr2int(end))}), loop, done);
   codegen.setInsertBlock(done);
}

void SortTranslator::resetMaterializedResult() { P::Creset::call(raw(getCodeGen(), getState())); }

}
