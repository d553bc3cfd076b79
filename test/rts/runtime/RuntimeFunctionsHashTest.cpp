// Tests of the run-time hashes: the CRC hash that partitions give string keys, the same value generated code
// computes with its crc32 steps over whole 8-byte words, under both its names and without reads around the
// bytes, and the 32-bit hash, each against a word-by-word reading of its steps.
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/GuardedPageSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

TEST(RuntimeFunctionsHashTest, CrcHashOfEveryShortLengthReadsNothingAroundTheBytes) {
   // The bytes sit right after an inaccessible page and right before one.
   test::GuardedPage guarded;
   ASSERT_TRUE(guarded.ready());
   std::string text;
   for (int i = 0; i < 40; ++i) text.push_back(static_cast<char>(0x81 + 37 * i));
   for (uint32_t length = 0; length <= text.size(); ++length) {
      const std::string bytes = text.substr(0, length);
      const uint64_t expected = reference(bytes, 0x9E3779B97F4A7C15ull);
      for (char* at : {guarded.begin(), guarded.end() - length}) {
         std::memcpy(at, bytes.data(), length);
         EXPECT_EQ(RuntimeFunctions::hash64crc(at, length, 0x9E3779B97F4A7C15ull), expected) << "length " << length;
      }
   }
}

// The 32-bit steps over the bytes read as little-endian words: each whole word, then the zero-extended rest (also
// when nothing is left), then the length, each mixed alike, and the final avalanche.
uint32_t murmurReference(const std::string& bytes, uint32_t seed) {
   const uint32_t m = 0x5bd1e995;
   uint32_t h = seed;
   auto mix = [&](uint32_t k) {
      k *= m;
      k ^= k >> 24;
      k *= m;
      h = (h * m) ^ k;
   };
   size_t at = 0;
   for (; at + 4 <= bytes.size(); at += 4) {
      uint32_t word = 0;
      for (size_t j = 4; j-- > 0;) word = word << 8 | static_cast<uint8_t>(bytes[at + j]);
      mix(word);
   }
   uint32_t rest = 0;
   for (size_t j = bytes.size(); j-- > at;) rest = rest << 8 | static_cast<uint8_t>(bytes[j]);
   mix(rest);
   mix(static_cast<uint32_t>(bytes.size()));
   h ^= h >> 13;
   h *= m;
   return h ^ (h >> 15);
}

TEST(RuntimeFunctionsHashTest, ThirtyTwoBitHashMixesTheRestAndTheLength) {
   const std::pair<std::string, uint32_t> cases[] = {{"", 0}, {"a", 0}, {"abc", 7}, {"abcd", 0x9747B28Cu}, {"abcde", 1},
                                                     {std::string("\0\0\0", 3), 0}, {std::string(65, 'y'), 0xFFFFFFFFu}};
   for (const auto& [bytes, seed] : cases) {
      const uint32_t expected = murmurReference(bytes, seed);
      EXPECT_EQ(RuntimeFunctions::hash(bytes.data(), bytes.size(), seed), expected) << bytes;
      EXPECT_EQ(RuntimeFunctions::hashString(bytes.data(), bytes.size(), seed), expected) << bytes;
   }
   // The empty input mixes its zero rest and zero length, which leave a zero state zero: seed 0 gives 0, another
   // seed does not. Zero bytes are told apart by the length.
   EXPECT_EQ(RuntimeFunctions::hash("", 0, 0), 0u);
   EXPECT_NE(RuntimeFunctions::hash("", 0, 1), 0u);
   EXPECT_NE(RuntimeFunctions::hash("\0", 1, 0), RuntimeFunctions::hash("\0\0", 2, 0));
}

TEST(RuntimeFunctionsHashTest, TheAesNamesGiveTheCrcValues) {
   for (const std::string& bytes : {std::string(), std::string("ab"), std::string("ab\0", 3), std::string(63, 'q'), std::string(65, 'q')}) {
      EXPECT_EQ(RuntimeFunctions::hash64aes(bytes.data(), bytes.size(), 99), RuntimeFunctions::hash64crc(bytes.data(), bytes.size(), 99));
      RuntimeString value = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
      EXPECT_EQ(RuntimeFunctions::hash64aesString(value, 99), RuntimeFunctions::hash64crc(bytes.data(), bytes.size(), 99));
   }
   // The partial last word is zero-extended.
   EXPECT_EQ(RuntimeFunctions::hash64aes("ab", 2, 5), RuntimeFunctions::hash64aes("ab\0", 3, 5));
}

}
}
