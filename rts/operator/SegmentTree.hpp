// The segment tree of the in-memory window operator: aggregate states over the sorted rows, 32 rows to a leaf
// node and 32 nodes to an inner node, so that generated code folds a frame from a few nodes per level.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>

namespace norda {

class MemoryRegion;
class QueryResources;

// What generated code hands over for one tree: the size of one aggregate state and the two generated folds. Both
// take (queryState, threadState, target state, input array, begin, end, init): the leaf aggregator folds the rows
// [begin, end) of the sorted row-pointer array, the inner one merges the states [begin, end) of a level's node
// array; init set means that the target is uninitialised memory to be initialised first.
struct SegmentTreeDescription {
   using Aggregator = TypedLambda<void(void*, void*, void*, const void*, uint64_t, uint64_t, bool)>;

   uint64_t nodeSize;
   Aggregator leafAggregator;
   Aggregator innerAggregator;
};

// One tree over rows [0, rowCount) of a sorted row-pointer array: level 0 holds node j over the rows [32j, 32j + 32),
// level i + 1 node j over the nodes [32j, 32j + 32) of level i, each clipped at the end; the last level has one
// node. Levels are contiguous arrays of nodeSize-byte states. All memory comes from the region (locked).
class SegmentTree {
   public:
   static constexpr uint64_t fanOut = 32;
   // The node arrays are aligned for the widest state generated code keeps.
   static constexpr uint32_t nodeAlignment = 16;
   // Nodes per claim of a level's parallel build: at the leaves as many rows as one call of a window walk takes.
   static constexpr uint64_t buildGrain = 625;

   // Builds the whole tree (rowCount > 0) before it returns, level by level, each level's nodes on the query's
   // workers once they are more than one claim, or all on the calling thread with forceSerial; the aggregators get
   // a null thread state. On an error every allocation is given back and the error propagates.
   SegmentTree(QueryResources& resources, MemoryRegion& region, void* const* rows, uint64_t rowCount, const SegmentTreeDescription& description,
               void* queryState, bool forceSerial);
   SegmentTree(SegmentTree&& other) noexcept;
   SegmentTree& operator=(SegmentTree&& other) noexcept;
   SegmentTree(const SegmentTree&) = delete;
   SegmentTree& operator=(const SegmentTree&) = delete;
   ~SegmentTree();

   // The level array: entry i is the node array of level i.
   void** getLevels() const noexcept { return reinterpret_cast<void**>(levels); }
   // The number of base-32 digits of rowCount.
   static uint32_t levelCount(uint64_t rowCount) noexcept;
   // The nodes of a level of a tree over rowCount rows.
   static uint64_t nodeCount(uint64_t rowCount, uint32_t level) noexcept;

   private:
   // Gives back every node array and the level array; a tree without levels holds nothing.
   void release() noexcept;

   MemoryRegion* region;
   uint64_t rowCount;
   std::byte** levels = nullptr;
   uint64_t nodeSize;
};

}
