// The part of one table that one partition of a database holds: for now its row counts, which
// the optimizer reads for the live size of a table.
#pragma once

#include <atomic>
#include <cstdint>

namespace norda {

// Stored rows stay counted until they are removed; a deleted row is stored and deleted at once.
class Partition {
   public:
   Partition() = default;
   Partition(const Partition&) = delete;
   Partition& operator=(const Partition&) = delete;

   uint64_t getStoredRowCount() const noexcept { return storedRows.load(std::memory_order_relaxed); }
   uint64_t getDeletedRowCount() const noexcept { return deletedRows.load(std::memory_order_relaxed); }
   // Stored minus deleted; 0 while a delete is counted before its row.
   uint64_t getLiveRowCount() const noexcept;

   // Signed: undoing an insert or a delete counts the rows back.
   void addStoredRows(int64_t delta) noexcept { storedRows.fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed); }
   void addDeletedRows(int64_t delta) noexcept { deletedRows.fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed); }

   private:
   std::atomic<uint64_t> storedRows{0};
   std::atomic<uint64_t> deletedRows{0};
};

}
