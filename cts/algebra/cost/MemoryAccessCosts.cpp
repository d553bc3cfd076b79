// The fixed table of memory-access costs, from the first cache level out to main memory.
#include "cts/algebra/cost/MemoryAccessCosts.hpp"

#include <iterator>
#include <limits>

namespace norda::algebra {

namespace {

// Finds the cost row for a table size by a linear search that stops at the first bound not below
// it, which is right only while the bounds ascend. For 300000 bytes the 262144 row fails and the
// 524288 row answers with latency 28.
constexpr MemoryAccessCost rows[] = {
   {4, 1.0 / 64, 32768},
   {8, 1.0 / 64, 65536},
   {10, 1.0 / 64, 131072},
   {11, 1.0 / 64, 262144},
   {28, 1.0 / 60, 524288},
   {36, 1.0 / 36, 1048576},
   {40, 1.0 / 34, 2097152},
   {42, 1.0 / 32, 4194304},
   {66, 1.0 / 20, 8388608},
   {153, 1.0 / 16, 16777216},
   {196, 1.0 / 12, 33554432},
   {215, 1.0 / 8, 67108864},
   {243, 1.0 / 3, std::numeric_limits<double>::infinity()},
};

}

const MemoryAccessCost& memoryAccessCosts(uint64_t bytes) {
   const double size = static_cast<double>(bytes);
   for (const MemoryAccessCost& row : rows)
      if (row.upperBound >= size) return row;
   // Not reached while the last bound is infinite; it keeps the function from ending without a
   // value.
   return rows[std::size(rows) - 1];
}

}
