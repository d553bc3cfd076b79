// A memory resource of the spatial library over a memory region, so that the values a geography function decodes
// or builds are charged to the query's memory and go away with it.
#pragma once

#include "spatial/MemoryResource.hpp"

#include <cstddef>

namespace norda {

class MemoryRegion;

// Allocates through the region's locked operations: resources over one region may serve several threads.
class MemoryRegionResource final : public korvane::pmr::memory_resource {
   public:
   explicit MemoryRegionResource(MemoryRegion& region) noexcept : region(&region) {}

   MemoryRegion& getRegion() const noexcept { return *region; }

   private:
   void* do_allocate(std::size_t bytes, std::size_t alignment) override;
   // The region finds a block's alignment offset itself.
   void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override;
   bool do_is_equal(const korvane::pmr::memory_resource& other) const noexcept override;

   MemoryRegion* region;
};

}
