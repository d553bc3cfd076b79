#include "infra/util/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using norda::utf8::isValid;

namespace {

struct Case {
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

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Validity,
                         testing::Values(Case{"", true, false},
                                         Case{"plain ascii text longer than eight", true, false},
                                         Case{std::string("abc\0defghijk", 12), false, false},
                                         Case{std::string("abcdefghijklmno\0", 16), false, false},
                                         Case{"\xC3\xA9", true, false},
                                         Case{"\xCC\x81", true, true},
                                         Case{"\xE2\x82\xAC", true, true},
                                         Case{"\xC0\x80", false, false},
                                         Case{"\xC1\xBF", false, false},
                                         Case{"\xED\xA0\x80", false, false},
                                         Case{"\xF4\x90\x80\x80", false, false},
                                         Case{"\xF8\x88\x80\x80\x80", false, false},
                                         Case{"\xF5\x80\x80\x80", false, false},
                                         Case{"abcdefg\xE2\x82", false, false},
                                         Case{"\x80" "abc", false, false},
                                         Case{"abcdef\xF0\x9F\x98\x80xyz", true, true},
                                         Case{"\xF4\x8F\xBF\xBF", true, true},
                                         Case{"123456\xC3\xA9 and more ascii", true, false}));

TEST(Utf8Decode, DecodesEachLength) {
   auto u = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xC3\xA9"), 0xC3, 2), 0xE9u);
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xE2\x82\xAC"), 0xE2, 3), 0x20ACu);
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xF0\x9F\x98\x80"), 0xF0, 4), 0x1F600u);
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xC3\xA9"), 0xC3, 1), 0u);
   EXPECT_EQ(norda::utf8::decodeSequence(u("\xC3\xA9"), 0xC3, 7), 0u);
}

}
