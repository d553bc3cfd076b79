// The undo log of one transaction in one database: appending entries, and the backward walks of rollback, commit stamping and finalisation.
#include "rts/log/UndoLog.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/log/RelationCode.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

// A marker is the 4-byte table id followed by the kind byte.
constexpr uint64_t markerSize = 5;
// The record's kind field is its 25th and last byte, so for inserts, deletes and blocks the record
// alone is a whole entry and already ends with the kind byte that the backward walks read.
constexpr uint64_t recordSize = sizeof(VersionRecord);
// Around its before-image an update entry holds the record (25), the pointer to its column list
// (8), the image's size (4) and a second copy of the kind (1), 38 bytes together. The size sits
// behind the image because a backward walk meets the end of the entry first.
constexpr uint64_t updateOverhead = recordSize + 8 + 4 + 1;
// Below this capacity fixed-size entries get chunks of the first chunk's size.
constexpr uint64_t smallCapacity = 16391;

// Entries are packed without padding, so a 32-bit field can start at any address; copying bytes
// avoids a misaligned access.
uint32_t load32(const std::byte* at) {
   uint32_t value;
   std::memcpy(&value, at, sizeof(value));
   return value;
}

void store32(std::byte* at, uint32_t value) { std::memcpy(at, &value, sizeof(value)); }

// Needs an entry that ends at end. At the start of a chunk's data it would read the chunk header,
// which is why the walks test end against data() first.
UndoEntryKind kindBefore(const std::byte* end) { return static_cast<UndoEntryKind>(end[-1]); }

// The start of the entry that ends at end.
std::byte* entryStart(std::byte* end) {
   // A column list of three columns has length 12 and takes 12 + 9 = 21 bytes; an update with a
   // 16-byte before-image takes 16 + 38 = 54. Both kinds keep their variable length in the four
   // bytes before the kind byte, at end - 5.
   switch (kindBefore(end)) {
      case UndoEntryKind::InsertTable:
      case UndoEntryKind::DeleteTable: return end - markerSize;
      case UndoEntryKind::UpdateColumns: return end - 9 - load32(end - 5);
      case UndoEntryKind::Update: return end - updateOverhead - load32(end - 5);
      case UndoEntryKind::Insert:
      case UndoEntryKind::Delete:
      case UndoEntryKind::Block: break;
   }
   return end - recordSize;
}

// Relies on the enum's order: Insert, Update, Delete and Block are numbered after the three marker
// kinds.
bool isRecord(UndoEntryKind kind) { return kind >= UndoEntryKind::Insert; }

// The table of the nearest marker of the kind that ends at or before end, searching back
// across chunks.
uint32_t findMarkerTable(UndoLog::Chunk* chunk, std::byte* end, UndoEntryKind marker) {
   // When a chunk is exhausted, the search goes on at the previous chunk's write position, not at
   // its end, since the tail of a chunk may be unused.
   for (; chunk; chunk = chunk->previous, end = chunk ? chunk->write : nullptr) {
      while (end > chunk->data()) {
         std::byte* start = entryStart(end);
         if (kindBefore(end) == marker) return load32(start);
         end = start;
      }
   }
   // A well-formed log names the table of every insert and delete before them.
   return UndoLog::noTable;
}

// The table of a version record met in a backward walk, keeping the table of the current
// insert and delete groups.
struct GroupTables {
   // UndoLog::noTable while unknown.
   uint32_t insertTable = UndoLog::noTable;
   uint32_t deleteTable = UndoLog::noTable;

   // Markers and column lists end their group.
   void stepOverMarker(UndoEntryKind kind) {
      // Walking backwards, a marker is met after all records it covers. Older records of that kind
      // belong to an earlier marker, so the table is forgotten and looked up again when the next
      // such record appears.
      if (kind == UndoEntryKind::InsertTable) insertTable = UndoLog::noTable;
      if (kind == UndoEntryKind::DeleteTable) deleteTable = UndoLog::noTable;
   }
   uint32_t tableOf(VersionRecord& record, UndoLog::Chunk* chunk, std::byte* start) {
      switch (record.kind) {
         case UndoEntryKind::Update: {
            std::byte* columnList;
            // The pointer behind an update's record leads to the table id inside the column list,
            // not to the list's start, so the table is read without knowing how many columns there
            // are.
            std::memcpy(&columnList, reinterpret_cast<std::byte*>(&record) + recordSize, sizeof(columnList));
            return load32(columnList);
         }
         case UndoEntryKind::Block: return static_cast<uint32_t>(record.tupleId >> 32);
         case UndoEntryKind::Insert:
            // The marker may lie in an older chunk or before the position a rollback stops at. The
            // result is kept, so a run of inserts under one marker is searched for once.
            if (insertTable == UndoLog::noTable) insertTable = findMarkerTable(chunk, start, UndoEntryKind::InsertTable);
            return insertTable;
         default:
            if (deleteTable == UndoLog::noTable) deleteTable = findMarkerTable(chunk, start, UndoEntryKind::DeleteTable);
            return deleteTable;
      }
   }
};

const uint32_t* columnsOf(VersionRecord& record) {
   std::byte* columnList;
   std::memcpy(&columnList, reinterpret_cast<std::byte*>(&record) + recordSize, sizeof(columnList));
   // The list's byte length follows the table id, and the column numbers end where the table id
   // begins; stepping back by the length gives the first column.
   return reinterpret_cast<const uint32_t*>(columnList - load32(columnList + 4));
}

}

UndoLog::Chunk* UndoLog::Chunk::allocate(uint64_t dataSize, Chunk* previous) {
   auto* chunk = static_cast<Chunk*>(allocateMemory(sizeof(Chunk) + dataSize));
   chunk->end = chunk->data() + dataSize;
   chunk->write = chunk->data();
   chunk->previous = previous;
   return chunk;
}

UndoLog::UndoLog(uint32_t partitionBits, uint32_t partitionCount)
   : partitionBits(partitionBits), partitionCount(partitionCount), currentChunk(&first.header) {
   first.header.end = first.header.data() + firstChunkSize;
   first.header.write = first.header.data();
   first.header.previous = nullptr;
}

// The embedded first chunk goes with the object; reset frees the allocated ones.
UndoLog::~UndoLog() { reset(); }

void UndoLog::clear() {
   reset();
   resetCache();
}

void UndoLog::resetUpdateCache() {
   lastUpdateTable = noTable;
   lastUpdateColumns = nullptr;
   lastColumnList = nullptr;
}

// Has to follow whatever removes entries. A remembered table whose marker is gone would make the
// next insert or delete omit its marker, and lastColumnList could point into a freed chunk.
void UndoLog::resetCache() {
   lastInsertTable = noTable;
   lastDeleteTable = noTable;
   resetUpdateCache();
}

// Does not test for the embedded first chunk, which did not come from allocateMemory; each caller
// compares with first.header before calling.
void UndoLog::dropCurrentChunk() {
   Chunk* previous = currentChunk->previous;
   freeMemory(currentChunk);
   currentChunk = previous;
}

void UndoLog::reset() {
   while (currentChunk != &first.header) dropCurrentChunk();
   first.header.write = first.header.data();
   capacity = firstChunkSize;
}

std::byte* UndoLog::append(uint64_t size, bool variable) {
   // An entry that does not fit leaves the rest of the chunk unused and starts a new one. Chunks
   // are not moved or resized, so record addresses held by rows and column list pointers held by
   // updates stay valid while their chunk exists.
   if (static_cast<uint64_t>(currentChunk->end - currentChunk->write) < size) {
      // A variable entry gets a chunk at least twice its size: 3000 bytes at capacity 2048 give
      // max(6000, 256, 2048) = 6000. Fixed-size entries get 2048 bytes until the capacity passes
      // 16391, then an eighth of it, which is 2304 at capacity 18432.
      uint64_t dataSize = variable ? std::max({2 * size, capacity / 8, firstChunkSize})
                                   : (capacity <= smallCapacity ? firstChunkSize : capacity / 8);
      currentChunk = Chunk::allocate(dataSize, currentChunk);
      capacity += dataSize;
   }
   std::byte* at = currentChunk->write;
   currentChunk->write += size;
   return at;
}

void UndoLog::writeMarker(UndoEntryKind kind, uint32_t tableId) {
   std::byte* at = append(markerSize, false);
   store32(at, tableId);
   at[4] = static_cast<std::byte>(kind);
}

void UndoLog::prepareInsert(uint32_t tableId) {
   if (tableId == lastInsertTable) return;
   writeMarker(UndoEntryKind::InsertTable, tableId);
   lastInsertTable = tableId;
}

// Writes no marker itself: prepareInsert must have named the table before, or the walks would
// assign the row to another table.
VersionRecord* UndoLog::createInsertVersion(uint64_t stamp, uint64_t tupleId) {
   auto* record = reinterpret_cast<VersionRecord*>(append(recordSize, false));
   *record = {stamp, tupleId, nullptr, UndoEntryKind::Insert};
   return record;
}

VersionRecord* UndoLog::createDeleteVersion(uint64_t stamp, uint64_t tupleId, uint32_t tableId) {
   // Insert and delete markers are tracked apart, so alternating inserts and deletes on the same
   // tables do not write new markers each time.
   if (tableId != lastDeleteTable) {
      writeMarker(UndoEntryKind::DeleteTable, tableId);
      lastDeleteTable = tableId;
   }
   auto* record = reinterpret_cast<VersionRecord*>(append(recordSize, false));
   *record = {stamp, tupleId, nullptr, UndoEntryKind::Delete};
   return record;
}

VersionRecord* UndoLog::createUpdateVersion(uint64_t stamp, uint64_t tupleId, VersionRecord* next,
   const uint32_t* columns, uint32_t columnCount, uint32_t tableId, uint32_t beforeImageSize) {
   // The column array is compared by address and not by content. An array reused with other
   // columns at the same address needs resetUpdateCache first, or the update would refer to the
   // old list.
   if (tableId != lastUpdateTable || columns != lastUpdateColumns) {
      uint32_t length = 4 * columnCount;
      std::byte* at = append(uint64_t{length} + 9, true);
      std::memcpy(at, columns, length);
      store32(at + length, tableId);
      store32(at + length + 4, length);
      at[length + 8] = static_cast<std::byte>(UndoEntryKind::UpdateColumns);
      lastUpdateTable = tableId;
      lastUpdateColumns = columns;
      // Points at the table id behind the column numbers, the place tableOf and columnsOf start
      // from.
      lastColumnList = at + length;
   }
   // The before-image bytes are reserved here but left unwritten; the size and the trailing kind
   // are set now, so the entry can already be walked over.
   std::byte* at = append(uint64_t{beforeImageSize} + updateOverhead, true);
   auto* record = reinterpret_cast<VersionRecord*>(at);
   *record = {stamp, tupleId, next, UndoEntryKind::Update};
   std::memcpy(at + recordSize, &lastColumnList, sizeof(lastColumnList));
   store32(at + recordSize + 8 + beforeImageSize, beforeImageSize);
   at[recordSize + 8 + beforeImageSize + 4] = static_cast<std::byte>(UndoEntryKind::Update);
   return record;
}

// Table 5 and block 7 give the tuple id 0x0000000500000007. Carrying its own table id, a block
// record needs no marker.
VersionRecord* UndoLog::createBlockVersion(uint64_t stamp, uint32_t tableId, uint64_t block) {
   auto* record = reinterpret_cast<VersionRecord*>(append(recordSize, false));
   *record = {stamp, (uint64_t{tableId} << 32) | (block & 0xFFFFFFFF), nullptr, UndoEntryKind::Block};
   return record;
}

UndoLog::Location UndoLog::locate(const VersionRecord& record, uint32_t tableId) const {
   // Blocks are spread over the partitions by table id, so all bulk-inserted blocks of one table
   // resolve to the same partition.
   if (record.kind == UndoEntryKind::Block) return {(tableId & 0x3FFFFFFF) % partitionCount, record.tupleId & 0xFFFFFFFF};
   // Without partition bits the shift below would be by 64, which is undefined for a 64-bit value.
   if (!partitionBits) return {0, record.tupleId};
   // With 4 partition bits, tuple id 0x3000000000000007 is row 7 of partition 3.
   return {record.tupleId >> (64 - partitionBits), record.tupleId & (~uint64_t{0} >> partitionBits)};
}

// Uses the table's code without a null test, so each table with changes to undo must still have
// its code; finalize, in contrast, skips tables without any.
void UndoLog::undo(VersionTarget& target, VersionRecord& record, uint32_t tableId) {
   const RelationCode* code = target.findRelationCode(tableId);
   Location location = locate(record, tableId);
   Partition& partition = target.getPartition(location.partition, tableId);
   switch (record.kind) {
      case UndoEntryKind::Insert: code->removeUnversioned(partition, location.number); break;
      case UndoEntryKind::Delete: code->undoRemoveVersioned(partition, location.number); break;
      case UndoEntryKind::Block: code->undoBlock(partition, location.number); break;
      default:
         // Restores the values from behind the column list pointer and makes the next older
         // version the row's newest, so the undone record is no longer needed by the row when its
         // chunk is dropped.
         code->updateAttributes(partition, location.number, columnsOf(record),
            reinterpret_cast<std::byte*>(&record) + recordSize + 8, record.next);
         break;
   }
}

namespace {

// Calls visit(record, table id) for the attached version records of the chunk between its
// write position and stop, newest first.
template <class Visit>
void visitChunkBackwards(UndoLog::Chunk* chunk, std::byte* stop, GroupTables& groups, Visit&& visit) {
   // Stop has to be an entry boundary, such as a write position taken earlier or the start of the
   // data; otherwise the walk would step past it and misread bytes.
   for (std::byte* end = chunk->write; end > stop;) {
      std::byte* start = entryStart(end);
      UndoEntryKind kind = kindBefore(end);
      if (!isRecord(kind)) {
         groups.stepOverMarker(kind);
      } else {
         auto& record = *reinterpret_cast<VersionRecord*>(start);
         // A detached record is skipped before its table is looked up, so no search is spent on
         // it.
         if (record.stamp) visit(record, groups.tableOf(record, chunk, start));
      }
      end = start;
   }
}

}

// Newest first matters when a row was changed several times: each before-image restores the state
// the next older change left behind.
void UndoLog::rollback(VersionTarget& target, Position to) {
   // Lives across chunks, because a group of inserts or deletes can continue from one chunk into
   // the next.
   GroupTables groups;
   for (;;) {
      Chunk* chunk = currentChunk;
      visitChunkBackwards(chunk, chunk == to.chunk ? to.write : chunk->data(), groups,
         [&](VersionRecord& record, uint32_t tableId) { undo(target, record, tableId); });
      if (chunk == to.chunk) {
         chunk->write = to.write;
         break;
      }
      // Reached when the position names no chunk of the log, as wholeLog does; the first chunk has
      // then been undone completely.
      if (chunk == &first.header) {
         reset();
         break;
      }
      // Freed after its records were undone. The column lists they point to lie in this chunk or
      // an older one, so they are still readable during the walk.
      dropCurrentChunk();
   }
   // The markers may have been cut off, so the next change names its table again even if an older
   // marker survived.
   resetCache();
}

// Rewrites the stamps in place, so rows that link to these records see the commit time without
// being touched. Detached records keep their 0, as another value would make the walks visit them
// again.
void UndoLog::setCommitTime(uint64_t commitTime) {
   for (Chunk* chunk = currentChunk; chunk; chunk = chunk->previous)
      for (std::byte* end = chunk->write; end > chunk->data();) {
         std::byte* start = entryStart(end);
         if (isRecord(kindBefore(end))) {
            auto& record = *reinterpret_cast<VersionRecord*>(start);
            if (record.stamp) record.stamp = commitTime;
         }
         end = start;
      }
}

void UndoLog::finalize(VersionTarget& target) {
   GroupTables groups;
   for (;;) {
      Chunk* chunk = currentChunk;
      visitChunkBackwards(chunk, chunk->data(), groups, [&](VersionRecord& record, uint32_t tableId) {
         const RelationCode* code = target.findRelationCode(tableId);
         if (!code || !code->finalizeVersion) return;
         Location location = locate(record, tableId);
         // The partition gets the record's address to unlink it from the row; this must happen
         // before the chunk holding the record is freed below.
         code->finalizeVersion(target.getPartition(location.partition, tableId), location.number, &record);
      });
      if (chunk == &first.header) break;
      dropCurrentChunk();
   }
   reset();
   resetCache();
}

// The records of one kind that a marker or column list opened, from the newest one's end back
// to that opener.
struct UndoLog::PredicateGroup {
   UndoEntryKind kind;
   uint32_t tableId;
   Chunk* chunk;
   std::byte* end;
};

bool UndoLog::groupMatches(VersionTarget& target, const PredicateGroup& group, const PredicateTree& tree,
   std::vector<uint64_t>& summary) const {
   const RelationCode* code = target.findRelationCode(group.tableId);
   // A table that lost its code was dropped after the validated transaction read it.
   if (!code || !code->retrieveCmpSummary)
      RuntimeException::throwVisibilityException(LocalizedString("infra/Schema", "schema object"));
   // The buffer is shared by all groups of one check and grows to the widest table met.
   if (summary.size() < code->summaryColumns) summary.resize(code->summaryColumns, 0);
   // Reads the row as of a given commit time. The reader's transaction id is all ones, so for any
   // smaller stamp the visibility alone decides.
   auto matchesAt = [&](Partition& partition, uint64_t row, uint64_t visibility) {
      return code->retrieveCmpSummary(partition, row, summary.data(), {~uint64_t{0}, visibility}) &&
         tree.matches(summary.data(), summary.size());
   };
   UndoEntryKind opener = group.kind == UndoEntryKind::Insert ? UndoEntryKind::InsertTable
      : group.kind == UndoEntryKind::Update                   ? UndoEntryKind::UpdateColumns
                                                              : UndoEntryKind::DeleteTable;
   std::byte* end = group.end;
   for (Chunk* chunk = group.chunk; chunk; chunk = chunk->previous, end = chunk ? chunk->write : nullptr)
      while (end > chunk->data()) {
         std::byte* start = entryStart(end);
         UndoEntryKind kind = kindBefore(end);
         // The opener ends the group: older records of this kind belong to another marker or list.
         // Records of other kinds in between are passed over.
         if (kind == opener) return false;
         end = start;
         if (kind != group.kind) continue;
         const auto& record = *reinterpret_cast<const VersionRecord*>(start);
         if (!record.stamp) continue;
         Location location = locate(record, group.tableId);
         Partition& partition = target.getPartition(location.partition, group.tableId);
         // The log is committed, so the stamp is a commit time. For stamp 50, reading at 50 shows
         // the row after the change and reading at 49 the row before it.
         uint64_t after = record.stamp;
         // An insert has only an after-state to test and a delete only a before-state; an update
         // is tested in both, since it can move a row into or out of a predicate.
         if (kind != UndoEntryKind::Delete && matchesAt(partition, location.number, after)) return true;
         if (kind != UndoEntryKind::Insert && matchesAt(partition, location.number, after - 1)) return true;
      }
   return false;
}

bool UndoLog::checkPredicates(VersionTarget& target, const PredicateSet& predicates) const {
   struct Pending {
      Chunk* chunk = nullptr;
      std::byte* end = nullptr;
   };
   // Going backwards, the records of a group come before the marker that names their table. For
   // each kind the end of the newest record is kept until that marker is reached, and the group is
   // then read a second time if the table has predicates.
   Pending inserts, updates, deletes;
   std::vector<uint64_t> summary;
   for (Chunk* chunk = currentChunk; chunk; chunk = chunk->previous)
      for (std::byte* end = chunk->write; end > chunk->data();) {
         std::byte* start = entryStart(end);
         UndoEntryKind kind = kindBefore(end);
         Pending* pending = nullptr;
         UndoEntryKind groupKind = kind;
         uint32_t tableId = noTable;
         switch (kind) {
            case UndoEntryKind::Block:
               // Thrown when the walk reaches the block, so a match in a newer group is still
               // reported as true before that.
               throw RuntimeException(makeSqlstate("40001"),
                  LocalizedString("rts/log/UndoLog", "Predicate check not implemented yet for bulk inserts."));
            case UndoEntryKind::Insert:
               if (!inserts.chunk) inserts = {chunk, end};
               break;
            case UndoEntryKind::Update:
               if (!updates.chunk) updates = {chunk, end};
               break;
            case UndoEntryKind::Delete:
               if (!deletes.chunk) deletes = {chunk, end};
               break;
            case UndoEntryKind::InsertTable:
               pending = &inserts, groupKind = UndoEntryKind::Insert, tableId = load32(start);
               break;
            case UndoEntryKind::UpdateColumns:
               // A column list starts with column numbers, so its table id is read from its end: 4
               // bytes of id, 4 of length and 1 of kind.
               pending = &updates, groupKind = UndoEntryKind::Update, tableId = load32(end - 9);
               break;
            case UndoEntryKind::DeleteTable:
               pending = &deletes, groupKind = UndoEntryKind::Delete, tableId = load32(start);
               break;
         }
         // A marker without records behind it, as prepareInsert can leave, has nothing pending and
         // is passed over.
         if (pending && pending->chunk) {
            auto tree = predicates.find(tableId);
            if (tree != predicates.end() &&
               groupMatches(target, {groupKind, tableId, pending->chunk, pending->end}, tree->second, summary))
               return true;
            *pending = {};
         }
         end = start;
      }
   return false;
}

}
