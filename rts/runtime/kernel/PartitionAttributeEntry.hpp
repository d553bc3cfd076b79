// One column of a data partition's description as the partition and its scan kernels read it: where the column's
// array starts in a chunk, its width and its null bit.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>

namespace norda {

struct PartitionAttributeEntry {
   // Per-tuple offset: in a chunk of 2^s tuples the column array starts at offset << s.
   uint64_t offset;
   uint64_t width;
   uint8_t kind;
   // 1 << (null bit & 7) for a nullable column, else 0.
   uint8_t nullMask;
   uint8_t unused[2];
   // null bit >> 3 for a nullable column.
   uint32_t nullByte;
   uint32_t materializedOffset;
   Type type;
};

}
