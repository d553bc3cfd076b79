// The window segment tree: its shape and its level-by-level build through the generated folds.
#include "rts/operator/SegmentTree.hpp"

#include "infra/util/MemoryRegion.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace norda {

uint32_t SegmentTree::levelCount(uint64_t rowCount) noexcept {
   uint32_t levels = 1;
   for (uint64_t rest = rowCount / fanOut; rest; rest /= fanOut) ++levels;
   return levels;
}

uint64_t SegmentTree::nodeCount(uint64_t rowCount, uint32_t level) noexcept {
   uint64_t nodes = rowCount;
   for (uint32_t i = 0; i <= level; ++i) nodes = nodes / fanOut + (nodes % fanOut != 0);
   return nodes;
}

SegmentTree::SegmentTree(MemoryRegion& region, void* const* rows, uint64_t rowCount, const SegmentTreeDescription& description, void* queryState)
   : region(&region), rowCount(rowCount), nodeSize(description.nodeSize) {
   const uint32_t count = levelCount(rowCount);
   // Zeroed, so that a build that fails half-way frees only what it allocated.
   levels = static_cast<std::byte**>(region.allocateLocked(count * sizeof(std::byte*), true, false));
   try {
      uint64_t below = rowCount;
      for (uint32_t level = 0; level < count; ++level) {
         const uint64_t nodes = nodeCount(rowCount, level);
         std::byte* array = static_cast<std::byte*>(region.allocateAlignedLocked(nodes * nodeSize, nodeAlignment, false, false));
         levels[level] = array;
         // A level is complete before the one above reads it.
         for (uint64_t node = 0; node < nodes; ++node) {
            const uint64_t begin = node * fanOut, end = std::min(below, begin + fanOut);
            if (level == 0)
               description.leafAggregator(queryState, nullptr, array + node * nodeSize, rows, begin, end, true);
            else
               description.innerAggregator(queryState, nullptr, array + node * nodeSize, levels[level - 1], begin, end, true);
         }
         below = nodes;
      }
   } catch (...) {
      release();
      throw;
   }
}

SegmentTree::SegmentTree(SegmentTree&& other) noexcept
   : region(other.region), rowCount(other.rowCount), levels(std::exchange(other.levels, nullptr)), nodeSize(other.nodeSize) {}

SegmentTree& SegmentTree::operator=(SegmentTree&& other) noexcept {
   if (this == &other) return *this;
   release();
   region = other.region;
   rowCount = other.rowCount;
   levels = std::exchange(other.levels, nullptr);
   nodeSize = other.nodeSize;
   return *this;
}

SegmentTree::~SegmentTree() { release(); }

void SegmentTree::release() noexcept {
   if (!levels) return;
   const uint32_t count = levelCount(rowCount);
   for (uint32_t level = 0; level < count; ++level)
      if (levels[level]) region->deallocateAlignedLocked(levels[level], nodeCount(rowCount, level) * nodeSize);
   region->deallocateLocked(levels, count * sizeof(std::byte*));
   levels = nullptr;
}

}
