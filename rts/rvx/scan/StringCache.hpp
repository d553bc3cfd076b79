// The per-column cache of strings a late-string scan has made, by heap reference, so that each
// distinct heap entry is made into a string once per scan.
#pragma once

#include "infra/util/MemoryRegion.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <unordered_map>

namespace norda::rvx {

// What a column's scan data keeps beside its input between blocks.
struct OutputCache {
   virtual ~OutputCache();
};

// Map nodes and buckets from the query's memory region, under its lock: the region is shared by
// the query's threads.
template <class T>
class RegionAllocator {
   public:
   using value_type = T;

   explicit RegionAllocator(MemoryRegion& region) noexcept : region(&region) {}
   template <class U>
   RegionAllocator(const RegionAllocator<U>& other) noexcept : region(other.region) {}

   T* allocate(size_t n) { return static_cast<T*>(region->allocateLocked(n * sizeof(T), false, false)); }
   void deallocate(T* pointer, size_t n) noexcept { region->deallocateLocked(pointer, n * sizeof(T)); }
   template <class U>
   bool operator==(const RegionAllocator<U>& other) const noexcept { return region == other.region; }

   MemoryRegion* region;
};

// Heap references come from the file: a seeded mix keeps crafted ones from sharing buckets.
struct HeapReferenceHash {
   size_t operator()(uint64_t reference) const noexcept;
};

struct StringCache final : OutputCache {
   using Map = std::unordered_map<uint64_t, RuntimeString, HeapReferenceHash, std::equal_to<uint64_t>,
      RegionAllocator<std::pair<const uint64_t, RuntimeString>>>;

   explicit StringCache(MemoryRegion& region);

   // Null heap entries are kept as the null marker.
   Map strings;
};

}
