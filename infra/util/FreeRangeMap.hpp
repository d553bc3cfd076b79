// The free ranges of an address space (memory addresses or file offsets): best-fit search by
// length, carving with a lead, and merging of released ranges with their free neighbours.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace norda {

struct FreeRange {
   uint64_t offset = 0;
   uint64_t length = 0;

   uint64_t end() const noexcept { return offset + length; }
   bool operator==(const FreeRange&) const = default;
};

// No two free ranges overlap or touch. The map has no lock of its own: every user guards it with
// its own. Overlapping releases and allocations beyond a range are the caller's faults.
class FreeRangeMap {
   struct BySizeOrder {
      bool operator()(const FreeRange& a, const FreeRange& b) const noexcept {
         return a.length != b.length ? a.length < b.length : a.offset < b.offset;
      }
   };

   public:
   // By length, then by offset: the order of the best-fit search.
   using BySize = std::set<FreeRange, BySizeOrder>;
   using Position = BySize::const_iterator;
   // From each range's offset to its element in bySize.
   using ByOffset = std::map<uint64_t, Position>;

   FreeRangeMap() = default;
   FreeRangeMap(const FreeRangeMap& other);
   FreeRangeMap& operator=(const FreeRangeMap& other);
   FreeRangeMap(FreeRangeMap&&) noexcept = default;
   FreeRangeMap& operator=(FreeRangeMap&&) noexcept = default;

   // The smallest range of at least length bytes, of equally long ones the lowest; end() when
   // none is long enough. Walking on in bySize order gives the longer ranges.
   Position findBestFit(uint64_t length) const;
   // Carves length bytes out of the range, lead bytes after its offset (lead + length must not
   // exceed its length); what is left before and after stays free.
   FreeRange allocate(Position position, uint64_t lead, uint64_t length);
   // Frees the range, merged with a free range that ends where it begins or begins where it
   // ends. A range of no bytes frees nothing.
   void release(FreeRange range);
   void clear() noexcept;
   // The persisted form: a count and 16 bytes per range.
   uint64_t serializedSize() const noexcept { return 8 + 16 * bySize.size(); }

   Position end() const noexcept { return bySize.end(); }
   uint64_t count() const noexcept { return bySize.size(); }
   const BySize& rangesBySize() const noexcept { return bySize; }
   const ByOffset& rangesByOffset() const noexcept { return byOffset; }

   private:
   void insert(FreeRange range);
   void erase(ByOffset::iterator entry);

   BySize bySize;
   ByOffset byOffset;
};

}
