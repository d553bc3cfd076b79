// Tests of string values: those over bytes that stay where they are and copies of bytes, the byte order and
// equality of strings and of a string and a character(1) value against the order of their bytes, the flat forms
// of strings in buffers (their bytes, and the order the zero-ended forms give) and string subscripts against the
// characters of the text decoded by hand.
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using S = StringRuntime;

RuntimeString text(const std::string& bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }
std::string bytesOf(RuntimeString value) { return {value.data(), value.length()}; }
bool isTemporary(RuntimeString value) { return !value.isInline() && (value.words[1] & RuntimeString::temporaryBit); }

TEST(StringValueTest, BuiltStringsAreInlineUpToTwelveBytesAndOtherwiseOverTheBytes) {
   const std::string bytes = "abcdefghijklmnopqrstuvwxyz";
   for (uint32_t length : {0u, 1u, 7u, 8u, 12u, 13u, 26u}) {
      SCOPED_TRACE(length);
      for (StringLifetime lifetime : {StringLifetime::Query, StringLifetime::Temporary}) {
         const RuntimeString built = S::build(bytes.data(), length, lifetime);
         EXPECT_EQ(bytesOf(built), bytes.substr(0, length));
         EXPECT_EQ(built.isInline(), length <= 12);
         // Long strings stay over the caller's bytes, temporary exactly when asked.
         if (length > 12) {
            EXPECT_EQ(built.data(), bytes.data());
         }
         EXPECT_EQ(isTemporary(built), length > 12 && lifetime == StringLifetime::Temporary);
      }
      const RuntimeString global = S::buildGlobal(bytes.data(), length);
      EXPECT_EQ(bytesOf(global), bytes.substr(0, length));
      EXPECT_FALSE(isTemporary(global));
   }
   // The empty string is sixteen zero bytes, also from a null pointer.
   const RuntimeString empty = S::build(nullptr, 0, StringLifetime::Temporary);
   EXPECT_EQ(empty.words[0], 0u);
   EXPECT_EQ(empty.words[1], 0u);
}

TEST(StringValueTest, CopiedBytesLiveInTheQuerysMemory) {
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   for (const std::string& bytes : {std::string(), std::string("abc"), std::string(40, 'q')}) {
      const char* copy = S::preserveStringRaw(&resources.stringAllocator, bytes.data(), static_cast<uint32_t>(bytes.size()));
      EXPECT_EQ(std::string(copy, bytes.size()), bytes);
      if (!bytes.empty()) {
         EXPECT_NE(copy, bytes.data());
      }
   }
}

// The order of the bytes, read unsigned: a proper prefix first.
int naiveOrder(const std::string& a, const std::string& b) {
   for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
   return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

TEST(StringValueTest, StringsCompareByTheirBytes) {
   // Inline and long strings with equal prefixes, equal lengths, trailing zero bytes and high bytes.
   const std::vector<std::string> values = {"", "a", "ab", "abc", "abd", std::string("abc\0", 4), "\x7f", "\x80", "abcdefghijkl", "abcdefghijklm",
                                            "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyZ", "abcdefghijklXnopqrstuvwxyz", "abcd\xff"};
   for (const std::string& a : values) {
      // A copy at another address, marked temporary: the same string.
      const std::string copy = a;
      RuntimeString elsewhere = text(copy);
      if (!elsewhere.isInline()) elsewhere.words[1] |= RuntimeString::temporaryBit;
      EXPECT_TRUE(S::eqString(text(a), elsewhere)) << a;
      EXPECT_EQ(S::cmpString(text(a), elsewhere), 0) << a;
      for (const std::string& b : values) {
         SCOPED_TRACE(a + " / " + b);
         EXPECT_EQ(S::cmpString(text(a), text(b)), naiveOrder(a, b));
         EXPECT_EQ(S::eqString(text(a), text(b)), a == b);
      }
   }
   struct Case {
      std::string value;
      uint32_t codePoint;
      int order;
   };
   const Case cases[] = {{"", 0, 0},      {"", 'a', -1},      {"a", 'a', 0},      {"ab", 'a', 1},        {"a", 'b', -1},
                         {"é", 0xE9, 0},  {"é", 'z', 1},      {"z", 0xE9, -1},    {"€x", 0x20AC, 1},     {"\xE2\x82", ' ', 0},
                         {"\xE2\x82", 'a', -1}, {"a", 0, 1}, {" ", ' ', 0},     {"😀", 0x1F600, 0}};
   for (const Case& c : cases) EXPECT_EQ(S::cmpStringChar1(text(c.value), c.codePoint), c.order) << c.value << " / " << c.codePoint;
}

TEST(StringValueTest, TheLengthPrefixedFormIsReadBackOverTheBuffer) {
   for (const std::string& value : {std::string(), std::string("abc"), std::string(12, 'x'), std::string("a 20-byte record ..."), std::string(300, '\xC3')}) {
      SCOPED_TRACE(value.size());
      std::vector<unsigned char> buffer(value.size() + 8, 0xEE);
      unsigned char* end = S::writeBinary(buffer.data(), text(value));
      ASSERT_EQ(end, buffer.data() + 4 + value.size());
      const uint32_t length = static_cast<uint32_t>(value.size());
      EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 4),
                (std::vector<unsigned char>{static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8), 0, 0}));
      EXPECT_EQ(buffer[4 + value.size()], 0xEE);
      const RuntimeString read = S::readBinary(buffer.data());
      EXPECT_EQ(bytesOf(read), value);
      // A long string is not copied: it points into the buffer and lives only as long as the buffer does.
      if (value.size() > 12) {
         EXPECT_EQ(read.data(), reinterpret_cast<const char*>(buffer.data() + 4));
         EXPECT_TRUE(isTemporary(read));
      } else {
         EXPECT_TRUE(read.isInline());
      }
      std::vector<unsigned char> body(value.size() + 1, 0xEE);
      EXPECT_EQ(S::writeStringBody(body.data(), text(value)), body.data() + value.size());
      EXPECT_EQ(std::string(body.begin(), body.end() - 1), value);
      EXPECT_EQ(body.back(), 0xEE);
   }
}

TEST(StringValueTest, ZeroEndedFormsOrderNullThenTheEmptyStringThenTheStrings) {
   struct Case {
      std::optional<std::string> value;
      std::string bytes;
   };
   const std::vector<Case> cases = {
      {std::nullopt, std::string("\x00\x00", 2)},
      {std::string(), std::string("\x00\x01", 2)},
      {std::string("ab"), std::string("ab\x00", 3)},
      {std::string(20, 'z'), std::string(20, 'z') + std::string(1, '\0')},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes);
      unsigned char buffer[32];
      std::memset(buffer, 0xEE, sizeof buffer);
      const uint32_t written = S::writeString0Null(buffer, text(c.value.value_or("")), !c.value);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), written), c.bytes);
      EXPECT_EQ(buffer[written], 0xEE);
      if (c.value) {
         unsigned char plain[32];
         ASSERT_EQ(S::writeString0(plain, text(*c.value)), written);
         EXPECT_EQ(std::memcmp(plain, buffer, written), 0);
      }
   }
   // Compared byte by byte, the forms order as the values: NULL first, then the empty string, then the strings
   // without zero bytes in their byte order (a prefix first, a high byte last).
   const std::vector<std::optional<std::string>> values = {"b", std::nullopt, "", "ab", "a", "\x7f", "\x80", "abc", "ab\x01", "zz"};
   auto formOf = [](const std::optional<std::string>& value) {
      unsigned char buffer[16];
      const uint32_t written = S::writeString0Null(buffer, text(value.value_or("")), !value);
      return std::string(reinterpret_cast<const char*>(buffer), written);
   };
   auto naiveLess = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
      if (!a || !b) return !a && b;
      return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end(),
                                          [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
   };
   for (const auto& a : values)
      for (const auto& b : values) EXPECT_EQ(formOf(a) < formOf(b), naiveLess(a, b)) << a.value_or("NULL") << " / " << b.value_or("NULL");
}

// The code points of valid UTF-8, decoded without the run time.
std::vector<uint32_t> codePointsOf(const std::string& bytes) {
   std::vector<uint32_t> result;
   for (size_t i = 0; i < bytes.size();) {
      const auto lead = static_cast<unsigned char>(bytes[i]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) codePoint = codePoint << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      result.push_back(codePoint);
      i += length;
   }
   return result;
}

TEST(StringValueTest, SubscriptsGiveTheCharacterOrABlankWithinThePaddedLength) {
   for (const std::string& value : {std::string(), std::string("ab"), std::string("aé€😀z"), std::string("Grüße aus Köln, über alles")}) {
      const std::vector<uint32_t> characters = codePointsOf(value);
      for (uint32_t padded : {0u, 4u, 30u}) {
         for (int32_t position = -2; position < 33; ++position) {
            SCOPED_TRACE(value + " at " + std::to_string(position) + " padded to " + std::to_string(padded));
            const uint32_t expected = position < 0                                       ? 0
                                      : static_cast<size_t>(position) < characters.size() ? characters[static_cast<size_t>(position)]
                                      : static_cast<uint32_t>(position) < padded          ? ' '
                                                                                        : 0;
            EXPECT_EQ(S::accessStringUtf8(text(value), position, padded), expected);
         }
      }
   }
   // A sequence cut off by the end reads as a blank; a stray continuation byte as itself.
   const std::string cut = "a\xE2\x82", stray = "\x80x";
   EXPECT_EQ(S::accessStringUtf8(text(cut), 1, 0), uint32_t{' '});
   EXPECT_EQ(S::accessStringUtf8(text(stray), 0, 0), 0x80u);
   EXPECT_EQ(S::accessStringUtf8(text(stray), 1, 0), uint32_t{'x'});
   EXPECT_EQ(S::accessStringUtf8(text("ab"), std::numeric_limits<int32_t>::max(), std::numeric_limits<uint32_t>::max()), uint32_t{' '});
}

}
}
