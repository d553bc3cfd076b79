// How the extract scan reads one column: the access kind, the late-string facts, and the member of
// the scan kernel family that turns the column's stored form into the query's values.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>

namespace norda::rvx {

enum class ColumnFormatKind : uint32_t {
   // Values read directly, or through the usual heap access for a compressed column.
   ValueAccess = 0,
   // Heap values read in place through the usual heap access.
   SlowHeapAccess = 1,
   // Heap values read in place through the memory-resident heap.
   FastHeapAccess = 2,
   // Heap references handed to the query; strings made only for the rows that survive.
   LateMaterializedString = 3,
   LateMaterializedUTF16String = 4,
};

// What a heap member makes of a heap entry.
enum class HeapConversion : uint8_t {
   InPlace = 0,
   InPlaceTrimmed = 1,
   ParseChar1 = 2,
   Copied = 3,
   CopiedTrimmed = 4,
   FromUTF16 = 5,
   FromUTF16Trimmed = 6,
   ParseInterval = 7,
};

// The kernel families by target type.
enum class ScanFamily : uint8_t { Integer, Real, Date, Time, Timestamp, Boolean, Text, Geography };

enum class AccessPath : uint8_t { Direct, SlowHeap, FastHeap };

// The one member of the kernel family a column is read with: every choice of width, type,
// nullability and access is made once, when the format is selected.
struct KernelMember {
   ScanFamily family = ScanFamily::Integer;
   AccessPath path = AccessPath::Direct;
   // Bytes of one stored value (integers, reals) or one row of the data stream (dates, times).
   uint32_t valueSize = 0;
   BasicType output = BasicType::Void;
   // Bytes of a heap reference on the heap paths; 0 on the direct path.
   uint32_t referenceWidth = 0;
   // Bytes of a heap entry's length prefix on the fast heap path; 0 elsewhere.
   uint32_t prefixWidth = 0;
   bool nullable = true;
   HeapConversion conversion = HeapConversion::InPlace;
   // Text members whose filters obtain their strings through the column's string cache.
   bool cachedFilters = false;
   // Late-string formats materialise by copying the heap references.
   bool copiesReferences = false;

   bool operator==(const KernelMember&) const = default;
};

struct ColumnFormat {
   ColumnFormatKind kind = ColumnFormatKind::ValueAccess;
   // 1 when a late-string format keeps its strings in the column's string cache.
   uint32_t heapCached = 0;
   // Late-string formats: the bytes of the heap references handed to the query, and the column's
   // number of distinct values.
   uint32_t referenceWidth = 0;
   uint64_t cardinality = 0;
   KernelMember member;
};

}
