// The hashes of fixed-width numbers: Thomas Wang's 32-bit integer hash (a bijection, so exact for
// values of up to 4 bytes) and his 64-bit to 32-bit hash.
#pragma once

#include <cstdint>

namespace norda::rvx {

constexpr uint32_t wangHash32(uint32_t k) {
   uint32_t x = ~k + (k << 15);
   x ^= x >> 12;
   x *= 5;
   x ^= x >> 4;
   x *= 2057;
   x ^= x >> 16;
   return x;
}

constexpr uint32_t wangHash64To32(uint64_t k) {
   uint64_t x = ~k + (k << 18);
   x ^= x >> 31;
   x *= 21;
   x ^= x >> 11;
   x *= 65;
   x ^= x >> 22;
   return static_cast<uint32_t>(x);
}

}
