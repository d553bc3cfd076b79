// Distinct bigint keys that the default tuple hash maps to one value, for tests of groupings whose groups no hash
// range separates. The hash folds a key's word into two CRC-32C lanes; CRC-32C of a word without pre- or
// post-conditioning is linear and zero for the carry-less multiples of its (bit-reflected) polynomial, so every such
// multiple leaves the lanes as the word 0 does.
#pragma once

#include <cstdint>
#include <string>

namespace server::test {

// The generator polynomial of CRC-32C, bit-reflected, with its x^32 term.
inline constexpr uint64_t crc32cReflectedPolynomial = 0x105EC76F1ull;

// The q-th colliding key, q < 2^30: the carry-less product of q and the polynomial, a positive bigint.
inline constexpr int64_t collidingKey(uint64_t q) {
   uint64_t key = 0;
   for (int bit = 0; bit < 30; ++bit)
      if (q >> bit & 1) key ^= crc32cReflectedPolynomial << bit;
   return static_cast<int64_t>(key);
}

// "(0, k0), (1, k1), ..." for the first count keys, to follow INSERT INTO ... VALUES.
inline std::string collidingKeyRows(uint64_t count) {
   std::string rows;
   for (uint64_t q = 0; q < count; ++q) rows += (q ? ", (" : "(") + std::to_string(q) + ", " + std::to_string(collidingKey(q)) + ")";
   return rows;
}

}
