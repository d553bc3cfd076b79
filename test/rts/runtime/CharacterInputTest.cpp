// Tests of the text and binary input of the character types: character(n) without its trailing
// blanks, the declared length counted in characters, character(1) as a code point in which 0 is a
// blank, and the errors of input that does not fit or is not valid.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda {
namespace {

// Each row goes through the raw text input and is compared by bytes and length, then three inputs
// must raise. Trailing blanks of a Char go before its length is checked: "ab  " has four
// characters yet fits length 3. A Varchar keeps its blanks and they count. A length of 0 sets no
// limit.
TEST(CharacterInputTest, StringsKeepTheirDeclaredLength) {
   struct Case {
      Type type;
      std::string input;
      std::string value;
   };
   // "aéb" is four bytes but three characters, so it fits length 3 only when characters are
   // counted. The last row cuts 27 bytes to 25, exactly the declared length.
   const std::vector<Case> cases = {
      {Type(TypeTag::Char, false, 3), "ab  ", "ab"},
      {Type(TypeTag::Char, false, 3), "   ", ""},
      {Type(TypeTag::Varchar, false, 3), "aéb", "aéb"},
      {Type(TypeTag::Varchar, false, 3), "ab ", "ab "},
      {Type(TypeTag::Varchar, false, 0), "a longer text with blanks  ", "a longer text with blanks  "},
      {Type(TypeTag::Char, false, 25), "a longer text with blanks  ", "a longer text with blanks"},
   };
   for (const Case& c : cases) {
      RuntimeString value = StringRuntime::inputStringRaw(nullptr, c.type, c.input.data(), static_cast<uint32_t>(c.input.size()));
      EXPECT_EQ(std::string(value.data(), value.length()), c.value) << c.input;
      // Long values point into the input, which lives only as long as its buffer.
      if (!value.isInline()) {
         // Equal pointers show that nothing was copied, also in the row whose blanks are cut: only
         // the length shrinks there, from 27 to 25.
         EXPECT_EQ(value.data(), c.input.data());
         EXPECT_TRUE(value.words[1] & RuntimeString::temporaryBit);
      }
   }
   const std::string tooLarge = "22P02 string too large for target string type";
   EXPECT_EQ(test::stateAndMessageOf([] { StringRuntime::inputStringRaw(nullptr, Type(TypeTag::Char, false, 3), "abcd", 4); }), tooLarge);
   // The 4 passed here is the byte count; the text has three characters, one more than the type
   // allows.
   EXPECT_EQ(test::stateAndMessageOf([] { StringRuntime::inputStringRaw(nullptr, Type(TypeTag::Varchar, false, 2), "aéb", 4); }), tooLarge);
   // The message names only the offending byte FF, not the valid "a" before it.
   EXPECT_EQ(test::stateAndMessageOf([] { StringRuntime::inputPGBinaryString(StringAllocator::detached(), Type(TypeTag::Varchar, false), RuntimeString("a\xFF", 2)); }),
             "22021 invalid UTF-8 sequence (hex 'FF')");
}

TEST(CharacterInputTest, Char1IsTheCodePointOfTheFirstCharacter) {
   const Type char1(TypeTag::Char1, false);
   struct Case {
      std::string input;
      uint32_t codePoint;
   };
   // Only the first character counts and the rest is ignored without an error. Empty input and a
   // blank both give 0.
   for (const Case& c : std::vector<Case>{{"", 0}, {" ", 0}, {"ab", 'a'}, {"é", 0xE9}, {"€uro", 0x20AC}, {"\xF0\x9F\x98\x80", 0x1F600}})
      EXPECT_EQ(StringRuntime::inputChar1Raw(nullptr, char1, c.input.data(), static_cast<uint32_t>(c.input.size())), c.codePoint) << c.input;
   // 0xE2 opens a three-byte sequence that ends after one byte. Only the five characters of the
   // state are compared, so the message's wording is free to change.
   EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::inputChar1Raw(nullptr, char1, "\xE2", 1); }).substr(0, 5), "22021");
   // The number's own memory serves as input, so its bytes come in the order of the host. A length
   // below 4 passes a cut value.
   auto binary = [&](uint32_t value, uint32_t length) {
      return StringRuntime::inputBinaryChar1Raw(nullptr, char1, reinterpret_cast<const char*>(&value), length);
   };
   EXPECT_EQ(binary(32, 4), 0u);
   EXPECT_EQ(binary(0x20AC, 4), 0x20ACu);
   EXPECT_EQ(test::stateAndMessageOf([&] { binary('a', 3); }), "22P03 invalid binary char1 format");
   // 0x110000 is one past the last code point, 0x10FFFF; the message gives the number in decimal.
   EXPECT_EQ(test::stateAndMessageOf([&] { binary(0x110000, 4); }), "22P03 input contains invalid UTF-8 codepoint (1114112)");
   // 0xD800 is the first surrogate, which is no character of its own and has no valid UTF-8 form.
   EXPECT_EQ(test::stateAndMessageOf([&] { binary(0xD800, 4); }), "22P03 input contains invalid UTF-8 codepoint (55296)");
   // The euro sign takes three bytes in UTF-8, while 0 becomes the empty string and not a single
   // blank.
   EXPECT_EQ(StringRuntime::castCharString(0x20AC).length(), 3u);
   EXPECT_EQ(StringRuntime::castCharString(0).length(), 0u);
   // A blank compares as nothing, so as a character(n) value without its padding.
   EXPECT_EQ(StringRuntime::cmpStringChar1WithCollation(RuntimeString(), 0, nullptr), 0);
   EXPECT_LT(StringRuntime::cmpChar1WithCollation(0, 'a', nullptr), 0);
   // Without a collator the bytes decide: é begins with 0xC3, above 'z' at 0x7A. A linguistic
   // order would put it before z.
   EXPECT_GT(StringRuntime::cmpStringChar1WithCollation(RuntimeString("é", 2), 'z', nullptr), 0);
}

// The engine's binary forms: a string's bytes, read as its text once they are valid UTF-8; a character(1) value's
// four little-endian bytes, read as its raw input reads them and written back the same way.
TEST(CharacterInputTest, BinaryFormsAreCheckedAndReadAsTheTextForms) {
   struct Case {
      Type type;
      std::string input;
      std::string value;  // or the error
   };
   // The invalid rows show the whole input in hex, not just the bad byte. A zero byte is refused
   // too, and needs the explicit length 2, since a plain literal would end before it.
   const std::vector<Case> cases = {
      {Type(TypeTag::Char, false, 3), "ab  ", "ab"},
      {Type(TypeTag::Varchar, false, 3), "aéb", "aéb"},
      {Type(TypeTag::Varchar, false, 0), "a longer text with blanks  ", "a longer text with blanks  "},
      {Type(TypeTag::Varchar, false, 2), "abc", "22P02 string too large for target string type"},
      {Type(TypeTag::Varchar, false, 0), "a\xFF" "b", "22021 invalid UTF-8 sequence (hex '61FF62')"},
      {Type(TypeTag::Char, false, 5), std::string("a\0", 2), "22021 invalid UTF-8 sequence (hex '6100')"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.input);
      const auto length = static_cast<uint32_t>(c.input.size());
      std::string raw, fromString;
      // Both entry points, pointer with length and RuntimeString, must give the same result. The
      // text is copied out inside the lambda because the value is local to it.
      const std::string rawError = test::stateAndMessageOf([&] {
         RuntimeString value = StringRuntime::inputBinaryStringRaw(nullptr, c.type, c.input.data(), length);
         raw.assign(value.data(), value.length());
      });
      const std::string stringError = test::stateAndMessageOf([&] {
         RuntimeString value = StringRuntime::inputBinaryString(nullptr, c.type, RuntimeString::view(c.input.data(), length));
         fromString.assign(value.data(), value.length());
      });
      // Text and error share one expected column: where nothing was raised the text is compared,
      // otherwise state and message.
      EXPECT_EQ(rawError == "no error" ? raw : rawError, c.value);
      EXPECT_EQ(stringError == "no error" ? fromString : stringError, c.value);
   }
   // A long value points into the input, like the text input's.
   const std::string longer = "a longer text with blanks  ";
   const RuntimeString value = StringRuntime::inputBinaryString(nullptr, Type(TypeTag::Varchar, false), RuntimeString::view(longer.data(), 27));
   EXPECT_EQ(value.data(), longer.data());

   const Type char1(TypeTag::Char1, false);
   // The view points at the lambda's own parameter, which lives just long enough for the call.
   auto binary = [&](uint32_t codePoint, uint32_t length) {
      return StringRuntime::inputBinaryChar1(nullptr, char1, RuntimeString::view(reinterpret_cast<const char*>(&codePoint), length));
   };
   EXPECT_EQ(binary(32, 4), 0u);
   EXPECT_EQ(binary(0x1F600, 4), 0x1F600u);
   EXPECT_EQ(test::stateAndMessageOf([&] { binary('a', 3); }), "22P03 invalid binary char1 format");
   // 0xDFFF is the last surrogate, the other end of the range that begins with 0xD800.
   EXPECT_EQ(test::stateAndMessageOf([&] { binary(0xDFFF, 4); }), "22P03 input contains invalid UTF-8 codepoint (57343)");
   // A blank travels as 0. The number 32 would not survive the round trip, as it reads back as 0.
   for (uint32_t codePoint : {0u, uint32_t{'a'}, 0x20ACu, 0x1F600u}) {
      test::OutputWriterRecording output;
      StringRuntime::outputBinaryChar1(nullptr, &test::OutputWriterRecording::write, &output, char1, codePoint);
      // The writer must be asked for space exactly once, for four bytes.
      EXPECT_EQ(output.reserved, std::vector<uint64_t>{4});
      // This has to stop the test on failure, since the copy below reads four bytes from the text.
      ASSERT_EQ(output.text.size(), 4u);
      EXPECT_EQ(binary(codePoint, 4), codePoint);
      uint32_t written;
      std::memcpy(&written, output.text.data(), 4);
      EXPECT_EQ(written, codePoint);
   }
}

}
}
