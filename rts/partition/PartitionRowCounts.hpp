// The rows a table's partition object holds, read the same way for either storage layout, so that callers
// counting a table's size need not know the layout's field order.
#pragma once

#include <cstdint>

namespace norda {

class MatchCollector;

struct PartitionRowCounts {
   // Every tuple id handed out, deleted ones included.
   uint64_t stored = 0;
   // Stored minus deleted.
   uint64_t live = 0;
};

// The counts of a table's partition slot object: a BlockPartition when blockLayout, else a DataPartition; all
// zero for a null object.
PartitionRowCounts countPartitionRows(const void* object, bool blockLayout) noexcept;
// The offsets of the object's deleted tuples; null for a null object or one without deletions.
const MatchCollector* findDeletedRows(const void* object, bool blockLayout) noexcept;

}
