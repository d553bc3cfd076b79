// Tests of message texts, template formatting, the value formatters and translation of messages.
#include "infra/util/LocalizedString.hpp"

#include "TranslationTestSupport.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using norda::LocalizedString;

namespace {

// Translations are looked up by module path as well as by template, so the German tests depend on
// this exact path. The same template under another path stays English.
constexpr char module[] = "norda/infra/util/RuntimeException";

// Runs formatTemplate() on string arguments only. Each argument is wrapped in a ValueFormat, and
// the formatter gets an array of base pointers plus its length. A null templateEnd means that the
// template runs to its terminating zero.
std::string formatWith(const char* messageTemplate, const std::vector<std::string>& args,
                       const char* templateEnd = nullptr) {
   std::vector<norda::ValueFormat<std::string>> formats;
   for (const std::string& a : args) formats.emplace_back(0, a);
   std::vector<norda::ValueFormatBase*> pointers;
   // Pointers are collected in a second loop, once formats has its final size. Taken while
   // emplace_back() was still growing the vector, earlier ones would dangle after a reallocation.
   for (auto& f : formats) pointers.push_back(&f);
   // The old content must be gone from the result, which shows that formatTemplate() replaces its
   // output instead of appending to it.
   std::string out = "stale";
   LocalizedString::formatTemplate(out, messageTemplate, templateEnd, pointers.data(),
                                   static_cast<unsigned>(pointers.size()));
   return out;
}

// The name becomes part of the gtest test name, so it has to be unique within the suite and made
// of letters, digits or underscores. The index of an argument in args is the number used in the
// placeholder.
struct TemplateCase {
   const char* name;
   const char* messageTemplate;
   std::vector<std::string> args;
   std::string expected;
};

class TemplateFormatting : public testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateFormatting, FormatsPlaceholdersAndEscapes) {
   const TemplateCase& c = GetParam();
   EXPECT_EQ(formatWith(c.messageTemplate, c.args), c.expected);
}

// Malformed placeholders never throw. A bad or too large index writes nothing, an unterminated
// placeholder drops the text from its brace on, and an unreadable or overflowing width is ignored
// while the value is still written. A doubled closing brace shrinks to one at the start, after a
// placeholder or after an escaped opening brace, but stays double in plain text: "a}}b" is
// unchanged, while "{0}}}" with x gives "x}". In a width, a leading 0 selects zero fill and a
// minus sign left alignment, so "0-5" turns ab into ab000.
INSTANTIATE_TEST_SUITE_P(
   Cases, TemplateFormatting,
   testing::Values(TemplateCase{"Plain", "no placeholders", {}, "no placeholders"},
                   TemplateCase{"Reordered", "{1} then {0}", {"a", "b"}, "b then a"},
                   TemplateCase{"Repeated", "{0}{0}", {"x"}, "xx"},
                   TemplateCase{"EscapedBraces", "{{0}}", {"x"}, "{0}"},
                   TemplateCase{"EscapedThenLiteral", "{{a}}b}}", {}, "{a}b}}"},
                   TemplateCase{"EscapedThenPlaceholder", "{{{0}}}", {"x"}, "{x}"},
                   TemplateCase{"DoubledCloseInLiteral", "a}}b", {"x"}, "a}}b"},
                   TemplateCase{"DoubledCloseAfterPlaceholder", "{0}}}", {"x"}, "x}"},
                   TemplateCase{"DoubledCloseAtStart", "}}}", {}, "}}"},
                   TemplateCase{"SingleCloseInLiteral", "a}b", {}, "a}b"},
                   TemplateCase{"IndexOutOfRange", "<{5}>", {"a", "b"}, "<>"},
                   TemplateCase{"EmptyIndex", "<{}>", {"a"}, "<>"},
                   TemplateCase{"LetterIndex", "<{x}>", {"a"}, "<>"},
                   TemplateCase{"BlankInIndex", "<{ 0}>", {"a"}, "<>"},
                   TemplateCase{"Unterminated", "value {0", {"a"}, "value "},
                   TemplateCase{"UnterminatedWidth", "value {0,5", {"a"}, "value "},
                   TemplateCase{"UnterminatedSpec", "value {0:X", {"a"}, "value "},
                   TemplateCase{"OpenBraceLast", "end{", {"a"}, "end"},
                   TemplateCase{"RightAligned", "{0,5}", {"ab"}, "   ab"},
                   TemplateCase{"LeftAligned", "{0,-5}|", {"ab"}, "ab   |"},
                   TemplateCase{"ZeroFilled", "{0,05}", {"ab"}, "000ab"},
                   TemplateCase{"ZeroFilledLeft", "{0,0-5}|", {"ab"}, "ab000|"},
                   TemplateCase{"WiderValue", "{0,3}", {"abcd"}, "abcd"},
                   TemplateCase{"BadWidth", "{0,5x}", {"ab"}, "ab"},
                   TemplateCase{"OverflowingWidth", "{0,99999999999}", {"ab"}, "ab"},
                   TemplateCase{"WidthAndSpec", "{0,4:Q}", {"ab"}, "  ab"}),
   [](const testing::TestParamInfo<TemplateCase>& info) { return std::string(info.param.name); });

TEST(TemplateFormatting, StopsAtTemplateEnd) {
   const char* text = "{0} and {1}";
   // The end lies after the five characters "{0} a", so the second placeholder is never reached,
   // and the result is "a" for the placeholder plus " a".
   EXPECT_EQ(formatWith(text, {"a", "b"}, text + 5), "a a");
}

// One signed field carries the values for both formatters. With isSigned false the value is
// converted to uint64_t, so -1 stands for the largest unsigned value, 18446744073709551615.
struct IntegerCase {
   const char* name;
   const char* spec;
   int64_t value;
   bool isSigned;
   std::string expected;
};

class IntegerFormatting : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerFormatting, FormatsUnderSpec) {
   const IntegerCase& c = GetParam();
   // The leading character has to survive, because the value formatters append to their output,
   // whereas formatTemplate() replaces it.
   std::string out = "<";
   auto length = static_cast<unsigned>(std::string_view(c.spec).size());
   if (c.isSigned)
      norda::formatSignedInteger(out, c.spec, length, c.value);
   else
      norda::formatUnsignedInteger(out, c.spec, length, static_cast<uint64_t>(c.value));
   EXPECT_EQ(out, "<" + c.expected);
}

// The width counts differently by kind. For N it includes the separators, so N5 turns 5 into
// "0,005", five characters in all. For D it leaves out the sign, so D5 turns -42 into "-00042". P
// ignores the width. A width with trailing garbage or one that overflows voids the whole spec: X4z
// prints 255 in plain decimal, not in hex. INT64_MIN has a magnitude of 2^63, which int64_t can't
// hold, so it checks that the sign and the magnitude are handled apart; in hex it gives a minus
// and 8000000000000000.
INSTANTIATE_TEST_SUITE_P(
   Cases, IntegerFormatting,
   testing::Values(IntegerCase{"GroupedThousand", "N", 1000, false, "1,000"},
                   IntegerCase{"GroupedMillion", "n", 1050000, false, "1,050,000"},
                   IntegerCase{"GroupedShort", "N", 999, false, "999"},
                   IntegerCase{"GroupedZero", "N", 0, false, "0"},
                   IntegerCase{"GroupedPadded", "N5", 5, false, "0,005"},
                   IntegerCase{"GroupedMax", "N", INT64_MAX, true, "9,223,372,036,854,775,807"},
                   IntegerCase{"GroupedUnsignedMax", "N", -1, false, "18,446,744,073,709,551,615"},
                   IntegerCase{"Percent", "P", 25, false, "25%"},
                   IntegerCase{"PercentIgnoresWidth", "p9", 25, false, "25%"},
                   IntegerCase{"HexUpperPadded", "X4", 255, false, "00FF"},
                   IntegerCase{"HexLower", "x", 255, false, "ff"},
                   IntegerCase{"HexBadWidth", "X4z", 255, false, "255"},
                   IntegerCase{"HexOverflowingWidth", "X99999999999", 255, false, "255"},
                   IntegerCase{"DecimalD", "D5", 42, false, "00042"},
                   IntegerCase{"DecimalLowerD", "d5", 42, false, "00042"},
                   IntegerCase{"DecimalDigitKind", "05", 42, false, "00042"},
                   IntegerCase{"ZeroPadded", "D3", 0, false, "000"},
                   IntegerCase{"NoSpec", "", 42, false, "42"},
                   IntegerCase{"NegativePadded", "D5", -42, true, "-00042"},
                   IntegerCase{"NegativeGrouped", "N", -1234, true, "-1,234"},
                   IntegerCase{"MostNegative", "", INT64_MIN, true, "-9223372036854775808"},
                   IntegerCase{"MostNegativeGrouped", "N", INT64_MIN, true, "-9,223,372,036,854,775,808"},
                   IntegerCase{"MostNegativeHex", "X", INT64_MIN, true, "-8000000000000000"}),
   [](const testing::TestParamInfo<IntegerCase>& info) { return std::string(info.param.name); });

// Unlike the integer cases, the expected text here is the whole output, since the formatter starts
// on an empty string.
struct DoubleCase {
   const char* name;
   const char* spec;
   double value;
   std::string expected;
};

class DoubleFormatting : public testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleFormatting, FormatsUnderSpec) {
   const DoubleCase& c = GetParam();
   std::string out;
   norda::formatDouble(out, c.spec, static_cast<unsigned>(std::string_view(c.spec).size()), c.value);
   EXPECT_EQ(out, c.expected);
}

// Without a precision, the N, E, F and P kinds write six decimals. P multiplies by 100 first, so
// 0.125 under p1 gives "12.5%". R ignores its precision, and one third comes out with 15 digits,
// the same text as for an empty spec. A malformed precision such as F2x falls back to the general
// form, so 2.5 stays "2.5" and is not written with two decimals. G counts significant digits, not
// decimals: G3 makes 3.14159 into 3.14.
INSTANTIATE_TEST_SUITE_P(
   Cases, DoubleFormatting,
   testing::Values(DoubleCase{"GroupedTwoDecimals", "N2", 1234567.891, "1,234,567.89"},
                   DoubleCase{"GroupedNegative", "N1", -1234.5, "-1,234.5"},
                   DoubleCase{"GroupedDefaultPrecision", "N", 1234.5, "1,234.500000"},
                   DoubleCase{"GroupedNoDecimals", "N0", 1234567.0, "1,234,567"},
                   DoubleCase{"GroupedSmall", "N2", 12.5, "12.50"},
                   DoubleCase{"RoundTripShort", "R", 0.1, "0.1"},
                   DoubleCase{"RoundTripIgnoresPrecision", "R3", 0.1, "0.1"},
                   DoubleCase{"RoundTripFallsBackTo15", "R", 1.0 / 3.0, "0.333333333333333"},
                   DoubleCase{"RoundTripNaN", "R", std::nan(""), "nan"},
                   DoubleCase{"EmptySpec", "", 1.0 / 3.0, "0.333333333333333"},
                   DoubleCase{"BadPrecision", "F2x", 2.5, "2.5"},
                   DoubleCase{"Exponent", "E", 12345.678, "1.234568e+04"},
                   DoubleCase{"ExponentPrecision", "e2", 12345.678, "1.23e+04"},
                   DoubleCase{"Fixed", "F2", 3.14159, "3.14"},
                   DoubleCase{"FixedDefault", "f", 2.5, "2.500000"},
                   DoubleCase{"Percent", "P", 0.125, "12.500000%"},
                   DoubleCase{"PercentPrecision", "p1", 0.125, "12.5%"},
                   DoubleCase{"GeneralOtherKind", "G3", 3.14159, "3.14"},
                   DoubleCase{"GeneralDefault", "G", 0.1, "0.1"}),
   [](const testing::TestParamInfo<DoubleCase>& info) { return std::string(info.param.name); });

TEST(DoubleFormatting, CapsPrecisionAt1024) {
   std::string capped, huge;
   norda::formatDouble(capped, "F1024", 5, 0.5);
   norda::formatDouble(huge, "F5000", 5, 0.5);
   // The value 0.5 takes "0." plus 1024 decimals, 1026 characters. A request for 5000 decimals is
   // not refused but gives the same text.
   EXPECT_EQ(capped.size(), 2u + 1024u);
   EXPECT_EQ(huge, capped);
}

TEST(TextFormatting, IgnoresSpecAndSkipsNul) {
   std::string out;
   norda::formatCString(out, "X4", 2, "abc");
   // The explicit length of 4 keeps the zero byte inside the view. It is copied as data, whereas a
   // single zero character, as passed to formatChar() below, adds nothing.
   norda::formatStringView(out, "N", 1, std::string_view("de\0f", 4));
   norda::formatChar(out, "", 0, 'g');
   norda::formatChar(out, "", 0, '\0');
   // The length is given because the expected text has a zero byte in the middle, where a plain
   // literal would be cut off.
   EXPECT_EQ(out, std::string("abcde\0fg", 8));
}

// Has no formatter of its own, so as a message argument it can only be written through its stream
// operator.
struct Streamable {
   int x;
};
// Stands in the same namespace as Streamable, so that argument-dependent lookup finds it from
// inside the library's templates.
std::ostream& operator<<(std::ostream& os, const Streamable& s) { return os << "S(" << s.x << ")"; }

enum class SignedKind : int16_t { Minus = -3 };
// The underlying type is a character type, yet the value must print as the number 7 and not as a
// character.
enum class UnsignedKind : uint8_t { Seven = 7 };

TEST(LocalizedStringArguments, FormatsEveryKindOfArgument) {
   std::string text = "str";
   std::string_view view = "view";
   const char* cstr = "cstr";
   char buffer[] = "buf";
   // Covers owned strings, views, pointers, literals and arrays next to numbers, enums, streamed
   // types and a nested message. A plain char prints as a character but an unsigned char as a
   // number, here 200. The value 2.25 lies exactly between two results with one decimal and rounds
   // to the even digit, giving 2.2.
   LocalizedString message(module, "{0}|{1}|{2}|{3}|{4}|{5}|{6:X}|{7}|{8:F1}|{9}|{10}|{11}|{12}|{13}", text, view, cstr,
                           "lit", buffer, 'c', 255u, -5, 2.25, SignedKind::Minus, UnsignedKind::Seven, Streamable{4},
                           static_cast<unsigned char>(200), LocalizedString(module, "nested"));
   EXPECT_STREQ(message.original(), "str|view|cstr|lit|buf|c|FF|-5|2.2|-3|7|S(4)|200|nested");
   // With no translation provider installed, both texts come out the same.
   EXPECT_STREQ(message.localized(), message.original());
}

TEST(LocalizedStringForms, EmptyTemplateAndTextForms) {
   LocalizedString empty;
   EXPECT_TRUE(empty.empty());
   EXPECT_STREQ(empty.original(), "");
   EXPECT_STREQ(empty.localized(), "");

   // Static storage lets the message refer to the template itself for as long as it lives. Without
   // arguments nothing is formatted, so {0} stays in the text.
   static constexpr char messageTemplate[] = "schema {0} does not exist";
   LocalizedString templateForm(module, messageTemplate);
   EXPECT_FALSE(templateForm.empty());
   EXPECT_EQ(std::string(templateForm.original()), messageTemplate);
   // This compares pointers, not characters: without a translation localized() returns the
   // template itself and no copy. The line above wraps its text in std::string and so compares
   // content.
   EXPECT_EQ(templateForm.localized(), messageTemplate);

   // Ready-made texts are passed with the original first and the localized one second, and neither
   // is looked up or formatted.
   LocalizedString texts(std::string("source"), std::string("localized"));
   EXPECT_STREQ(texts.original(), "source");
   EXPECT_STREQ(texts.localized(), "localized");

   // Text taken over this way is not a template, so braces in it have no meaning and stay as they
   // are.
   LocalizedString text = LocalizedString::fromText("as is {0}");
   EXPECT_STREQ(text.original(), "as is {0}");
   EXPECT_STREQ(text.localized(), "as is {0}");
   EXPECT_FALSE(text.empty());
}

TEST(LocalizedStringTranslation, EnglishWithoutProvider) {
   LocalizedString message(module, "schema {0} does not exist", std::string("x"));
   EXPECT_STREQ(message.original(), "schema x does not exist");
   EXPECT_STREQ(message.localized(), "schema x does not exist");
}

// Starts each test with the German catalogue selected. gtest builds a new fixture object for every
// test, so a language switched or removed in one test is back to German in the next.
class GermanTranslation : public testing::Test {
   protected:
   norda::test::ScopedTranslationProvider provider{norda::i18n::findTranslation("de_DE")};
};

TEST_F(GermanTranslation, TranslatesLocalizedTextOnly) {
   LocalizedString message(module, "schema {0} does not exist", std::string("x"));
   // The original text stays English whatever the language; only localized() follows the
   // catalogue.
   EXPECT_STREQ(message.original(), "schema x does not exist");
   EXPECT_STREQ(message.localized(), "Schema x existiert nicht");
}

TEST_F(GermanTranslation, OtherModulePathIsNotTranslated) {
   LocalizedString message("norda/infra/util/Setting", "schema {0} does not exist", std::string("x"));
   EXPECT_STREQ(message.localized(), "schema x does not exist");
   // The same fallback holds for a message without arguments, which is looked up at a different
   // time than a formatted one.
   LocalizedString templateForm("norda/infra/util/Setting", "division by zero");
   EXPECT_STREQ(templateForm.localized(), "division by zero");
}

// A nested message supplies its original text to the outer original and its localized text to the
// outer localized one. The outer template has no German entry, so only the inserted part is
// German.
TEST_F(GermanTranslation, NestedMessageContributesBothTexts) {
   LocalizedString inner(module, "division by zero");
   LocalizedString message("norda/test", "failed: {0}", inner);
   EXPECT_STREQ(message.original(), "failed: division by zero");
   EXPECT_STREQ(message.localized(), "failed: Division durch Null");
}

// A message without arguments picks its language when localized() is first called, not when it is
// built, and then keeps it. Here the message is built under German, first read under English and
// stays English after the switch back. The copy is first read under German and gets the German
// text.
TEST_F(GermanTranslation, TemplateFormKeepsLanguageOfFirstUse) {
   LocalizedString message(module, "division by zero");
   provider.select("en_US");
   // Has to be copied before the first localized() call below, so that the copy starts without a
   // chosen language.
   LocalizedString copyBeforeUse = message;
   EXPECT_STREQ(message.localized(), "division by zero");
   provider.select("de_DE");
   EXPECT_STREQ(message.localized(), "division by zero");
   EXPECT_STREQ(copyBeforeUse.localized(), "Division durch Null");
   EXPECT_STREQ(copyBeforeUse.original(), "division by zero");
}

// With arguments both texts are formatted in the constructor, so the later switch to English has
// no effect. A message without arguments would still follow it until its first use.
TEST_F(GermanTranslation, FormattedMessageKeepsLanguageOfConstruction) {
   LocalizedString message(module, "schema {0} does not exist", std::string("x"));
   provider.select("en_US");
   EXPECT_STREQ(message.localized(), "Schema x existiert nicht");
}

TEST_F(GermanTranslation, NoCatalogueMeansTemplate) {
   // The provider stays installed but has no catalogue to offer, which must lead to the English
   // template and not to a failure.
   provider.current = nullptr;
   LocalizedString message(module, "schema {0} does not exist", std::string("x"));
   EXPECT_STREQ(message.localized(), "schema x does not exist");
}

TEST(LocalizedStringTranslation, MessagesBuiltBeforeProviderStayEnglish) {
   LocalizedString formatted(module, "schema {0} does not exist", std::string("x"));
   // Installed only after the message was formatted, so the German catalogue comes too late for
   // it.
   norda::test::ScopedTranslationProvider provider(norda::i18n::findTranslation("de_DE"));
   EXPECT_STREQ(formatted.localized(), "schema x does not exist");
}

}
