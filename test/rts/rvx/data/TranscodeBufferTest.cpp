// Tests of the concatenation of extract string values across the three widths.
#include "rts/rvx/data/TranscodeBuffer.hpp"

#include "rts/rvx/data/TypedValue.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace norda::rvx {
namespace {

// Joins pairs of typed values through transcode_buffer and compares the outcome with bytes that
// encode builds on its own. Each value holds a pointer to its usrtype, so a Types object has to
// outlive the values made from it. The parameterized tests cover mixed widths and malformed input;
// the others cover null operands, the lifetime of a result and widths with no encoding. A result
// points into the buffer that produced it, so the order of concat calls on one buffer matters.
struct Types {
   usrtype utf8{1}, utf16{2}, utf32{4}, legacyUtf8{-1};
};

// The text "abc" (or any ASCII text) in a width, as its bytes.
std::vector<uint8_t> encode(const std::u32string& text, int32_t width) {
   std::vector<uint8_t> bytes;
   for (char32_t c : text) {
      if (width == 4) {
         uint32_t unit = c;
         // Units are copied in the machine's own byte order, which is also how the values under
         // test hold them.
         bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&unit), reinterpret_cast<uint8_t*>(&unit) + 4);
      } else if (width == 2) {
         auto put = [&](uint16_t unit) {
            bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&unit), reinterpret_cast<uint8_t*>(&unit) + 2);
         };
         if (c > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give the lead 0xD83D and its low
            // ten bits 0x200 give the trail 0xDE00.
            put(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
         } else {
            put(static_cast<uint16_t>(c));
         }
      } else {
         // Any width other than 4 and 2 ends up here, so -1 gives the same UTF-8 bytes as 1.
         if (c < 0x80) {
            bytes.push_back(static_cast<uint8_t>(c));
         } else if (c < 0x800) {
            // U+00E9 splits into 3 and 0x29, giving C3 A9.
            bytes.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
         } else if (c < 0x10000) {
            // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
            bytes.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
            bytes.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
         } else {
            // U+1F600 splits into 0, 0x1F, 0x18 and 0, giving F0 9F 98 80.
            bytes.push_back(static_cast<uint8_t>(0xF0 | (c >> 18)));
            bytes.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
         }
      }
   }
   return bytes;
}

std::vector<uint8_t> bytesOf(const typed_value& value) {
   return std::vector<uint8_t>(value.data, value.data + value.length);
}

struct ConcatCase {
   const char* name;
   int32_t leftWidth, rightWidth, resultWidth;
   std::u32string left, right;
};

class Concat : public testing::TestWithParam<ConcatCase> {
   protected:
   // Returns a reference into the fixture, so the type pointers kept in the values stay valid for
   // the whole test.
   const usrtype& type(int32_t width) {
      switch (width) {
         case 1: return types.utf8;
         case 2: return types.utf16;
         case 4: return types.utf32;
         default: return types.legacyUtf8;
      }
   }
   Types types;
};

TEST_P(Concat, JoinsInTheResultWidth) {
   auto& c = GetParam();
   // The operands borrow these vectors, which therefore have to live until after concat.
   auto leftBytes = encode(c.left, c.leftWidth), rightBytes = encode(c.right, c.rightWidth);
   // An empty vector may return a null data pointer, and a null pointer with length 0 is the null
   // value. Pointing at this byte keeps an empty operand an empty string.
   static const uint8_t none = 0;
   typed_value left(&type(c.leftWidth), leftBytes.empty() ? &none : leftBytes.data(), leftBytes.size(), true);
   typed_value right(&type(c.rightWidth), rightBytes.empty() ? &none : rightBytes.data(), rightBytes.size(), true);
   // The result starts out as null, so the isNull check below shows that concat replaced it, even
   // for two empty operands.
   typed_value result(&type(c.resultWidth), nullptr, 0, true);
   transcode_buffer buffer;
   EXPECT_EQ(&buffer.concat(result, left, right), &result);
   EXPECT_EQ(bytesOf(result), encode(c.left + c.right, c.resultWidth));
   EXPECT_FALSE(result.isNull());
   // The joined UTF-32 text has one element per code point, so its size is the expected character
   // count whatever the result width.
   EXPECT_EQ(result.charLength(), static_cast<int64_t>((c.left + c.right).size()));
}

// An empty left operand leaves the right one as the whole result, which isolates a single
// conversion. In Utf32AndUtf16IntoUtf8 the operands become F0 9F 98 80 and C3 A9: six bytes, but
// two characters.
INSTANTIATE_TEST_SUITE_P(
   Widths, Concat,
   testing::Values(ConcatCase{"Utf8AndUtf16IntoUtf16", 1, 2, 2, U"ab", U"c"}, ConcatCase{"Utf8AndUtf16IntoUtf32", 1, 2, 4, U"ab", U"c"},
                   ConcatCase{"SameWidthIsRaw", 1, 1, 1, U"h\u00e9", U"llo"},
                   ConcatCase{"EmptyLeftTranscodesUtf32ToUtf8", 1, 4, 1, U"", U"\u00e9\U0001F600"},
                   ConcatCase{"EmptyLeftTranscodesUtf8ToUtf32", 2, 1, 4, U"", U"x\u20ac\U0001F600"},
                   ConcatCase{"Utf32AndUtf16IntoUtf8", 4, 2, 1, U"\U0001F600", U"\u00e9"},
                   ConcatCase{"LegacyWidthReadAsUtf8", -1, 4, 2, U"\u00e9", U"z"}, ConcatCase{"TwoEmptyOperands", 2, 4, 1, U"", U""}),
   [](const testing::TestParamInfo<ConcatCase>& info) { return std::string(info.param.name); });

// The result begins as an owned non-null text and has a type neither operand has, so both its
// nullness and its type must come from the result side.
TEST(TranscodeBuffer, NullOperandGivesTheResultTypesNull) {
   Types types;
   transcode_buffer buffer;
   typed_value text(&types.utf8, "a", 1, true), null(&types.utf16, nullptr, 0, true);
   // Side 0 puts the null on the left, side 1 on the right.
   for (int side = 0; side < 2; ++side) {
      typed_value result(&types.utf32, "zzzz", 4, false);
      buffer.concat(result, side ? text : null, side ? null : text);
      EXPECT_TRUE(result.isNull());
      EXPECT_EQ(result.type, &types.utf32);
   }
}

// Both results are four bytes long, so the second concat writes over the storage the first one
// points to, and "abcd" reads as "cdab" afterwards. A caller that needs a result longer has to
// copy it before using the buffer again.
TEST(TranscodeBuffer, ResultBorrowsTheBufferUntilItsNextUse) {
   Types types;
   transcode_buffer buffer;
   typed_value a(&types.utf8, "ab", 2, true), b(&types.utf8, "cd", 2, true);
   typed_value first(&types.utf8, nullptr, 0, true), second(&types.utf8, nullptr, 0, true);
   buffer.concat(first, a, b);
   EXPECT_TRUE(first.owned.empty());
   const uint8_t* firstBytes = first.data;
   buffer.concat(second, b, a);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(firstBytes), 4), "cdab");
}

// The operand's bytes lie in the very buffer the second call writes to, so concat has to keep them
// readable until they are joined. Here "cd" goes in front of the earlier "abcd", which also makes
// the new result longer than the old one.
TEST(TranscodeBuffer, EarlierResultMayBeAnOperand) {
   Types types;
   transcode_buffer buffer;
   typed_value a(&types.utf8, "ab", 2, true), b(&types.utf8, "cd", 2, true);
   typed_value result(&types.utf8, nullptr, 0, true);
   buffer.concat(result, a, b);
   typed_value again(&types.utf8, nullptr, 0, true);
   buffer.concat(again, b, result);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data), again.length), "cdabcd");
}

struct InvalidCase {
   const char* name;
   int32_t sourceWidth, targetWidth;
   std::vector<uint8_t> bytes;
   // Only the start of the message is compared, since the text after it is not fixed here.
   const char* messagePrefix;
};

class InvalidText : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidText, RaisesTheConvertersError) {
   auto& c = GetParam();
   usrtype source(c.sourceWidth), target(c.targetWidth);
   typed_value value(&source, c.bytes.data(), c.bytes.size(), true), empty(&source, "", 0, true);
   // An owned, non-null text makes any write to the result before the failure visible at the end.
   typed_value result(&target, "kept", 4, false);
   transcode_buffer buffer;
   try {
      buffer.concat(result, empty, value);
      FAIL() << "converted";
   } catch (const RVX_RuntimeError& error) {
      // Searching backwards from position 0 can match only at the start, so 0 means the message
      // has this prefix.
      EXPECT_EQ(std::string(error.what()).rfind(c.messagePrefix, 0), 0u) << error.what();
   }
   // The result is left as it was.
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.data), result.length), "kept");
}

// The UTF-32 bytes are little-endian: 00 D8 00 00 is the surrogate 0xD800, and 00 00 11 00 is
// 0x110000, one past the last code point. Utf32TooLarge targets UTF-8 yet expects a UTF-16
// message, because that conversion goes through UTF-16 first. A lone surrogate bound for UTF-8
// already fails while the output length is measured.
INSTANTIATE_TEST_SUITE_P(Converters, InvalidText,
                         testing::Values(InvalidCase{"Utf8", 1, 2, {0x61, 0xC3}, "error converting utf8 to utf16: "},
                                         InvalidCase{"Utf32", 4, 2, {0x00, 0xD8, 0x00, 0x00}, "error converting utf32 to utf16: "},
                                         InvalidCase{"Utf32TooLarge", 4, 1, {0x00, 0x00, 0x11, 0x00}, "error converting utf32 to utf16: "},
                                         InvalidCase{"LoneSurrogateToUtf8", 2, 1, {0x3D, 0xD8}, "error measuring utf16 to utf8"},
                                         InvalidCase{"LoneSurrogateToUtf32", 2, 4, {0x3D, 0xD8}, "error converting utf16 to utf32: "}),
                         [](const testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

TEST(TranscodeBuffer, UndefinedWidthsFollowTheirFixedReading) {
   usrtype utf8(1), width3(3);
   transcode_buffer buffer;
   // A source of width 3 is taken as UTF-16 units; a target of width 3 receives nothing.
   auto units = encode(U"hi", 2);
   typed_value odd(&width3, units.data(), units.size(), true), empty(&utf8, "", 0, true);
   typed_value toUtf8(&utf8, nullptr, 0, true);
   buffer.concat(toUtf8, empty, odd);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(toUtf8.data), toUtf8.length), "hi");
   typed_value text(&utf8, "ab", 2, true), toOdd(&width3, nullptr, 0, true);
   buffer.concat(toOdd, text, text);
   // Nothing is written for this target, yet the result is an empty string and not null.
   EXPECT_EQ(toOdd.length, 0u);
   EXPECT_FALSE(toOdd.isNull());
}

}
}
