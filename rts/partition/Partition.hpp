// The part of one table that one partition of a database holds: its row counts, which the
// optimizer reads for the live size of a table, its number and the offsets of its deleted rows; and
// the records that generated code shares with every partition kind when it initialises and scans one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace norda {

class MatchCollector;

// Stored rows stay counted until they are removed; a deleted row is stored and deleted at once.
class Partition {
   public:
   // What an index of a partition needs at initialisation, one per index entry of the
   // partition's description; only radix tree indexes read it.
   struct IndexInfo {
      // The key-folding callable of a radix tree index.
      const void* funcPtr;
      // The low 32 bits are the key length.
      uint64_t arg;
   };

   // What a scan produces and which restrictions it evaluates; built by generated code in its
   // state (a slot aligned to 16 bytes) and never written by the scan. The ScanRestriction
   // records follow it directly.
   struct ScanData {
      // Passed unchanged as the first two arguments of every restriction callable and kernel.
      void* queryState;
      void* threadStatePtr;
      uint32_t attributeCount;
      uint32_t restrictionCount;
      // The batch also carries each tuple's null bytes.
      bool copyNullBytes;
      // The batch also carries each tuple's 64-bit id.
      bool produceTupleIds;
      // Exactly one attribute and no tuple ids: compressed blocks may take a direct path.
      bool singleAttributeHint;
      // The consumer ignores duplicates of the single attribute, and the scan's morsels together cover the partition:
      // a compressed block may hand on the distinct values of all its rows, read from its compression metadata, in the
      // morsel that holds its first row, and nothing in the others; a value may come again from another block or call.
      bool distinctScan;
      uint8_t padding[4];
      // attributeCount attribute numbers in batch order, then the number of the description's
      // end entry.
      const uint32_t* attributes;
   };

   // The mutable state of one scan of one morsel; generated code keeps it as 32 opaque bytes.
   struct ScanState {
      // The next tuple id to examine.
      uint64_t begin;
      // The morsel's end, exclusive.
      uint64_t end;
      // The end, exclusive, of the run that inModifiedRun describes.
      uint64_t runEnd;
      // The tuples of [begin, runEnd) carry version records.
      bool inModifiedRun;
   };

   // The partition's number within its database.
   explicit Partition(uint32_t number = 0) noexcept : number(number) {}
   Partition(const Partition&) = delete;
   Partition& operator=(const Partition&) = delete;

   uint64_t getStoredRowCount() const noexcept { return storedRows.load(std::memory_order_relaxed); }
   uint64_t getDeletedRowCount() const noexcept { return deletedRows.load(std::memory_order_relaxed); }
   // Stored minus deleted; 0 while a delete is counted before its row.
   uint64_t getLiveRowCount() const noexcept;

   // Signed: undoing an insert or a delete counts the rows back.
   void addStoredRows(int64_t delta) noexcept { storedRows.fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed); }
   void addDeletedRows(int64_t delta) noexcept { deletedRows.fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed); }

   uint32_t getNumber() const noexcept { return number; }
   // The offsets of the deleted rows among the stored ones; null while none is recorded. The collector
   // belongs to whoever records the deletions and must outlive its use here.
   const MatchCollector* getDeletedRows() const noexcept { return deletedOffsets; }
   void setDeletedRows(const MatchCollector* collector) noexcept { deletedOffsets = collector; }

   private:
   std::atomic<uint64_t> storedRows{0};
   std::atomic<uint64_t> deletedRows{0};
   const MatchCollector* deletedOffsets = nullptr;
   uint32_t number;
};

static_assert(sizeof(Partition::IndexInfo) == 16 && offsetof(Partition::IndexInfo, arg) == 8);
static_assert(offsetof(Partition::ScanData, attributeCount) == 16 && offsetof(Partition::ScanData, restrictionCount) == 20);
static_assert(offsetof(Partition::ScanData, copyNullBytes) == 24 && offsetof(Partition::ScanData, produceTupleIds) == 25);
static_assert(offsetof(Partition::ScanData, singleAttributeHint) == 26 && offsetof(Partition::ScanData, distinctScan) == 27);
static_assert(offsetof(Partition::ScanData, attributes) == 32);
static_assert(sizeof(Partition::ScanData) == 40);
static_assert(sizeof(Partition::ScanState) == 32 && offsetof(Partition::ScanState, inModifiedRun) == 24);

}
