// Tests of the string run-time: the inline form built from a string's bytes, a string stored in a tuple resolved
// against it, length limits by characters, blank trimming, byte-wise comparison, substring search and substrings over
// a base string.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/common/StoredString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/rts/runtime/GuardedPageSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace norda {
namespace {

// Pages that fault on access surround the bytes, so a load that starts before the string or runs
// past it ends the test instead of going unnoticed.
TEST(StringRuntimeTest, InlineFormHoldsTheBytesZeroPaddedAndReadsNothingAround) {
   // The bytes sit right after an inaccessible page and right before one.
   test::GuardedPage guarded;
   ASSERT_TRUE(guarded.ready());
   char* usable = guarded.begin();
   const size_t page = guarded.pageSize;
   // The first two bytes have their top bit set, so a sign extension while the words are put
   // together would show in the neighbouring bytes.
   const char text[] = "\x80\xffqrstuvwxyz\x01";
   for (uint32_t length = 0; length <= RuntimeString::maxInlineLength; ++length) {
      // For length 0 the second pointer is the address where the inaccessible page begins, so even
      // a single byte read there faults.
      for (char* bytes : {usable, usable + page - length}) {
         std::memcpy(bytes, text, length);
         // The expected image is the length in the first four bytes, then the text, then zeros.
         // Length 3 gives 03 00 00 00 80 ff 71 and nine zero bytes. The length needs only its
         // lowest byte, as it is at most 12.
         unsigned char padded[16] = {};
         padded[0] = static_cast<unsigned char>(length);
         std::memcpy(padded + 4, text, length);
         uint64_t expected[2];
         std::memcpy(expected, padded, sizeof expected);
         for (RuntimeString string : {RuntimeString(bytes, length), RuntimeString::view(bytes, length)}) {
            EXPECT_EQ(string.words[0], expected[0]) << "length " << length;
            EXPECT_EQ(string.words[1], expected[1]) << "length " << length;
            EXPECT_EQ(std::string(string.data(), string.length()), std::string(text, length));
         }
      }
   }
   // 13 bytes are one too many for the inline form, so the view must keep the pointer.
   char* longer = usable + page - 13;
   std::memcpy(longer, "abcdefghijklm", 13);
   RuntimeString pointed = RuntimeString::view(longer, 13);
   EXPECT_FALSE(pointed.isInline());
   EXPECT_EQ(pointed.data(), longer);
   // The low half of the first word is the length and the high half the first four bytes in
   // little-endian order: "abcd" is 61 62 63 64, read as 0x64636261.
   EXPECT_EQ(pointed.words[0], 13 | (uint64_t{0x64636261} << 32));
}

// A stored string of the inline form is its value wherever its tuple lies; a longer one finds its bytes at the
// offset its second word holds from the tuple's start.
TEST(StringRuntimeTest, AStoredStringIsResolvedAgainstItsTupleOnlyWhenLong) {
   const std::string bytes = "abcdefghijklmnopqrstuvwxyz";
   std::string tuple(16, '\0');
   tuple += bytes;
   for (uint32_t length : {0u, 1u, 12u, 13u, 26u}) {
      RuntimeString stored = RuntimeString::view(bytes.data(), length);
      const bool isLong = length > RuntimeString::maxInlineLength;
      // The pointer into bytes gives way to the offset 16, where the copy of the text begins in
      // the tuple after 16 zero bytes.
      if (isLong) stored.words[1] = 16;
      const RuntimeString resolved = resolveStoredString(stored, tuple.data());
      EXPECT_EQ(resolved.words[0], stored.words[0]) << "length " << length;
      EXPECT_EQ(std::string(resolved.data(), resolved.length()), bytes.substr(0, length)) << "length " << length;
      // Only a long string has an address to check: an inline one carries its bytes in its own
      // words.
      if (isLong) {
         EXPECT_EQ(resolved.data(), tuple.data() + 16) << "length " << length;
      }
   }
}

// The limit counts characters but the result counts bytes: two characters of "h\xC3\xA9llo" are
// three bytes. A limit of 0 means no limit. The cut comes before the trimming: "ab  cd" cut to 4
// is "ab  ", which trims to 2, while trimming first would leave 4.
TEST(StringRuntimeTest, LimitRawStringCountsCharacters) {
   struct Case {
      std::string text;
      unsigned maxCharacters;
      bool trim;
      unsigned expected;
   } cases[] = {
      {"abcdef", 3, false, 3}, {"abcdef", 0, false, 6}, {"abc", 5, false, 3},       {"ab  ", 0, true, 2},
      {"ab  cd", 4, true, 2},  {"   ", 2, true, 0},    {"h\xC3\xA9llo", 2, false, 3}, {"\xC3\xA9\xC3\xA9", 1, false, 2},
   };
   for (auto& c : cases)
      EXPECT_EQ(StringRuntime::limitRawString(c.text.data(), static_cast<unsigned>(c.text.size()), c.maxCharacters, c.trim), c.expected) << c.text;
}

TEST(StringRuntimeTest, LimitStringKeepsTheFormOfTheView) {
   std::string longText = "a long string of many bytes   ";
   RuntimeString view;
   // The view is put together by hand: length 30 below, the first four bytes "a lo" above, and the
   // plain pointer in the second word.
   view.words[0] = longText.size() | (uint64_t{0x6f6c2061} << 32);
   view.words[1] = reinterpret_cast<uint64_t>(longText.data());
   RuntimeString kept = StringRuntime::trimString(view);
   EXPECT_EQ(std::string(kept.data(), kept.length()), "a long string of many bytes");
   RuntimeString shortened = StringRuntime::limitString(view, 6, false);
   // Six bytes fit the inline form, so the result no longer points into the long text.
   EXPECT_TRUE(shortened.isInline());
   EXPECT_EQ(std::string(shortened.data(), shortened.length()), "a long");
   EXPECT_EQ(StringRuntime::limitString(RuntimeString("   ", 3), 0, true).length(), 0u);
}

TEST(StringRuntimeTest, ByteWiseComparisons) {
   Collator binary = icu72Collations.root();
   // The strength is set on a copy of the root collation. A null collation and one of this
   // strength both compare bytes.
   binary.strength = Collator::byteWiseStrength;
   EXPECT_LT(StringRuntime::cmpStringWithCollation(RuntimeString("ab", 2), RuntimeString("b", 1), nullptr), 0);
   EXPECT_EQ(StringRuntime::cmpStringWithCollation(RuntimeString("ab", 2), RuntimeString("ab", 2), &binary), 0);
   EXPECT_GT(StringRuntime::cmpStringChar1WithCollation(RuntimeString("b", 1), uint32_t{'a'}, nullptr), 0);
   EXPECT_EQ(StringRuntime::cmpChar1WithCollation(uint32_t{'x'}, uint32_t{'x'}, nullptr), 0);
}

TEST(StringRuntimeTest, SubstringsAndEqualityByBytes) {
   std::string haystack = "a haystack longer than the inline bytes";
   RuntimeString text = RuntimeString::view(haystack.data(), static_cast<uint32_t>(haystack.size()));
   EXPECT_FALSE(text.isInline());
   EXPECT_TRUE(StringRuntime::containsSubstringWithCollation(text, RuntimeString("inline", 6), nullptr));
   // An empty needle is found in every text, and a needle longer than the text in none.
   EXPECT_TRUE(StringRuntime::containsSubstringWithCollation(text, RuntimeString(), nullptr));
   EXPECT_FALSE(StringRuntime::containsSubstringWithCollation(RuntimeString("ab", 2), text, nullptr));
   EXPECT_TRUE(StringRuntime::eqStringWithCollation(text, RuntimeString::view(haystack.data(), static_cast<uint32_t>(haystack.size())), nullptr));
   EXPECT_FALSE(StringRuntime::eqStringWithCollation(RuntimeString("ab", 2), RuntimeString("abc", 3), nullptr));
}

TEST(StringRuntimeTest, SubstrKeepsTheTemporaryMarkOfItsBase) {
   std::string bytes = "a base string of bytes that lives in temporary memory";
   RuntimeString base = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
   // The mark shares the second word with the pointer, so data() has to leave it out for the bytes
   // to be found.
   base.words[1] |= RuntimeString::temporaryBit;
   RuntimeString inside = StringRuntime::substr(base, bytes.data() + 2, 20);
   EXPECT_EQ(std::string(inside.data(), inside.length()), bytes.substr(2, 20));
   EXPECT_TRUE(inside.words[1] & RuntimeString::temporaryBit);
   // Four bytes become inline and no longer refer to the base's memory, so the mark is checked
   // only on the 20-byte result.
   RuntimeString shortOne = StringRuntime::substr(base, bytes.data() + 2, 4);
   EXPECT_TRUE(shortOne.isInline());
   EXPECT_EQ(std::string(shortOne.data(), shortOne.length()), "base");
   // The same range of an unmarked base shows that the mark comes from the base and is not added
   // by substr.
   RuntimeString plain = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
   EXPECT_FALSE(StringRuntime::substr(plain, bytes.data() + 2, 20).words[1] & RuntimeString::temporaryBit);
}

}
}
