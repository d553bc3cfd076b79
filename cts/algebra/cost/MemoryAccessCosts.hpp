// The cost of reading from a table of a given size: the latency of one access and the cost per byte moved, by the
// level of the memory hierarchy a table of that size lives in.
#pragma once

#include <cstdint>

namespace norda::algebra {

struct MemoryAccessCost {
   double latency;
   double costPerByte;
   // The largest table, in bytes, the row holds for; infinite for the last row.
   double upperBound;
};

// The first row whose bound is at least the byte count; the last row holds for any size.
const MemoryAccessCost& memoryAccessCosts(uint64_t bytes);

}
