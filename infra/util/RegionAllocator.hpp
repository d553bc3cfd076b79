// Standard allocators over a memory region: the unlocked form for one thread's containers, the locked one for containers shared between threads.
#pragma once

#include "infra/util/MemoryRegion.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {

using byte_t = uint8_t;

// Storage is taken and given back through the region's unlocked operations (not zeroed, no
// large-block hint): for containers that one thread fills, such as the rows of one scan. The
// region outlives the container.
template <class T>
class RegionAllocator {
   public:
   using value_type = T;

   explicit RegionAllocator(MemoryRegion* region) noexcept : region(region) {}
   template <class U>
   RegionAllocator(const RegionAllocator<U>& other) noexcept : region(other.getRegion()) {}

   T* allocate(std::size_t count) { return static_cast<T*>(region->allocate(count * sizeof(T), false, false)); }
   void deallocate(T* pointer, std::size_t count) noexcept { region->deallocate(pointer, count * sizeof(T)); }

   MemoryRegion* getRegion() const noexcept { return region; }

   template <class U>
   bool operator==(const RegionAllocator<U>& other) const noexcept {
      return region == other.getRegion();
   }

   private:
   MemoryRegion* region;
};

// Storage is taken and given back through the region's locked operations (not zeroed, no
// large-block hint), so containers may grow on any thread. The region outlives the container.
template <class T>
class RegionAllocatorTS {
   public:
   using value_type = T;

   explicit RegionAllocatorTS(MemoryRegion* region) noexcept : region(region) {}
   template <class U>
   RegionAllocatorTS(const RegionAllocatorTS<U>& other) noexcept : region(other.getRegion()) {}

   T* allocate(std::size_t count) { return static_cast<T*>(region->allocateLocked(count * sizeof(T), false, false)); }
   void deallocate(T* pointer, std::size_t count) noexcept { region->deallocateLocked(pointer, count * sizeof(T)); }

   MemoryRegion* getRegion() const noexcept { return region; }

   template <class U>
   bool operator==(const RegionAllocatorTS<U>& other) const noexcept {
      return region == other.getRegion();
   }

   private:
   MemoryRegion* region;
};

}
