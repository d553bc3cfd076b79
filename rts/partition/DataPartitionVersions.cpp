// Storing, updating, removing and reading the tuples of a data partition under version records.
#include "infra/util/MemoryRegion.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/PartitionTupleForms.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"

#include <bit>
#include <cstring>

namespace norda {

namespace {

using namespace partitionforms;

// Where tuple t lives.
struct TupleAddress {
   // Start of the chunk, not of the tuple: each column is an array of its own, and index counts
   // from the chunk's first tuple.
   uint8_t* base;
   uint32_t shift;
   uint64_t index;

   // Column offsets are kept as if for one tuple and scaled by 1 << shift. With offset 12, shift
   // 10, width 4 and index 3 the value is at 12 * 1024 + 3 * 4 = 12300 bytes from base.
   uint8_t* value(const AttributeEntry& a) const { return base + (a.offset << shift) + index * a.width; }
   uint8_t* nullBytes(const DataPartition::Description& d) const { return base + (d.nullOffset << shift) + index * d.nullBytes; }
   // A null slot means the tuple has no versions; the static deleted marker means that it is gone
   // and its place is free.
   VersionRecord** slot(const DataPartition::Description& d) const {
      return reinterpret_cast<VersionRecord**>(base + (d.versionOffset << shift)) + index;
   }
   // The summary words lie behind all columns, and the tuples of one group share a word.
   uint32_t* word(const DataPartition::Description& d) const {
      return reinterpret_cast<uint32_t*>(base + (d.tupleSize << shift)) + (index >> DataPartition::summaryGroupBits);
   }
};

TupleAddress locate(const DataPartition& partition, uint64_t t) {
   uint32_t chunk = DataPartition::chunkOf(t);
   return {partition.chunks[chunk], partition.shiftOf(chunk), t - DataPartition::firstTupleOf(chunk)};
}

}

// Unpacks a tuple in insert form: values of columns that cannot be NULL, null bits at
// insertFixedSize, then from insertVariableOffset the nullable values that are present, followed
// by the bytes of all strings.
void DataPartition::insertUnversioned(uint64_t t, const uint8_t* tuple, VersionRecord* version) {
   const Description& d = *description;
   dirty = true;
   TupleAddress at = locate(*this, t);
   uint8_t* nulls = at.nullBytes(d);
   // The place may have belonged to a deleted tuple, whose null bits would otherwise remain; the
   // loop below only sets bits.
   if (d.nullBytes) std::memset(nulls, 0, d.nullBytes);
   const uint8_t* tupleNulls = tuple + d.insertFixedSize;
   const uint8_t* fixed = tuple;
   const uint8_t* variable = tuple + d.insertVariableOffset;
   for (const uint32_t* i = d.insertOrder; d.attribute(*i).kind != endKind; ++i) {
      const AttributeEntry& a = d.attribute(*i);
      if (!a.nullMask) {
         storeFixed(a.kind, at.value(a), fixed);
         fixed += valueBytes(a.kind);
      } else if (testBit(tupleNulls, a)) {
         // A NULL takes no space in the variable part, so the cursor must not move.
         setBit(nulls, a, true);
      } else {
         uint8_t kind = baseKind(a.kind);
         storeFixed(kind, at.value(a), variable);
         variable += valueBytes(kind);
      }
   }
   if (d.hasStrings) {
      // After the loop the cursor is just behind the last nullable value, where the string bytes
      // begin. They follow in attribute order, not in insertOrder.
      const uint8_t* bytes = variable;
      MovableMemoryRegion& region = memoryRegion();
      for (const AttributeEntry* a = d.attributes(); a->kind != endKind; ++a) {
         if (!isString(a->kind) || (a->nullMask && testBit(nulls, *a))) continue;
         auto* cell = reinterpret_cast<RuntimeString*>(at.value(*a));
         // The cell still holds the placeholder stored above; its length must be read before the
         // cell is reset.
         uint32_t length = static_cast<uint32_t>(cell->words[1]);
         // The placeholder holds no string of the region.
         *cell = RuntimeString();
         RuntimeFunctions::assignString(*cell, stringAt(bytes, length), region);
         bytes += length;
      }
   }
   VersionRecord** slot = at.slot(d);
   uint32_t* word = at.word(d);
   // A non-null slot means a deleted tuple's place is being reused. It has to leave the deleted
   // set before the slot is overwritten.
   if (*slot) RuntimeFunctions::setNotDeleted(memoryRegion(), deleted, word, t);
   *slot = version;
   if (version) RuntimeFunctions::insertInSummary(word, t);
   // Comes last because the callback gets only the tuple number, so the tuple has to be complete
   // by then.
   if (insertIntoIndexes) insertIntoIndexes(this, t);
}

// Overwrites the listed attributes in place; the list ends with the index of the end entry. The
// slot is replaced without linking the old head, so a caller that still needs older records must
// have chained them behind version. No index callback runs here.
void DataPartition::updateAttributes(uint64_t t, const uint32_t* attributes, const uint8_t* values, VersionRecord* version) {
   const Description& d = *description;
   dirty = true;
   TupleAddress at = locate(*this, t);
   uint8_t* nulls = at.nullBytes(d);
   MovableMemoryRegion& region = memoryRegion();
   const uint8_t* cursor = values;
   for (const uint32_t* i = attributes; d.attribute(*i).kind != endKind; ++i) {
      const AttributeEntry& a = d.attribute(*i);
      uint8_t* cell = at.value(a);
      if (a.nullMask) {
         // A nullable attribute starts with a flag byte, and nothing follows it for NULL. A
         // present nullable string of 3 bytes takes 1 + 4 + 3 = 8 bytes.
         bool isNull = *cursor++ != 0;
         setBit(nulls, a, isNull);
         if (isNull) {
            if (isString(a.kind)) RuntimeFunctions::resetString(*reinterpret_cast<RuntimeString*>(cell), region);
            continue;
         }
      }
      uint8_t kind = baseKind(a.kind);
      if (kind == stringKind) {
         uint32_t length;
         std::memcpy(&length, cursor, 4);
         RuntimeFunctions::assignString(*reinterpret_cast<RuntimeString*>(cell), stringAt(cursor + 4, length), region);
         cursor += 4 + length;
      } else {
         storeFixed(kind, cell, cursor);
         cursor += valueBytes(kind);
      }
   }
   *at.slot(d) = version;
   if (version)
      RuntimeFunctions::insertInSummary(at.word(d), t);
   else
      RuntimeFunctions::removeFromSummary(at.word(d), t);
}

// Drops the tuple for good. Inside the partition its place is only marked for reuse; at the end
// the partition gets shorter.
void DataPartition::removeUnversioned(uint64_t t) {
   const Description& d = *description;
   dirty = true;
   // Must run before the strings are reset, while the tuple's keys can still be read.
   if (removeFromIndexes) removeFromIndexes(this, t);
   MovableMemoryRegion& region = memoryRegion();
   TupleAddress at = locate(*this, t);
   if (d.hasStrings)
      for (const AttributeEntry* a = d.attributes(); a->kind != endKind; ++a)
         if (isString(a->kind)) RuntimeFunctions::resetString(*reinterpret_cast<RuntimeString*>(at.value(*a)), region);
   if (t + 1 != size) {
      RuntimeFunctions::setDeleted(region, deleted, at.word(d), at.slot(d), t);
      return;
   }
   *at.slot(d) = nullptr;
   RuntimeFunctions::removeFromSummary(at.word(d), t);
   uint64_t newSize = t;
   // Deleted tuples now at the end go too. With size 10, tuples 7 and 8 deleted and 9 removed,
   // newSize falls from 9 to 7 and stops at the live tuple 6.
   while (newSize > 0) {
      TupleAddress below = locate(*this, newSize - 1);
      if (!RuntimeFunctions::collectDeleted(region, deleted, below.word(d), below.slot(d), newSize - 1)) break;
      --newSize;
   }
   size = newSize;
   shrink();
}

// Takes a record that no longer needs to be undone out of the tuple's chain. A record that is not
// in the chain changes nothing.
void DataPartition::finalizeVersion(uint64_t t, VersionRecord* version) {
   const Description& d = *description;
   TupleAddress at = locate(*this, t);
   VersionRecord** slot = at.slot(d);
   // At the head the stored values are final: a Delete removes the tuple itself, otherwise the
   // slot is emptied, which also cuts off records still chained behind version.
   if (*slot == version) {
      if (version->kind == UndoEntryKind::Delete) {
         removeUnversioned(t);
      } else {
         *slot = nullptr;
         RuntimeFunctions::removeFromSummary(at.word(d), t);
      }
      return;
   }
   // Further down, newer records still depend on the chain, so just this link is bypassed, even
   // for a Delete.
   for (VersionRecord* r = *slot; r; r = r->next)
      if (r->next == version) {
         r->next = version->next;
         return;
      }
}

void DataPartition::finalizeAllVersions() {
   const Description& d = *description;
   VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
   // size is read anew each time because removeUnversioned may lower it. Tuples below t are
   // already settled when it looks for deleted ones there.
   for (uint64_t t = 0; t < size; ++t) {
      TupleAddress at = locate(*this, t);
      VersionRecord* r = *at.slot(d);
      if (!r || r == marker) continue;
      if (r->kind == UndoEntryKind::Delete)
         removeUnversioned(t);
      else
         *at.slot(d) = nullptr;
      // r still holds the old head, although the slot no longer leads to it.
      for (; r; r = r->next) r->detach();
   }
}

// Builds the tuple as the snapshot sees it: the newest stored state is copied to out, then changes
// the snapshot does not see are undone. out is meaningful only if the result is true.
bool DataPartition::retrieveVersion(uint64_t t, uint8_t* out, const CommitInfo& snapshot) const {
   const Description& d = *description;
   TupleAddress at = locate(*this, t);
   VersionRecord* r = *at.slot(d);
   auto visible = [&](const VersionRecord& v) { return v.isVisibleTo(snapshot.transactionId, snapshot.visibility); };
   // Saves the copy when the newest change is a deletion the snapshot sees.
   if (r && visible(*r) && r->kind == UndoEntryKind::Delete) return false;
   for (const uint32_t* i = d.materializeOrder; d.attribute(*i).kind != endKind; ++i) {
      const AttributeEntry& a = d.attribute(*i);
      uint8_t* target = out + a.materializedOffset;
      uint8_t kind = baseKind(a.kind);
      if (kind == 1)
         *target = 0;
      else
         std::memcpy(target, at.value(a), a.width);
   }
   if (d.nullBytes) std::memcpy(out + d.materializedNullOffset, at.nullBytes(d), d.nullBytes);
   // From newest to oldest, up to the first visible record. An unseen Insert means the tuple did
   // not exist yet; an unseen Delete changed no values and is passed over. If no record is
   // visible, the state before all of them counts. With two unseen Updates over a visible Insert,
   // both are undone and the result is true.
   for (VersionRecord* v = r; v; v = v->next) {
      if (visible(*v)) return v->kind != UndoEntryKind::Delete;
      if (v->kind == UndoEntryKind::Insert) return false;
      if (v->kind == UndoEntryKind::Update) undoUpdate(d.attributes(), d.materializedNullOffset, *v, out);
   }
   return true;
}

// snapshot must not be null. The attribute list is ignored, so out always needs room for the whole
// materialized tuple.
bool DataPartition::retrieveTuple(uint64_t t, uint8_t* out, const CommitInfo* snapshot, const uint32_t*) const {
   return retrieveVersion(t, out, *snapshot);
}

// Writes one key per attribute, in attribute order; keys stay untouched if the snapshot does not
// see the tuple.
bool DataPartition::retrieveCmpSummary(uint64_t t, uint64_t* keys, const CommitInfo& snapshot) const {
   const Description& d = *description;
   alignas(16) uint8_t buffer[(d.materializedSize + 15) / 16 * 16];
   if (!retrieveVersion(t, buffer, snapshot)) return false;
   const uint8_t* nulls = buffer + d.materializedNullOffset;
   uint32_t i = 0;
   for (const AttributeEntry* a = d.attributes(); a->kind != endKind; ++a, ++i) {
      if (a->nullMask && testBit(nulls, *a)) {
         // NULL gets the largest unsigned key.
         keys[i] = ~uint64_t{0};
         continue;
      }
      keys[i] = comparisonKey(baseKind(a->kind), buffer + a->materializedOffset);
   }
   return true;
}


// stamp is that of the newest record, or 0 if the tuple is out of range, unversioned or marked
// deleted.
bool DataPartition::checkTupleVisibility(uint64_t t, uint64_t transactionId, uint64_t visibleId, uint64_t& stamp,
   bool conflict) const {
   stamp = 0;
   if (t >= size) return false;
   const VersionRecord* v = *locate(*this, t).slot(*description);
   if (!v) return true;
   if (v == RuntimeFunctions::getStaticDeleted()) return false;
   stamp = v->stamp;
   bool seen = v->isVisibleTo(transactionId, visibleId);
   bool live = v->kind != UndoEntryKind::Delete;
   // False only if the newest record is a Delete that the transaction sees; an unseen change
   // yields true, with its stamp for the caller.
   if (conflict) return !seen || live;
   return seenLive(v, transactionId, visibleId);
}

// cell must belong to this partition, because the bytes are placed in its region.
void DataPartition::storeString(RuntimeString* cell, RuntimeString value) {
   dirty = true;
   RuntimeFunctions::assignString(*cell, value, memoryRegion());
}

// Skips only places with the deleted marker. Tuples with version records are visited, even if the
// newest is a Delete.
template <typename F>
static void forEachLiveTuple(const DataPartition& partition, F&& f) {
   const VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
   for (uint64_t t = 0; t < partition.size; ++t)
      if (*locate(partition, t).slot(*partition.description) != marker) f(t);
}

// A nonzero remove takes each tuple out of the indexes before it is inserted again. The callbacks
// used must be set, as they are not tested here.
void DataPartition::populateIndex(uint32_t remove) {
   forEachLiveTuple(*this, [&](uint64_t t) {
      if (remove) removeFromIndexes(this, t);
      insertIntoIndexes(this, t);
   });
}

}
