// The part of one table that one partition of a database holds: for now its row counts, which
// the optimizer reads for the live size of a table, its number and the offsets of its deleted rows.
#pragma once

#include <atomic>
#include <cstdint>

namespace norda {

class MatchCollector;

// Stored rows stay counted until they are removed; a deleted row is stored and deleted at once.
class Partition {
   public:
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

}
