// Tests of the UTF-8/UTF-16 conversions, path texts and path quoting.
#include "infra/osdep/TextConversion.hpp"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <system_error>

namespace norda::osdep {
namespace {

struct ValidCase {
   const char* name;
   // Held as a string object and not a C string, so that a case can contain a NUL.
   std::string utf8;
   std::u16string utf16;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

class ValidTextTest : public ::testing::TestWithParam<ValidCase> {};

// Each pair is checked in both directions, so a case must hold the one exact encoding of its text
// on either side.
TEST_P(ValidTextTest, ConvertsBothWays) {
   const ValidCase& c = GetParam();
   EXPECT_EQ(toWideChar(c.utf8, Encoding::Utf8), c.utf16);
   EXPECT_EQ(toMultiByte(c.utf16, Encoding::Utf8), c.utf8);
}

// The cases cover each UTF-8 length and the upper end of the range. U+1F600 takes four bytes in
// UTF-8 and the two units D83D DE00 in UTF-16. The NUL case passes its length explicitly, since a
// plain literal would end after the a. Case names become part of the test names and so have to be
// unique.
INSTANTIATE_TEST_SUITE_P(Texts, ValidTextTest,
   ::testing::Values(ValidCase{"Empty", "", u""}, ValidCase{"Ascii", "plain text", u"plain text"},
      ValidCase{"TwoBytes", "gr\xC3\xBC\xC3\x9F", u"gr\u00FC\u00DF"}, ValidCase{"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
      ValidCase{"SurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      ValidCase{"Largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      ValidCase{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)}),
   [](const ::testing::TestParamInfo<ValidCase>& info) { return info.param.name; });

struct InvalidUtf8Case {
   const char* name;
   std::string bytes;
};

void PrintTo(const InvalidUtf8Case& c, std::ostream* os) { *os << c.name; }

class InvalidUtf8Test : public ::testing::TestWithParam<InvalidUtf8Case> {};

TEST_P(InvalidUtf8Test, IsRefusedByWideConversionAndPaths) {
   const std::string& bytes = GetParam().bytes;
   using Convert = void (*)(const std::string&);
   // The unary plus turns each captureless lambda into a plain function pointer, which lets both
   // conversions share the Convert type and run through the same checks.
   for (auto [convert, what] : {std::pair<Convert, const char*>{+[](const std::string& s) { toWideChar(s, Encoding::Utf8); },
                                   "UTF-8 decoding: Invalid or incomplete multibyte or wide character"},
           std::pair<Convert, const char*>{
              +[](const std::string& s) { toPath(s); }, "path is not valid UTF-8: Invalid or incomplete multibyte or wide character"}}) {
      try {
         convert(bytes);
         // This failure does not end the test, so the second conversion is still tried when the
         // first one accepts the bytes.
         ADD_FAILURE() << "no error";
      } catch (const std::system_error& e) {
         // std::system_error appends the C library's description of the error code to the prefix,
         // so the full text also depends on glibc's wording for it.
         EXPECT_STREQ(e.what(), what);
         EXPECT_EQ(e.code(), std::errc::illegal_byte_sequence);
      }
   }
}

// Some cases have the right shape but a forbidden value: C0 AF spells the slash, 0x2F, in two
// bytes where one is enough, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be
// U+110000, one past the largest code point.
INSTANTIATE_TEST_SUITE_P(Texts, InvalidUtf8Test,
   ::testing::Values(InvalidUtf8Case{"LoneContinuation", "a\x80"}, InvalidUtf8Case{"Truncated", "\xE2\x82"},
      InvalidUtf8Case{"Overlong", "\xC0\xAF"}, InvalidUtf8Case{"OverlongThreeBytes", "\xE0\x80\xAF"},
      InvalidUtf8Case{"Surrogate", "\xED\xA0\x80"}, InvalidUtf8Case{"AboveLargest", "\xF4\x90\x80\x80"},
      InvalidUtf8Case{"FiveByteForm", "\xF8\x88\x80\x80\x80"}, InvalidUtf8Case{"InvalidByte", "\xFF"}),
   [](const ::testing::TestParamInfo<InvalidUtf8Case>& info) { return info.param.name; });

TEST(TextConversionTest, UnpairedSurrogatesAreRefused) {
   // The three texts are a high surrogate at the end, a low surrogate with nothing before it, and
   // a high surrogate followed by an ordinary unit.
   for (std::u16string text : {std::u16string(u"a") + char16_t(0xD800), std::u16string(1, char16_t(0xDC00)) + u"b",
           std::u16string(1, char16_t(0xD83D)) + u"x"}) {
      EXPECT_THROW(
         {
            try {
               toMultiByte(text, Encoding::Utf8);
            } catch (const std::system_error& e) {
               EXPECT_EQ(std::string(e.what()).rfind("UTF-16 decoding", 0), 0u);
               // Rethrowing lets the outer EXPECT_THROW see the exception after its message has
               // been checked here.
               throw;
            }
         },
         std::system_error);
   }
}

TEST(TextConversionTest, LocaleEncodingOfTheCLocaleIsAscii) {
   // Tests run in the C locale, whose narrow encoding is ASCII.
   EXPECT_EQ(toWideChar("abc", Encoding::Ansi), u"abc");
   EXPECT_EQ(toMultiByte(u"abc", Encoding::Ansi), "abc");
   EXPECT_EQ(toWideChar("", Encoding::Ansi), u"");
   // Both bytes are above 0x7F and so have no meaning in ASCII, although they are well-formed
   // UTF-8.
   EXPECT_THROW(toWideChar("\xC3\xBC", Encoding::Ansi), std::system_error);
   EXPECT_THROW(toMultiByte(u"\u00FC", Encoding::Ansi), std::system_error);
}

TEST(TextConversionTest, PathsKeepTheirTextUnchanged) {
   // None of the texts may be normalised: the parent step, the doubled slash, the trailing slash
   // and the backslashes all have to survive.
   for (const char* text : {"", "relative/dir/../file.txt", "/abs//double/slash/", "C:\\windows\\style", "gr\xC3\xBC\xC3\x9F"}) {
      boost::filesystem::path path = toPath(text);
      EXPECT_EQ(path.native(), text);
      EXPECT_EQ(pathToUTF8(path), text);
   }
}

TEST(TextConversionTest, PathsRefuseNulBytes) {
   // A NUL would cut the name short in every system call and name another file.
   try {
      // The explicit length of 17 counts 6 bytes before the NUL, the NUL and 10 after it. Without
      // it the string would end at /tmp/a and hold no NUL at all.
      toPath(std::string("/tmp/a\0/../../etc", 17));
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("path contains a NUL byte", 0), 0u);
   }
}

TEST(TextConversionTest, PathTextThatIsNotUtf8IsRefused) {
   try {
      // The path is built directly, because toPath refuses these bytes and would throw before
      // pathToUTF8 is reached.
      pathToUTF8(boost::filesystem::path("/tmp/\xFF"));
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("path is not valid UTF-8", 0), 0u);
   }
}

TEST(TextConversionTest, QuotedPathsEscapeQuotesAndAmpersands) {
   EXPECT_EQ(toQuotedString(boost::filesystem::path()), "\"\"");
   EXPECT_EQ(toQuotedString(boost::filesystem::path("/tmp/a b")), "\"/tmp/a b\"");
   // The ampersand is the escape character: a quote becomes an ampersand and a quote, and an
   // ampersand is doubled so that it can be told from an escape.
   EXPECT_EQ(toQuotedString(boost::filesystem::path("say \"hi\" & go")), "\"say &\"hi&\" && go\"");
}

}
}
