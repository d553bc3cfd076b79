/*
 * Supplies the seeded hash and the region-backed construction of the map that keeps strings by
 * heap reference.
 */
#include "rts/rvx/scan/StringCache.hpp"

#include <random>

namespace norda::rvx {

namespace {

uint64_t processSeed() {
   // Drawn once, on first use, and then fixed, since a changing seed would make stored references
   // impossible to find again.
   static const uint64_t seed = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
   return seed;
}

}

OutputCache::~OutputCache() = default;

size_t HeapReferenceHash::operator()(uint64_t reference) const noexcept {
   // The finaliser of splitmix64 over the seeded reference.
   uint64_t x = reference ^ processSeed();
   x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
   x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
   return static_cast<size_t>(x ^ (x >> 31));
}

StringCache::StringCache(MemoryRegion& region) : strings(8, HeapReferenceHash(), std::equal_to<uint64_t>(), Map::allocator_type(region)) {
   strings.max_load_factor(1.0f);
}

}
