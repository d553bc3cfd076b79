// The spatial library's memory resource over a memory region.
#include "rts/runtime/geography/MemoryRegionResource.hpp"

#include "infra/util/MemoryRegion.hpp"

namespace norda {

void* MemoryRegionResource::do_allocate(std::size_t bytes, std::size_t alignment) {
   return region->allocateAlignedLocked(bytes, static_cast<uint32_t>(alignment), false, false);
}

void MemoryRegionResource::do_deallocate(void* pointer, std::size_t bytes, std::size_t) {
   region->deallocateAlignedLocked(pointer, bytes);
}

// Resources over the same region are equal because either can free what the other allocated;
// containers may then take over each other's storage. A resource of another kind makes the cast
// null and compares unequal.
bool MemoryRegionResource::do_is_equal(const korvane::pmr::memory_resource& other) const noexcept {
   auto* resource = dynamic_cast<const MemoryRegionResource*>(&other);
   return resource && resource->region == region;
}

}
