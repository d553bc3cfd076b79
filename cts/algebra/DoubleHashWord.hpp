// The word a double enters hashes as: -0.0 = 0.0 and NaN = NaN hold in SQL, so both zeros take the word of 0.0 and
// every NaN, whatever its bits, all ones. Generated code computes the same word (cts/codegen/hash/Hash.cpp).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace norda {

inline uint64_t hashWordOfDouble(double value) {
   if (std::isnan(value)) return ~uint64_t{0};
   return value == 0.0 ? 0 : std::bit_cast<uint64_t>(value);
}

}
