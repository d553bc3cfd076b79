// Tests of the word hash against fixed values of MurmurHash64A with seed 0.
#include "infra/util/HashWords.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace norda;

namespace {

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

TEST(HashBytes, AgreesWithTheWordHashOnWholeWordsAndMixesTails) {
   std::vector<uint64_t> words{1, 2, 3, 4};
   EXPECT_EQ(hashBytes(words.data(), 32, 0), hashOf(words));
   EXPECT_EQ(hashBytes("", 0, 0), 0u);
   // Every tail length changes the hash, and so does the seed.
   const char text[] = "abcdefghijklmno";
   for (size_t length = 9; length < 16; ++length)
      EXPECT_NE(hashBytes(text, length, 0), hashBytes(text, length - 1, 0)) << length;
   EXPECT_NE(hashBytes(text, 15, 0), hashBytes(text, 15, 1));
}

}
