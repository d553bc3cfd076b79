// Tests of the packing of a text scanner's special characters: order, absent characters and the eight-byte limit.
#include "rts/operator/SpecialCharacters.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace norda {
namespace {

std::string packed(std::string_view characters) {
   std::array<char, 8> bytes = packSpecialCharacters(characters);
   return std::string(bytes.data(), bytes.size());
}

TEST(SpecialCharactersTest, CharactersKeepTheirOrderAndAbsentOnesAreLeftOut) {
   struct Case {
      std::string characters;
      std::string expected;
   };
   const Case cases[] = {
      // Field breaks of CSV mode: delimiter, quote, carriage return, line feed.
      {",\"\r\n", std::string(",\"\r\n\0\0\0\0", 8)},
      // Text mode: tab, the backslash escape, carriage return, line feed.
      {"\t\\\r\n", std::string("\t\\\r\n\0\0\0\0", 8)},
      // No quote character: the quoting set holds the escape alone.
      {std::string("\0\\", 2), std::string("\\\0\0\0\0\0\0\0", 8)},
      {"", std::string(8, '\0')},
      {"abcdefgh", "abcdefgh"},
   };
   for (const Case& c : cases) EXPECT_EQ(packed(c.characters), c.expected);
}

TEST(SpecialCharactersTest, NoByteIsWrittenBeyondTheEighth) {
   EXPECT_EQ(packed(std::string("ab\0cdefghij", 11)), "abcdefgh");
}

}
}
