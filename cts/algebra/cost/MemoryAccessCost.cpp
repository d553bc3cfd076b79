// The size classes of memory-access costs.
#include "cts/algebra/cost/MemoryAccessCost.hpp"

#include <iterator>
#include <limits>

namespace norda::algebra {

namespace {

// Maps a region's size to a cost class by walking a table whose bounds rise from row to row; the
// first sufficient bound wins, so the row order must be kept. A size of 32768 bytes takes the
// first row, 32769 the second.
constexpr MemoryAccessCost accessCosts[] = {
   {4, 0.015625, 32768},
   {8, 0.015625, 65536},
   {10, 0.015625, 131072},
   {11, 0.015625, 262144},
   {28, 1.0 / 60, 524288},
   {36, 1.0 / 36, 1048576},
   {40, 1.0 / 34, 2097152},
   {42, 0.03125, 4194304},
   {66, 0.05, 8388608},
   {153, 0.0625, 16777216},
   {196, 1.0 / 12, 33554432},
   {215, 0.125, 67108864},
   {243, 1.0 / 3, std::numeric_limits<double>::infinity()},
};

}

const MemoryAccessCost& lookupAccessCost(uint64_t bytes) {
   auto size = static_cast<double>(bytes);
   for (const MemoryAccessCost& cost : accessCosts)
      if (cost.maxBytes >= size) return cost;
   // The infinite bound above already matches any size; this return only gives the function a
   // value on every path.
   return accessCosts[std::size(accessCosts) - 1];
}

}
