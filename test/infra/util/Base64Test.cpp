// Tests of Base64 encoding, decoded lengths and decoding errors.
#include "infra/util/Base64.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using norda::Base64Error;

// The span only borrows the text's memory, so the text must live until the call that reads it
// returns. A temporary string built in the same expression does.
std::span<const uint8_t> bytesOf(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

struct Decoded {
   Base64Error error;
   uint64_t position;
   std::string bytes;
};

// The strict flag goes to both calls, so the buffer is sized by the same rules the decoder then
// follows. After an error the string still has the full computed length, and only the part ahead
// of the failure means anything.
Decoded decode(std::string_view text, bool strict) {
   std::vector<uint8_t> out(norda::base64DecodedLength(text, strict));
   auto result = norda::base64Decode(text, out.data(), strict);
   return {result.error, result.position, std::string(out.begin(), out.end())};
}

TEST(Base64, EncodesRfcVectors) {
   const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
   for (auto& v : vectors) {
      EXPECT_EQ(norda::base64Encode(bytesOf(v[0]), false), v[1]);
      Decoded d = decode(v[1], true);
      EXPECT_EQ(d.error, Base64Error::None);
      EXPECT_EQ(d.bytes, v[0]);
   }
}

TEST(Base64, LineBreaksEveryColumn76) {
   std::string bytes(114, 'x');  // 152 characters: two full lines
   std::string text = norda::base64Encode(bytesOf(bytes), true);
   ASSERT_EQ(text.size(), 154u);
   EXPECT_EQ(text[76], '\n');
   EXPECT_EQ(text[153], '\n');
   // The search starts behind the first line feed, at 76 + 1 = 77, and must not find another
   // before the second line ends at 77 + 76 = 153.
   EXPECT_EQ(text.find('\n', 77), 153u);
   // The lenient mode is needed because the text contains line feeds, which it skips.
   EXPECT_EQ(decode(text, false).bytes, bytes);
}

// A line feed ends every full line of 76 characters, except where the padded last group completes it.
TEST(Base64, ThePaddedLastGroupEndsNoLine) {
   struct Case {
      size_t bytes;
      std::string ending;
      size_t size;
   };
   // 56 bytes make 18 full groups and a padded one, 19 * 4 = 76 characters with no line feed,
   // while 57 bytes fill the same 76 and get one. With 58 bytes the padded group starts the second
   // line: 76 + 1 + 4 = 81. The pair 113 and 114 repeats this at the end of the second line.
   const Case cases[] = {{56, "YWE=", 76}, {57, "YWFh\n", 77}, {58, "Fh\nYQ==", 81}, {113, "YWE=", 153}, {114, "YWFh\n", 154}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes);
      std::string text = norda::base64Encode(bytesOf(std::string(c.bytes, 'a')), true);
      EXPECT_EQ(text.size(), c.size);
      EXPECT_TRUE(text.ends_with(c.ending)) << text;
      EXPECT_EQ(text.find('\n'), c.bytes < 57 ? std::string::npos : 76u);
   }
}

TEST(Base64, EncodedLengthIsTheTextsLength) {
   for (bool lineBreaks : {false, true}) {
      // Lines fill up at 57, 114, 171 and 228 bytes, so the range crosses four line ends and meets
      // every remainder of a division by 3.
      for (size_t count = 0; count <= 240; ++count) {
         SCOPED_TRACE(count);
         std::string bytes(count, 'x');
         EXPECT_EQ(norda::base64EncodedLength(count, lineBreaks), norda::base64Encode(bytesOf(bytes), lineBreaks).size());
      }
   }
}

TEST(Base64, RandomRoundTrips) {
   norda::test::TestSeed seed(99);
   std::mt19937 random(seed.value);
   for (int i = 0; i < 2000; ++i) {
      // Lengths run from 0 to 99, so empty input is drawn too.
      std::string bytes(random() % 100, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      std::string text = norda::base64Encode(bytesOf(bytes), false);
      // Rounding up to whole groups accounts for the padding: 4 bytes give (4 + 2) / 3 * 4 = 8
      // characters.
      EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
      Decoded d = decode(text, true);
      ASSERT_EQ(d.error, Base64Error::None);
      ASSERT_EQ(d.bytes, bytes);
   }
}

struct LengthCase {
   const char* name;
   const char* text;
   bool strict;
   uint64_t length;
};

class Base64Length : public testing::TestWithParam<LengthCase> {};

// Only the length is computed here, so a text that decoding would reject can still have one.
TEST_P(Base64Length, Counts) {
   EXPECT_EQ(norda::base64DecodedLength(GetParam().text, GetParam().strict), GetParam().length);
}

// In strict mode the blank in "Zm 9v" counts as a character: five of them carry 30 bits, which is
// 3 whole bytes. In lenient mode the blanks drop out and "Zm9vZg==" remains, 3 + 1 = 4 bytes. The
// names become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Cases, Base64Length,
                         testing::Values(LengthCase{"FullGroup", "Zm9v", true, 3}, LengthCase{"TwoPadding", "Zg==", true, 1},
                                         LengthCase{"OnePadding", "Zm8=", true, 2}, LengthCase{"Unpadded", "Zm8", true, 2},
                                         LengthCase{"BlanksCountWhenStrict", "Zm 9v", true, 3},
                                         LengthCase{"BlanksSkippedWhenLenient", "Zm\r\n9v\tZg== \n", false, 4}),
                         [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// The position is an index into the text, blanks included. For a truncated text, and for a
// successful decode, it is the text's length.
struct ErrorCase {
   const char* name;
   const char* text;
   bool strict;
   Base64Error error;
   uint64_t position;
   const char* bytesBefore;
};

class Base64Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Base64Errors, Reports) {
   const ErrorCase& c = GetParam();
   Decoded d = decode(c.text, c.strict);
   EXPECT_EQ(d.error, c.error);
   EXPECT_EQ(d.position, c.position);
   // Only a prefix is compared, since the decoded string keeps its full length after an error. An
   // empty bytesBefore therefore checks nothing about the output.
   EXPECT_EQ(d.bytes.substr(0, std::string_view(c.bytesBefore).size()), c.bytesBefore);
}

// Leftover bits are those of the last data character that fit in no byte. In "Zh==" the h stands
// for 33, binary 100001: its upper two bits complete the byte and the lower four, 0001, should be
// zero. That error is reported at the group's last character, 3, not at the h.
INSTANTIATE_TEST_SUITE_P(
   Cases, Base64Errors,
   testing::Values(ErrorCase{"InvalidCharacter", "Zm9v!m9v", true, Base64Error::InvalidCharacter, 4, "foo"},
                   ErrorCase{"BlankWhenStrict", "Zm9v Zg==", true, Base64Error::InvalidCharacter, 4, "foo"},
                   ErrorCase{"BlankWhenLenient", "Zm9v Zg==", false, Base64Error::None, 9, "foof"},
                   ErrorCase{"PaddingTooEarly", "Z===", true, Base64Error::MisplacedPadding, 1, ""},
                   ErrorCase{"PaddingAtGroupStart", "Zm9v=", true, Base64Error::MisplacedPadding, 4, "foo"},
                   ErrorCase{"DataAfterPaddingInGroup", "Zm=v", true, Base64Error::MisplacedPadding, 3, ""},
                   ErrorCase{"GroupAfterPadding", "Zg==Zg==", true, Base64Error::DataAfterPadding, 4, "f"},
                   ErrorCase{"LeftoverBitsOneByte", "Zh==", true, Base64Error::LeftoverBits, 3, ""},
                   ErrorCase{"LeftoverBitsTwoBytes", "Zm9=", true, Base64Error::LeftoverBits, 3, ""},
                   ErrorCase{"EndsInsideGroup", "Zm9vZm", true, Base64Error::Truncated, 6, "foo"},
                   ErrorCase{"EndsInsidePadding", "Zg=", true, Base64Error::Truncated, 3, ""}),
   [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}
