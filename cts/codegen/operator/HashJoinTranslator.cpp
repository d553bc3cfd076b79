// The in-memory hash join: its layouts, the build and probe pipelines, the conversion of keys, the storing of left
// tuples in their entry lists, the probe of one right tuple and the output of the kinds that report tuples without
// a partner; the callbacks that the hash table's loops run per entry live beside it.
#include "cts/codegen/operator/HashJoinTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/operator/BlockwiseNestedLoopJoinTranslator.hpp"
#include "cts/codegen/operator/FilterJoin.hpp"
#include "cts/codegen/operator/HashJoinCallbacks.hpp"
#include "cts/codegen/operator/IndexJoinTranslator.hpp"
#include "cts/codegen/operator/SpoolingHashJoinTranslator.hpp"
#include "cts/codegen/operator/TableScanTranslator.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/JoinKeyConversion.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/ParallelWorkerStateLoop.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

#include <algorithm>


namespace norda::codegen {

namespace {

using algebra::JoinType;
using ir::IRValue;

constexpr const char* modulePath = "norda/cts/codegen/operator/HashJoinTranslator";
// Above this many estimated output rows the probe runs in parallel.
constexpr double parallelProbeRows = 100000.0;

bool inSet(JoinType kind, unsigned mask) { return (mask >> static_cast<unsigned>(kind)) & 1; }

bool isNullAware(const algebra::Join& join) { return join.getMarker() && join.getMarker()->getType().isNullable(); }

std::unique_ptr<OperatorTranslator> createJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                         const algebra::IUSet& requiredIUs) {
   // Index nested-loop joins whose lookups can be generated look rows up. With the spooling operators the
   // nested-loop method runs as a blockwise nested-loop join, and so does a three-valued mark join whose NULL
   // comparisons the spooling hash join cannot tell from its keys alone; every other join runs as the spooling
   // hash join (a mark join by nested loops compares every pair, which takes minutes at 10^4 rows a side).
   // Otherwise a join runs in memory as a hash join: one without keys keeps all its left tuples in one chain.
   const auto& join = static_cast<const algebra::Join&>(op);
   if (join.getMethod() == algebra::Join::Method::Auto)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The `Auto` join method is not supported."));
   const bool mark = join.getJoinType() == JoinType::LeftMark || join.getJoinType() == JoinType::RightMark;
   if ((join.getMethod() == algebra::Join::Method::BlockwiseNestedLoop ||
        (join.getMethod() == algebra::Join::Method::Hash && mark && isNullAware(join) && !SpoolingHashJoinTranslator::marksInThreeValues(join))) &&
       useSpoolingOperators())
      return std::make_unique<BlockwiseNestedLoopJoinTranslator>(op, context, pipeline, requiredIUs);
   if (auto lookups = IndexJoinTranslator::tryCreate(op, context, pipeline, requiredIUs)) return lookups;
   // Spooling execution joins within the memory budget and spills.
   if (useSpoolingOperators() && join.getMethod() != algebra::Join::Method::IndexNestedLoop &&
       !(mark && isNullAware(join) && !SpoolingHashJoinTranslator::marksInThreeValues(join)))
      return std::make_unique<SpoolingHashJoinTranslator>(op, context, pipeline, requiredIUs);
   return std::make_unique<HashJoinTranslator>(op, context, pipeline, requiredIUs);
}

const bool registered = [] {
   for (algebra::OperatorKind kind :
        {algebra::OperatorKind::Join, algebra::OperatorKind::LeftOuterJoin, algebra::OperatorKind::RightOuterJoin, algebra::OperatorKind::FullOuterJoin,
         algebra::OperatorKind::LeftSemiJoin, algebra::OperatorKind::RightSemiJoin, algebra::OperatorKind::LeftAntiJoin,
         algebra::OperatorKind::RightAntiJoin, algebra::OperatorKind::LeftMarkJoin, algebra::OperatorKind::RightMarkJoin,
         algebra::OperatorKind::LeftSingleJoin, algebra::OperatorKind::RightSingleJoin})
      TranslationMapping::registerTranslator(kind, createJoinTranslator);
   return true;
}();

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

const algebra::Join& joinOf(const algebra::Operator& op) { return static_cast<const algebra::Join&>(op); }

// The join's key types; for a three-valued marker a key whose either side can be NULL is stored with its NULLs.
std::vector<Type> keyTypesOf(const algebra::JoinKeys& keys, bool nullAware) {
   std::vector<Type> types = keys.keyTypes;
   if (nullAware)
      for (size_t i = 0; i < types.size(); ++i)
         if (keys.leftKeys[i]->getType().isNullable() || keys.rightKeys[i]->getType().isNullable()) types[i] = types[i].withNullable(true);
   return types;
}

std::vector<HashTable::KeyColumn> keyColumnsOf(const std::vector<Type>& types, const algebra::JoinKeys& keys) {
   std::vector<HashTable::KeyColumn> columns;
   for (size_t i = 0; i < types.size(); ++i) columns.push_back({types[i], keys.keyCollations[i]});
   return columns;
}

// With a three-valued mark, list 1 holds tuples whose comparisons are NULL, list 2 those that can never match and
// list 3 those whose one key the key type cannot hold.
constexpr uint32_t failedKeyList = 3;

uint32_t extraListsOf(JoinType kind, bool nullAware) {
   if (nullAware) return failedKeyList;
   return inSet(kind, leftPreservingKinds) ? 1 : 0;
}

}

HashJoinTranslator::HashJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                       const algebra::IUSet& requiredIUs)
   : TypedStatefulOperatorTranslator<proxy::HashTable>("hashTable", op, context, pipeline, requiredIUs),
     translation(joinOf(op), requiredIUs), kind(joinOf(op).getJoinType()), nullAware(isNullAware(joinOf(op))),
     keyTypes(keyTypesOf(translation.getCondition(), nullAware)), extraLists(extraListsOf(kind, nullAware)),
     table(keyColumnsOf(keyTypes, translation.getCondition()), extraLists), buildPipeline(context.createPipeline(1)) {
   if (nullAware && (kind == JoinType::LeftMark || kind == JoinType::RightMark) && keyTypes.size() > 1 &&
       translation.getCondition().residuals.empty()) {
      // The keys that can be NULL under "=": the others compare null-safely or are never NULL.
      const std::vector<Type>& declared = translation.getCondition().keyTypes;
      uint32_t equalities = 0;
      for (uint32_t i = 0; i < declared.size(); ++i)
         if (!declared[i].isNullable() && keyTypes[i].isNullable()) {
            ++equalities;
            equalityKey = i;
         }
      nullKeyIndex = equalities == 1;
   }
   // A left IU that a key holds with its very value (a plain reference of the key's type, NULLs included) is read
   // from the key.
   left.layout(translation.getCondition().leftKeys, keyTypes, translation.getStoredLeftIUs(), true);
   if (inSet(kind, outerKinds)) {
      algebra::IUSet rightTupleIUs;
      for (const algebra::IU* iu : translation.getStoredRightIUs())
         if (requiredIUs.contains(iu)) rightTupleIUs.insert(iu);
      rightTuple.layout({}, {}, rightTupleIUs);
   }
   // The join is the sink of its build pipeline, which runs before the probe.
   buildPipeline.addTranslator(*this);
   pipeline.addDependency(buildPipeline);
   // The domain's scans lie in the right input.
   translation.connectMagicSet(context, buildPipeline);
   pipeline.mergeParallelism(join().estimateOutputCardinality() > parallelProbeRows ? Pipeline::parallelMode : 1);
   auto& sides = const_cast<algebra::Join&>(join());
   bool leftIUsRequired = sides.getLeft()->getProducedIUSet().intersects(requiredIUs);
   algebra::IUSet requiredRight = translation.getRequiredRightIUs();
   std::optional<FilterJoinTarget> filter = findFilterJoinTarget(join(), translation.getCondition(), leftIUsRequired);
   if (filter) {
      filterJoin = true;
      // The scan reads the key column for its probe, whether or not it delivers it.
      bool removed = !requiredIUs.contains(filter->probed);
      if (removed) requiredRight.erase(filter->probed);
      logFilterJoinFound(*filter, removed);
   }
   context.createOperatorTranslator(*sides.getLeft(), buildPipeline, translation.getRequiredLeftIUs());
   context.createOperatorTranslator(*sides.getRight(), pipeline, requiredRight);
   if (filter) {
      auto* scan = dynamic_cast<TableScanTranslator*>(context.lookupTranslator(*filter->scan));
      if (!scan) RuntimeException::throwAssertionFailed("the scan of a filter join has no table scan translator");
      scan->registerEarlyProbe(*this, filter->column);
   } else if (std::optional<FilterJoinTarget> prefilter = findPrefilterTarget(join(), translation.getCondition(), [&](uint32_t key) {
                 return keyTypes.size() == 1 || canPrefilterByKey(key);
              })) {
      if (keyTypes.size() > 1) prefilterByKey(prefilter->key, prefilter->column);
      if (auto* scan = dynamic_cast<TableScanTranslator*>(context.lookupTranslator(*prefilter->scan))) scan->registerPrefilter(*this, prefilter->column);
   }
   if (kind == JoinType::RightOuter && !leftIUsRequired) {
      countChainCandidate = true;
      auto* below = dynamic_cast<HashJoinTranslator*>(context.lookupTranslator(*sides.getRight()));
      if (below && below->countChainCandidate && !join().hasMagic()) {
         below->countChainNext = this;
         countChainNext = this;
      }
   }
}

HashJoinTranslator::~HashJoinTranslator() = default;

const algebra::Join& HashJoinTranslator::join() const { return joinOf(op); }

bool HashJoinTranslator::isBuilding() const { return buildPipeline.isBeingGenerated(); }

void HashJoinTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   table.emitInit(codegen, getState(), getQueryResources());
}

void HashJoinTranslator::tearDownQueryState() { table.emitDestroy(getCodeGen(), getState()); }

void HashJoinTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // A rerun of the build starts from an empty table.
   if (&pipelineContext.getCurrentPipeline() == &buildPipeline) table.emitReset(getCodeGen(), getState());
}

void HashJoinTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &buildPipeline || !pipelineContext.isParallel()) return;
   parallelTable = pipelineContext.getThreadStateLayout().declareObject("parallelHashTable", sizeof(norda::HashTable), alignof(norda::HashTable));
}

void HashJoinTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &buildPipeline || !pipelineContext.isParallel()) return;
   CodeGen& codegen = getCodeGen();
   IRValue local = pipelineContext.getStateFieldPtr(parallelTable);
   table.emitInitMT(codegen, local, getQueryResources());
   table.emitReset(codegen, local);
}

void HashJoinTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &buildPipeline || !pipelineContext.isParallel()) return;
   table.emitDestroy(getCodeGen(), pipelineContext.getStateFieldPtr(parallelTable));
}

void HashJoinTranslator::endPipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (&pipelineContext.getCurrentPipeline() == &buildPipeline) {
      ProfileTraceScope trace(codegen, "build hash table");
      if (!pipelineContext.isParallel()) {
         table.emitBuildLazy(codegen, getState());
         return;
      }
      // The directory is sized once for all workers' tuples, then the workers' tables link into it side by side.
      QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
      proxy::HashTable::CreserveLazy::call(raw(codegen, getState()), raw(codegen, pipelineContext.getThreadStateContainer()),
                                           raw(codegen, ir.constInt64(workerState.getOffset(parallelTable))),
                                           raw(codegen, ir.constInt64(workerState.getSize())));
      ParallelWorkerStateLoop merge(pipelineContext, getQueryStatePointer(), "hash-join-merge-ht");
      {
         ProfileTraceScope mergeTrace(codegen, "build hash table");
         table.emitMergeLazy(codegen, getState(), pipelineContext.getStateFieldPtr(parallelTable));
      }
      merge.finish();
      return;
   }
   if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
   if (inSet(kind, leftPreservingKinds)) produceUnmatched(pipelineContext);
   // The table is not read again once the probe has ended.
   table.emitReleaseMem(codegen, getState());
}

ir::IRValue HashJoinTranslator::buildTable() const {
   if (!buildPipeline.isParallel()) return getState();
   return buildPipeline.getActiveContext().getStateFieldPtr(parallelTable);
}

void HashJoinTranslator::forceRerun(RerunSet& set) {
   OperatorTranslator::forceRerun(set);
   translation.collectRightReruns(context, set, true);
}

void HashJoinTranslator::consume(ConsumerContext& consumerContext) {
   if (isBuilding())
      consumeLeft(consumerContext);
   else
      consumeRight(consumerContext);
}

bool HashJoinTranslator::keysReadAheadFrom(std::span<const algebra::Expression* const> keys, const algebra::IUSet& bound) {
   for (const algebra::Expression* key : keys) {
      if (key->canThrow() || key->isVolatile()) return false;
      algebra::IUSet inputs;
      key->collectInputs(inputs);
      for (const algebra::IU* iu : inputs)
         if (!bound.contains(iu)) return false;
   }
   return true;
}

void HashJoinTranslator::emitLookupReadAhead(CodeGen& codegen, const HashTable& table, IRValue state, ConsumerContext& context, unsigned pass,
                                             uint32_t storedBytes, const std::function<IRValue(ConsumerContext&)>& hashOf) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId fetch = values::BasicBlock::inFunction(codegen, "prefetchSlot", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "prefetchDone", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, table.generateWorthReadingAhead(codegen, state)}), fetch, done);
   codegen.setInsertBlock(fetch);
   {
      ConsumerContext scoped = ConsumerContext::derive(context, true);
      IRValue hash = hashOf(scoped);
      if (pass == 0)
         table.prefetchSlot(codegen, state, hash);
      else
         table.prefetchChain(codegen, state, hash, storedBytes);
   }
   codegen.br(done);
   codegen.setInsertBlock(done);
}

bool HashJoinTranslator::prefetchesFrom(const algebra::IUSet& bound) const {
   // A three-valued mark walks the whole table for NULL keys; its probes are left as they are. A filter join does
   // not probe.
   if (isBuilding() || nullAware || filterJoin) return false;
   return keysReadAheadFrom(translation.getCondition().rightKeys, bound);
}

void HashJoinTranslator::emitPrefetch(ConsumerContext& consumerContext, unsigned pass) {
   // A match's stored tuple is read whole; the first bytes behind it are a long string's (or a payload's marker).
   constexpr uint32_t longStringLead = 16;
   const uint32_t storedBytes = left.getFixedSize() + longStringLead;
   emitLookupReadAhead(getCodeGen(), table, getState(), consumerContext, pass, storedBytes, [&](ConsumerContext& right) {
      // A key the types cannot hold only reads some slot ahead.
      return table.hashKeys(getCodeGen(), computeKeys(right, translation.getCondition().rightKeys).values);
   });
}

HashJoinTranslator::Keys HashJoinTranslator::computeKeys(ConsumerContext& consumerContext,
                                                         const std::vector<const algebra::Expression*>& expressions) const {
   CodeGen& codegen = getCodeGen();
   const std::vector<Type>& declared = translation.getCondition().keyTypes;
   Keys keys;
   for (size_t i = 0; i < expressions.size(); ++i) {
      SqlValue value = evaluateExpression(context, consumerContext, *expressions[i]);
      // An "=" key that is NULL compares as NULL with every key of a three-valued mark.
      if (nullAware && !declared[i].isNullable() && value.nullIndicator.value != IRValue::None)
         keys.null = values::UInt1(&codegen, keys.null).orOfPresent(values::UInt1(&codegen, value.nullIndicator.value)).value;
      IRValue failed = IRValue::None;
      keys.values.push_back(convertJoinKey(codegen, value, keyTypes[i], failed));
      keys.keyFailed.push_back(failed);
      keys.failed = values::UInt1(&codegen, keys.failed).orOfPresent(values::UInt1(&codegen, failed)).value;
   }
   return keys;
}

bool HashJoinTranslator::probeMayRaise() const {
   // Outer joins and a scalar subquery's single join compute every probe tuple's keys, as PostgreSQL does.
   if (kind == JoinType::RightOuter || kind == JoinType::FullOuter || kind == JoinType::RightSingle) return false;
   const auto& condition = translation.getCondition();
   auto raises = [](const algebra::Expression* expression) { return expression->canThrow(); };
   return std::ranges::any_of(condition.rightKeys, raises) || std::ranges::any_of(condition.rightResiduals, raises);
}

IRValue HashJoinTranslator::emitContains(const SqlValue& value) const {
   IRValue failed = IRValue::None;
   std::vector<SqlValue> keys{convertJoinKey(getCodeGen(), value, keyTypes[0], failed)};
   return emitPartnerSearch(keys, failed, false);
}

bool HashJoinTranslator::probesInStorage(const Type& stored) const {
   // A three-valued mark decides NULL keys by the whole table, which a probe of one value does not see.
   if (nullAware) return false;
   if (keyTypes.size() == 1) return keyTypes[0].withNullable(false) == stored.withNullable(false);
   // One key of several is tested by the bits of its integer values, which the table's entries hold at one place.
   return prefilterKey && keyTypes[*prefilterKey].withNullable(false) == stored.withNullable(false);
}

bool HashJoinTranslator::canPrefilterByKey(uint32_t key) const {
   if (nullAware || prefilterKey || keyTypes.size() < 2) return false;
   switch (keyTypes[key].getBasicType()) {
      case BasicType::Int16:
      case BasicType::Int32:
      case BasicType::UInt32:
      case BasicType::Int64:
      case BasicType::UInt64: return table.fixedKeyPlace(key).has_value();
      default: return false;
   }
}

void HashJoinTranslator::prefilterByKey(uint32_t key, uint32_t column) {
   prefilterKey = key;
   prefilterColumn = column;
}

std::optional<ScanFilterProbe> HashJoinTranslator::storageProbe(uint32_t column, const Type& stored, bool prefilter) const {
   if (!probesInStorage(stored)) return std::nullopt;
   if (keyTypes.size() > 1) {
      if (!prefilter || column != prefilterColumn) return std::nullopt;
      ScanFilterProbe probe{column, raw(getCodeGen(), getState()), keyTypes[*prefilterKey], nullptr};
      const CompactStorage::FixedPlace place = *table.fixedKeyPlace(*prefilterKey);
      probe.keyPlace = place.offset;
      probe.keyNullFlag = place.nullByte << 8 | place.nullMask;
      // Without key bits the storage cannot test the key alone: the probe is left out.
      probe.skipped = getCodeGen().getIRBuilder().constInt1(true);
      return probe;
   }
   ScanFilterProbe probe{column, raw(getCodeGen(), getState()), keyTypes[0], table.getKeys()[0].collation};
   // A table that outgrows a core's caches misses them for nearly every value the storage would probe, where the
   // join's own probe reads ahead of its rows; a prefilter of such a table costs more than the decoding it saves,
   // unless the scan tests it by key bits that take less memory than its directory.
   if (prefilter) probe.skipped = table.generateWorthPrefetching(getCodeGen(), getState());
   return probe;
}

IRValue HashJoinTranslator::emitMayContain(std::span<const SqlValue> values) const {
   // A three-valued mark needs every right tuple, partner or not.
   if (nullAware) return getCodeGen().getIRBuilder().constInt1(true);
   std::vector<SqlValue> keys;
   IRValue failed = IRValue::None;
   for (size_t i = 0; i < values.size(); ++i) keys.push_back(convertJoinKey(getCodeGen(), values[i], keyTypes[i], failed));
   return emitPartnerSearch(keys, failed, true);
}

IRValue HashJoinTranslator::emitPartnerSearch(std::span<const SqlValue> keys, IRValue failed, bool tagsOfLargeTables) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   const ir::Type flagType(ir::Type::Int8);
   IRValue found = codegen.createAlloca(flagType, "partnerFound").value;
   ir.store(flagType, found, ir.constInt8(0), {});
   ir::BlockId after = values::BasicBlock::inFunction(codegen, "partnerKnown", function).getId();
   if (failed != IRValue::None) {
      ir::BlockId probe = values::BasicBlock::inFunction(codegen, "probePartner", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, failed}), after, probe);
      codegen.setInsertBlock(probe);
   }
   IRValue hash = table.hashKeys(codegen, keys);
   if (tagsOfLargeTables) {
      // A table that outgrows a core's caches answers by its tag bits alone: walking its chains would miss the
      // caches for every probe the tag lets through. A cached one confirms by the keys at little cost, so that the
      // tag's false positives (a few percent of the probes) no longer travel on to the join.
      ir::BlockId tagged = values::BasicBlock::inFunction(codegen, "partnerTagged", function).getId();
      ir::BlockId confirm = values::BasicBlock::inFunction(codegen, "confirmPartner", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, table.emitMayContain(codegen, getState(), hash)}), tagged, after);
      codegen.setInsertBlock(tagged);
      IRValue large = table.generateWorthPrefetching(codegen, getState());
      ir.store(flagType, found, ir.zext(large, ir::Type::Int8), {});
      codegen.condBr(values::UInt1(values::RawValue{&codegen, large}), after, confirm);
      codegen.setInsertBlock(confirm);
   }
   // The first equal entry settles it.
   class FirstPartner final : public HashTable::ProbeCallback {
      public:
      explicit FirstPartner(IRValue flag) : flag(flag) {}
      void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override {
         ir::IRCodegen& ir = codegen.getIRBuilder();
         ir.store(ir::Type(ir::Type::Int8), flag, ir.constInt8(1), {});
         codegen.br(breakBlock.getId());
      }

      private:
      IRValue flag;
   } partner(found);
   table.emitLookupOrInsert(codegen, getState(), keys, &partner, nullptr, false, raw(codegen, hash));
   codegen.brIfOpen(after);
   codegen.setInsertBlock(after);
   return ir.neq(ir.load(flagType, found, {}, "partner"), ir.constInt8(0));
}

void HashJoinTranslator::emitResidualChecks(ConsumerContext& consumerContext, const std::vector<const algebra::Expression*>& predicates,
                                            bool nullTolerant, ir::BlockId failure, IRValue& nullFlag) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const algebra::Expression* predicate : predicates) {
      SqlValue value = evaluateExpression(context, consumerContext, *predicate);
      ir::BlockId passed = values::BasicBlock(codegen, "checkResidual").getId();
      if (!nullTolerant || value.nullIndicator.value == IRValue::None) {
         codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, value)}), passed, failure);
      } else {
         nullFlag = values::UInt1(&codegen, nullFlag).orOfPresent(values::UInt1(&codegen, value.nullIndicator.value)).value;
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.bitOr(value.data.value, value.nullIndicator.value)}), passed, failure);
      }
      codegen.setInsertBlock(passed);
   }
}

void HashJoinTranslator::consumeLeft(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext left = ConsumerContext::derive(consumerContext, false);
   // Every left tuple's outer values, NULLs and tuples that cannot match included, belong to the domain.
   translation.pushToMagicSet(left);
   Keys keys = computeKeys(left, translation.getCondition().leftKeys);
   ir::BlockId done = values::BasicBlock(codegen, "leftStored").getId();
   // A tuple whose key cannot match is dropped unless its kind reports it.
   if (keys.failed != IRValue::None && !nullAware && !inSet(kind, leftPreservingKinds)) {
      ir::BlockId store = values::BasicBlock(codegen, "HashJoin Type Violation").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, keys.failed}), done, store);
      codegen.setInsertBlock(store);
      keys.failed = IRValue::None;
   }
   insertLeftTuple(left, keys, buildTable());
   codegen.brIfOpen(done);
   codegen.setInsertBlock(done);
}

void HashJoinTranslator::insertLeftTuple(ConsumerContext& consumerContext, const Keys& keys, IRValue target) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   // The payload is what the entry stores behind its keys.
   std::vector<SqlValue> values(left.keyCount);
   for (size_t j = 0; j < left.keyIndices.size(); ++j) values[left.keyIndices[j]] = keys.values[j];
   for (size_t i = left.keyCount; i < left.attributes.size(); ++i) {
      const SqlValue* value = consumerContext.findIUValue(*left.attributes[i].iu);
      if (!value) RuntimeException::throwAssertionFailed("a stored left IU has no value");
      values.push_back(*value);
   }
   // A key whose conversion failed is stored as its type's zero: it is never compared, but its bytes are read. The
   // other keys keep their values, which the stored IUs they hold are read from.
   std::vector<SqlValue> storedKeys = keys.values;
   for (size_t i = 0; i < storedKeys.size(); ++i)
      if (keys.keyFailed[i] != IRValue::None)
         storedKeys[i].data = raw(codegen, ir.select(keys.keyFailed[i], SqlValue::makeUndefined(codegen, storedKeys[i].type).value, storedKeys[i].data.value));
   InsertLeft insert(*this, values);
   bool evaluateResiduals = nullAware || inSet(kind, leftPreservingKinds);
   // With a three-valued mark and one key, a tuple whose key the key type cannot hold goes to list 3: it equals
   // no right key, but a NULL right key makes its comparison NULL.
   const bool failedList = nullAware && keys.values.size() == 1 && keys.failed != IRValue::None;
   // With the NULL-keyed index such a tuple can never match either, but a NULL right "=" key with equal other keys
   // makes its comparison NULL: it is stored as one that never matches, with a shadow that such a key finds. A
   // failed key of the others makes every comparison FALSE.
   IRValue equalityFailed = nullKeyIndex ? keys.keyFailed[equalityKey] : IRValue::None;
   IRValue cannotMatch = nullKeyIndex ? otherKeysFailed(keys) : keys.failed;
   ir::BlockId failing = values::BasicBlock::inFunction(codegen, "leftResidualsDontMatch", function).getId();
   ir::BlockId checked = values::BasicBlock::inFunction(codegen, "doneCheckResiduals", function).getId();
   if (cannotMatch != IRValue::None && !failedList) {
      ir::BlockId evaluate = values::BasicBlock::inFunction(codegen, "doEvaluateResiduals", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, cannotMatch}), failing, evaluate);
      codegen.setInsertBlock(evaluate);
   }
   IRValue residualNull = IRValue::None;
   emitResidualChecks(consumerContext, translation.getCondition().leftResiduals, nullAware, failing, residualNull);
   if (!evaluateResiduals) {
      // Only a tuple that can match is stored.
      table.emitInsertLazy(codegen, target, storedKeys, insert, IRValue::None);
      codegen.br(checked);
      codegen.setInsertBlock(failing);
      codegen.br(checked);
      codegen.setInsertBlock(checked);
      return;
   }
   ir::BlockId passed = codegen.getCurrentBlock();
   codegen.br(checked);
   codegen.setInsertBlock(failing);
   codegen.br(checked);
   codegen.setInsertBlock(checked);
   IRValue matched = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "leftResidualsMatched").value;
   codegen.setPhiIncoming({&codegen, matched}, 0, {&codegen, ir.constInt1(true)}, passed);
   codegen.setPhiIncoming({&codegen, matched}, 1, {&codegen, ir.constInt1(false)}, failing);
   IRValue residualIsNull = IRValue::None;
   if (residualNull != IRValue::None) {
      residualIsNull = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "leftResidualsNull").value;
      codegen.setPhiIncoming({&codegen, residualIsNull}, 0, {&codegen, residualNull}, passed);
      codegen.setPhiIncoming({&codegen, residualIsNull}, 1, {&codegen, ir.constInt1(false)}, failing);
   }
   IRValue isNull = values::UInt1(&codegen, keys.null).orOfPresent(values::UInt1(&codegen, residualIsNull)).value;
   // List 0 for a tuple that can match; with a three-valued mark list 1 for one whose comparisons are NULL and
   // list 2 for one that can never match, else list 1 for the latter. The NULL-keyed index hashes a NULL "=" key.
   IRValue listedNull = nullKeyIndex ? residualIsNull : isNull;
   IRValue nullList = ir.constInt32(nullAware ? 1 : 0);
   IRValue falseList = ir.constInt32(nullAware ? 2 : 1);
   IRValue list = ir.select(matched, listedNull == IRValue::None ? ir.constInt32(0) : ir.select(listedNull, nullList, ir.constInt32(0)),
                            falseList, "entryList");
   if (failedList) list = ir.select(ir.bitAnd(matched, keys.failed), ir.constInt32(failedKeyList), list, "failedKeyList");
   if (equalityFailed != IRValue::None) list = ir.select(equalityFailed, falseList, list, "failedKeyNeverMatches");
   table.emitInsertLazy(codegen, target, storedKeys, insert, list);
   if (!nullKeyIndex) return;
   // A tuple that can match with keys that are not NULL, or whose "=" key failed, is found through its shadow by a
   // NULL "=" key.
   IRValue shadowed = isNull == IRValue::None ? matched : ir.bitAnd(matched, values::UInt1(&codegen, isNull).notOrTrue(codegen).value);
   if (equalityFailed != IRValue::None) shadowed = ir.select(equalityFailed, matched, shadowed);
   ir::BlockId shadow = values::BasicBlock::inFunction(codegen, "storeShadow", function).getId();
   ir::BlockId stored = values::BasicBlock::inFunction(codegen, "leftEntryStored", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, shadowed}), shadow, stored);
   codegen.setInsertBlock(shadow);
   InsertShadow shadowEntry(insert.storedAt());
   table.emitInsertLazy(codegen, target, withNullEqualityKey(storedKeys), shadowEntry, IRValue::None);
   codegen.br(stored);
   codegen.setInsertBlock(stored);
}

IRValue HashJoinTranslator::otherKeysFailed(const Keys& keys) const {
   IRValue failed = IRValue::None;
   for (size_t i = 0; i < keys.keyFailed.size(); ++i)
      if (i != equalityKey) failed = values::UInt1(&getCodeGen(), failed).orOfPresent(values::UInt1(&getCodeGen(), keys.keyFailed[i])).value;
   return failed;
}

std::vector<SqlValue> HashJoinTranslator::withNullEqualityKey(std::span<const SqlValue> keys) const {
   CodeGen& codegen = getCodeGen();
   std::vector<SqlValue> nulled(keys.begin(), keys.end());
   SqlValue& key = nulled[equalityKey];
   key.type = keyTypes[equalityKey];
   key.data = SqlValue::makeUndefined(codegen, key.type);
   key.nullIndicator = raw(codegen, codegen.getIRBuilder().constInt1(true));
   return nulled;
}

bool HashJoinTranslator::storesMarker() const { return inSet(kind, markerKinds) || nullKeyIndex; }

IRValue HashJoinTranslator::skipMarker(IRValue entryPayload) const {
   if (!storesMarker()) return entryPayload;
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   const IRValue one = ir.constInt64(1);
   return ir.gep(ir::Type(ir::Type::Int8), entryPayload, {&one, 1}, "leftPayload");
}

std::vector<SqlValue> HashJoinTranslator::loadLeftTuple(IRValue leftPayload, std::span<const SqlValue> keys) const {
   std::vector<SqlValue> values;
   left.loadPayloadWithKeys(getCodeGen(), keys, leftPayload, values);
   return values;
}

void HashJoinTranslator::bindLeftTuple(ConsumerContext& consumerContext, std::span<const SqlValue> values) const {
   left.bindToIUs(consumerContext, values, nullptr);
}

IRValue HashJoinTranslator::storeRightTuple(ConsumerContext& consumerContext) const {
   CodeGen& codegen = getCodeGen();
   IRValue slot = codegen.createAlloca(rightTuple.getLayout().getTupleType(), "tuple").value;
   std::vector<SqlValue> values;
   rightTuple.evaluateAttributes(context, consumerContext, values);
   rightTuple.storeValues(codegen, slot, values);
   return slot;
}

void HashJoinTranslator::callJoined(ConsumerContext& consumerContext, IRValue entry, IRValue rightTupleSlot) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = getJoinedFunction();
   PipelineContext& pipelineContext = pipeline.getActiveContext();
   IRValue threadState = pipelineContext.getThreadState();
   const values::RawValue arguments[] = {{&codegen, getQueryStatePointer()}, {&codegen, threadState == IRValue::None ? ir.constPtr(nullptr) : threadState}, {&codegen, entry}, {&codegen, rightTupleSlot}};
   IRValue wanted = codegen.callRuntime(function, arguments).value;
   ir::BlockId more = values::BasicBlock(codegen, "joinedMore").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, wanted}), more, consumerContext.getExitBlock());
   codegen.setInsertBlock(more);
}

ir::IRFunction HashJoinTranslator::getJoinedFunction() {
   if (joined != ir::IRFunction::None) return joined;
   CodeGen& codegen = getCodeGen();
   PipelineContext& pipelineContext = pipeline.getActiveContext();
   values::RawValue queryState, threadState, leftArgument, rightArgument;
   const FunctionArgument parameters[] = {{ir::Type(ir::Type::Ptr), "queryState", &queryState},
                                          {ir::Type(ir::Type::Ptr), "threadState", &threadState},
                                          {ir::Type(ir::Type::Ptr), "leftTuple", &leftArgument},
                                          {ir::Type(ir::Type::Ptr), "rightTuple", &rightArgument}};
   FunctionHelper function(codegen, "joined", values::UInt1::irType(), parameters);
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      IRValue savedState = pipelineContext.getThreadState();
      pipelineContext.setThreadState(pipeline.getThreadStateLayout().getSize() ? threadState.value : IRValue::None);
      ConsumerContext output(codegen, function.getReturnBlock(2).getId(), pipeline, pipeline.getPosition(*this));
      const values::Ptr<values::UInt8> leftEntry(leftArgument), right(rightArgument);
      // Either side may be missing (a null pointer); a missing side's columns are NULL.
      auto loadLeft = [&](std::vector<SqlValue>& values) {
         std::vector<SqlValue> keys = table.loadKeysAt(codegen, leftEntry.value);
         values = loadLeftTuple(skipMarker(table.payloadBehindKeys(codegen, leftEntry.value, keys)), keys);
      };
      std::vector<SqlValue> leftValues;
      if (kind == JoinType::LeftOuter)
         loadLeft(leftValues);
      else
         loadOrNull(codegen, leftEntry.toInteger().isZero().value, leftValues, loadLeft);
      bindLeftTuple(output, leftValues);
      std::vector<SqlValue> rightValues;
      if (kind == JoinType::RightOuter)
         rightTuple.loadValues(codegen, right.value, rightValues);
      else
         rightTuple.loadValuesOrNull(codegen, right.value, rightValues, right.toInteger().isZero().value);
      rightTuple.bindToIUs(output, rightValues, nullptr);
      output.leaveOperator();
      pipelineContext.setThreadState(savedState);
   }
   if (!codegen.isBlockTerminated()) codegen.ret(values::UInt1::constant(codegen, true));
   joined = function.finish();
   return joined;
}

SqlValue HashJoinTranslator::markOf(IRValue marker) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue mark;
   mark.type = join().getMarker()->getType();
   mark.data = raw(codegen, ir.eq(marker, ir.constInt8(1)));
   if (nullAware) mark.nullIndicator = raw(codegen, ir.eq(marker, ir.constInt8(2)));
   return mark;
}

void HashJoinTranslator::consumeRight(ConsumerContext& consumerContext) {
   if (filterJoin) {
      consumerContext.leaveOperator();
      return;
   }
   if (countChainNext) {
      probeCountChain(consumerContext);
      return;
   }
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ConsumerContext right = ConsumerContext::derive(consumerContext, false);
   IRValue rightMarker = IRValue::None;
   if (inSet(kind, rightMarkerKinds)) {
      rightMarker = codegen.createAlloca(ir::Type(ir::Type::Int8), "rightMarker").value;
      ir.store(ir::Type(ir::Type::Int8), rightMarker, ir.constInt8(0), {});
   }
   ir::BlockId probed = values::BasicBlock::inFunction(codegen, "afterProbe", function).getId();
   if (probeMayRaise()) {
      // Against an empty table the tuple has no partner whatever its keys, so keys and residuals that can raise
      // (an overflow) are not computed: "x IN (<no rows>)" is FALSE and "x NOT IN (<no rows>)" TRUE without x.
      ir::BlockId probeTable = values::BasicBlock::inFunction(codegen, "probeTable", function).getId();
      codegen.condBr(values::UInt1(&codegen, table.emitIsEmpty(codegen, getState())), probed, probeTable);
      codegen.setInsertBlock(probeTable);
   }
   Keys keys = computeKeys(right, translation.getCondition().rightKeys);
   if (keys.failed != IRValue::None) {
      // A key the types cannot hold never matches; with a three-valued mark its comparison is NULL against a
      // stored NULL key, else FALSE.
      ir::BlockId cannotMatch = values::BasicBlock::inFunction(codegen, "checkFalseResult", function).getId();
      ir::BlockId probe = values::BasicBlock::inFunction(codegen, "probeKeys", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, keys.failed}), cannotMatch, probe);
      codegen.setInsertBlock(cannotMatch);
      if (nullAware) {
         IRValue residualNull = IRValue::None;
         emitResidualChecks(right, translation.getCondition().rightResiduals, true, probed, residualNull);
         MarkNull markNull(*this, right, keys.values, rightMarker, keys.keyFailed);
         if (nullKeyIndex) {
            // A failed "=" key compares as NULL with the stored NULL "=" keys of equal other keys, which the NULL-keyed
            // index finds by one lookup, and with the tuples of NULL left residuals; a failed other key equals nothing.
            IRValue othersFailed = otherKeysFailed(keys);
            if (othersFailed != IRValue::None) {
               ir::BlockId lookUp = values::BasicBlock::inFunction(codegen, "failedEqualityKey", function).getId();
               codegen.condBr(values::UInt1(values::RawValue{&codegen, othersFailed}), probed, lookUp);
               codegen.setInsertBlock(lookUp);
            }
            MarkNullOfKeys byKeys(*this, right, keys.values, rightMarker, false);
            table.emitLookupOrInsert(codegen, getState(), withNullEqualityKey(keys.values), &byKeys, nullptr);
         }
         table.emitEnumerateSpecialSlot(codegen, getState(), markNull, 1);
      }
      codegen.brIfOpen(probed);
      codegen.setInsertBlock(probe);
   }
   IRValue queryResources = getQueryResources();
   if (keys.null != IRValue::None) {
      // A NULL "=" key compares as NULL with every stored tuple that can match at all.
      ir::BlockId nullKey = values::BasicBlock::inFunction(codegen, "checkNull", function).getId();
      ir::BlockId valueKey = values::BasicBlock::inFunction(codegen, "probeValueKey", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, keys.null}), nullKey, valueKey);
      codegen.setInsertBlock(nullKey);
      {
         // Only a FALSE right residual matters here: every pair is NULL already.
         IRValue residualNull = IRValue::None;
         emitResidualChecks(right, translation.getCondition().rightResiduals, true, probed, residualNull);
         MarkNull markNull(*this, right, keys.values, rightMarker);
         if (nullKeyIndex) {
            // The tuples of equal null-safe keys are the entries and shadows of the keys with the "=" key NULL.
            MarkNullOfKeys byKeys(*this, right, keys.values, rightMarker, true);
            table.emitLookupOrInsert(codegen, getState(), withNullEqualityKey(keys.values), &byKeys, nullptr);
            table.emitEnumerateSpecialSlot(codegen, getState(), markNull, 1);
         } else {
            table.emitEnumerateWithSpecialSlots(codegen, getState(), markNull, 1);
         }
         if (nullAware && keys.values.size() == 1) table.emitEnumerateSpecialSlot(codegen, getState(), markNull, failedKeyList);
         codegen.br(probed);
      }
      codegen.setInsertBlock(valueKey);
   }
   {
      IRValue residualNull = IRValue::None;
      emitResidualChecks(right, translation.getCondition().rightResiduals, nullAware, probed, residualNull);
      ProbeRight probe(*this, right, keys.values, rightMarker, residualNull);
      probe.queryResources = raw(codegen, queryResources);
      table.emitLookupOrInsert(codegen, getState(), keys.values, &probe, nullptr);
      if (nullAware) {
         // Every stored tuple with a NULL key or a NULL left residual compares as NULL with this one; the NULL-keyed
         // index finds those of a NULL "=" key and equal null-safe keys by one lookup.
         if (nullKeyIndex) {
            MarkNullOfKeys byKeys(*this, right, keys.values, rightMarker, false);
            table.emitLookupOrInsert(codegen, getState(), withNullEqualityKey(keys.values), &byKeys, nullptr);
         }
         MarkNull markNull(*this, right, keys.values, rightMarker);
         table.emitEnumerateSpecialSlot(codegen, getState(), markNull, 1);
      }
      codegen.brIfOpen(probed);
   }
   codegen.setInsertBlock(probed);
   if (rightMarker == IRValue::None) return;
   IRValue marker = ir.load(ir::Type(ir::Type::Int8), rightMarker, {}, "rightMark");
   switch (kind) {
      case JoinType::RightOuter:
      case JoinType::FullOuter:
      case JoinType::RightSingle:
      case JoinType::RightAnti: {
         ir::BlockId unmatched = values::BasicBlock::inFunction(codegen, "rightUnmatched", function).getId();
         ir::BlockId after = values::BasicBlock::inFunction(codegen, "rightDone", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(marker)}), unmatched, after);
         codegen.setInsertBlock(unmatched);
         {
            ConsumerContext output = ConsumerContext::derive(right, true);
            if (kind == JoinType::RightAnti)
               output.leaveOperator();
            else
               callJoined(output, ir.constPtr(nullptr), storeRightTuple(output));
         }
         codegen.brIfOpen(after);
         codegen.setInsertBlock(after);
         break;
      }
      case JoinType::RightMark: {
         ConsumerContext output = ConsumerContext::derive(right, false);
         output.setIUValue(*join().getMarker(), markOf(marker));
         output.leaveOperator();
         break;
      }
      default: break;
   }
}

void HashJoinTranslator::produceUnmatched(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ProfileTraceScope trace(codegen, "produce unmatched");
   HashTable::ScanDriver scan = HashTable::getScanDriver(codegen, getState());
   pipeline.launchWorkerAt(
      pipeline.getPosition(*this), pipelineContext, scan.function, scan.arguments,
      [&](ConsumerContext& consumerContext, std::span<const IRValue> parameters) {
         // The scan hands each worker the table and a range of its slots and lists.
         PushUnmatched push(*this, consumerContext);
         table.emitEnumerateMorsel(codegen, parameters[0], parameters[1], parameters[2], push);
      },
      scan.signature);
}

}
