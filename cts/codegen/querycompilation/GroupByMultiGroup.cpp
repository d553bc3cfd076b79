// The result of a grouping with keys: a run-time hash table of groups, each entry the group's keys and its record.
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/comparison/KeyComparison.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/GroupByResultMergingLogic.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "rts/operator/HashTable.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <bit>

namespace norda::codegen {

namespace {

using Logic = GroupByTranslator::MultiGroupResultMergingLogic;

std::vector<HashTable::KeyColumn> keyColumnsOf(const GroupByTranslator& translator) {
   const auto& values = translator.groupBy().getAggregation().getValues();
   std::vector<HashTable::KeyColumn> columns;
   for (uint32_t key : translator.getKeyIndices()) columns.push_back({values[key].value->getType(), values[key].collate});
   return columns;
}

constexpr size_t recentGroupKeysAtMost = 4;

// Keys whose equal bits mean the same group, so that a recent group is found by comparing words; a few of them, as
// each slot keeps them all.
bool keysComparableAsWords(const GroupByTranslator& translator) {
   const auto& values = translator.groupBy().getAggregation().getValues();
   if (translator.getKeyIndices().empty() || translator.getKeyIndices().size() > recentGroupKeysAtMost) return false;
   for (uint32_t key : translator.getKeyIndices()) {
      const Type type = values[key].value->getType();
      if (type.isNullable()) return false;
      switch (type.getBasicType()) {
         case BasicType::Bool:
         case BasicType::Int16:
         case BasicType::UInt32:
         case BasicType::Int32:
         case BasicType::UInt64:
         case BasicType::Int64: break;
         default: return false;
      }
   }
   return true;
}

ir::IRValue keyWord(CodeGen& codegen, const SqlValue& key) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   return ir.kindOf(key.data.value) == ir::Type::Int64 ? key.data.value : ir.zext(key.data.value, ir::Type::Int64);
}

// The keys' bits packed into 64-bit words in key order, each key whole in one word, so that keys of 32 bits and less
// are compared two at a time. The packing follows the keys' types alone, so that every tuple's words line up.
std::vector<ir::IRValue> keyWords(CodeGen& codegen, std::span<const SqlValue> keys) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<ir::IRValue> words;
   uint64_t used = 64;
   for (const SqlValue& key : keys) {
      const uint64_t bits = 8 * ir::Type(static_cast<ir::Type::Kind>(ir.kindOf(key.data.value))).getSizeAndAlignment().size;
      if (used + bits > 64) {
         words.push_back(keyWord(codegen, key));
         used = bits;
         continue;
      }
      words.back() = ir.bitOr(words.back(), ir.shl(keyWord(codegen, key), ir.constInt64(static_cast<int64_t>(used))));
      used += bits;
   }
   return words;
}

constexpr uint64_t recentSlots = 64;

// A slot is its record and up to one word per key, padded to a power of two words, so that its offset is a shift.
uint64_t slotWords(size_t keys) { return std::bit_ceil(uint64_t{1 + keys}); }

// The slot of the recent groups that the keys' words choose.
ir::IRValue recentSlotOf(CodeGen& codegen, ir::IRValue recent, std::span<const ir::IRValue> words, size_t keys) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue bits = words[0];
   for (size_t i = 1; i < words.size(); ++i) bits = ir.bitXor(bits, ir.shl(words[i], ir.constInt64(static_cast<int64_t>(3 * i))));
   // The top six bits of the product are the sum, with carries, modulo 64, of the word's bits 0-5, 6-11 and 12-17
   // and of its bits 32-46 (a second key of 32 bits or less) shifted by three and folded likewise: one
   // multiplication folds the higher bits in, and a word below 64 chooses the slot of its own number.
   static_assert(recentSlots == 64, "the product's top six bits number the slots");
   const uint64_t folds = (uint64_t{1} << 58) + (uint64_t{1} << 52) + (uint64_t{1} << 46) + (uint64_t{1} << 29) + (uint64_t{1} << 23) +
                          (uint64_t{1} << 17);
   ir::IRValue slotNumber = ir.lshr(ir.mul(bits, ir.constInt64(static_cast<int64_t>(folds))), ir.constInt64(58));
   const auto shift = static_cast<int64_t>(std::countr_zero(8 * slotWords(keys)));
   ir::IRValue offset = ir.shl(slotNumber, ir.constInt64(shift));
   return ir.gep(ir::Type(ir::Type::Int8), recent, {&offset, 1}, "recentSlot");
}

ir::IRValue slotWordPtr(CodeGen& codegen, ir::IRValue slot, size_t word) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue offset = ir.constInt64(static_cast<int64_t>(8 * word));
   return ir.gep(ir::Type(ir::Type::Int8), slot, {&offset, 1});
}

// An empty slot holds no record and words that choose another slot: a first word slot ^ 1 with zeros chooses
// slot ^ 1, so no tuple that this slot's words choose has them, and the row loop needs no test for the missing record.
void emptySlot(CodeGen& codegen, ir::IRValue recent, uint64_t slot, size_t keys) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue at = slotWordPtr(codegen, recent, slot * slotWords(keys));
   ir.store(ir::Type(ir::Type::Ptr), at, ir.constPtr(nullptr), {});
   for (size_t i = 0; i < keys; ++i)
      ir.store(ir::Type(ir::Type::Int64), slotWordPtr(codegen, at, i + 1), ir.constInt64(i == 0 ? static_cast<int64_t>(slot ^ 1) : 0), {});
}

// Leaves a record and the words of the keys that led to it in the slot.
void rememberGroup(CodeGen& codegen, ir::IRValue slot, ir::IRValue record, std::span<const ir::IRValue> words) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir.store(ir::Type(ir::Type::Ptr), slot, record, {});
   for (size_t i = 0; i < words.size(); ++i) ir.store(ir::Type(ir::Type::Int64), slotWordPtr(codegen, slot, i + 1), words[i], {});
}

// A tuple of a known group folds into its record.
class UpdateGroup final : public HashTable::ProbeCallback {
   public:
   UpdateGroup(GroupByTranslator& translator, std::span<const AggregationTranslator::InputValue> values) : translator(translator), values(values) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      translator.getAggregation().updateGroup(codegen, translator.getQueryResources(), translator.getTransaction(), rest.value, values);
      codegen.br(breakBlock.getId());
   }

   private:
   GroupByTranslator& translator;
   std::span<const AggregationTranslator::InputValue> values;
};

// A tuple of a group found by its keys folds into its record, which it leaves in its slot of recent groups.
class UpdateAndRememberGroup final : public HashTable::ProbeCallback {
   public:
   UpdateAndRememberGroup(GroupByTranslator& translator, std::span<const AggregationTranslator::InputValue> values, ir::IRValue slot,
                          std::span<const ir::IRValue> words)
      : translator(translator), values(values), slot(slot), words(words) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      rememberGroup(codegen, slot, rest.value, words);
      translator.getAggregation().updateGroup(codegen, translator.getQueryResources(), translator.getTransaction(), rest.value, values);
      codegen.br(breakBlock.getId());
   }

   private:
   GroupByTranslator& translator;
   std::span<const AggregationTranslator::InputValue> values;
   ir::IRValue slot;
   std::span<const ir::IRValue> words;
};

// The first tuple of a group starts its record, and leaves it in the slot of recent groups when given one.
class CreateGroup final : public HashTable::InsertCallback {
   public:
   CreateGroup(GroupByTranslator& translator, std::span<const AggregationTranslator::InputValue> values, ir::IRValue slot = ir::IRValue::None,
               std::span<const ir::IRValue> words = {})
      : translator(translator), values(values), slot(slot), words(words) {}
   values::RawValue payloadSize(CodeGen& codegen) const override {
      return {&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(translator.getAggregation().getGroupRecordSize()))};
   }
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override {
      ir::IRValue record = rest.value;
      translator.getAggregation().initializeGroupFromTuple(codegen, translator.getQueryResources(), translator.getTransaction(), record, values);
      if (slot != ir::IRValue::None) rememberGroup(codegen, slot, record, words);
   }

   private:
   GroupByTranslator& translator;
   std::span<const AggregationTranslator::InputValue> values;
   ir::IRValue slot;
   std::span<const ir::IRValue> words;
};

// A distinct value folds into the record of its group, which exists: every tuple created its group first.
class UpdateDistinct final : public HashTable::ProbeCallback {
   public:
   UpdateDistinct(GroupByTranslator& translator, ir::IRValue resources, uint32_t valueIndex, const SqlValue& value)
      : translator(translator), resources(resources), valueIndex(valueIndex), value(value) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      translator.getAggregation().updateDistinct(codegen, resources, rest.value, valueIndex, value);
      codegen.br(breakBlock.getId());
   }

   private:
   GroupByTranslator& translator;
   ir::IRValue resources;
   uint32_t valueIndex;
   const SqlValue& value;
};

// A merged pair takes the hash of its group keys.
class RehashByGroup final : public HashTable::EnumerateCallback {
   public:
   explicit RehashByGroup(const HashTable& distinctTable) : distinctTable(distinctTable) { passEntryHeader = 1; }
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue entry) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::IRValue pairHash = ir.load(ir::Type(ir::Type::Int64), entry.value, {}, "pairHash");
      ir.store(ir::Type(ir::Type::Int64), entry.value, GroupByTranslator::groupHashOfPair(codegen, distinctTable, pairHash, stored.back()), {});
   }

   private:
   const HashTable& distinctTable;
};

// A worker's group meeting the same group of another worker absorbs its record.
class MergeGroups final : public HashTable::MergeCallback {
   public:
   explicit MergeGroups(GroupByTranslator& translator) : translator(translator) {}
   void mergeEntries(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue targetRest, values::RawValue sourceRest) override {
      ir::IRValue existing = targetRest.value;
      ir::IRValue incoming = sourceRest.value;
      translator.getAggregation().mergeGroupRecords(codegen, translator.getQueryResources(), translator.getTransaction(), existing, incoming);
   }

   private:
   GroupByTranslator& translator;
};

// Every group becomes one output tuple.
class ProduceGroup final : public HashTable::EnumerateCallback {
   public:
   ProduceGroup(GroupByTranslator& translator, ConsumerContext& context, const algebra::IUMapping* mapping)
      : translator(translator), context(context), mapping(mapping) {}
   void processEntry(CodeGen&, std::vector<SqlValue>& keys, values::RawValue rest) override {
      ir::IRValue record = rest.value;
      ConsumerContext group = ConsumerContext::derive(context, false);
      translator.produceGroup(group, record, keys, mapping);
   }

   private:
   GroupByTranslator& translator;
   ConsumerContext& context;
   const algebra::IUMapping* mapping;
};

}

Logic::MultiGroupResultMergingLogic(GroupByTranslator& translator) : translator(translator), mainTable(keyColumnsOf(translator)) {
   translator.registerState(proxy::HashTable::getType(), "groupByMainHashTable");
   const std::vector<HashTable::KeyColumn>& keys = mainTable.getKeys();
   cachesLastGroup = translator.getAggregation().getDistinctArguments().empty() &&
                     std::any_of(keys.begin(), keys.end(), [](const HashTable::KeyColumn& key) { return key.type.isDynamicString(); });
   if (cachesLastGroup) groupCache = translator.getContext().getQueryState().declareMember("groupCache", ir::Type::Ptr);
}

void Logic::initializeQueryState() {
   CodeGen& codegen = translator.getCodeGen();
   mainTable.emitInit(codegen, translator.getState(), translator.getQueryResources());
   forgetLastGroup();
}

void Logic::forgetLastGroup() {
   if (!cachesLastGroup) return;
   CodeGen& codegen = translator.getCodeGen();
   translator.getContext().getQueryState().emitStore({&codegen, translator.getQueryStatePointer()}, groupCache,
                                                     values::Ptr<values::UInt8>::namedNull(codegen));
}

void Logic::tearDownQueryState() { mainTable.emitDestroy(translator.getCodeGen(), translator.getState()); }

void Logic::discardMaterializedResult() { mainTable.emitReleaseMem(translator.getCodeGen(), translator.getState()); }

void Logic::resetState(ir::IRValue state) {
   mainTable.emitReset(translator.getCodeGen(), state);
   // The groups are gone, the one kept with them.
   forgetLastGroup();
}

void Logic::declareWorkerState(PipelineContext& pipelineContext) {
   parallelHashtable = pipelineContext.getThreadStateLayout().declareObject("parallelHashtable", sizeof(norda::HashTable), alignof(norda::HashTable));
   remembersRecentGroups = keysComparableAsWords(translator);
   if (remembersRecentGroups)
      recentGroups = pipelineContext.getThreadStateLayout().declareObject("recentGroups", recentSlots * 8 * slotWords(translator.getKeyIndices().size()), alignof(uint64_t));
}

void Logic::initializeWorkerState(PipelineContext& pipelineContext) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRValue table = pipelineContext.getStateFieldPtr(parallelHashtable);
   mainTable.emitInitMT(codegen, table, translator.getQueryResources());
   mainTable.emitReset(codegen, table);
   if (remembersRecentGroups) {
      ir::IRValue recent = pipelineContext.getStateFieldPtr(recentGroups);
      for (uint64_t slot = 0; slot < recentSlots; ++slot) emptySlot(codegen, recent, slot, translator.getKeyIndices().size());
   }
}

void Logic::tearDownWorkerState(PipelineContext& pipelineContext) {
   mainTable.emitDestroy(translator.getCodeGen(), pipelineContext.getStateFieldPtr(parallelHashtable));
}

ir::IRFunction Logic::defineMerger() {
   return translator.definePartitionMerge("merger", [&](ir::IRValue target, ir::IRValue partitions, ir::IRValue from, ir::IRValue to) {
      MergeGroups merge(translator);
      mainTable.emitMergeRange(translator.getCodeGen(), target, partitions, from, to, merge);
   });
}

void Logic::mergeWorkerResults(PipelineContext& pipelineContext) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction merger = defineMerger();
   QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
   // A worker state's initialised flag lies just behind it.
   mainTable.emitExchangePartitions(codegen, translator.getState(), pipelineContext.getThreadStateContainer(), ir.constInt64(workerState.getOffset(parallelHashtable)),
                                    ir.constInt64(workerState.getSize()), ir.functionRef(merger));
}

void Logic::mergeDistinctParallel(PipelineContext&, const HashTable& distinctTable, uint32_t valueIndex, ir::IRValue distinctState) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // Each partition's pairs are rehashed by their group right after their merge, while they are in the caches: the
   // run time calls the walk once the partition's table is whole, as its lists are merged into it in several calls,
   // each of which must still find the pairs merged before it by the pair's own hash.
   RehashByGroup rehashByGroup(distinctTable);
   ir::IRFunction rehash = distinctTable.generateEnumWorker(translator.getContext(), rehashByGroup);
   distinctTable.emitRepartition(codegen, distinctState, translator.getQueryStatePointer(), ir.functionRef(rehash));
   // Called for every pair with the main table's partition of the same number; it runs outside any query function.
   values::RawValue distinctEntry, partitionTable;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "distinctEntry", &distinctEntry}, {pointer, "mainTablePartitionTable", &partitionTable}};
   FunctionHelper function(codegen, "groupByDistinctFinalMerge", ir::Type(), parameters);
   {
      const values::Ptr<values::UInt8> partition(partitionTable);
      ir::BlockId present = values::BasicBlock::inFunction(codegen, "partitionPresent", function.getFunctionId()).getId();
      codegen.condBr(partition.toInteger().isZero(), function.getReturnBlock(0).getId(), present);
      codegen.setInsertBlock(present);
      ir::IRValue resources = proxy::HashTable::CgetQueryResourcesPtr::call(partition).value;
      std::vector<SqlValue> keys = distinctTable.loadKeys(codegen, distinctEntry.value);
      SqlValue value = keys.back();
      keys.pop_back();
      const values::UInt64 hash = values::Ptr<values::UInt64>(distinctEntry).load("hash");
      UpdateDistinct probe(translator, resources, valueIndex, value);
      mainTable.emitLookupOrInsert(codegen, partition.value, keys, &probe, nullptr, false, hash);
   }
   const ir::IRFunction finalMerge = function.finish();
   distinctTable.emitMergePartitionsPairwise(codegen, distinctState, translator.getState(), translator.getQueryStatePointer(), ir.functionRef(finalMerge));
}

void Logic::consumeThroughRecentGroups(std::span<const SqlValue> keyValues, std::span<const AggregationTranslator::InputValue> values) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   PipelineContext& context = translator.getInputPipeline().getActiveContext();
   const std::vector<ir::IRValue> words = keyWords(codegen, keyValues);
   ir::IRValue slot = recentSlotOf(codegen, context.getStateFieldPtr(recentGroups), words, keyValues.size());
   ir::IRValue record = ir.load(ir::Type(ir::Type::Ptr), slot, {}, "recentRecord");
   // A tuple of a group in the slot skips the hash and the chain walk; with few groups, each in a slot of its own,
   // the branch is foreseen, where a remembered last group alone missed at every change of group.
   std::vector<ir::IRValue> same;
   for (size_t i = 0; i < words.size(); ++i) same.push_back(ir.eq(ir.load(ir::Type(ir::Type::Int64), slotWordPtr(codegen, slot, i + 1), {}), words[i]));
   IfBuilder recentHit(values::RawValue{&codegen, andAll(codegen, same)}, "RecentGroup");
   translator.getAggregation().updateGroup(codegen, translator.getQueryResources(), translator.getTransaction(), record, values);
   recentHit.elseBranch();
   UpdateAndRememberGroup probe(translator, values, slot, words);
   CreateGroup insert(translator, values, slot, words);
   mainTable.emitLookupOrInsert(codegen, context.getStateFieldPtr(parallelHashtable), keyValues, &probe, &insert, true);
   recentHit.finish();
}

ir::IRValue Logic::consumeTuple(ConsumerContext&, std::span<const SqlValue> keyValues, std::span<const AggregationTranslator::InputValue> values) {
   Pipeline& input = translator.getInputPipeline();
   // A recent group's hit computes no hash.
   if (input.isParallel() && remembersRecentGroups) {
      consumeThroughRecentGroups(keyValues, values);
      return ir::IRValue::None;
   }
   UpdateGroup probe(translator, values);
   CreateGroup insert(translator, values);
   if (input.isParallel())
      return mainTable.emitLookupOrInsert(translator.getCodeGen(), input.getActiveContext().getStateFieldPtr(parallelHashtable), keyValues, &probe, &insert, true)
         .value;
   // The groups of a serial input stay where they are until the table is reset, which empties the cell.
   if (cachesLastGroup) {
      const QueryStateLayout& state = translator.getContext().getQueryState();
      probe.entryCache = state.emitMemberPointer({&translator.getCodeGen(), translator.getQueryStatePointer()}, groupCache).getRawValue();
   }
   const values::RawValue hash = mainTable.emitLookupOrInsert(translator.getCodeGen(), translator.getState(), keyValues, &probe, &insert);
   // A hit in the cell computes no hash; only the pairs of DISTINCT aggregates use it, which keep the cell out.
   return cachesLastGroup ? ir::IRValue::None : hash.value;
}

void Logic::mergeDistinctValue(uint32_t valueIndex, std::vector<SqlValue> keyValues, const SqlValue& value) {
   UpdateDistinct probe(translator, translator.getQueryResources(), valueIndex, value);
   mainTable.emitLookupOrInsert(translator.getCodeGen(), translator.getState(), keyValues, &probe, nullptr);
}

void Logic::produceResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   CodeGen& codegen = translator.getCodeGen();
   // After a parallel input the groups lie in partitions, whose tables the scan builds through "merger".
   HashTable::ScanDriver scan = translator.getInputPipeline().isParallel() ? HashTable::getPartitionedScanDriver(codegen, translator.getState())
                                                                          : HashTable::getScanDriver(codegen, translator.getState());
   pipelineContext.getCurrentPipeline().launchWorker(
      pipelineContext, scan.function, scan.arguments,
      [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
         // The scan hands each worker the table and a range of its directory slots.
         ProduceGroup produce(translator, consumerContext, mapping);
         mainTable.emitEnumerateMorsel(codegen, parameters[0], parameters[1], parameters[2], produce);
      },
      scan.signature);
}

}
