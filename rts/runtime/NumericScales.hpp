// The scales of the results of numeric arithmetic, which the type rules and the kernels share.
#pragma once

#include <algorithm>
#include <cstdint>

namespace norda::numericscales {

// Sums, differences, quotients, remainders and powers keep the larger scale of their operands.
constexpr uint32_t sumScale(uint32_t left, uint32_t right) { return std::max(left, right); }

// A product keeps its exact scale up to the larger of the operands' scales and 8.
constexpr uint32_t productScale(uint32_t left, uint32_t right) { return std::min(std::max({left, right, 8u}), left + right); }

}
