// Probing, filling and walking run-time hash tables from generated code.
#include "cts/codegen/querycompilation/HashTable.hpp"

#include "cts/codegen/Hash.hpp"
#include "cts/codegen/HashTableProxy.hpp"
#include "cts/codegen/KeyComparison.hpp"
#include "cts/codegen/QueryRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

#include <cstddef>

namespace norda::codegen {

namespace {

using ir::IRValue;
using RunTimeTable = norda::HashTable;

std::vector<Type> typesOf(const std::vector<HashTable::KeyColumn>& keys) {
   std::vector<Type> types;
   for (const HashTable::KeyColumn& key : keys) types.push_back(key.type);
   return types;
}

// The address offset bytes behind the pointer.
IRValue byteOffset(ir::IRCodegen& ir, IRValue pointer, IRValue offset, std::string_view name = {}) {
   return ir.gep(ir::Type(ir::Type::Int8), pointer, {&offset, 1}, name);
}

IRValue loadWordAt(ir::IRCodegen& ir, IRValue pointer, size_t offset, std::string_view name) {
   return ir.load(ir::Type(ir::Type::Int64), byteOffset(ir, pointer, ir.constInt64(static_cast<int64_t>(offset))), {}, name);
}

IRValue loadPointerAt(ir::IRCodegen& ir, IRValue pointer, size_t offset, std::string_view name) {
   return ir.load(ir::Type(ir::Type::Ptr), byteOffset(ir, pointer, ir.constInt64(static_cast<int64_t>(offset))), {}, name);
}

IRValue slotWordOf(ir::IRCodegen& ir, IRValue directory, IRValue index) {
   return ir.load(ir::Type(ir::Type::Int64), ir.gep(ir::Type(ir::Type::Int64), directory, {&index, 1}), {}, "slotWord");
}

IRValue entryPointerOf(ir::IRCodegen& ir, IRValue word) {
   return ir.int2ptr(ir.bitAnd(word, ir.constInt64(static_cast<int64_t>(RunTimeTable::markerMask))), "chain");
}

// The first entry of the chain of the directory slot, null for an empty slot; the slot's tag bits are not consulted.
IRValue chainOf(ir::IRCodegen& ir, IRValue directory, IRValue index) { return entryPointerOf(ir, slotWordOf(ir, directory, index)); }

// The tag bit of the hash in a slot word: the four hash bits below those that choose the slot.
IRValue tagOf(ir::IRCodegen& ir, IRValue hash, IRValue shift) {
   IRValue tagIndex = ir.bitAnd(ir.lshr(hash, ir.sub(shift, ir.constInt64(static_cast<int64_t>(RunTimeTable::extraBits)))), ir.constInt64(15));
   return ir.shl(ir.constInt64(1), ir.add(tagIndex, ir.constInt64(RunTimeTable::markerShift)), "tag");
}

}

std::vector<SqlValue> HashTable::InsertCallback::prepareKeys(CodeGen&, std::vector<SqlValue> keys) const { return keys; }

HashTable::HashTable(std::vector<KeyColumn> keys) : keys(std::move(keys)), layout(typesOf(this->keys)) {}

IRValue HashTable::hashKeys(CodeGen& codegen, std::span<const SqlValue> values) const {
   std::vector<const Collator*> collations;
   for (const KeyColumn& key : keys) collations.push_back(key.collation);
   // A value is hashed as its column stores it: whether a null flag enters the hash must not depend on how the
   // expression computing it was typed, as the hash of the stored keys is computed again after the merge.
   std::vector<SqlValue> asStored(values.begin(), values.end());
   for (size_t i = 0; i < asStored.size() && i < keys.size(); ++i) asStored[i].type = asStored[i].type.withNullable(keys[i].type.isNullable());
   return Hash::hashValues(codegen, asStored, collations, Hash::HashMethod::Default).value;
}

IRValue HashTable::generateMayContain(CodeGen& codegen, IRValue table, IRValue hash) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue directory = loadPointerAt(ir, table, offsetof(RunTimeTable, directory), "hashTable");
   IRValue shift = loadWordAt(ir, table, offsetof(RunTimeTable, shift), "hashTableShift");
   IRValue slot = slotWordOf(ir, directory, ir.lshr(hash, shift, "slot"));
   return ir.isNotZero(ir.bitAnd(slot, tagOf(ir, hash, shift)), "mayContain");
}

void HashTable::prefetchSlot(CodeGen& codegen, IRValue table, IRValue hash) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue directory = loadPointerAt(ir, table, offsetof(RunTimeTable, directory), "hashTable");
   IRValue shift = loadWordAt(ir, table, offsetof(RunTimeTable, shift), "hashTableShift");
   IRValue index = ir.lshr(hash, shift, "slot");
   IRValue slot = ir.gep(ir::Type(ir::Type::Int64), directory, {&index, 1});
   ir.callIntrinsic(ir::Intrinsic::Prefetch, {&slot, 1});
}

void HashTable::prefetchChain(CodeGen& codegen, IRValue table, IRValue hash) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue directory = loadPointerAt(ir, table, offsetof(RunTimeTable, directory), "hashTable");
   IRValue shift = loadWordAt(ir, table, offsetof(RunTimeTable, shift), "hashTableShift");
   IRValue index = ir.lshr(hash, shift, "slot");
   IRValue slot = ir.gep(ir::Type(ir::Type::Int64), directory, {&index, 1});
   IRValue word = ir.load(ir::Type(ir::Type::Int64), slot, {}, "slotWord");
   IRValue hit = ir.isNotZero(ir.bitAnd(word, tagOf(ir, hash, shift)), "tagHit");
   // Without the tag bit the slot itself is fetched again, which costs nothing: no branch per row.
   IRValue entry = ir.select(hit, entryPointerOf(ir, word), slot, "chainAhead");
   ir.callIntrinsic(ir::Intrinsic::Prefetch, {&entry, 1});
   // The header and the first keys, which may lie on the next line.
   IRValue keys = byteOffset(ir, entry, ir.constInt64(sizeof(RunTimeTable::Entry) + 8), "keysAhead");
   ir.callIntrinsic(ir::Intrinsic::Prefetch, {&keys, 1});
}

IRValue HashTable::generateWorthPrefetching(CodeGen& codegen, IRValue table) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // Directories of up to 32768 slots (256 KiB) mostly stay in a core's cache while they are probed.
   constexpr int64_t cachedSlots = 32768;
   IRValue slots = loadWordAt(ir, table, offsetof(RunTimeTable, directorySize), "hashTableSlots");
   return ir.ugt(slots, ir.constInt64(cachedSlots), "worthPrefetching");
}

IRValue HashTable::payloadOf(CodeGen& codegen, IRValue entry, std::span<const SqlValue> stored) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue keyBytes = layout.emitSize(codegen, stored);
   return byteOffset(ir, entry, ir.add(keyBytes, ir.constInt64(sizeof(RunTimeTable::Entry))), "payload");
}

void HashTable::emitProbe(CodeGen& codegen, IRValue table, IRValue hash, std::span<const SqlValue> values, ProbeCallback& probe,
                          ir::BlockId notFound, ir::BlockId done, IRValue queryResources) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   IRValue directory = loadPointerAt(ir, table, offsetof(RunTimeTable, directory), "hashTable");
   IRValue shift = loadWordAt(ir, table, offsetof(RunTimeTable, shift), "hashTableShift");
   IRValue word = slotWordOf(ir, directory, ir.lshr(hash, shift, "slot"));
   IRValue first = entryPointerOf(ir, word);
   // A slot without the hash's tag bit holds no entry of this hash: its chain is not walked.
   IRValue hit = ir.isNotZero(ir.bitAnd(word, tagOf(ir, hash, shift)), "tagHit");
   ir::BlockId before = ir.currentBlock;
   ir::BlockId loop = ir.createBlock("probeChain", function);
   ir::BlockId check = ir.createBlock("probeEntry", function);
   ir::BlockId compare = ir.createBlock("probeKeys", function);
   ir::BlockId mismatch = ir.createBlock("probeNext", function);
   ir.condBr(hit, loop, notFound);
   codegen.setInsertBlock(loop);
   IRValue entry = ir.phi(ir::Type::Ptr, 2, "entry");
   ir.setPhiIncoming(entry, 0, first, before);
   ir.condBr(ir.isZero(ir.ptr2int(entry)), notFound, check);
   codegen.setInsertBlock(check);
   IRValue storedHash = loadWordAt(ir, entry, offsetof(RunTimeTable::Entry, hash), "entryHash");
   ir.condBr(ir.eq(storedHash, hash), compare, mismatch);
   codegen.setInsertBlock(compare);
   IRValue keysAt = byteOffset(ir, entry, ir.constInt64(sizeof(RunTimeTable::Entry)), "keys");
   std::vector<SqlValue> stored = layout.load(codegen, keysAt);
   std::vector<const Collator*> collations;
   for (const KeyColumn& key : keys) collations.push_back(key.collation);
   emitKeysEqual(codegen, stored, values, collations, mismatch);
   ir::BlockId found = mismatch;
   if (queryResources != IRValue::None) found = ir.createBlock("probeFoundNext", function);
   probe.onFound(codegen, Found{entry, stored, payloadOf(codegen, entry, stored), found, done});
   if (!ir.isBlockTerminated()) ir.br(found);
   if (queryResources != IRValue::None) {
      codegen.setInsertBlock(found);
      proxy::QueryRuntime::CcheckForCancelation::call(values::RawValue{&codegen, queryResources});
      ir.br(mismatch);
   }
   codegen.setInsertBlock(mismatch);
   ir.setPhiIncoming(entry, 1, loadPointerAt(ir, entry, offsetof(RunTimeTable::Entry, next), "next"), mismatch);
   ir.br(loop);
}

void HashTable::find(CodeGen& codegen, IRValue table, IRValue hash, std::span<const SqlValue> values, ProbeCallback& probe,
                     IRValue queryResources) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::BlockId done = ir.createBlock("probeDone", ir.currentFunction());
   emitProbe(codegen, table, hash, values, probe, done, done, queryResources);
   codegen.setInsertBlock(done);
}

void HashTable::insertLazy(CodeGen& codegen, IRValue table, std::span<const SqlValue> values, const InsertCallback& insert, IRValue list) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue hash = hashKeys(codegen, values);
   // Entries of the extra lists are never probed; they all hash as 0.
   if (list != IRValue::None) hash = ir.select(ir.isZero(list), hash, ir.constInt64(0), "listHash");
   else list = ir.constInt32(0);
   IRValue keyBytes = layout.emitSize(codegen, values);
   IRValue size = ir.add(ir.trunc(keyBytes, ir::Type::Int32), insert.getPayloadSize(codegen), "entrySize");
   IRValue memory = proxy::HashTable::CstoreInputTupleLazy::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, hash},
                                                                 values::RawValue{&codegen, size}, values::RawValue{&codegen, list})
                       .value;
   layout.store(codegen, memory, values);
   insert.initializePayload(codegen, byteOffset(ir, memory, keyBytes, "payload"));
}

std::vector<SqlValue> HashTable::loadKeys(CodeGen& codegen, IRValue entry) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   return layout.load(codegen, byteOffset(ir, entry, ir.constInt64(sizeof(RunTimeTable::Entry)), "keys"));
}

std::vector<SqlValue> HashTable::loadKeysAt(CodeGen& codegen, IRValue keysAt) const { return layout.load(codegen, keysAt); }

IRValue HashTable::payloadBehindKeys(CodeGen& codegen, IRValue keysAt, std::span<const SqlValue> stored) const {
   return byteOffset(codegen.getIRBuilder(), keysAt, layout.emitSize(codegen, stored), "payload");
}

void HashTable::findOrInsert(CodeGen& codegen, IRValue table, std::span<const SqlValue> values, ProbeCallback& probe,
                             const InsertCallback* insert, bool partitioned) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   IRValue hash = hashKeys(codegen, values);
   ir::BlockId notFound = ir.createBlock("notFound", function);
   ir::BlockId done = ir.createBlock("probeDone", function);
   emitProbe(codegen, table, hash, values, probe, notFound, done);
   codegen.setInsertBlock(notFound);
   if (insert) {
      std::vector<SqlValue> storedKeys = insert->prepareKeys(codegen, std::vector<SqlValue>(values.begin(), values.end()));
      IRValue keyBytes = layout.emitSize(codegen, storedKeys);
      IRValue size = ir.add(ir.trunc(keyBytes, ir::Type::Int32), insert->getPayloadSize(codegen), "entrySize");
      values::RawValue arguments[] = {{&codegen, table}, {&codegen, hash}, {&codegen, size}};
      IRValue memory = partitioned ? proxy::HashTable::CstoreInputTuplePartitioned::call(arguments[0], arguments[1], arguments[2]).value
                                   : proxy::HashTable::CstoreInputTuple::call(arguments[0], arguments[1], arguments[2]).value;
      layout.store(codegen, memory, storedKeys);
      insert->initializePayload(codegen, byteOffset(ir, memory, keyBytes, "payload"));
   }
   if (!ir.isBlockTerminated()) ir.br(done);
   codegen.setInsertBlock(done);
}

namespace {

// The incoming entry is combined into the one found; the walk goes on with the entry behind it.
class CombineFound final : public HashTable::ProbeCallback {
   public:
   CombineFound(HashTable::MergeCallback& callback, IRValue incoming) : callback(callback), incoming(incoming) {}
   void onFound(CodeGen& codegen, const HashTable::Found& found) override {
      callback.onMatch(codegen, found.payload, incoming);
      if (!codegen.isBlockTerminated()) codegen.getIRBuilder().br(found.done);
   }

   private:
   HashTable::MergeCallback& callback;
   IRValue incoming;
};

}

void HashTable::mergePartitions(CodeGen& codegen, IRValue target, IRValue partitions, IRValue from, IRValue to, MergeCallback& callback) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId before = ir.currentBlock;
   ir::BlockId partitionLoop = ir.createBlock("mergePartition", function);
   ir::BlockId partitionBody = ir.createBlock("mergePartitionBody", function);
   ir::BlockId listLoop = ir.createBlock("mergeList", function);
   ir::BlockId entryBody = ir.createBlock("mergeEntry", function);
   ir::BlockId link = ir.createBlock("mergeLink", function);
   ir::BlockId merged = ir.createBlock("mergeNext", function);
   ir::BlockId partitionNext = ir.createBlock("mergePartitionNext", function);
   ir::BlockId done = ir.createBlock("mergeDone", function);
   ir.br(partitionLoop);
   codegen.setInsertBlock(partitionLoop);
   IRValue partition = ir.phi(ir::Type::Int64, 2, "partition");
   ir.setPhiIncoming(partition, 0, from, before);
   ir.condBr(ir.ult(partition, to), partitionBody, done);
   codegen.setInsertBlock(partitionBody);
   IRValue head = ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Ptr), partitions, {&partition, 1}), {}, "head");
   ir.br(listLoop);
   codegen.setInsertBlock(listLoop);
   IRValue entry = ir.phi(ir::Type::Ptr, 2, "entry");
   ir.setPhiIncoming(entry, 0, head, partitionBody);
   ir.condBr(ir.isZero(ir.ptr2int(entry)), partitionNext, entryBody);
   codegen.setInsertBlock(entryBody);
   // The link is read before the entry may join the target's chains.
   IRValue next = loadPointerAt(ir, entry, offsetof(RunTimeTable::Entry, next), "next");
   IRValue hash = loadWordAt(ir, entry, offsetof(RunTimeTable::Entry, hash), "hash");
   std::vector<SqlValue> stored = layout.load(codegen, byteOffset(ir, entry, ir.constInt64(sizeof(RunTimeTable::Entry)), "keys"));
   CombineFound combine(callback, payloadOf(codegen, entry, stored));
   emitProbe(codegen, target, hash, stored, combine, link, merged);
   codegen.setInsertBlock(link);
   proxy::HashTable::Cinsert::call(values::RawValue{&codegen, target}, values::RawValue{&codegen, entry});
   ir.br(merged);
   codegen.setInsertBlock(merged);
   ir.setPhiIncoming(entry, 1, next, merged);
   ir.br(listLoop);
   codegen.setInsertBlock(partitionNext);
   ir.setPhiIncoming(partition, 1, ir.add(partition, ir.constInt64(1), "nextPartition"), partitionNext);
   ir.br(partitionLoop);
   codegen.setInsertBlock(done);
}

void HashTable::enumerateSlots(CodeGen& codegen, IRValue table, IRValue from, IRValue to, EnumerateCallback& callback) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   IRValue directory = loadPointerAt(ir, table, offsetof(RunTimeTable, directory), "hashTable");
   ir::BlockId before = ir.currentBlock;
   ir::BlockId slotLoop = ir.createBlock("enumSlot", function);
   ir::BlockId slotBody = ir.createBlock("enumSlotBody", function);
   ir::BlockId chainLoop = ir.createBlock("enumChain", function);
   ir::BlockId entryBody = ir.createBlock("enumEntry", function);
   ir::BlockId slotNext = ir.createBlock("enumSlotNext", function);
   ir::BlockId done = ir.createBlock("enumDone", function);
   ir.br(slotLoop);
   codegen.setInsertBlock(slotLoop);
   IRValue index = ir.phi(ir::Type::Int64, 2, "slotIndex");
   ir.setPhiIncoming(index, 0, from, before);
   ir.condBr(ir.ult(index, to), slotBody, done);
   codegen.setInsertBlock(slotBody);
   IRValue first = chainOf(ir, directory, index);
   ir.br(chainLoop);
   codegen.setInsertBlock(chainLoop);
   IRValue entry = ir.phi(ir::Type::Ptr, 2, "entry");
   ir.setPhiIncoming(entry, 0, first, slotBody);
   ir.condBr(ir.isZero(ir.ptr2int(entry)), slotNext, entryBody);
   codegen.setInsertBlock(entryBody);
   // The next entry is read first: the callback may leave the chain changed behind it.
   IRValue next = loadPointerAt(ir, entry, offsetof(RunTimeTable::Entry, next), "next");
   std::vector<SqlValue> stored = loadKeys(codegen, entry);
   callback.onEntry(codegen, entry, stored, payloadOf(codegen, entry, stored));
   if (!ir.isBlockTerminated()) {
      ir.setPhiIncoming(entry, 1, next, ir.currentBlock);
      ir.br(chainLoop);
   }
   codegen.setInsertBlock(slotNext);
   IRValue following = ir.add(index, ir.constInt64(1), "nextSlot");
   ir.setPhiIncoming(index, 1, following, slotNext);
   ir.br(slotLoop);
   codegen.setInsertBlock(done);
}

void HashTable::enumerate(CodeGen& codegen, IRValue table, EnumerateCallback& callback, uint32_t extraLists) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue slots = loadWordAt(ir, table, offsetof(RunTimeTable, directorySize), "hashTableSize");
   if (extraLists) slots = ir.add(slots, ir.constInt64(extraLists), "slotsAndLists");
   enumerateSlots(codegen, table, ir.constInt64(0), slots, callback);
}

void HashTable::enumerateExtraList(CodeGen& codegen, IRValue table, uint32_t list, EnumerateCallback& callback) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The extra lists' heads follow the hashed slots.
   IRValue slots = loadWordAt(ir, table, offsetof(RunTimeTable, directorySize), "hashTableSize");
   IRValue from = ir.add(slots, ir.constInt64(list - 1), "listSlot");
   enumerateSlots(codegen, table, from, ir.add(from, ir.constInt64(1)), callback);
}

ir::IRFunction definePartitionMerge(CompilationContext& context, const char* name, const PartitionMergeBody& body) {
   ir::IRCodegen& ir = context.getIRBuilder();
   const ir::ParameterInfo parameters[] = {{"queryState", ir::Type::Ptr, 0}, {"target", ir::Type::Ptr, 0}, {"partitions", ir::Type::Ptr, 0},
                                           {"partitionFrom", ir::Type::Int64, 0}, {"partitionTo", ir::Type::Int64, 0}};
   ir::BlockId previous = ir.currentBlock;
   ir::IRFunction function = ir.defineFunction(name, ir::Type::Void, parameters);
   ir.currentBlock = ir.createBlock("entry", function);
   {
      CompilationContext::QueryStateScope scope(context, ir.getArgument(0));
      body(ir.getArgument(1), ir.getArgument(2), ir.getArgument(3), ir.getArgument(4));
   }
   ir.retVoid();
   ir.currentBlock = previous;
   return function;
}

}
