#include "infra/util/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using norda::utf8::isValid;

namespace {

struct Case {
   const char* name;
   std::string text;
   bool valid;
   bool high;
};

class Utf8Validity : public testing::TestWithParam<Case> {};

TEST_P(Utf8Validity, ClassifiesText) {
   const Case& c = GetParam();
   bool high = true;
   EXPECT_EQ(isValid(c.text.data(), c.text.size(), high), c.valid);
   EXPECT_EQ(high, c.high);
}

INSTANTIATE_TEST_SUITE_P(
   Cases, Utf8Validity,
   testing::Values(Case{"Empty", "", true, false},
                   Case{"LongAscii", "plain ascii text longer than eight", true, false},
                   Case{"NulInFirstWord", std::string("abc\0defghijk", 12), false, false},
                   Case{"NulAtEnd", std::string("abcdefghijklmno\0", 16), false, false},
                   Case{"TwoByteLow", "\xC3\xA9", true, false},
                   Case{"CombiningAccent", "\xCC\x81", true, true},
                   Case{"Euro", "\xE2\x82\xAC", true, true},
                   Case{"OverlongNul", "\xC0\x80", false, false},
                   Case{"OverlongC1", "\xC1\xBF", false, false},
                   Case{"Surrogate", "\xED\xA0\x80", false, false},
                   Case{"AboveMax", "\xF4\x90\x80\x80", false, false},
                   Case{"FiveBytes", "\xF8\x88\x80\x80\x80", false, false},
                   Case{"LeadF5", "\xF5\x80\x80\x80", false, false},
                   Case{"Truncated", "abcdefg\xE2\x82", false, false},
                   Case{"LoneContinuation", "\x80" "abc", false, false},
                   Case{"StraddlesWord", "abcdef\xF0\x9F\x98\x80xyz", true, true},
                   Case{"MaxCodePoint", "\xF4\x8F\xBF\xBF", true, true},
                   Case{"MixedLowAfterAscii", "123456\xC3\xA9 and more ascii", true, false}),
   [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Utf8Decode, DecodesEachLength) {
   auto u = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xC3\xA9"), 0xC3, 2), 0xE9u);
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xE2\x82\xAC"), 0xE2, 3), 0x20ACu);
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xF0\x9F\x98\x80"), 0xF0, 4), 0x1F600u);
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xC3\xA9"), 0xC3, 1), 0u);
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xC3\xA9"), 0xC3, 7), 0u);
}

}
