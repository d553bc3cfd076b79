// Tests of the CRC hash that partitions give string keys: the same value generated code computes
// with its crc32 steps over whole 8-byte words.
#include "rts/runtime/RuntimeFunctions.hpp"
#include "rts/runtime/RuntimeString.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norda {
namespace {

// The CRC-32C step of one 8-byte word, least significant byte first, bit by bit, no inversions.
uint32_t crcWord(uint32_t crc, uint64_t word) {
   for (int bit = 0; bit < 64; ++bit) {
      bool set = (crc ^ (word >> bit)) & 1;
      crc = (crc >> 1) ^ (set ? 0x82F63B78u : 0u);
   }
   return crc;
}

// Both lanes over the bytes in words, the last word zero-padded.
uint64_t reference(const std::string& bytes, uint64_t seed) {
   uint32_t high = static_cast<uint32_t>(seed >> 32), low = static_cast<uint32_t>(seed);
   for (size_t at = 0; at < bytes.size(); at += 8) {
      uint64_t word = 0;
      for (size_t j = 0; j < 8 && at + j < bytes.size(); ++j) word |= uint64_t{static_cast<uint8_t>(bytes[at + j])} << (8 * j);
      high = crcWord(high, word);
      low = crcWord(low, word);
   }
   return (uint64_t{high} << 32) | low;
}

TEST(RuntimeFunctionsHashTest, CrcHashRunsTwoLanesOverZeroPaddedWords) {
   struct Case {
      std::string bytes;
      uint64_t seed;
   };
   const Case cases[] = {
      {"", 0x0123456789ABCDEFull},
      {"a", 0},
      {"twelve bytes", 0x04C11DB700000000ull},
      {"exactly8", 7},
      {std::string("nul\0inside", 10), ~uint64_t{0}},
      {std::string(37, 'x'), 0x45C2283500000000ull},
   };
   for (const Case& c : cases) {
      uint64_t expected = reference(c.bytes, c.seed);
      EXPECT_EQ(RuntimeFunctions::hash64crc(c.bytes.data(), c.bytes.size(), c.seed), expected) << c.bytes;
      RuntimeString value = RuntimeString::view(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
      EXPECT_EQ(RuntimeFunctions::hash64crcString(value, c.seed), expected) << c.bytes;
   }
   // An empty string keeps the seed; the lanes are the seed's halves, so seed 0 gives equal halves.
   EXPECT_EQ(RuntimeFunctions::hash64crc("", 0, 42), 42u);
   uint64_t zeroSeeded = RuntimeFunctions::hash64crc("abc", 3, 0);
   EXPECT_EQ(zeroSeeded >> 32, zeroSeeded & 0xFFFFFFFFu);
}

}
}
