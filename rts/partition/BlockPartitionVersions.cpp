// Inserting, updating and reading the tuples of a block partition under version records, and
// retiring versions once no snapshot needs them.
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BlockPartitionTuple.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <cstring>
#include <exception>

namespace norda {

using namespace blockpartition;

// Keeps the newest values of a tuple in its block slot and hangs older states off that slot as a
// chain of version records, newest first. An insert needs prepareInsert before insertUnversioned:
// the first sets the size, makes the block writable and marks skipped ids as deleted, the second
// fills the slot and attaches the version. Readers copy the stored values out and undo the updates
// their snapshot does not see. finalizeVersion takes retired records off the chains and may then
// have a block compressed. Slots, summary words, the deleted set and the per-block counts describe
// the same tuples and have to change together.
void BlockPartition::prepareInsert(uint64_t t) {
   // Taken before size moves on, because the ids from the old size up to t form the gap to mark
   // below. For a t inside the old size that loop runs zero times.
   uint64_t oldSize = size;
   if (t >= size) {
      if (t >= blocks.capacity) {
         uint64_t oldCapacity = blocks.capacity;
         blocks.grow(t + 1 - oldCapacity);
         // Below one full block of capacity the first block has fewer slots than a full one. Its
         // arrays are laid out by slot count, so it has to be enlarged along with the block table.
         if (oldCapacity < blockSize) growFirstBlock(blocks.record(0), blocks.capacity, GrowMode::Move);
      }
      size = t + 1;
   }
   uint64_t b = t >> blockBits;
   BlockInfo& block = blocks.record(b);
   uint64_t markedFrom = t;
   if (block.state == BlockInfo::Compressed) {
      uncompressBlock(block, b);
   } else if (block.state == BlockInfo::Empty) {
      instantiateBlock(block, blocks.capacity, t, t >= oldSize);
      // The slots of a freshly instantiated block are left to instantiateBlock, so the loop below
      // stops at the block's first tuple id.
      markedFrom = b << blockBits;
   }
   // Tuple ids skipped by an append are deleted tuples.
   MovableMemoryRegion& region = memoryRegion();
   for (uint64_t u = oldSize; u < markedFrom; ++u) {
      BlockInfo& gapBlock = blocks.record(u >> blockBits);
      // Only an uncompressed gap block hands its summary word and slot to setDeleted. For the
      // other states just the tuple id and the deleted set are passed.
      if (gapBlock.state != BlockInfo::Uncompressed) {
         RuntimeFunctions::setDeleted(region, deleted, nullptr, nullptr, u);
         continue;
      }
      TupleSlot at{gapBlock, u & slotMask};
      // Nothing was ever stored for a skipped id, so its string cells must become empty strings
      // before other code reads or releases them.
      at.clearStringCells(*description);
      RuntimeFunctions::setDeleted(region, deleted, at.word(), at.slot(), u);
      ++gapBlock.deletedCount;
   }
}

// Reads the insert format: not nullable values, null bytes, nullable values that are present, then
// the bytes of all strings. Returns the length of the tuple read. With a not nullable 8-byte value
// and a nullable 20-byte string, the value is at 0, the null byte at 8, the length at 9 and the
// string at 13, so the result is 33; with a null string it is 9.
uint64_t BlockPartition::storeTupleInSlot(BlockInfo& block, uint64_t t, const uint8_t* tuple, StringAllocationMode mode) {
   const Description& d = *description;
   TupleSlot at{block, t & slotMask};
   uint8_t* nulls = at.nullBytes(d);
   // The loop below only sets bits, so bits left by an earlier tuple of this slot have to go
   // first.
   if (d.base.nullBytes) std::memset(nulls, 0, d.base.nullBytes);
   const uint8_t* tupleNulls = tuple + d.base.insertFixedSize;
   const uint8_t* fixed = tuple;
   const uint8_t* variable = tuple + d.base.insertVariableOffset;
   // The lengths of the strings of the first attributes, kept from the tuple for the string pass, which
   // would otherwise read each back from the placeholder just stored and wait for that store.
   constexpr uint32_t keptLengths = 64;
   uint32_t lengths[keptLengths];
   auto keepLength = [&](uint32_t index, uint8_t kind, const uint8_t* source) {
      if (kind == DataPartition::stringKind && index < keptLengths) std::memcpy(&lengths[index], source, 4);
   };
   for (const uint32_t* i = d.base.insertOrder; d.attribute(*i).kind != DataPartition::endKind; ++i) {
      const AttributeEntry& a = d.attribute(*i);
      if (!a.nullMask) {
         keepLength(*i, a.kind, fixed);
         storeFixed(a.kind, at.value(d, a), fixed);
         fixed += valueBytes(a.kind);
      } else if (testBit(tupleNulls, a)) {
         // A null takes no bytes in the variable part, so the cursor stays. A string cell still
         // gets an empty string, because a later update may release what the cell holds.
         setBit(nulls, a, true);
         if (isString(a.kind)) *reinterpret_cast<RuntimeString*>(at.value(d, a)) = RuntimeString();
      } else {
         uint8_t kind = baseKind(a.kind);
         keepLength(*i, kind, variable);
         storeFixed(kind, at.value(d, a), variable);
         variable += valueBytes(kind);
      }
   }
   if (!d.base.hasStrings) return static_cast<uint64_t>(variable - tuple);
   const uint8_t* bytes = variable;
   MovableMemoryRegion& region = memoryRegion();
   // The string bytes follow in attribute order, while the lengths came in insert order. This
   // second pass therefore walks the attribute entries and not insertOrder.
   for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a) {
      if (!isString(a->kind) || (a->nullMask && testBit(nulls, *a))) continue;
      auto* cell = reinterpret_cast<RuntimeString*>(at.value(d, *a));
      const auto index = static_cast<uint32_t>(a - d.attributes());
      // From the 65th attribute on no length was kept, and it is read back from the second word of
      // the placeholder.
      uint32_t length = index < keptLengths ? lengths[index] : static_cast<uint32_t>(cell->words[1]);
      RuntimeString value = stringAt(bytes, length);
      bytes += length;
      // The placeholder owns nothing: nothing is released, and a short value is the cell itself.
      if (value.isInline()) {
         // Word by word, from the registers the value was made in.
         cell->words[0] = value.words[0];
         cell->words[1] = value.words[1];
         continue;
      }
      *cell = RuntimeString();
      // The cell was emptied just before, so allocateString finds an empty string there and not a
      // length without bytes.
      at.block.strings.allocateString(*cell, value, region, mode, dedupLimit);
   }
   return static_cast<uint64_t>(bytes - tuple);
}

// Expects prepareInsert to have run for t, since it neither grows the block table nor checks the
// block's state. A null version leaves the slot empty, which makes the tuple visible to every
// snapshot that sees the block.
void BlockPartition::insertUnversioned(uint64_t t, const uint8_t* tuple, VersionRecord* version) {
   dirty = true;
   TupleSlot at{blocks.record(t >> blockBits), t & slotMask};
   storeTupleInSlot(at.block, t, tuple, StringAllocationMode::Individual);
   VersionRecord** slot = at.slot();
   if (*slot) {
      // The deleted marker of a deleted tuple, or of a slot a non-appending instantiation marked.
      if (deleted && deleted->count(t)) RuntimeFunctions::setNotDeleted(memoryRegion(), deleted, at.word(), t);
      // A slot that is not empty here counts as one deleted tuple of the block, and the insert
      // takes it back.
      --at.block.deletedCount;
   }
   *slot = version;
   if (version) {
      RuntimeFunctions::insertInSummary(at.word(), t);
      ++at.block.versionedCount;
   }
   // Runs last, so that the callback finds the values and the version in place. Without a callback
   // no index is maintained.
   if (insertIntoIndexes) insertIntoIndexes(this, t);
}

// Overwrites the listed attributes in place. The attribute list ends with the index of the end
// entry. In values, a nullable attribute starts with a flag byte that is nonzero for null and then
// has no value, and a string is a 4-byte length plus its bytes. A nullable three-byte string thus
// takes 1 + 4 + 3 = 8 bytes.
void BlockPartition::updateAttributes(uint64_t t, const uint32_t* attributes, const uint8_t* values, VersionRecord* version) {
   const Description& d = *description;
   dirty = true;
   uint64_t b = t >> blockBits;
   BlockInfo& block = blocks.record(b);
   // Cell addresses are computed from the uncompressed layout, so the block has to be unpacked
   // before the first one is taken.
   if (block.state == BlockInfo::Compressed) uncompressBlock(block, b);
   TupleSlot at{block, t & slotMask};
   uint8_t* nulls = at.nullBytes(d);
   MovableMemoryRegion& region = memoryRegion();
   const uint8_t* cursor = values;
   for (const uint32_t* i = attributes; d.attribute(*i).kind != DataPartition::endKind; ++i) {
      const AttributeEntry& a = d.attribute(*i);
      uint8_t* cell = at.value(d, a);
      if (a.nullMask) {
         bool isNull = *cursor++ != 0;
         setBit(nulls, a, isNull);
         if (isNull) {
            // The old string is given up when the cell becomes null, or its storage would stay
            // allocated. Cells of other kinds keep their old bytes behind the null bit.
            if (isString(a.kind)) block.strings.releaseCell(*reinterpret_cast<RuntimeString*>(cell), region, dedupLimit);
            continue;
         }
      }
      uint8_t kind = baseKind(a.kind);
      if (kind == DataPartition::stringKind) {
         uint32_t length;
         std::memcpy(&length, cursor, 4);
         block.strings.assign(*reinterpret_cast<RuntimeString*>(cell), stringAt(cursor + 4, length), region,
            StringAllocationMode::Individual, dedupLimit);
         cursor += 4 + length;
      } else {
         storeFixed(kind, cell, cursor);
         cursor += valueBytes(kind);
      }
   }
   VersionRecord** slot = at.slot();
   // Must be read before the slot is overwritten. The count is of tuples with a chain, not of
   // records, so a second version on the same tuple does not raise it, and the deleted marker is
   // no chain. Older records stay reachable only through the next pointer of the new version.
   bool hadChain = *slot && *slot != RuntimeFunctions::getStaticDeleted();
   *slot = version;
   if (version) {
      RuntimeFunctions::insertInSummary(at.word(), t);
      if (!hadChain) ++block.versionedCount;
   } else {
      RuntimeFunctions::removeFromSummary(at.word(), t);
      if (hadChain) --block.versionedCount;
   }
}

void BlockPartition::finalizeVersion(uint64_t target, VersionRecord* record) {
   // For a block record, target is a block number and not a tuple id.
   if (record->kind == UndoEntryKind::Block) {
      blocks.record(target).blockVersion = nullptr;
      return;
   }
   uint64_t b = target >> blockBits;
   BlockInfo& block = blocks.record(b);
   if ((block.state != BlockInfo::Uncompressed && block.state != BlockInfo::Compressed) || !block.versions) return;
   TupleSlot at{block, target & slotMask};
   VersionRecord* head = *at.slot();
   // A record further down is only unlinked: the head stays, so the versioned count and the
   // summary bit stay too. A record that is not in the chain is ignored.
   if (record != head) {
      for (VersionRecord* r = head; r && r != RuntimeFunctions::getStaticDeleted(); r = r->next)
         if (r->next == record) {
            r->next = record->next;
            return;
         }
      return;
   }
   try {
      // Once the delete itself is retired, no snapshot needs the tuple any more. The older records
      // are detached first, then the tuple is removed for good.
      if (record->kind == UndoEntryKind::Delete) {
         if (record->next) record->next->detach();
         removeUnversioned(target);
         return;
      }
      // With its head retired the tuple has no versions left. The count, the slot and the summary
      // bit are taken back together, since scans and the settled check rely on them agreeing.
      --block.versionedCount;
      *at.slot() = nullptr;
      RuntimeFunctions::removeFromSummary(at.word(), target);
   } catch (const std::exception& e) {
      {
         // The inner scope ends the log entry before std::terminate, which would not run the
         // destructors of local objects.
         logging::Log log(logging::Level::error, "finalize-version-failed");
         if (log.active) {
            log.writer().objectEntry("msg");
            log.writer().stringValue("Fatal error when finalizing a block. Norda is going down now.");
            log.writer().objectEntry("exception");
            const auto* runtime = dynamic_cast<const RuntimeException*>(&e);
            log.writer().stringValue(runtime ? runtime->message.original() : e.what());
         }
      }
      std::terminate();
   }
   // A full block whose last version is gone is packed; the last block grows on and is packed by write.
   if (compressOnFinalize.get() && b != (size >> blockBits) && isSettled(block) && store->isBound()) compressAfterFinalize(b);
}

// Compression only saves space, so a std::exception is logged here and not passed on to the
// caller, whose finalization is already complete.
void BlockPartition::compressAfterFinalize(uint64_t b) {
   try {
      compressSettledBlock(b);
   } catch (const std::exception& e) {
      // The block stays uncompressed and whole; the next write stores it as it is.
      logging::Log log(logging::Level::warning, "blockpart-compress-failed");
      if (log.active) {
         log.writer().objectEntry("id");
         log.writer().uintValue(b);
         log.writer().objectEntry("msg");
         const auto* runtime = dynamic_cast<const RuntimeException*>(&e);
         log.writer().stringValue(runtime ? runtime->message.original() : e.what());
      }
   }
}

void BlockPartition::compressSettledBlocks() {
   if (!compressOnFinalize.get() || !store->isBound()) return;
   const Description& d = *description;
   // The block that the next tuple goes into grows on; write packs it.
   for (uint64_t b = 0; b < (size >> blockBits); ++b) {
      const BlockInfo& block = blocks.record(b);
      // Old database versions store no compressed block together with deleted tuples.
      if (isSettled(block) && (d.databaseVersion >= 1 || block.deletedCount == 0)) compressAfterFinalize(b);
   }
}

namespace {

bool isVisible(const VersionRecord& v, const CommitInfo& snapshot) {
   return v.isVisibleTo(snapshot.transactionId, snapshot.visibility);
}

}

// Copies the current values to out and then walks the chain back to the state the snapshot sees.
// Without a snapshot the stored values are returned as they are, deleted tuples included. When the
// result is false, out may already have been written.
bool BlockPartition::retrieveTuple(uint64_t t, uint8_t* out, const CommitInfo* snapshot, const uint32_t* attributes) const {
   const Description& d = *description;
   if (t >= size) return false;
   uint64_t b = t >> blockBits;
   BlockInfo& block = blocks.record(b);
   if (block.state == BlockInfo::Empty) return false;
   // Rows of a bulk insert the snapshot does not see yet are not there for it.
   if (snapshot && block.blockVersion && !isVisible(*block.blockVersion, *snapshot)) return false;
   TupleSlot at{block, t & slotMask};
   VersionRecord* head = nullptr;
   if (block.state == BlockInfo::Compressed) {
      // Without a version array the deleted set alone tells whether the tuple is gone.
      if (block.versions)
         head = *at.slot();
      else if (snapshot && block.deletedCount && deleted && deleted->count(t))
         return false;
      if (snapshot && head && head->kind == UndoEntryKind::Delete && isVisible(*head, *snapshot)) return false;
      materializeCompressed(block, b, static_cast<uint32_t>(t & slotMask), out, attributes);
   } else {
      head = *at.slot();
      // A delete the snapshot sees settles the answer before any value is copied.
      if (snapshot && head && head->kind == UndoEntryKind::Delete && isVisible(*head, *snapshot)) return false;
      for (const uint32_t* i = attributes; d.attribute(*i).kind != DataPartition::endKind; ++i) {
         const AttributeEntry& a = d.attribute(*i);
         uint8_t* target = out + a.materializedOffset;
         // Values of this kind are not read from the block; the result is a zero byte.
         if (baseKind(a.kind) == 1)
            *target = 0;
         else
            std::memcpy(target, at.value(d, a), a.width);
      }
      if (d.base.nullBytes) std::memcpy(out + d.base.materializedNullOffset, at.nullBytes(d), d.base.nullBytes);
   }
   if (!snapshot) return true;
   if (head == RuntimeFunctions::getStaticDeleted()) return false;
   // Goes from the newest record to the oldest and stops at the first visible one. With an unseen
   // update on top of a seen one, the first is undone and the values of the second are returned.
   // An unseen insert means the tuple did not exist yet, and an unseen delete changes nothing.
   // Running off the end means that all records are newer than the snapshot, which still sees the
   // tuple.
   for (VersionRecord* v = head; v; v = v->next) {
      if (isVisible(*v, *snapshot)) return v->kind != UndoEntryKind::Delete;
      if (v->kind == UndoEntryKind::Insert) return false;
      if (v->kind == UndoEntryKind::Update) undoUpdate(d.attributes(), d.base.materializedNullOffset, *v, out);
   }
   return true;
}

bool BlockPartition::retrieveVersion(uint64_t t, uint8_t* out, const CommitInfo& snapshot) const {
   return retrieveTuple(t, out, &snapshot, description->base.materializeOrder);
}

// Answers from the version records alone, without reading values. The stamp is that of the
// deciding block version or of the newest record, and stays 0 when there is neither.
bool BlockPartition::checkTupleVisibility(uint64_t t, uint64_t transactionId, uint64_t visibleId, uint64_t& stamp,
   bool rule) const {
   stamp = 0;
   // A tuple id beyond the partition has no block record to look at.
   if (t >= size) return false;
   BlockInfo& block = blocks.record(t >> blockBits);
   if (block.state == BlockInfo::Empty) return false;
   if (block.blockVersion && !block.blockVersion->isVisibleTo(transactionId, visibleId)) {
      // A bulk-loaded row the reader does not see: live for the conflict rule, absent otherwise.
      stamp = block.blockVersion->stamp;
      return rule;
   }
   if (block.state == BlockInfo::Uncompressed || block.versions) {
      VersionRecord* v = *TupleSlot{block, t & slotMask}.slot();
      if (!v) return true;
      stamp = v->stamp;
      bool seen = v->isVisibleTo(transactionId, visibleId);
      bool live = v->kind != UndoEntryKind::Delete;
      // Under the rule only a delete the reader sees makes the tuple count as gone, so an unseen
      // insert or delete yields true. Without it, seenLive decides for the reader's own snapshot.
      return rule ? !seen || live : seenLive(v, transactionId, visibleId);
   }
   return !(deleted && deleted->count(t));
}

bool BlockPartition::retrieveCmpSummary(uint64_t t, uint64_t* keys, const CommitInfo& snapshot) const {
   const Description& d = *description;
   // Rounded up to a multiple of 16, so 21 bytes become 32. The buffer is on the stack and grows
   // with the row width.
   alignas(16) uint8_t buffer[(d.base.materializedSize + 15) / 16 * 16];
   if (!retrieveVersion(t, buffer, snapshot)) return false;
   const uint8_t* nulls = buffer + d.base.materializedNullOffset;
   uint32_t i = 0;
   for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a, ++i)
      keys[i] = a->nullMask && testBit(nulls, *a) ? ~uint64_t{0} : comparisonKey(baseKind(a->kind), buffer + a->materializedOffset);
   return true;
}

// Live means not marked as deleted. A tuple whose delete is still a version record is visited as
// well, because its slot holds that record and not the marker.
template <typename F>
void BlockPartition::forEachLiveTuple(F&& f) {
   VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
   for (uint64_t b = 0; (b << blockBits) < size; ++b) {
      BlockInfo& block = blocks.record(b);
      if (block.state == BlockInfo::Empty) continue;
      uint64_t start = b << blockBits, count = tuplesOf(b);
      // A compressed block without a version array knows its deleted tuples from the deleted set.
      bool bySlot = block.versions != nullptr;
      bool bySet = !bySlot && block.deletedCount && deleted;
      for (uint64_t k = 0; k < count; ++k)
         if (bySlot ? block.slots()[k] != marker : !(bySet && deleted->count(start + k))) f(start + k);
   }
}

// A nonzero remove takes each tuple out before it is inserted again, for indexes that already hold
// entries. The callbacks are called without a null check and have to be set.
void BlockPartition::populateIndex(uint32_t remove) {
   forEachLiveTuple([&](uint64_t t) {
      if (remove) removeFromIndexes(this, t);
      insertIntoIndexes(this, t);
   });
}

void BlockPartition::visitLiveRows(IndexCallback visit) {
   forEachLiveTuple([&](uint64_t t) { visit(this, t); });
}

}
