// Probing, filling and walking run-time hash tables from generated code.
#include "cts/codegen/querycompilation/HashTable.hpp"

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "cts/codegen/comparison/KeyComparison.hpp"
#include "cts/codegen/builder/NativeStruct.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace norda::codegen {

namespace {

using ir::IRValue;
using RunTimeTable = norda::HashTable;

std::vector<Type> typesOf(const std::vector<HashTable::KeyColumn>& keys) {
   std::vector<Type> types;
   for (const HashTable::KeyColumn& key : keys) types.push_back(key.type);
   return types;
}

using TablePtr = values::NativeStructPtr<RunTimeTable>;
using EntryPtr = values::NativeStructPtr<RunTimeTable::Entry>;

// How far ahead of its slot a walk over a directory fetches a chain's first entry, and where that entry's second
// line begins at the latest: its header and the first bytes of its payload.
constexpr int64_t fetchAheadSlots = 64;
constexpr uint64_t entryLineAhead = 48;

// The address offset bytes behind the pointer.
IRValue byteOffset(CodeGen& codegen, IRValue pointer, IRValue offset, std::string_view name = {}) {
   return values::Ptr<values::UInt8>(&codegen, pointer).offsetBy(values::RawValue{&codegen, offset}, name).value;
}

// The table's directory of slot words and its shift, which leaves a hash's slot index.
values::Ptr<values::UInt64> directoryOf(CodeGen& codegen, IRValue table, std::string_view name = "hashTable") {
   return values::Ptr<values::UInt64>(TablePtr({&codegen, table}).load<values::Ptr<values::UInt8>, offsetof(RunTimeTable, directory)>(name));
}
values::UInt64 shiftOf(CodeGen& codegen, IRValue table) {
   return TablePtr({&codegen, table}).load<values::UInt64, offsetof(RunTimeTable, shift)>("hashTableShift");
}
values::UInt64 directorySizeOf(CodeGen& codegen, IRValue table, std::string_view name) {
   return TablePtr({&codegen, table}).load<values::UInt64, offsetof(RunTimeTable, directorySize)>(name);
}

values::UInt64 slotWordOf(values::Ptr<values::UInt64> directory, values::UInt64 index) { return directory.offsetBy(index).load("slotWord"); }

values::Ptr<values::UInt8> entryPointerOf(values::UInt64 word) {
   const values::UInt64 address = word.bitAnd(values::UInt64::constant(*word.codegen, RunTimeTable::markerMask));
   return values::pointerFromInteger(address, "chain");
}

// The first entry of the chain of the directory slot, null for an empty slot; the slot's tag bits are not consulted.
IRValue chainOf(values::Ptr<values::UInt64> directory, IRValue index) {
   return entryPointerOf(slotWordOf(directory, values::UInt64(directory.codegen, index))).value;
}

// The tag bit of the hash in a slot word: the four hash bits below those that choose the slot.
values::UInt64 tagOf(values::UInt64 hash, values::UInt64 shift) {
   CodeGen& codegen = *hash.codegen;
   const values::UInt64 tagIndex = hash.lshr(shift.sub(values::UInt64::constant(codegen, RunTimeTable::extraBits))).bitAnd(values::UInt64::constant(codegen, 15));
   return values::UInt64::constant(codegen, 1).shl(tagIndex.add(values::UInt64::constant(codegen, RunTimeTable::markerShift)));
}

}

std::vector<SqlValue> HashTable::InsertCallback::prepareKeys(CodeGen&, std::vector<SqlValue> keys) const { return keys; }

HashTable::HashTable(std::vector<KeyColumn> keys, uint32_t specialSlotCount)
   : keys(std::move(keys)), specialSlotCount(specialSlotCount), keyStorage(typesOf(this->keys)) {}

IRValue HashTable::hashKeys(CodeGen& codegen, std::span<const SqlValue> values, size_t firstColumn) const {
   std::vector<const Collator*> collations;
   for (size_t i = firstColumn; i < keys.size(); ++i) collations.push_back(keys[i].collation);
   // A value is hashed as its column stores it: whether a null flag enters the hash must not depend on how the
   // expression computing it was typed, as the hash of the stored keys is computed again after the merge.
   std::vector<SqlValue> asStored(values.begin(), values.end());
   for (size_t i = 0; i < asStored.size() && firstColumn + i < keys.size(); ++i)
      asStored[i].type = asStored[i].type.withNullable(keys[firstColumn + i].type.isNullable());
   return Hash::hashValues(codegen, asStored, collations, Hash::HashMethod::Default).value;
}

IRValue HashTable::emitIsEmpty(CodeGen& codegen, IRValue table) const {
   return TablePtr({&codegen, table}).load<values::Ptr<values::UInt8>, offsetof(RunTimeTable, chunkList)>("hashTableChunks").isZero().value;
}

IRValue HashTable::emitMayContain(CodeGen& codegen, IRValue table, IRValue hash) const {
   const values::Ptr<values::UInt64> directory = directoryOf(codegen, table);
   const values::UInt64 shift = shiftOf(codegen, table), hashed(&codegen, hash);
   const values::UInt64 slot = slotWordOf(directory, hashed.lshr(shift));
   return slot.bitAnd(tagOf(hashed, shift)).isNotZero().value;
}

void HashTable::prefetchSlot(CodeGen& codegen, IRValue table, IRValue hash) const {
   const values::Ptr<values::UInt64> directory = directoryOf(codegen, table);
   values::prefetch(directory.offsetBy(values::UInt64(&codegen, hash).lshr(shiftOf(codegen, table))));
}

void HashTable::prefetchChain(CodeGen& codegen, IRValue table, IRValue hash, uint32_t storedBytes) const {
   const values::Ptr<values::UInt64> directory = directoryOf(codegen, table);
   const values::UInt64 shift = shiftOf(codegen, table), hashed(&codegen, hash);
   const values::Ptr<values::UInt64> slot = directory.offsetBy(hashed.lshr(shift));
   const values::UInt64 word = slot.load("slotWord");
   const values::UInt1 hit = word.bitAnd(tagOf(hashed, shift)).isNotZero();
   // Without the tag bit the slot itself is fetched again, which costs nothing: no branch per row.
   const values::Ptr<values::UInt8> entry(hit.select(entryPointerOf(word), slot));
   values::prefetch(entry);
   // The header and the first keys, which may lie on the next line; a wider tuple (its payload, a long string's
   // bytes behind it) goes on over the lines after it, each fetched once: the probe's consumer reads them at once.
   constexpr uint32_t line = 64, lastReach = 3 * line;
   const uint32_t reach = std::min(std::max<uint32_t>(sizeof(RunTimeTable::Entry) + 8, sizeof(RunTimeTable::Entry) + storedBytes), lastReach);
   for (uint32_t offset = line; offset < reach; offset += line) values::prefetch(values::bytesAt(entry, offset, "tupleAhead"));
   values::prefetch(values::bytesAt(entry, reach, "tupleEndAhead"));
}

IRValue HashTable::generateWorthPrefetching(CodeGen& codegen, IRValue table) const {
   // Directories of up to 32768 slots (256 KiB) mostly stay in a core's cache while they are probed.
   constexpr uint64_t cachedSlots = 32768;
   return directorySizeOf(codegen, table, "hashTableSlots").ugt(values::UInt64::constant(codegen, cachedSlots)).value;
}

IRValue HashTable::generateWorthReadingAhead(CodeGen& codegen, IRValue table) const {
   // A core's cache keeps a directory of 32768 slots once it has met its entries, but the workers of a scan each
   // meet them first: a table of 12 000 customers probed by 120 000 orders on 14 workers missed the caches for
   // most probes. Below 4096 slots (32 KiB) the entries are few enough that the first misses are soon behind.
   constexpr uint64_t warmSlots = 4096;
   return directorySizeOf(codegen, table, "hashTableSlots").ugt(values::UInt64::constant(codegen, warmSlots)).value;
}

std::vector<SqlValue> HashTable::loadKeys(CodeGen& codegen, IRValue entry) const {
   return keyStorage.load(codegen, values::bytesAt({&codegen, entry}, sizeof(RunTimeTable::Entry), "payload").value);
}

std::vector<SqlValue> HashTable::loadKeysAt(CodeGen& codegen, IRValue keysAt) const { return keyStorage.load(codegen, keysAt); }

IRValue HashTable::payloadBehindKeys(CodeGen& codegen, IRValue keysAt, std::span<const SqlValue> stored) const {
   return byteOffset(codegen, keysAt, keyStorage.emitSize(codegen, stored), "rest");
}

IRValue HashTable::restOf(CodeGen& codegen, IRValue entry, std::span<const SqlValue> stored) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue keyBytes = keyStorage.emitSize(codegen, stored);
   return byteOffset(codegen, entry, ir.add(keyBytes, ir.constInt64(sizeof(RunTimeTable::Entry))), "rest");
}

IRValue HashTable::emitLockSlot(CodeGen& codegen, IRValue slot, Locking locking, values::RawValue queryResources) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::Type word(ir::Type::Int64);
   if (locking == Locking::None) return ir.load(word, slot, {}, "slotWord");
   if (locking == Locking::IgnoreLockBit) return ir.bitAnd(ir.load(word, slot, {}, "slotWord"), ir.constInt64(-2), "slotWord");
   if (locking == Locking::SpinLock) return codegen.acquireSpinLock(values::Ptr<values::UInt64>(&codegen, slot)).value;
   // An atomic load, so that the wait for the holder reads the word anew each time.
   ir::BlockId lock = values::BasicBlock(codegen, "Lock").getId();
   ir::BlockId contended = values::BasicBlock(codegen, "lockContended").getId();
   ir::BlockId attempt = values::BasicBlock(codegen, "tryLock").getId();
   ir::BlockId locked = values::BasicBlock(codegen, "locked").getId();
   codegen.br(lock);
   codegen.setInsertBlock(lock);
   IRValue value = ir.loadAtomic(word, slot, {}, "value");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isNotZero(ir.bitAnd(value, ir.constInt64(1)))}), contended, attempt);
   codegen.setInsertBlock(contended);
   // A holder that failed outside its error exits leaves its lock set; the wait's cancellation checks also stop it
   // once another worker of the task has failed.
   if (queryResources.value != IRValue::None) proxy::QueryRuntime::CwaitForLockBit::call(queryResources, values::RawValue{&codegen, slot});
   codegen.br(lock);
   codegen.setInsertBlock(attempt);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.atomicCmpXchg(slot, value, ir.bitOr(value, ir.constInt64(1)), "acquired")}), locked, lock);
   codegen.setInsertBlock(locked);
   return value;
}

// A power of two.
constexpr int64_t cancelCheckSteps = 1024;

// Where the found entry of a lookup through the entry cache joins in from the cache and from the chain: its payload
// and the pointer behind its keys, merged in the block "updateGroup".
struct HashTable::CachedHit {
   explicit CachedHit(CodeGen& codegen) : block(codegen, "updateGroup") {}

   // Ends the current block in the join with the entry's payload and rest.
   void add(CodeGen& codegen, IRValue payload, IRValue rest) {
      incoming.push_back({codegen.getCurrentBlock(), {payload, rest}});
      codegen.br(block.getId());
   }
   // The phi of value index (0 the payload, 1 the rest) of the join; at the join's beginning.
   values::RawValue merge(CodeGen& codegen, size_t index, const ir::Type& type, std::string_view name) const {
      const values::RawValue phi = codegen.createPhi(type, static_cast<uint32_t>(incoming.size()), name);
      for (uint32_t i = 0; i < incoming.size(); ++i) codegen.setPhiIncoming(phi, i, {&codegen, incoming[i].second[index]}, incoming[i].first);
      return phi;
   }

   values::BasicBlock block;
   std::vector<std::pair<ir::BlockId, std::array<IRValue, 2>>> incoming;
};

values::BasicBlock unlockBlock(CodeGen& codegen, IRValue slot, IRValue word, values::BasicBlock target, HashTable::Locking locking) {
   values::BasicBlock block(codegen, "break");
   codegen.emitInBlock(block.getId(), [&] {
      if (locking == HashTable::Locking::LockBit) codegen.getIRBuilder().storeAtomic(ir::Type(ir::Type::Int64), slot, word, {});
      if (locking == HashTable::Locking::SpinLock)
         codegen.unlockStore(values::Ptr<values::UInt64>(&codegen, slot), values::UInt64(&codegen, word), true);
      codegen.br(target.getId());
   });
   return block;
}

void HashTable::emitChainWalk(CodeGen& codegen, IRValue table, values::RawValue hash, std::span<const SqlValue> values, ProbeCallback& probe,
                              values::BasicBlock notFound, values::BasicBlock found, Locking locking, values::RawValue lockWait,
                              CachedHit* cachedHit) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::UInt64 shift = shiftOf(codegen, table);
   IRValue slot = directoryOf(codegen, table).offsetBy(values::UInt64(hash).lshr(shift)).value;
   IRValue word = emitLockSlot(codegen, slot, locking, lockWait.value != IRValue::None ? lockWait : probe.queryResources);
   IRValue head = entryPointerOf(values::UInt64(&codegen, word)).value;
   // Every way out of a locked slot releases it. A spin lock is recorded from its acquisition to the end of the walk;
   // a lock bit only around the code that may raise.
   const bool spinLock = locking == Locking::SpinLock;
   const bool locks = locking == Locking::LockBit || spinLock;
   const bool recordAround = locking == Locking::LockBit;
   if (locks) {
      notFound = unlockBlock(codegen, slot, word, notFound, locking);
      found = unlockBlock(codegen, slot, word, found, locking);
   }
   // A slot without the hash's tag bit holds no entry of this hash: its chain is not walked.
   IRValue hit = values::UInt64(&codegen, word).bitAnd(tagOf(values::UInt64(hash), shift)).isNotZero().value;
   ir::BlockId before = codegen.getCurrentBlock();
   values::BasicBlock loop(codegen, "HashChain");
   values::BasicBlock check(codegen, "chainEntry");
   values::BasicBlock identical(codegen, "identicalHash");
   values::BasicBlock step(codegen, "stepIter");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, hit}), loop.getId(), notFound.getId());
   codegen.setInsertBlock(loop.getId());
   IRValue entry = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "iter").value;
   codegen.setPhiIncoming({&codegen, entry}, 0, {&codegen, head}, before);
   // The entries walked so far. After each matching entry the walk tests the query's cancellation flag inline;
   // the run-time check, which also stops the walk once another worker of the task has failed, costs as much as a
   // simple entry's work and comes after every cancelCheckSteps entries of a long chain (a join without keys keeps
   // all its tuples in one).
   IRValue steps = IRValue::None;
   if (probe.queryResources.value != IRValue::None) {
      steps = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "walked").value;
      codegen.setPhiIncoming({&codegen, steps}, 0, {&codegen, ir.constInt64(0)}, before);
   }
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.ptr2int(entry))}), notFound.getId(), check.getId());
   codegen.setInsertBlock(check.getId());
   IRValue storedHash = EntryPtr({&codegen, entry}).load<values::UInt64, offsetof(RunTimeTable::Entry, hash)>("entryHash").value;
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(storedHash, hash.value)}), identical.getId(), step.getId());
   codegen.setInsertBlock(identical.getId());
   IRValue payload = values::bytesAt({&codegen, entry}, sizeof(RunTimeTable::Entry), "payload").value;
   std::vector<SqlValue> stored = keyStorage.load(codegen, payload);
   std::vector<const Collator*> collations;
   for (const KeyColumn& key : keys) collations.push_back(key.collation);
   emitKeysEqual(codegen, stored, values, collations, step.getId());
   IRValue rest = payloadBehindKeys(codegen, payload, stored);
   values::BasicBlock next = step;
   if (probe.queryResources.value != IRValue::None) next = values::BasicBlock(codegen, "cancelDue");
   if (cachedHit) {
      if (probe.refreshCachedKeys) emitRefreshCachedKeys(codegen, probe.entryCache.value, payload, stored, values);
      // The entry found is cached; the callback runs where the cache's hit joins in.
      ir.store(ir::Type(ir::Type::Ptr), probe.entryCache.value, payload, {});
      cachedHit->add(codegen, payload, rest);
   } else {
      probe.payload = {&codegen, payload};
      probe.continueBlock = next;
      probe.breakBlock = found;
      probe.exitBlock = {};
      probe.hash = hash;
      if (recordAround) codegen.pushHeldLock({&codegen, slot}, {&codegen, word});
      probe.processEntry(codegen, stored, {&codegen, rest});
      if (recordAround) codegen.popHeldLock();
   }
   if (!codegen.isBlockTerminated()) codegen.br(next.getId());
   if (next.getId() != step.getId()) {
      codegen.setInsertBlock(next.getId());
      // A cancellation leaves a locked slot released.
      if (recordAround) codegen.pushHeldLock({&codegen, slot}, {&codegen, word});
      codegen.checkCancelation(probe.queryResources);
      values::BasicBlock cancel(codegen, "checkCancel");
      IRValue due = ir.eq(ir.bitAnd(steps, ir.constInt64(cancelCheckSteps - 1)), ir.constInt64(cancelCheckSteps - 1));
      codegen.condBr(values::UInt1(values::RawValue{&codegen, due}), cancel.getId(), step.getId());
      codegen.setInsertBlock(cancel.getId());
      proxy::QueryRuntime::CcheckForCancelation::call(probe.queryResources);
      if (recordAround) codegen.popHeldLock();
      codegen.br(step.getId());
   }
   codegen.setInsertBlock(step.getId());
   codegen.setPhiIncoming({&codegen, entry}, 1, {&codegen, EntryPtr({&codegen, entry}).load<values::Ptr<values::UInt8>, offsetof(RunTimeTable::Entry, next)>("next").value}, step.getId());
   if (steps != IRValue::None) codegen.setPhiIncoming({&codegen, steps}, 1, {&codegen, ir.add(steps, ir.constInt64(1))}, step.getId());
   codegen.br(loop.getId());
   // Every way out of the walk releases the slot through its "break" block.
   if (spinLock) codegen.popHeldLock();
}

void HashTable::emitRefreshCachedKeys(CodeGen& codegen, IRValue cell, IRValue payload, std::span<const SqlValue> stored,
                                      std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::BasicBlock sameSize(codegen, "cachedEntryFound");
   values::BasicBlock refresh(codegen, "refreshKeys");
   values::BasicBlock kept(codegen, "keysKept");
   IRValue cached = ir.load(ir::Type(ir::Type::Ptr), cell, {}, "cachedEntry");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(ir.ptr2int(cached), ir.ptr2int(payload))}), sameSize.getId(), kept.getId());
   codegen.setInsertBlock(sameSize.getId());
   IRValue fits = ir.eq(keyStorage.emitSize(codegen, values), keyStorage.emitSize(codegen, stored));
   codegen.condBr(values::UInt1(values::RawValue{&codegen, fits}), refresh.getId(), kept.getId());
   codegen.setInsertBlock(refresh.getId());
   keyStorage.store(codegen, payload, values);
   codegen.br(kept.getId());
   codegen.setInsertBlock(kept.getId());
}

values::RawValue HashTable::emitLookupOrInsert(CodeGen& codegen, IRValue table, std::span<const SqlValue> values, ProbeCallback* probe,
                                               const InsertCallback* insert, bool partitioned, values::RawValue hash, Locking locking) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The run time links new entries without atomic operations.
   if (insert && locking != Locking::None)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/querycompilation/HashTable",
                                                                    "A hash-table lookup that inserts must not lock the directory."));
   const bool cached = probe && probe->entryCache.value != IRValue::None;
   // Another thread may change a cached entry, or a caller relies on the hash that a hit does not compute.
   if (cached && (locking != Locking::None || hash.value != IRValue::None))
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/querycompilation/HashTable",
                                                                    "A hash-table lookup through the entry cache must neither lock the directory nor be given a hash."));
   values::BasicBlock found;
   std::optional<CachedHit> cachedHit;
   if (cached) {
      found = values::BasicBlock(codegen, "found");
      cachedHit.emplace(codegen);
      values::BasicBlock startIter(codegen, "startIter");
      const values::Ptr<values::UInt8> entry(values::Ptr<values::Ptr<values::UInt8>>(&codegen, probe->entryCache.value).load("cachedEntry"));
      values::BasicBlock compare(codegen, "cachedKeys");
      codegen.condBr(entry.isZero(), startIter.getId(), compare.getId());
      codegen.setInsertBlock(compare.getId());
      // Without collations: keys equal only under one miss the cache and are found by the chain walk.
      std::vector<SqlValue> stored = keyStorage.load(codegen, entry.value);
      const std::vector<const Collator*> binary(keys.size(), nullptr);
      emitKeysEqual(codegen, stored, values, binary, startIter.getId());
      cachedHit->add(codegen, entry.value, keys.empty() ? entry.value : payloadBehindKeys(codegen, entry.value, stored));
      codegen.setInsertBlock(startIter.getId());
   }
   if (hash.value == IRValue::None) hash = {&codegen, hashKeys(codegen, values)};
   // A worker's table that folds too few rows passes them straight to its partition lists (the run time decides as
   // it flushes, from the rows counted here); the entry is then stored and filled as a new one.
   const bool switchable = partitioned && insert;
   std::vector<SqlValue> storedKeys;
   IRValue entrySize = IRValue::None, keyBytes = IRValue::None;
   auto sizeEntry = [&] {
      storedKeys = insert->prepareKeys(codegen, std::vector<SqlValue>(values.begin(), values.end()));
      keyBytes = keyStorage.emitSize(codegen, storedKeys);
      entrySize = ir.add(ir.trunc(keyBytes, ir::Type::Int32), insert->payloadSize(codegen).value, "entrySize");
   };
   values::BasicBlock passing;
   if (switchable) {
      // Before the ways part, for both.
      sizeEntry();
      const TablePtr fields({&codegen, table});
      passing = values::BasicBlock(codegen, "passThrough");
      values::BasicBlock lookUp(codegen, "preaggregate");
      const values::UInt64 passThrough = fields.load<values::UInt64, offsetof(RunTimeTable, passThrough)>("passThrough");
      codegen.condBr(passThrough.isNotZero(), passing.getId(), lookUp.getId());
      codegen.setInsertBlock(lookUp.getId());
      const values::UInt64 rows = fields.load<values::UInt64, offsetof(RunTimeTable, preaggregatedRows)>("preaggregatedRows");
      fields.store<values::UInt64, offsetof(RunTimeTable, preaggregatedRows)>(rows.add(values::UInt64::constant(codegen, 1)));
   }
   if (probe) {
      if (!found) found = values::BasicBlock(codegen, "found");
      values::BasicBlock notFound(codegen, "notFound");
      emitChainWalk(codegen, table, hash, values, *probe, notFound, found, locking, {}, cachedHit ? &*cachedHit : nullptr);
      if (cachedHit) {
         // A found entry, from the cache or the chain: the callback runs once, and ends the lookup.
         codegen.emitInBlock(cachedHit->block.getId(), [&] {
            const values::RawValue payload = cachedHit->merge(codegen, 0, ir::Type(ir::Type::Ptr), "payload");
            const values::RawValue rest = cachedHit->merge(codegen, 1, ir::Type(ir::Type::Ptr), "rest");
            probe->payload = payload;
            probe->continueBlock = found;
            probe->breakBlock = found;
            probe->exitBlock = {};
            probe->hash = {};
            std::vector<SqlValue> probeKeys(values.begin(), values.end());
            probe->processEntry(codegen, probeKeys, rest);
            if (!codegen.isBlockTerminated()) codegen.br(found.getId());
         });
      }
      codegen.setInsertBlock(notFound.getId());
   }
   if (insert) {
      if (!switchable) sizeEntry();
      values::RawValue arguments[] = {{&codegen, table}, hash, {&codegen, entrySize}};
      IRValue memory = partitioned ? proxy::HashTable::CstoreInputTuplePartitioned::call(arguments[0], arguments[1], arguments[2]).value
                                   : proxy::HashTable::CstoreInputTuple::call(arguments[0], arguments[1], arguments[2]).value;
      if (switchable) {
         // Both ways have a new entry to fill.
         values::BasicBlock fill(codegen, "fillEntry");
         const ir::BlockId lookedUp = codegen.getCurrentBlock();
         codegen.br(fill.getId());
         codegen.setInsertBlock(passing.getId());
         IRValue passed = proxy::HashTable::CstoreInputTupleIntoPartition::call(arguments[0], arguments[1], arguments[2]).value;
         const ir::BlockId passedOn = codegen.getCurrentBlock();
         codegen.br(fill.getId());
         codegen.setInsertBlock(fill.getId());
         const values::RawValue entry = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "newEntry");
         codegen.setPhiIncoming(entry, 0, {&codegen, memory}, lookedUp);
         codegen.setPhiIncoming(entry, 1, {&codegen, passed}, passedOn);
         memory = entry.value;
      }
      if (cached) ir.store(ir::Type(ir::Type::Ptr), probe->entryCache.value, memory, {});
      keyStorage.store(codegen, memory, storedKeys);
      insert->initializePayload(codegen, {&codegen, byteOffset(codegen, memory, keyBytes, "rest")});
   }
   if (found) {
      if (!codegen.isBlockTerminated()) codegen.br(found.getId());
      codegen.setInsertBlock(found.getId());
   }
   return hash;
}

void HashTable::emitInsertLazy(CodeGen& codegen, IRValue table, std::span<const SqlValue> values, const InsertCallback& insert, IRValue specialSlot) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue hash = hashKeys(codegen, values);
   // Entries of the special slots are never looked up; they all hash as 0.
   if (specialSlot != IRValue::None) hash = ir.select(ir.isZero(specialSlot), hash, ir.constInt64(0), "slotHash");
   else specialSlot = ir.constInt32(0);
   IRValue keyBytes = keyStorage.emitSize(codegen, values);
   IRValue size = ir.add(ir.trunc(keyBytes, ir::Type::Int32), insert.payloadSize(codegen).value, "entrySize");
   IRValue memory = proxy::HashTable::CstoreInputTupleLazy::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, hash},
                                                                 values::RawValue{&codegen, size}, values::RawValue{&codegen, specialSlot})
                       .value;
   keyStorage.store(codegen, memory, values);
   insert.initializePayload(codegen, {&codegen, byteOffset(codegen, memory, keyBytes, "rest")});
}

namespace {

// The source entry is combined into the one found, which ends the lookup.
class CombineFound final : public HashTable::ProbeCallback {
   public:
   CombineFound(HashTable::MergeCallback& callback, std::vector<SqlValue>& sourceKeys, values::RawValue sourceRest)
      : callback(callback), sourceKeys(sourceKeys), sourceRest(sourceRest) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      callback.mergeEntries(codegen, sourceKeys, rest, sourceRest);
      if (!codegen.isBlockTerminated()) codegen.br(breakBlock.getId());
   }

   private:
   HashTable::MergeCallback& callback;
   std::vector<SqlValue>& sourceKeys;
   values::RawValue sourceRest;
};

}

void HashTable::emitChains(CodeGen& codegen, IRValue from, IRValue to, const std::function<IRValue(IRValue index)>& head,
                           const std::function<void(IRValue entry, values::BasicBlock step, values::BasicBlock done)>& body,
                           const std::function<void(IRValue index)>& slotDone) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId slotLoop = values::BasicBlock::inFunction(codegen, "HashTable", function).getId();
   ir::BlockId slotBody = values::BasicBlock::inFunction(codegen, "slot", function).getId();
   ir::BlockId chainLoop = values::BasicBlock::inFunction(codegen, "HashChain", function).getId();
   ir::BlockId entryBody = values::BasicBlock::inFunction(codegen, "chainEntry", function).getId();
   ir::BlockId slotNext = values::BasicBlock::inFunction(codegen, "nextSlot", function).getId();
   values::BasicBlock done(codegen, "done");
   codegen.br(slotLoop);
   codegen.setInsertBlock(slotLoop);
   IRValue index = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "index").value;
   codegen.setPhiIncoming({&codegen, index}, 0, {&codegen, from}, before);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.ult(index, to)}), slotBody, done.getId());
   codegen.setInsertBlock(slotBody);
   IRValue first = head(index);
   ir::BlockId headEnd = codegen.getCurrentBlock();
   codegen.br(chainLoop);
   codegen.setInsertBlock(chainLoop);
   IRValue entry = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "hashIter").value;
   codegen.setPhiIncoming({&codegen, entry}, 0, {&codegen, first}, headEnd);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.ptr2int(entry))}), slotNext, entryBody);
   codegen.setInsertBlock(entryBody);
   // The next entry is read first: the entry may join another chain or be changed by the body.
   IRValue next = EntryPtr({&codegen, entry}).load<values::Ptr<values::UInt8>, offsetof(RunTimeTable::Entry, next)>("next").value;
   values::BasicBlock step(codegen, "step");
   body(entry, step, done);
   if (!codegen.isBlockTerminated()) codegen.br(step.getId());
   codegen.setInsertBlock(step.getId());
   codegen.setPhiIncoming({&codegen, entry}, 1, {&codegen, next}, step.getId());
   codegen.br(chainLoop);
   codegen.setInsertBlock(slotNext);
   if (slotDone) slotDone(index);
   codegen.setPhiIncoming({&codegen, index}, 1, {&codegen, ir.add(index, ir.constInt64(1), "nextIndex")}, slotNext);
   codegen.br(slotLoop);
   codegen.setInsertBlock(done.getId());
}

void HashTable::emitMergeRange(CodeGen& codegen, IRValue target, IRValue source, IRValue from, IRValue to, MergeCallback& callback) const {
   auto head = [&](IRValue index) { return values::Ptr<values::Ptr<values::UInt8>>(&codegen, source).offsetBy(values::RawValue{&codegen, index}).load("head").value; };
   emitChains(codegen, from, to, head, [&](IRValue entry, values::BasicBlock step, values::BasicBlock) {
      values::RawValue hash{&codegen, EntryPtr({&codegen, entry}).load<values::UInt64, offsetof(RunTimeTable::Entry, hash)>("hash").value};
      std::vector<SqlValue> stored = loadKeys(codegen, entry);
      CombineFound combine(callback, stored, {&codegen, restOf(codegen, entry, stored)});
      values::BasicBlock link(codegen, "link");
      emitChainWalk(codegen, target, hash, stored, combine, link, step);
      // No entry of equal keys: the source entry itself joins the target.
      codegen.setInsertBlock(link.getId());
      proxy::HashTable::Cinsert::call(values::RawValue{&codegen, target}, values::RawValue{&codegen, entry});
   });
}

void HashTable::emitMergeInto(CodeGen& codegen, IRValue target, IRValue source, MergeCallback& callback, Locking locking,
                              values::RawValue queryResources) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::Ptr<values::UInt64> directory = directoryOf(codegen, source, "sourceTable");
   IRValue slots = directorySizeOf(codegen, source, "sourceTableSize").value;
   emitChains(codegen, ir.constInt64(0), slots, [&](IRValue index) { return chainOf(directory, index); },
              [&](IRValue entry, values::BasicBlock step, values::BasicBlock) {
                 const values::RawValue hash = EntryPtr({&codegen, entry}).load<values::UInt64, offsetof(RunTimeTable::Entry, hash)>("hash");
                 std::vector<SqlValue> stored = loadKeys(codegen, entry);
                 CombineFound combine(callback, stored, {&codegen, restOf(codegen, entry, stored)});
                 // Only the wait for a lock checks the cancellation: the chains are short.
                 emitChainWalk(codegen, target, hash, stored, combine, step, step, locking, queryResources);
              },
              [&](IRValue index) {
                 // The slot's chain has been read to its end: the slot is emptied for the source's next entries.
                 directory.offsetBy(values::UInt64(&codegen, index)).store(values::UInt64::constant(codegen, 0));
              });
}

void HashTable::emitEnumerateRange(CodeGen& codegen, IRValue directory, EnumerateCallback& callback, IRValue from, IRValue to,
                                   values::BasicBlock exitBlock) const {
   auto head = [&](IRValue index) {
      const values::Ptr<values::UInt64> slots(&codegen, directory);
      // The first entry of the slot a stretch ahead is fetched while this slot's chain is walked: a large table's
      // entries lie all over its memory, and a walk that waits for each in turn takes most of a result scan.
      ir::IRCodegen& ir = codegen.getIRBuilder();
      IRValue ahead = ir.add(index, ir.constInt64(fetchAheadSlots), "slotAhead");
      ahead = ir.select(ir.ult(ahead, to), ahead, index, "slotAhead");
      const values::Ptr<values::UInt64> aheadSlot = slots.offsetBy(values::UInt64(&codegen, ahead));
      const values::Ptr<values::UInt8> aheadEntry = entryPointerOf(aheadSlot.load("slotWordAhead"));
      // An empty slot's own word is fetched instead, which is in cache: no branch per slot.
      const values::Ptr<values::UInt8> fetched(aheadEntry.isZero().select(aheadSlot, aheadEntry));
      values::prefetch(fetched);
      // An entry's header and its payload's first bytes may lie on the next line.
      values::prefetch(values::bytesAt(fetched, entryLineAhead, "entryAhead"));
      return chainOf(slots, index);
   };
   emitChains(codegen, from, to, head,
              [&](IRValue entry, values::BasicBlock step, values::BasicBlock done) {
                 IRValue payload = values::bytesAt({&codegen, entry}, sizeof(RunTimeTable::Entry), "payload").value;
                 std::vector<SqlValue> stored = keyStorage.load(codegen, payload);
                 callback.payload = {&codegen, payload};
                 callback.continueBlock = step;
                 callback.breakBlock = done;
                 callback.exitBlock = exitBlock;
                 callback.hash = {};
                 callback.processEntry(codegen, stored, {&codegen, callback.passEntryHeader ? entry : payloadBehindKeys(codegen, payload, stored)});
              });
}

void HashTable::emitEnumerateMorsel(CodeGen& codegen, IRValue table, IRValue from, IRValue to, EnumerateCallback& callback) const {
   IRValue directory = directoryOf(codegen, table, "hashTable").value;
   emitEnumerateRange(codegen, directory, callback, from, to);
}

void HashTable::emitEnumerateWithSpecialSlots(CodeGen& codegen, IRValue table, EnumerateCallback& callback, uint32_t count) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue directory = directoryOf(codegen, table, "hashTable").value;
   IRValue slots = directorySizeOf(codegen, table, "hashTableSize").value;
   // The special slots follow the hashed ones.
   if (specialSlotCount != 0 && count != 0) slots = ir.add(slots, ir.constInt64(count), "withSpecialSlots");
   emitEnumerateRange(codegen, directory, callback, ir.constInt64(0), slots);
}

void HashTable::emitEnumerate(CodeGen& codegen, IRValue table, EnumerateCallback& callback) const {
   emitEnumerateWithSpecialSlots(codegen, table, callback, specialSlotCount);
}

void HashTable::emitEnumerateSpecialSlot(CodeGen& codegen, IRValue table, EnumerateCallback& callback, uint32_t n) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue directory = directoryOf(codegen, table, "hashTable").value;
   IRValue slots = directorySizeOf(codegen, table, "hashTableSize").value;
   IRValue from = ir.add(slots, ir.constInt64(n - 1), "specialSlot");
   emitEnumerateRange(codegen, directory, callback, from, ir.add(from, ir.constInt64(1)));
}

ir::IRFunction HashTable::generateEnumWorker(CompilationContext& context, EnumerateCallback& callback) const {
   CodeGen& codegen = context.getCodeGen();
   values::RawValue queryState, threadState, hashTable, from, to;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState", &queryState},
                                          {pointer, "threadState", &threadState},
                                          {pointer, "hashTable", &hashTable},
                                          {values::Int64::irType(), "from", &from},
                                          {values::Int64::irType(), "to", &to}};
   FunctionHelper worker(codegen, "hashTableEnumWorker", values::UInt1::irType(), parameters);
   // A callback that leaves through the exit ends the scan: the builder's return block answers false.
   const values::BasicBlock exit = worker.getReturnBlock(2);
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      IRValue directory = directoryOf(codegen, hashTable.value, "hashTable").value;
      emitEnumerateRange(codegen, directory, callback, from.value, to.value, exit);
   }
   if (!codegen.isBlockTerminated()) codegen.ret(values::UInt1::constant(codegen, true));
   return worker.finish();
}

namespace {

// Calls the run-time scan of the partitions of the table with the worker, without worker states.
template <typename Scan>
void callPartitionScan(CompilationContext& context, IRValue table, ir::IRFunction worker, bool flag) {
   ir::IRCodegen& ir = context.getIRBuilder();
   CodeGen& codegen = context.getCodeGen();
   auto raw = [&](IRValue value) { return values::RawValue{&codegen, value}; };
   Scan::call(raw(context.getTarget().getQueryResources(context)), raw(context.getQueryStatePointer()), raw(ir.constPtr(nullptr)), raw(table),
              raw(ir.constInt1(flag)), raw(ir.functionRef(worker)));
}

}

void HashTable::emitPartitionedSerialEnumerate(CompilationContext& context, IRValue table, EnumerateCallback& callback, bool serial) const {
   callPartitionScan<proxy::HashTable::CexecutePartitionedSerialScan>(context, table, generateEnumWorker(context, callback), serial);
}

void HashTable::emitPartitionedEnumerate(CompilationContext& context, IRValue table, EnumerateCallback& callback) const {
   callPartitionScan<proxy::HashTable::CexecutePartitionedHashTableScan>(context, table, generateEnumWorker(context, callback), false);
}

HashTable::ScanDriver HashTable::getScanDriver(CodeGen& codegen, IRValue table) {
   return {proxy::HashTable::CexecuteHashTableScan::object().declare(codegen), {values::RawValue{&codegen, table}}, proxy::HashTable::getScanCallbackSignature()};
}

HashTable::ScanDriver HashTable::getPartitionedScanDriver(CodeGen& codegen, IRValue table) {
   return {proxy::HashTable::CexecutePartitionedHashTableScan::object().declare(codegen), {values::RawValue{&codegen, table}},
           proxy::HashTable::getScanCallbackSignature()};
}

void HashTable::emitInit(CodeGen& codegen, IRValue table, IRValue queryResources) const {
   proxy::HashTable::Cinit::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, queryResources},
                                 values::RawValue{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(specialSlotCount))});
}

void HashTable::emitInitMT(CodeGen& codegen, IRValue table, IRValue queryResources) const {
   proxy::HashTable::CinitMT::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, queryResources},
                                   values::RawValue{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(specialSlotCount))});
}

void HashTable::emitDestroy(CodeGen& codegen, IRValue table) const { proxy::HashTable::Cdestroy::call(values::RawValue{&codegen, table}); }

void HashTable::emitReleaseMem(CodeGen& codegen, IRValue table) const { proxy::HashTable::CreleaseMem::call(values::RawValue{&codegen, table}); }

void HashTable::emitReset(CodeGen& codegen, IRValue table) const { proxy::HashTable::Creset::call(values::RawValue{&codegen, table}); }

void HashTable::emitReserve(CodeGen& codegen, IRValue table, IRValue count) const {
   proxy::HashTable::Creserve::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, count});
}

void HashTable::emitBuildLazy(CodeGen& codegen, IRValue table) const { proxy::HashTable::CbuildLazy::call(values::RawValue{&codegen, table}); }

IRValue HashTable::emitGetMemoryConsumption(CodeGen& codegen, IRValue table) const {
   return proxy::HashTable::CgetMemoryConsumption::call(values::RawValue{&codegen, table}).value;
}

void HashTable::emitMergeLazy(CodeGen& codegen, IRValue other, IRValue table) const {
   proxy::HashTable::CmergeLazy::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, other});
}

void HashTable::emitExchangePartitions(CodeGen& codegen, IRValue table, IRValue threadStates, IRValue a, IRValue b, IRValue mergeFunction) const {
   proxy::HashTable::CexchangePartitions::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, threadStates}, values::RawValue{&codegen, a},
                                               values::RawValue{&codegen, b}, values::RawValue{&codegen, mergeFunction});
}

void HashTable::emitMergePartitionsPairwise(CodeGen& codegen, IRValue table, IRValue other, IRValue state, IRValue mergeFunction) const {
   proxy::HashTable::CmergePartitionsPairwise::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, state}, values::RawValue{&codegen, other},
                                                    values::RawValue{&codegen, mergeFunction});
}

void HashTable::emitFinishPartitions(CodeGen& codegen, IRValue table, IRValue state, bool flag1, bool flag2) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   proxy::HashTable::CfinishPartitions::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, state}, values::RawValue{&codegen, ir.constInt1(flag1)},
                                             values::RawValue{&codegen, ir.constInt1(flag2)});
}

void HashTable::emitRepartition(CodeGen& codegen, IRValue table, IRValue state, IRValue rehashFunction) const {
   proxy::HashTable::Crepartition::call(values::RawValue{&codegen, table}, values::RawValue{&codegen, state}, values::RawValue{&codegen, rehashFunction});
}

ir::IRFunction definePartitionMerge(CompilationContext& context, const char* name, const PartitionMergeBody& body) {
   CodeGen& codegen = context.getCodeGen();
   values::RawValue queryState, target, partitions, partitionFrom, partitionTo;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState", &queryState},
                                          {pointer, "target", &target},
                                          {pointer, "partitions", &partitions},
                                          {values::Int64::irType(), "partitionFrom", &partitionFrom},
                                          {values::Int64::irType(), "partitionTo", &partitionTo}};
   FunctionHelper function(codegen, name, ir::Type(), parameters);
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      body(target.value, partitions.value, partitionFrom.value, partitionTo.value);
   }
   codegen.retVoid();
   return function.finish();
}

}
