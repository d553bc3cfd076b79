// The undo log of one transaction in one database: its version records and the markers that name their tables.
#pragma once

#include "rts/log/PredicateSet.hpp"
#include "rts/log/VersionRecord.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norda {

class VersionTarget;

// Entries are packed, appended forward and never split across chunks; each ends with its
// UndoEntryKind, so the log is walked backwards from its write position. The first 2048
// bytes are embedded, so a small transaction allocates nothing.
class UndoLog {
   public:
   static constexpr uint64_t firstChunkSize = 2048;
   static constexpr uint32_t noTable = 0xFFFFFFFF;

   struct Chunk {
      std::byte* end;
      std::byte* write;
      Chunk* previous;
      // An empty chunk with dataSize bytes of data from norda::allocateMemory, after previous.
      static Chunk* allocate(uint64_t dataSize, Chunk* previous);
      std::byte* data() { return reinterpret_cast<std::byte*>(this + 1); }
      const std::byte* data() const { return reinterpret_cast<const std::byte*>(this + 1); }
   };
   struct Position {
      Chunk* chunk = nullptr;
      std::byte* write = nullptr;
      bool operator==(const Position&) const = default;
   };
   // Matches no chunk: a rollback to it undoes everything.
   static Position wholeLog() { return {}; }

   // partitionBits and partitionCount are the database's; they split tuple ids.
   UndoLog(uint32_t partitionBits, uint32_t partitionCount);
   UndoLog(const UndoLog&) = delete;
   UndoLog& operator=(const UndoLog&) = delete;
   ~UndoLog();

   // Frees every chunk but the first and empties the log.
   void clear();
   bool isEmpty() const { return currentChunk == &first.header && first.header.write == first.header.data(); }
   Position position() const { return {currentChunk, currentChunk->write}; }
   // The data size of all chunks allocated so far.
   uint64_t getCapacity() const { return capacity; }
   // Forgets the last column list, so that the next update writes its column list again.
   void resetUpdateCache();

   // Writes an insert marker unless the last one named the table.
   void prepareInsert(uint32_t tableId);
   VersionRecord* createInsertVersion(uint64_t stamp, uint64_t tupleId);
   // The caller links next before the record reaches the row.
   VersionRecord* createDeleteVersion(uint64_t stamp, uint64_t tupleId, uint32_t tableId);
   // The caller writes the before-image (beforeImageSize bytes) at byte 33 of the result. The
   // column array is remembered by address until the next resetUpdateCache.
   VersionRecord* createUpdateVersion(uint64_t stamp, uint64_t tupleId, VersionRecord* next, const uint32_t* columns,
      uint32_t columnCount, uint32_t tableId, uint32_t beforeImageSize);
   VersionRecord* createBlockVersion(uint64_t stamp, uint32_t tableId, uint64_t block);

   // Undoes, newest first, the changes after the position and truncates the log there. The
   // caller holds the database latch and has latched the log's tables.
   void rollback(VersionTarget& target, Position to);
   // Stamps every attached version record with the commit time.
   void setCommitTime(uint64_t commitTime);
   // Makes every change the permanent state of its rows and empties the log.
   void finalize(VersionTarget& target);
   // For a committed log: whether one of its inserts, updates or deletes produced or removed a
   // row version that a predicate of the set matches. 40001 when the log holds a bulk insert.
   bool checkPredicates(VersionTarget& target, const PredicateSet& predicates) const;

   private:
   struct FirstChunk {
      Chunk header;
      std::byte data[firstChunkSize];
   };
   struct Walk;

   std::byte* append(uint64_t size, bool variable);
   void writeMarker(UndoEntryKind kind, uint32_t tableId);
   void resetCache();
   // The first chunk current and empty, every other chunk freed.
   void reset();
   // Frees the current chunk and makes its previous one current; the first chunk is kept.
   void dropCurrentChunk();
   // A record's partition number and its row number (for a block record, its block number).
   struct Location {
      uint64_t partition;
      uint64_t number;
   };
   Location locate(const VersionRecord& record, uint32_t tableId) const;
   void undo(VersionTarget& target, VersionRecord& record, uint32_t tableId);
   struct PredicateGroup;
   bool groupMatches(VersionTarget& target, const PredicateGroup& group, const PredicateTree& tree,
      std::vector<uint64_t>& summary) const;

   uint32_t partitionBits;
   uint32_t partitionCount;
   FirstChunk first;
   Chunk* currentChunk;
   uint32_t lastInsertTable = noTable;
   uint32_t lastDeleteTable = noTable;
   uint32_t lastUpdateTable = noTable;
   const uint32_t* lastUpdateColumns = nullptr;
   std::byte* lastColumnList = nullptr;
   uint64_t capacity = firstChunkSize;
};

}
