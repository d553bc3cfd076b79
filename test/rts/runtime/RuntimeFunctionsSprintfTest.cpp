// Tests of the sprintf pieces of script functions: each function's text, the field's fill, alignment, width,
// precision and overall limit, counted in characters, against the stated results of the formatting rules.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include "infra/util/Data128.hpp"
#include "rts/runtime/script/ScriptString.hpp"
#include "rts/runtime/script/SprintfFlags.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norda {
namespace {

using R = RuntimeFunctions;

// Gives the tests one output string and the query resources it allocates from. Calls go through
// run(), which empties the string first, so cases do not see each other's text.
class RuntimeFunctionsSprintfTest : public testing::Test {
   protected:
   // The string is released through the resources, so this has to happen while they still exist,
   // before the fixture's members are destroyed.
   void TearDown() override { out.destroy(resources); }
   // The result refers to the given bytes. A temporary argument lasts until the end of the full
   // expression, which is long enough for a call made in that same expression.
   static RuntimeString text(const std::string& bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }

   // The text one call appends to an empty string, and the position it answers.
   struct Appended {
      std::string text;
      uint32_t position;
   };
   Appended run(const std::function<uint32_t(ScriptString&)>& call) {
      out.clear();
      const uint32_t position = call(out);
      // The data pointer may be null when nothing was appended, and a std::string must not be
      // built from null, hence the empty literal. The explicit length keeps the copy independent
      // of a terminator.
      return {std::string(out.getData() ? out.getData() : "", out.getLength()), position};
   }

   // Declared before resources, which are built on its transaction and must be destroyed before
   // it.
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   ScriptString out{};
};

// After the output string, the field functions take the position so far, the overall limit, the
// width, the precision and the flags, in that order. A limit of 0 means none. Width and precision
// count only when their flags are set.
constexpr uint32_t width = SprintfHasWidth, precise = SprintfHasPrecision, left = SprintfAlignLeft, centre = SprintfAlignCenter;

TEST_F(RuntimeFunctionsSprintfTest, FieldsAreFilledAlignedAndCut) {
   struct Case {
      const char* name;
      std::function<uint32_t(ScriptString&)> call;
      std::string expected;
      uint32_t position;
   };
   // The lambdas capture this reference and the strings below by reference, so the cases can run
   // only while this scope lasts.
   QueryResources& r = resources;
   // Three characters in five bytes of UTF-8, so that counting bytes instead of characters would
   // give other results.
   const std::string six = "abcdef", accented = "\xc3\xa9t\xc3\xa9";
   // Centring puts the smaller half of the fill in front: 42 in 5 leaves three blanks, one before
   // and two after. The limit applies to fill and value together. For NULL at position 3 with
   // limit 5 and width 6, two blanks of fill come first and use up the two characters that remain,
   // so nothing of the value is written.
   const Case cases[] = {
      {"42 right-justified in 5", [&](ScriptString& s) { return R::sprintfInteger(r, 42, s, 0, 0, 5, 0, width); }, "   42", 5},
      {"42 left-justified in 5", [&](ScriptString& s) { return R::sprintfInteger(r, 42, s, 0, 0, 5, 0, width | left); }, "42   ", 5},
      {"42 centred in 5", [&](ScriptString& s) { return R::sprintfInteger(r, 42, s, 0, 0, 5, 0, width | centre); }, " 42  ", 5},
      {"both alignments right-justify", [&](ScriptString& s) { return R::sprintfInteger(r, 42, s, 0, 0, 5, 0, width | left | centre); },
       "   42", 5},
      {"zeros fill before the sign", [&](ScriptString& s) { return R::sprintfInteger(r, -5, s, 0, 0, 5, 0, width | SprintfZeroPad); }, "000-5", 5},
      {"zeros fill both sides when centred",
       [&](ScriptString& s) { return R::sprintfInteger(r, 7, s, 0, 0, 4, 0, width | centre | SprintfZeroPad); }, "0700", 4},
      {"a width without its flag is no width", [&](ScriptString& s) { return R::sprintfInteger(r, 42, s, 0, 0, 5, 0, 0); }, "42", 2},
      {"a width is the most characters too", [&](ScriptString& s) { return R::sprintfChar(r, text(six), s, 0, 0, 3, 0, width); }, "abc", 3},
      {"a text's precision takes its first characters",
       [&](ScriptString& s) { return R::sprintfChar(r, text(six), s, 0, 0, 0, 2, precise | SprintfAsText); }, "ab", 2},
      {"a precision alone does not cut a text", [&](ScriptString& s) { return R::sprintfChar(r, text(six), s, 0, 0, 0, 2, precise); }, six, 6},
      {"the limit cuts the value", [&](ScriptString& s) { return R::sprintfChar(r, text("hello"), s, 10, 12, 0, 0, 0); }, "he", 12},
      {"nothing fits past the limit", [&](ScriptString& s) { return R::sprintfChar(r, text("hello"), s, 12, 12, 0, 0, 0); }, "", 12},
      {"the limit cuts the fill", [&](ScriptString& s) { return R::sprintfNull(r, s, 3, 5, 6, 0, width); }, "  ", 5},
      {"a multi-byte character counts once in the width",
       [&](ScriptString& s) { return R::sprintfChar(r, text(accented), s, 0, 0, 5, 0, width | left); }, accented + "  ", 5},
      {"and in the precision",
       [&](ScriptString& s) { return R::sprintfChar(r, text(accented), s, 0, 0, 0, 2, precise | SprintfAsText); }, "\xc3\xa9t", 2},
      {"and in the limit", [&](ScriptString& s) { return R::sprintfChar(r, text(accented), s, 1, 2, 0, 0, 0); }, "\xc3\xa9", 2},
      {"a position is counted on", [&](ScriptString& s) { return R::sprintfBool(r, true, s, 7, 0, 0, 0, 0); }, "t", 8},
   };
   for (const Case& c : cases) {
      const Appended appended = run(c.call);
      EXPECT_EQ(appended.text, c.expected) << c.name;
      // The position is counted in characters, so it is checked apart from the text: the accented
      // value with its two blanks has 7 bytes but moves the position by 5.
      EXPECT_EQ(appended.position, c.position) << c.name;
   }
}

TEST_F(RuntimeFunctionsSprintfTest, EachFunctionWritesItsValuesText) {
   // No position is listed because these calls start at 0 without a limit and yield plain ASCII,
   // so the answered position equals the length of the text.
   struct Case {
      std::function<uint32_t(ScriptString&)> call;
      std::string expected;
   };
   QueryResources& r = resources;
   // The two lengths lie on either side of the cut: 50 bytes are written whole, and from 51 the
   // first 50 are followed by three dots. The byte a0 has its top bit set, so a sign-extended
   // conversion to hex would show.
   const std::string bytes50(50, '\x0f'), bytes51(51, '\xa0');
   std::string hex50 = "\\x", hex51 = "\\x";
   // Both texts get 50 pairs of digits, also the one for 51 bytes, because the last byte is not
   // shown.
   for (int i = 0; i < 50; ++i) hex50 += "0f", hex51 += "a0";
   hex51 += "...";
   // Conflicting flags cancel out: hex with octal gives decimal, and plus with space gives no sign
   // character. A numeric is an integer with a scale, so 12345 with scale 2 is 123.45 and 5 with
   // scale 3 needs leading zeros to become 0.005. The smallest integers are written as a
   // subtraction because their absolute value does not fit the type. Day 59 after 2000-01-01 is 31
   // days of January and 28 more, the leap day. The time is in microseconds, multiplied as int64_t
   // since 47109 seconds would overflow 32 bits.
   const Case cases[] = {
      {[&](ScriptString& s) { return R::sprintfNull(r, s, 0, 0, 0, 0, 0); }, "NULL"},
      {[&](ScriptString& s) { return R::sprintfBool(r, true, s, 0, 0, 0, 0, 0); }, "t"},
      {[&](ScriptString& s) { return R::sprintfBool(r, false, s, 0, 0, 0, 0, 0); }, "f"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 255, s, 0, 0, 0, 0, SprintfHex); }, "ff"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 255, s, 0, 0, 0, 0, SprintfHex | SprintfUppercase); }, "FF"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 255, s, 0, 0, 0, 0, SprintfOctal); }, "377"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 255, s, 0, 0, 0, 0, SprintfHex | SprintfOctal); }, "255"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, -255, s, 0, 0, 0, 0, SprintfHex); }, "-ff"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 0, s, 0, 0, 0, 0, SprintfHex); }, "0"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, -2147483647 - 1, s, 0, 0, 0, 0, 0); }, "-2147483648"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 5, s, 0, 0, 0, 2, precise); }, "5.00"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 5, s, 0, 0, 0, 0, precise); }, "5"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 5, s, 0, 0, 0, 0, SprintfShowPlus); }, "+5"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 5, s, 0, 0, 0, 0, SprintfShowSpace); }, " 5"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, 5, s, 0, 0, 0, 0, SprintfShowPlus | SprintfShowSpace); }, "5"},
      {[&](ScriptString& s) { return R::sprintfInteger(r, -5, s, 0, 0, 0, 0, SprintfShowPlus); }, "-5"},
      {[&](ScriptString& s) { return R::sprintfNumeric(r, 12345, 9, 2, s, 0, 0, 0, 0, 0); }, "123.45"},
      {[&](ScriptString& s) { return R::sprintfNumeric(r, 12345, 9, 2, s, 0, 0, 0, 1, precise); }, "123.4"},
      {[&](ScriptString& s) { return R::sprintfNumeric(r, 12345, 9, 2, s, 0, 0, 0, 0, precise); }, "123"},
      {[&](ScriptString& s) { return R::sprintfNumeric(r, 12345, 9, 2, s, 0, 0, 0, 4, precise); }, "123.4500"},
      {[&](ScriptString& s) { return R::sprintfNumeric(r, 5, 9, 3, s, 0, 0, 0, 0, 0); }, "0.005"},
      {[&](ScriptString& s) { return R::sprintfNumeric(r, -5, 9, 2, s, 0, 0, 0, 0, 0); }, "-0.05"},
      {[&](ScriptString& s) { return R::sprintfNumeric(r, 7, 0, 0, s, 0, 0, 0, 2, precise | SprintfShowPlus); }, "+7.00"},
      {[&](ScriptString& s) { return R::sprintfNumeric(r, -9223372036854775807 - 1, 0, 0, s, 0, 0, 0, 0, 0); }, "-9223372036854775808"},
      {[&](ScriptString& s) { return R::sprintfDouble(r, 0.1, s, 0, 0, 0, 0, 0); }, "0.1"},
      {[&](ScriptString& s) { return R::sprintfDouble(r, -2.5, s, 0, 0, 7, 0, width); }, "   -2.5"},
      {[&](ScriptString& s) { return R::sprintfChar(r, text("ab  "), s, 0, 0, 0, 0, 0); }, "ab  "},
      {[&](ScriptString& s) { return R::sprintfVarChar(r, text("ab  "), s, 0, 0, 0, 0, 0); }, "ab"},
      {[&](ScriptString& s) { return R::sprintfVarChar(r, text(" a b "), s, 0, 0, 0, 0, 0); }, " a b"},
      {[&](ScriptString& s) { return R::sprintfBytea(r, text(bytes50), s, 0, 0, 0, 0, 0); }, hex50},
      {[&](ScriptString& s) { return R::sprintfBytea(r, text(bytes51), s, 0, 0, 0, 0, 0); }, hex51},
      {[&](ScriptString& s) { return R::sprintfBytea(r, text(""), s, 0, 0, 0, 0, 0); }, "\\x"},
      // 2451545 is the day number of 2000-01-01.
      {[&](ScriptString& s) { return R::sprintfDate(r, 2451545 + 59, s, 0, 0, 0, 0, 0); }, "2000-02-29"},
      {[&](ScriptString& s) { return R::sprintfTime(r, ((13 * 60 + 5) * 60 + 9) * int64_t{1000000} + 250000, s, 0, 0, 0, 0, 0); },
       "13:05:09.25"},
   };
   for (const Case& c : cases) {
      const Appended appended = run(c.call);
      EXPECT_EQ(appended.text, c.expected);
      EXPECT_EQ(appended.position, c.expected.size()) << c.expected;
   }
   // Checks the expected texts themselves: two characters of prefix and 50 pairs make 102, and the
   // dots bring the longer one to 105.
   EXPECT_EQ(hex51.size(), 105u);
   EXPECT_EQ(hex50.size(), 102u);
}

// Literal text: whole without a limit or where it fits, else its first characters up to the limit.
TEST_F(RuntimeFunctionsSprintfTest, LiteralTextIsCutOnlyAtTheLimit) {
   // The limit is a position and not a length: "hello" at 4 with limit 8 has room for four
   // characters. A start already beyond the limit writes nothing and keeps its position, so 9 with
   // limit 8 answers 9 and does not fall back to 8.
   struct Case {
      std::string literal;
      uint32_t position, limit;
      std::string expected;
      uint32_t answered;
   };
   // Four characters in six bytes. From position 20 the answer is therefore 24, and a limit of 2
   // keeps three bytes.
   const std::string accented = "d\xc3\xa9j\xc3\xa0";
   const Case cases[] = {
      {"hello", 0, 0, "hello", 5},      {"hello", 3, 8, "hello", 8},   {"hello", 4, 8, "hell", 8},
      {"hello", 8, 8, "", 8},           {"hello", 9, 8, "", 9},        {accented, 0, 2, "d\xc3\xa9", 2},
      {accented, 20, 0, accented, 24},  {"", 2, 2, "", 2},
   };
   for (const Case& c : cases) {
      // sprintfText is told the number of characters by its caller. For the ASCII literals that is
      // the byte count, but the accented one needs its 4 given explicitly.
      const uint32_t characters = c.literal == accented ? 4 : static_cast<uint32_t>(c.literal.size());
      const Appended appended = run([&](ScriptString& s) { return R::sprintfText(resources, text(c.literal), characters, s, c.position, c.limit); });
      EXPECT_EQ(appended.text, c.expected) << c.literal << " at " << c.position;
      EXPECT_EQ(appended.position, c.answered) << c.literal << " at " << c.position;
   }
}

}
}
