// Tests of the word hash and the byte hash against fixed values of MurmurHash64A computed independently.
#include "infra/util/HashWords.hpp"

#include <boost/container/small_vector.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace norda;

namespace {

// Pins both hashes to fixed results, so a change in the mixing, the byte order or the handling of
// a short tail shows at once. The helper passes a list as a begin and end pointer, which may both
// be null for an empty list. The last test ties the two functions together by giving them the same
// data as words and as bytes.
uint64_t hashOf(const std::vector<uint64_t>& words) { return hashWords(words.data(), words.data() + words.size()); }

TEST(HashWords, MatchesKnownValues) {
   EXPECT_EQ(hashOf({}), 0u);
   EXPECT_EQ(hashOf({1, 2, 3, 4}), 0xb0a6ee29a79918a0ull);
   EXPECT_EQ(hashOf({0x0123456789abcdefull}), 0x109ea7ea977741fdull);
}

TEST(HashWords, DependsOnOrderAndCount) {
   EXPECT_NE(hashOf({1, 2, 3, 4}), hashOf({2, 1, 3, 4}));
   EXPECT_NE(hashOf({0}), hashOf({0, 0}));
   EXPECT_NE(hashOf({0}), hashOf({}));
}

TEST(HashWords, ContainerFormsAgreeWithThePointerForm) {
   std::vector<uint64_t> vector{1, 2, 3, 4};
   // Four words fit the inline capacity of 16 here but exceed the 2 below, which moves them to the
   // heap. The hash must depend on the contents, not on where they are stored.
   boost::container::small_vector<uint64_t, 16> inlineWords(vector.begin(), vector.end());
   boost::container::small_vector<uint64_t, 2> spilledWords(vector.begin(), vector.end());
   EXPECT_EQ(hashWords(vector), 0xb0a6ee29a79918a0ull);
   EXPECT_EQ(hashWords(inlineWords), 0xb0a6ee29a79918a0ull);
   EXPECT_EQ(hashWords(spilledWords), 0xb0a6ee29a79918a0ull);
   EXPECT_EQ(hashWords(std::vector<uint64_t>{}), 0u);
}

// The bytes are a string with its own length, so a case can contain zero bytes.
struct ByteVector {
   std::string bytes;
   uint64_t seed;
   uint64_t expected;
};

TEST(HashBytes, MatchesKnownValues) {
   // Blocks, tails of every kind, an unsigned tail byte and non-zero seeds (the empty input under a
   // seed is the avalanche of the seed, not the seed).
   const ByteVector cases[] = {
      {"", 0, 0},
      {"", 1, 0xc6a4a7935bd064dcull},
      {"", 0x9747b28c, 0x8397626cd6895052ull},
      {"a", 0, 0x071717d2d36b6b11ull},
      {"a", 0x1234, 0xe90223dd85ed9800ull},
      {"\xff", 0, 0x35a929b9e9362122ull},
      {"\xff", 0x1234, 0x6f3fef81f64dccc6ull},
      {std::string("\0\0\0\0\0\0\0\0\xff", 9), 0, 0x81299a2be9ea8236ull},
      {"abcdefg", 0, 0x241aa52b0a62005dull},
      {"abcdefgh", 0, 0xafdb0257ff41aa98ull},
      {"abcdefgh", 0x1234, 0x65f0c6de00db5d8eull},
      {"abcdefghi", 0, 0xc9b9d84356146ac2ull},
      {"abcdefghijklmno", 0, 0xfdaac8a629dcd46aull},
      {"abcdefghijklmno", 0x1234, 0x28414318fcc3dbc5ull},
      {"The quick brown fox jumps over the lazy dog", 0, 0x5589ca33042a861bull},
      {"The quick brown fox jumps over the lazy dog", 0x1234, 0xf38241f13ae451dfull},
   };
   // A failure prints length and seed, as the bytes may not be printable.
   for (const auto& c : cases)
      EXPECT_EQ(hashBytes(c.bytes.data(), c.bytes.size(), c.seed), c.expected) << c.bytes.size() << " " << c.seed;
}

TEST(HashBytes, EqualsTheWordHashOverLittleEndianBytes) {
   std::vector<uint64_t> words{1, 2, 3, 4, 0xfedcba9876543210ull};
   unsigned char bytes[40];
   // Shifting gives the low byte first on any machine. Byte 8 is the lowest byte of words[1],
   // which is 2, and byte 9 is the next one, 0.
   for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<unsigned char>(words[i / 8] >> (8 * (i % 8)));
   EXPECT_EQ(hashBytes(bytes, sizeof(bytes), 0), hashWords(words));
   // A null pointer is allowed when the length is 0.
   EXPECT_EQ(hashBytes(nullptr, 0, 0), hashWords(std::vector<uint64_t>{}));
}

}
