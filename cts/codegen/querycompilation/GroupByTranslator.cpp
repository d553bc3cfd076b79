// The in-memory grouping: the choice of its result-merging logic, the evaluation of the aggregated values per input
// tuple, and the DISTINCT machinery that stores every (group, value) pair once and folds the pairs into their groups
// when the input has ended.
#include "cts/codegen/querycompilation/GroupByTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/GroupByResultMergingLogic.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/SpoolingHashGroupByTranslator.hpp"
#include "cts/codegen/querycompilation/SpoolingStaticGroupByTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

namespace norda::codegen {

namespace {

// Under spooling operators a grouping gets a spooling translator where the spooling decision allows; a grouping of
// the operator tree only when all its aggregates can be computed in parallel.
std::unique_ptr<MaterializingOperatorTranslator> createGroupBy(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                              const algebra::IUSet& requiredIUs, int32_t consumerCount, Pipeline* feedingPipeline,
                                                              bool operatorTree) {
   // The cast holds because both registrations below enter this function for OperatorKind::GroupBy
   // alone.
   const auto& groupBy = static_cast<const algebra::GroupBy&>(op);
   // A feeding pipeline settles the choice before the spooling decision is asked: such a grouping
   // stays in memory. Otherwise the decision also learns whether the result is shared, that is,
   // has more than one consumer.
   switch (feedingPipeline ? GroupBySpooling::InMemory : spoolingOfGroupBy(groupBy, operatorTree, consumerCount > 1)) {
      case GroupBySpooling::Static: return std::make_unique<SpoolingStaticGroupByTranslator>(op, context, pipeline, requiredIUs, consumerCount);
      case GroupBySpooling::Hash: return std::make_unique<SpoolingHashGroupByTranslator>(op, context, pipeline, requiredIUs, consumerCount);
      case GroupBySpooling::InMemory: break;
   }
   return std::make_unique<GroupByTranslator>(op, context, pipeline, requiredIUs, consumerCount, feedingPipeline);
}

// The initialiser runs for its side effect: both registrations happen during static
// initialisation, and the flag only gives the lambda a place to run.
const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::GroupBy,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             // A grouping of the operator tree has one consumer
                                             // and reads its own input, hence the count 1 and no
                                             // feeding pipeline.
                                             return createGroupBy(op, context, pipeline, requiredIUs, 1, nullptr, true);
                                          });
   TranslationMapping::registerSharedTranslator(
      algebra::OperatorKind::GroupBy,
      [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, int32_t consumerCount,
         Pipeline* feedingPipeline) -> std::unique_ptr<MaterializingOperatorTranslator> {
         return createGroupBy(op, context, pipeline, algebra::IUSet(), consumerCount, feedingPipeline, false);
      });
   return true;
}();

// Above this many estimated input rows the output pipeline runs in parallel; also above one piece of groups, the
// entries a worker takes from the partitions at a time: the rows of more groups than that (TPC-H Q11's 30 000 parts
// of 32 000 rows, each tested by its HAVING) would otherwise all pass through the calling thread.
constexpr double parallelOutputRows = 100000.0;
constexpr double parallelOutputGroups = static_cast<double>(norda::HashTable::grainSize);

// Needed beside the base's groupBy() because the constructor must read the operator while it still
// computes the arguments for that base.
const algebra::GroupBy& groupByOf(const algebra::Operator& op) { return static_cast<const algebra::GroupBy&>(op); }

bool inputMayBeParallel(const algebra::GroupBy& op) { return op.getAggregation().canBeParallel(); }

// Gives 0 for at most one group, parallelMode when either estimate exceeds its limit, else 1. Both
// tests are strict: with exactly 100000 estimated input rows the number of groups alone decides.
uint8_t outputParallelism(const algebra::GroupBy& op) {
   if (op.isSingleton(false)) return 0;
   bool parallel = op.estimateInputCardinality() > parallelOutputRows || op.estimateOutputCardinality() > parallelOutputGroups;
   return parallel ? Pipeline::parallelMode : 1;
}

// A distinct pair already stored is dropped.
class DistinctProbe final : public HashTable::ProbeCallback {
   public:
   // The jump leaves the lookup at the matching entry, so nothing is written for a repeated pair.
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override { codegen.br(breakBlock.getId()); }
};

// A new distinct pair is its keys alone.
class DistinctInsert final : public HashTable::InsertCallback {
   public:
   // The distinct value is itself the last key column, so an entry needs no bytes beyond its keys
   // and there is nothing to initialise.
   values::RawValue payloadSize(CodeGen& codegen) const override { return {&codegen, codegen.getIRBuilder().constInt32(0)}; }
   void initializePayload(CodeGen&, values::RawValue) const override {}
};

// A pair that another worker stored too is dropped.
class DropDuplicate final : public HashTable::MergeCallback {
   public:
   // Two entries meet here only when all their keys are equal, value included, so the one already
   // in the target says everything the other could.
   void mergeEntries(CodeGen&, std::vector<SqlValue>&, values::RawValue, values::RawValue) override {}
};

// Hands every stored (group keys, value) pair to the logic.
class DistinctEnumeration final : public HashTable::EnumerateCallback {
   public:
   DistinctEnumeration(GroupByTranslator::ResultMergingLogic& logic, uint32_t valueIndex) : logic(logic), valueIndex(valueIndex) {}
   void processEntry(CodeGen&, std::vector<SqlValue>& stored, values::RawValue) override {
      // The value is stored behind the group keys: for GROUP BY a, b with count(DISTINCT c) an
      // entry (a, b, c) splits into the keys (a, b) and the value c. Without group keys the entry
      // is the value alone and the key list is empty.
      std::vector<SqlValue> keyValues(stored.begin(), stored.end() - 1);
      logic.mergeDistinctValue(valueIndex, std::move(keyValues), stored.back());
   }

   private:
   GroupByTranslator::ResultMergingLogic& logic;
   uint32_t valueIndex;
};

// The distinct value's share of its pair's hash: its hash as the last column's, mixed further, so that a value
// equal to its group's key (GROUP BY a with count(DISTINCT a)) or two pairs of swapped equal-typed values do not
// cancel out in the xor.
ir::IRValue valueShareOfPair(CodeGen& codegen, const HashTable& distinctTable, const SqlValue& value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The last argument names the column the value belongs to: with two group keys the table has
   // three columns and the value is hashed as column 2.
   const ir::IRValue hash = distinctTable.hashKeys(codegen, std::span(&value, 1), distinctTable.getKeys().size() - 1);
   constexpr uint64_t fibonacciFactor = 0x9E3779B97F4A7C15ull;
   // Folds the upper half into the lower and leaves the upper as it is, so no two hashes become
   // equal: 0x0000000100000002 gives 0x0000000100000003.
   const ir::IRValue folded = ir.bitXor(hash, ir.lshr(hash, ir.constInt64(32)));
   // The factor is odd, so the multiplication modulo 2^64 is reversible too: different value
   // hashes keep different shares.
   return ir.mul(folded, ir.constInt64(static_cast<int64_t>(fibonacciFactor)), "valueShare");
}

}

GroupByTranslator::ResultMergingLogic::~ResultMergingLogic() = default;

// The base gets a void state type and no state name. It must be complete before keyIndices is
// filled, since groupKeyIndices() reads the aggregation that the base constructor initialises.
GroupByTranslator::GroupByTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                     const algebra::IUSet& requiredIUs, int32_t consumerCount, Pipeline* feedingPipeline)
   : GroupByTranslatorBase(ir::Type(ir::Type::Void), nullptr, groupByOf(op), context, pipeline, inputMayBeParallel(groupByOf(op)),
                           outputParallelism(groupByOf(op)), consumerCount, feedingPipeline),
     keyIndices(groupKeyIndices()) {
   // Without GROUP BY keys there is a single group and no key to look it up by. The logic gets
   // this translator while distinctTables is still empty, so its constructor cannot rely on them.
   if (keyIndices.empty())
      logic = std::make_unique<SingleGroupResultMergingLogic>(*this);
   else
      logic = std::make_unique<MultiGroupResultMergingLogic>(*this);
   const auto& values = groupByOf(op).getAggregation().getValues();
   for (const auto& [valueIndex, argument] : aggregation.getDistinctArguments()) {
      // The column order is a rule shared by the whole DISTINCT path: group keys in key order,
      // then the value. Hashing, enumeration and the pairs built in consume all take the last
      // column as the value.
      std::vector<HashTable::KeyColumn> columns;
      for (uint32_t key : keyIndices) columns.push_back({values[key].value->getType(), values[key].collate});
      columns.push_back({values[valueIndex].value->getType(), values[valueIndex].collate});
      // The query state reserves room for the runtime's norda::HashTable, while the HashTable kept
      // in distinctTables is the generator that emits code working on it.
      QueryStateLayout::MemberId entry = context.getQueryState().declareObject("distinct", sizeof(norda::HashTable), alignof(norda::HashTable));
      distinctTables.push_back({valueIndex, entry, HashTable(std::move(columns))});
   }
   // Comes last, when the logic and all distinct tables exist.
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

GroupByTranslator::~GroupByTranslator() = default;

// Emits the address computation into the function being generated. Callers ask again at each use
// instead of keeping the value, because an IR value of one generated function means nothing in
// another.
ir::IRValue GroupByTranslator::distinctTablePointer(const DistinctTable& distinct) const {
   return context.getQueryState().emitMemberPointer(values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, distinct.entry).value;
}

// Both conditions matter: the output pipeline may be parallel as well, but it has no worker groups
// or worker distinct tables.
bool GroupByTranslator::isParallelInput(const PipelineContext& pipelineContext) const {
   return &pipelineContext.getCurrentPipeline() == &inputPipeline && pipelineContext.isParallel();
}

// The only place that sets the distinct tables' slots, so a slot may be read only in a parallel
// input pipeline after this call.
void GroupByTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   logic->declareWorkerState(pipelineContext);
   for (DistinctTable& distinct : distinctTables)
      distinct.slot = pipelineContext.getThreadStateLayout().declareObject("parallelDistinctSlot", sizeof(norda::HashTable), alignof(norda::HashTable));
}

void GroupByTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   logic->initializeWorkerState(pipelineContext);
   CodeGen& codegen = getCodeGen();
   for (const DistinctTable& distinct : distinctTables) {
      // A worker's table gets both steps here, whereas the table in the query state is initialised
      // with the query state and emptied by beginPipeline at each run.
      ir::IRValue table = pipelineContext.getStateFieldPtr(distinct.slot);
      distinct.table.emitInitMT(codegen, table, getQueryResources());
      distinct.table.emitReset(codegen, table);
   }
}

// Uses the same condition as the declaration and initialisation, so that only tables which were
// set up are destroyed.
void GroupByTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   logic->tearDownWorkerState(pipelineContext);
   for (const DistinctTable& distinct : distinctTables) distinct.table.emitDestroy(getCodeGen(), pipelineContext.getStateFieldPtr(distinct.slot));
}

// The distinct tables of the query state are needed in both modes: a serial input pipeline inserts
// into them directly, a parallel one brings the workers' pairs together in them.
void GroupByTranslator::initializeQueryState(InitialState&) {
   logic->initializeQueryState();
   CodeGen& codegen = getCodeGen();
   for (const DistinctTable& distinct : distinctTables)
      distinct.table.emitInit(codegen, distinctTablePointer(distinct), getQueryResources());
}

void GroupByTranslator::tearDownQueryState() {
   logic->tearDownQueryState();
   for (const DistinctTable& distinct : distinctTables) distinct.table.emitDestroy(getCodeGen(), distinctTablePointer(distinct));
}

void GroupByTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // The output pipeline must not pass this point: it would empty the groups it is about to read.
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   logic->resetState(stateEntry ? getState() : ir::IRValue::None);
   // Groups and pairs must be emptied together. Pairs left from an earlier run would otherwise be
   // folded into the new groups by endPipeline.
   for (const DistinctTable& distinct : distinctTables) distinct.table.emitReset(getCodeGen(), distinctTablePointer(distinct));
}

void GroupByTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   // Evaluated once per tuple; the group update and all distinct pairs below read the same values
   // by value index.
   std::vector<AggregationTranslator::InputValue> values = evaluateValues(child);
   std::vector<SqlValue> keyValues;
   for (uint32_t key : keyIndices) keyValues.push_back(values[key].value);
   // The hash may be None, in which case hashDistinctPair computes it from the pair's leading
   // columns.
   const ir::IRValue groupHash = logic->consumeTuple(child, keyValues, values);
   // The group exists now, so that the pairs folded in at the end always find it.
   for (const DistinctTable& distinct : distinctTables) {
      // Every DISTINCT argument gets a pair of its own: GROUP BY a with count(DISTINCT b) and
      // sum(DISTINCT c) stores (a, b) in one table and (a, c) in the other.
      std::vector<SqlValue> pair = keyValues;
      pair.push_back(values[distinct.valueIndex].value);
      DistinctProbe probe;
      DistinctInsert insert;
      const values::RawValue hash{&codegen, hashDistinctPair(codegen, distinct.table, pair, groupHash)};
      // In parallel each worker removes duplicates only within its own table. If two workers both
      // read the pair (1, 7), both store it, and only the merge in endPipeline reduces it to one.
      if (inputPipeline.isParallel())
         distinct.table.emitLookupOrInsert(codegen, inputPipeline.getActiveContext().getStateFieldPtr(distinct.slot), pair, &probe, &insert, true, hash);
      else
         distinct.table.emitLookupOrInsert(codegen, distinctTablePointer(distinct), pair, &probe, &insert, false, hash);
   }
}

void GroupByTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (isParallelInput(pipelineContext)) {
      // The workers' groups must be in the query state first, since the distinct values are folded
      // into the groups found there.
      logic->mergeWorkerResults(pipelineContext);
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
      for (const DistinctTable& distinct : distinctTables) {
         // Each table needs its own merge function, because the column types to compare differ
         // from one DISTINCT argument to the next.
         ir::IRFunction initialMerge = defineInitialMerge(distinct);
         // A worker state's initialised flag lies just behind it.
         distinct.table.emitExchangePartitions(codegen, distinctTablePointer(distinct), pipelineContext.getThreadStateContainer(),
                                               ir.constInt64(workerState.getOffset(distinct.slot)), ir.constInt64(workerState.getSize()),
                                               ir.functionRef(initialMerge));
         // Runs after the exchange, which has gathered the workers' pairs as partition lists. A
         // pair seen by several workers must become one entry before folding, or a sum(DISTINCT)
         // would add its value twice.
         logic->mergeDistinctParallel(pipelineContext, distinct.table, distinct.valueIndex, distinctTablePointer(distinct));
      }
      return;
   }
   // Only a serial input pipeline with DISTINCT arguments goes on. Its tables already hold each
   // pair once, so enumerating them is enough and no merge is needed.
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline || distinctTables.empty()) return;
   ProfileTraceScope trace(getCodeGen(), "merge distinct hash tables");
   for (const DistinctTable& distinct : distinctTables) {
      DistinctEnumeration enumeration(*logic, distinct.valueIndex);
      distinct.table.emitEnumerate(getCodeGen(), distinctTablePointer(distinct), enumeration);
   }
}

ir::IRFunction GroupByTranslator::definePartitionMerge(const char* name, const PartitionMergeBody& body) {
   // The qualification is required: without it the name would find this member function itself.
   return codegen::definePartitionMerge(context, name, body);
}

// The pair must hold at least the value, in last place. Without group keys the leading part is
// empty, and the group hash is that of no columns.
ir::IRValue GroupByTranslator::hashDistinctPair(CodeGen& codegen, const HashTable& distinctTable, std::span<const SqlValue> pair,
                                                ir::IRValue groupHash) {
   if (groupHash == ir::IRValue::None) groupHash = distinctTable.hashKeys(codegen, pair.first(pair.size() - 1));
   return codegen.getIRBuilder().bitXor(groupHash, valueShareOfPair(codegen, distinctTable, pair.back()), "pairHash");
}

ir::IRValue GroupByTranslator::groupHashOfPair(CodeGen& codegen, const HashTable& distinctTable, ir::IRValue pairHash, const SqlValue& value) {
   // Applying the same share a second time removes it: a group hash of 12 and a share of 10 give
   // the pair hash 6, and 6 xor 10 is 12 again. Both directions must therefore use
   // valueShareOfPair unchanged.
   return codegen.getIRBuilder().bitXor(pairHash, valueShareOfPair(codegen, distinctTable, value), "groupHash");
}

ir::IRFunction GroupByTranslator::defineInitialMerge(const DistinctTable& distinct) {
   return definePartitionMerge("groupByDistinctInitialMerge", [&](ir::IRValue target, ir::IRValue partitions, ir::IRValue from, ir::IRValue to) {
      DropDuplicate drop;
      // Handles the partitions from the first up to, but not including, the end. Calls for 0 to 4
      // and 4 to 8 thus touch no partition twice.
      distinct.table.emitMergeRange(getCodeGen(), target, partitions, from, to, drop);
   });
}

void GroupByTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   ProfileTraceScope trace(getCodeGen(), "groupby result scan");
   logic->produceResult(pipelineContext, mapping);
}

// The pairs were folded into the groups when the input ended, so their memory can go with the
// groups'. The tables themselves are destroyed only in tearDownQueryState.
void GroupByTranslator::resetMaterializedResult() {
   logic->discardMaterializedResult();
   for (const DistinctTable& distinct : distinctTables) distinct.table.emitReleaseMem(getCodeGen(), distinctTablePointer(distinct));
}

}
