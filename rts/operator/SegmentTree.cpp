// The window segment tree: its shape and its level-by-level build through the generated folds.
#include "rts/operator/SegmentTree.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace norda {

// The loop adds a level for each time rowCount can be divided by fanOut before reaching zero, so
// the top level has at most one node. Zero rows still give one level, with no nodes in it. With
// exactly fanOut rows there are two levels of one node each.
uint32_t SegmentTree::levelCount(uint64_t rowCount) noexcept {
   uint32_t levels = 1;
   for (uint64_t rest = rowCount / fanOut; rest; rest /= fanOut) ++levels;
   return levels;
}

// Applies a rounded-up division once per level, level 0 included. Testing the remainder avoids the
// overflow that adding fanOut - 1 first could cause.
uint64_t SegmentTree::nodeCount(uint64_t rowCount, uint32_t level) noexcept {
   uint64_t nodes = rowCount;
   for (uint32_t i = 0; i <= level; ++i) nodes = nodes / fanOut + (nodes % fanOut != 0);
   return nodes;
}

SegmentTree::SegmentTree(QueryResources& resources, MemoryRegion& region, void* const* rows, uint64_t rowCount, const SegmentTreeDescription& description,
                         void* queryState, bool forceSerial)
   : region(&region), rowCount(rowCount), nodeSize(description.nodeSize) {
   const uint32_t count = levelCount(rowCount);
   // Zeroed, so that a build that fails half-way frees only what it allocated.
   levels = static_cast<std::byte**>(region.allocateLocked(count * sizeof(std::byte*), true, false));
   try {
      uint64_t below = rowCount;
      for (uint32_t level = 0; level < count; ++level) {
         const uint64_t nodes = nodeCount(rowCount, level);
         std::byte* array = static_cast<std::byte*>(region.allocateAlignedLocked(nodes * nodeSize, nodeAlignment, false, false));
         // Stored before any fold runs, so that release finds the array if the build throws.
         levels[level] = array;
         const SegmentTreeDescription::Aggregator& aggregator = level == 0 ? description.leafAggregator : description.innerAggregator;
         // Leaves fold the caller's row pointers; each higher level folds the contiguous nodes of
         // the level below.
         const void* input = level == 0 ? static_cast<const void*>(rows) : levels[level - 1];
         auto build = [&, below](uint64_t first, uint64_t last, unsigned) {
            for (uint64_t node = first; node < last; ++node) {
               // The last node may cover fewer inputs: with below = fanOut + 1, node 1 folds only
               // [fanOut, fanOut + 1).
               const uint64_t begin = node * fanOut, end = std::min(below, begin + fanOut);
               aggregator(queryState, nullptr, array + node * nodeSize, input, begin, end, true);
            }
         };
         // A level is complete before the one above reads it; nodes are written by one task each.
         if (forceSerial || nodes <= buildGrain)
            build(0, nodes, 0);
         else
            parallelFor(false, build, 0, nodes, buildGrain, resources, level == 0 ? "window-build-segtree-top" : "window-build-segtree-remaining");
         below = nodes;
      }
   } catch (...) {
      // The destructor does not run for an object whose constructor throws.
      release();
      throw;
   }
}

SegmentTree::SegmentTree(SegmentTree&& other) noexcept
   : region(other.region), rowCount(other.rowCount), levels(std::exchange(other.levels, nullptr)), nodeSize(other.nodeSize) {}

SegmentTree& SegmentTree::operator=(SegmentTree&& other) noexcept {
   // Without this check, release would free the very levels about to be taken over.
   if (this == &other) return *this;
   release();
   region = other.region;
   rowCount = other.rowCount;
   levels = std::exchange(other.levels, nullptr);
   nodeSize = other.nodeSize;
   return *this;
}

SegmentTree::~SegmentTree() { release(); }

// Sizes are not stored but recomputed from rowCount and nodeSize, so these must stay as they were
// at the build. Null levels mark a moved-from or already released tree.
void SegmentTree::release() noexcept {
   if (!levels) return;
   const uint32_t count = levelCount(rowCount);
   for (uint32_t level = 0; level < count; ++level)
      if (levels[level]) region->deallocateAlignedLocked(levels[level], nodeCount(rowCount, level) * nodeSize);
   region->deallocateLocked(levels, count * sizeof(std::byte*));
   levels = nullptr;
}

}
