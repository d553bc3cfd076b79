// Filters over heap columns that evaluate a predicate once per distinct heap reference: the outcome
// is kept in one byte per reference (0 not yet known, 1 false, 2 true) that every scan thread of
// the column reads and fills without a lock.
#pragma once

#include "rts/rvx/scan/LateStrings.hpp"
#include "rts/rvx/scan/ScanKernel.hpp"

#include <cstdint>

namespace norda::rvx {

struct PredicateRecord;
// (operand 1, operand 2, null, the converted value, the record) → whether the row qualifies.
using PredicateFunction = bool (*)(uint64_t operand1, uint64_t operand2, bool null, const void* value, const PredicateRecord* record);
struct PredicateRecord {
   PredicateFunction function;
};

// The heap of a column read in place: the whole heap must be addressable through its window
// (XX000 otherwise).
class FastHeap {
   public:
   explicit FastHeap(const ValueHeap& heap);
   uint64_t size() const { return bytes; }

   private:
   uint64_t bytes = 0;
};

// What the predicate is handed: a character(1) code point, an interval, or a string (materialised
// or from the cache, trimmed or not, from UTF-8 or UTF-16 text).
enum class FilterConversion : uint8_t { Char1, Interval, Utf8, Utf8Trimmed, CachedUtf8, CachedUtf8Trimmed, CachedUtf16, CachedUtf16Trimmed };

// One block of a heap column: its heap references and what reads them.
struct FilterColumn {
   const uint8_t* references;
   // 1, 2, 4 or 8.
   uint32_t referenceWidth;
   const ValueHeap* heap;
   // For the cached conversions.
   StringCache* cache;
};

struct CachedFilter {
   FilterConversion conversion;
   // References past the heap share slot 0 and read as null; the others use reference + 1.
   bool nullSlot;

   // Rows 0 to n - 1 that qualify, written to selection; their number, also written to count.
   uint32_t dense(StringAllocator& allocator, const FilterColumn& column, uint32_t n, uint32_t* selection, uint32_t& count,
      uint64_t operand1, uint64_t operand2, const PredicateRecord& predicate, PredicateCache cache,
      InvalidStringHandling handling) const;
   // Narrows the count rows of selection in place, keeping their order.
   void narrow(StringAllocator& allocator, const FilterColumn& column, uint32_t* selection, uint32_t& count, uint64_t operand1,
      uint64_t operand2, const PredicateRecord& predicate, PredicateCache cache, InvalidStringHandling handling) const;

   private:
   bool keep(StringAllocator& allocator, const FilterColumn& column, uint32_t row, uint64_t operand1, uint64_t operand2,
      const PredicateRecord& predicate, PredicateCache cache, InvalidStringHandling handling) const;
};

}
