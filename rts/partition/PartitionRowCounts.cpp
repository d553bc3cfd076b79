// Row counts of a partition object of either layout: its size and the size of its deleted set.
#include "rts/partition/PartitionRowCounts.hpp"

#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/MatchCollector.hpp"

namespace norda {

namespace {

template <class Layout>
PartitionRowCounts countsOf(const Layout& partition) noexcept {
   uint64_t deleted = partition.deleted ? partition.deleted->size() : 0;
   // A gap filled with deleted tuples is counted in both, so the difference never wraps.
   return {partition.size, partition.size > deleted ? partition.size - deleted : 0};
}

}

PartitionRowCounts countPartitionRows(const void* object, bool blockLayout) noexcept {
   if (!object) return {};
   if (blockLayout) return countsOf(*static_cast<const BlockPartition*>(object));
   return countsOf(*static_cast<const DataPartition*>(object));
}

const MatchCollector* findDeletedRows(const void* object, bool blockLayout) noexcept {
   if (!object) return nullptr;
   const MatchCollector* deleted =
      blockLayout ? static_cast<const BlockPartition*>(object)->deleted : static_cast<const DataPartition*>(object)->deleted;
   return deleted && deleted->size() ? deleted : nullptr;
}

}
