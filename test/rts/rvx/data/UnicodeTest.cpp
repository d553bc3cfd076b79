// The extract engine's Unicode layer: code-point steps over UTF-8 and UTF-16, and ICU's
// conversion and error-code conventions as the callers rely on them.
#include "rts/rvx/data/Unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::rvx::unicode {
namespace {

// Exercises single steps over UTF-8 and UTF-16 text, the conversions between the three encodings
// and canonical decomposition. The step functions move a position in place and never fail on
// malformed text, whereas the conversions reject it through the error code. That code is both
// input and output: a failure left in it turns the next call into a no-op, so the tests reset it
// after each expected failure before going on.
struct Utf8Step {
   std::vector<uint8_t> text;
   uint64_t start;
   uint64_t after;
};

TEST(RvxUnicodeTest, Utf8StepsOverOneCodePoint) {
   // A step takes the lead byte and at most the continuation bytes it announces, ending early at
   // another byte or at the end of the text. F8 announces four, so it stops at 5 although a sixth
   // byte would fit, and FC stops at 6. A stray continuation byte, FE and FF each advance by one.
   for (const Utf8Step& c : {Utf8Step{{'A', 'B'}, 0, 1}, Utf8Step{{0xC3, 0xA9, 'x'}, 0, 2},
           Utf8Step{{0xF0, 0x9F, 0x98, 0x80, 'x'}, 0, 4}, Utf8Step{{'a', 0xE2, 0x82}, 1, 3},
           Utf8Step{{0xE2, 'A', 'B'}, 0, 1}, Utf8Step{{0x80, 0x80}, 0, 1}, Utf8Step{{0xFE, 0x80}, 0, 1},
           Utf8Step{{0xFF, 0x80}, 0, 1}, Utf8Step{{0xF8, 0x80, 0x80, 0x80, 0x80, 0x80}, 0, 5},
           Utf8Step{{0xFC, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 0, 6}, Utf8Step{{0xC3, 0xA9, 0xA9}, 0, 2}}) {
      uint64_t position = c.start;
      forwardUTF8(c.text.data(), &position, c.text.size());
      EXPECT_EQ(position, c.after) << testing::PrintToString(c.text);
   }
}

struct Utf16Step {
   std::u16string text;
   uint64_t after;
};

TEST(RvxUnicodeTest, Utf16StepsOverOneCodePoint) {
   // Only a lead surrogate directly followed by a trail advances by two; a lead at the end, a lead
   // before x and a reversed pair advance by one.
   for (const Utf16Step& c : {Utf16Step{u"\xD83D\xDE00x", 2}, Utf16Step{std::u16string(1, u'\xD83D'), 1},
           Utf16Step{u"\xD83Dx", 1}, Utf16Step{u"\xDE00\xD83D", 1}, Utf16Step{u"ab", 1}}) {
      uint64_t position = 0;
      forwardUTF16(c.text.data(), &position, c.text.size());
      EXPECT_EQ(position, c.after);
   }
}

TEST(RvxUnicodeTest, AFailedErrorCodeOnEntryTouchesNothing) {
   char destination[8] = "unset";
   int32_t length = 77;
   // With a failure already set, the conversions return null and leave the buffer, the length and
   // the code itself alone.
   UErrorCode error = U_ILLEGAL_ARGUMENT_ERROR;
   EXPECT_EQ(toUTF8(destination, 8, &length, u"abc", 3, &error), nullptr);
   EXPECT_STREQ(destination, "unset");
   EXPECT_EQ(length, 77);
   EXPECT_EQ(error, U_ILLEGAL_ARGUMENT_ERROR);
   UChar wide[4] = {u'x', 0, 0, 0};
   EXPECT_EQ(fromUTF8(wide, 4, &length, "abc", 3, &error), nullptr);
   EXPECT_EQ(wide[0], u'x');
   EXPECT_EQ(length, 77);
}

TEST(RvxUnicodeTest, MeasuringReportsTheLengthAndOverflow) {
   int32_t length = 0;
   UErrorCode error = U_ZERO_ERROR;
   // With no destination and capacity 0 the call only measures: 1, 2 and 3 bytes make 6. The
   // overflow error is the expected outcome here and not a failure.
   toUTF8(nullptr, 0, &length, u"a\u00E9\u20AC", 3, &error);
   EXPECT_EQ(error, U_BUFFER_OVERFLOW_ERROR);
   EXPECT_EQ(length, 6);
   std::string text(static_cast<size_t>(length), '\0');
   // Without this reset the overflow from measuring would make the real conversion do nothing.
   error = U_ZERO_ERROR;
   toUTF8(text.data(), length, &length, u"a\u00E9\u20AC", 3, &error);
   // ICU warnings are negative, so success is any code up to zero. The buffer is exactly full,
   // which leaves no room for a terminator and yields such a warning.
   EXPECT_LE(error, U_ZERO_ERROR);
   EXPECT_EQ(text, "a\xC3\xA9\xE2\x82\xAC");
   error = U_ZERO_ERROR;
   // An empty text fits into capacity 0, so measuring it reports no overflow.
   toUTF8(nullptr, 0, &length, u"", 0, &error);
   EXPECT_LE(error, U_ZERO_ERROR);
   EXPECT_EQ(length, 0);
}

TEST(RvxUnicodeTest, InvalidInputFailsWithoutSubstitution) {
   int32_t length = 0;
   UErrorCode error = U_ZERO_ERROR;
   const UChar unpaired[] = {u'a', 0xD800, u'b'};
   char bytes[16];
   toUTF8(bytes, 16, &length, unpaired, 3, &error);
   EXPECT_EQ(error, U_INVALID_CHAR_FOUND);
   UChar units[8];
   // The first value lies one past the last code point; the other two are the ends of the
   // surrogate range.
   for (UChar32 codePoint : {UChar32{0x110000}, UChar32{0xD800}, UChar32{0xDFFF}}) {
      error = U_ZERO_ERROR;
      fromUTF32(units, 8, &length, &codePoint, 1, &error);
      EXPECT_EQ(error, U_INVALID_CHAR_FOUND) << codePoint;
   }
   error = U_ZERO_ERROR;
   // C3 needs a continuation byte, and the parenthesis is not one.
   fromUTF8(units, 8, &length, "a\xC3(", 3, &error);
   EXPECT_EQ(error, U_INVALID_CHAR_FOUND);
   UChar32 codePoints[4];
   error = U_ZERO_ERROR;
   toUTF32(codePoints, 4, &length, unpaired, 3, &error);
   EXPECT_EQ(error, U_INVALID_CHAR_FOUND);
}

TEST(RvxUnicodeTest, ConversionsRoundTripThroughUtf32) {
   const UChar source[] = {u'a', 0xD83D, 0xDE00, 0x00E9};
   UChar32 codePoints[4];
   int32_t length = 0;
   UErrorCode error = U_ZERO_ERROR;
   // Four units become three code points, as D83D DE00 joins to 0x10000 + 0xF400 + 0x200 =
   // 0x1F600.
   toUTF32(codePoints, 4, &length, source, 4, &error);
   ASSERT_LE(error, U_ZERO_ERROR);
   ASSERT_EQ(length, 3);
   EXPECT_EQ(codePoints[1], 0x1F600);
   UChar back[4];
   // The code needs no reset here: it is zero or a warning, and neither stops the next call.
   fromUTF32(back, 4, &length, codePoints, 3, &error);
   ASSERT_LE(error, U_ZERO_ERROR);
   EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(back), 4), std::u16string(reinterpret_cast<const char16_t*>(source), 4));
}

TEST(RvxUnicodeTest, CanonicalDecompositionWithQuickCheck) {
   UErrorCode error = U_ZERO_ERROR;
   // The "nfc" data serves both directions; the decompose mode is what makes this the NFD
   // normalizer.
   const UNormalizer2* nfd = getNormalizer(nullptr, "nfc", UNORM2_DECOMPOSE, &error);
   ASSERT_LE(error, U_ZERO_ERROR);
   ASSERT_NE(nfd, nullptr);
   // ICU hands out one shared instance, so callers must not close it.
   EXPECT_EQ(getNormalizer(nullptr, "nfc", UNORM2_DECOMPOSE, &error), nfd);
   const UChar composed[] = {u'e', 0x00E9};
   EXPECT_EQ(quickCheck(nfd, composed, 2, &error), UNORM_NO);
   const UChar plain[] = {u'e', u'x'};
   EXPECT_EQ(quickCheck(nfd, plain, 2, &error), UNORM_YES);
   UChar decomposed[8];
   // The plain e stays and U+00E9 becomes e plus U+0301, so two units grow to three.
   int32_t length = normalize(nfd, composed, 2, decomposed, 8, &error);
   ASSERT_LE(error, U_ZERO_ERROR);
   ASSERT_EQ(length, 3);
   EXPECT_EQ(decomposed[1], u'e');
   EXPECT_EQ(decomposed[2], 0x0301);
   error = U_ZERO_ERROR;
   // When the buffer is too small the return value is still the full length needed, so a caller
   // can allocate and repeat the call.
   EXPECT_EQ(normalize(nfd, composed, 2, decomposed, 1, &error), 3);
   EXPECT_EQ(error, U_BUFFER_OVERFLOW_ERROR);
}

}
}
