// Tests of the string functions of the run time: case mapping and the character functions,
// positions and substrings, left, right, trimming and split_part, and the building functions with
// their length limits, each result also checked for the lifetime it was asked for.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// The caller must keep the bytes alive for as long as the value is used. Passing a literal creates
// a std::string that lives only to the end of the full expression.
RuntimeString text(const std::string& bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }
// Copies the bytes, so the result no longer depends on the value or its allocator.
std::string bytesOf(RuntimeString value) { return {value.data(), value.length()}; }
// Inline values are ruled out first, so a short result does not count as temporary whatever its
// second word holds.
bool isTemporary(RuntimeString value) { return !value.isInline() && (value.words[1] & RuntimeString::temporaryBit); }

class StringFunctionsTest : public testing::Test {
   protected:
   StringAllocator& allocator() { return resources.stringAllocator; }

   test::QueryEnvironment environment;
   // Built from the environment's transaction, so it has to be declared after the environment.
   test::SmallQueryResources resources{environment.transaction};
};

TEST_F(StringFunctionsTest, CaseMapping) {
   struct Case {
      // The first four results come from the mappings that turn one character into one character;
      // upperFull may change the number of characters.
      std::string input, upper, lower, initcap, upperFull;
   };
   // ß stays in the simple mapping and becomes SS in the full one. For initcap an apostrophe
   // starts a new word and an ASCII digit does not, giving O'Neil but Ab1cd; the digit U+0661 does
   // start one, so the y after it is raised. The last row uses the characters next to A-Z and a-z
   // in ASCII, which a range check that is off by one would change.
   const std::vector<Case> cases = {
      {"", "", "", "", ""},
      {"straße", "STRAßE", "straße", "Straße", "STRASSE"},
      {"hello wORLD", "HELLO WORLD", "hello world", "Hello World", "HELLO WORLD"},
      {"o'neil", "O'NEIL", "o'neil", "O'Neil", "O'NEIL"},
      {"ab1cd 3rd", "AB1CD 3RD", "ab1cd 3rd", "Ab1cd 3rd", "AB1CD 3RD"},
      {"x\u0661y", "X\u0661Y", "x\u0661y", "X\u0661Y", "X\u0661Y"},
      {"élan vital", "ÉLAN VITAL", "élan vital", "Élan Vital", "ÉLAN VITAL"},
      {"ΟΔΟΣ", "ΟΔΟΣ", "οδοσ", "Οδοσ", "ΟΔΟΣ"},
      {"a long ascii text of 30 bytes", "A LONG ASCII TEXT OF 30 BYTES", "a long ascii text of 30 bytes", "A Long Ascii Text Of 30 Bytes",
       "A LONG ASCII TEXT OF 30 BYTES"},
      {"@[`{ AZaz", "@[`{ AZAZ", "@[`{ azaz", "@[`{ Azaz", "@[`{ AZAZ"},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(bytesOf(StringRuntime::toUpper(allocator(), text(c.input), false)), c.upper) << c.input;
      EXPECT_EQ(bytesOf(StringRuntime::toLower(allocator(), text(c.input), false)), c.lower) << c.input;
      EXPECT_EQ(bytesOf(StringRuntime::initCap(allocator(), text(c.input), false)), c.initcap) << c.input;
      EXPECT_EQ(bytesOf(StringRuntime::toUpperFull(allocator(), text(c.input), false, nullptr)), c.upperFull) << c.input;
   }
   // Only the full mapping looks at the position in the word: the last Σ becomes ς here, while the
   // simple one gives σ in the table above.
   EXPECT_EQ(bytesOf(StringRuntime::toLowerFull(allocator(), text("ΟΔΟΣ"), false, nullptr)), "οδος");
   // These two work on code points, not on bytes: é is U+00E9 and É is U+00C9.
   EXPECT_EQ(StringRuntime::toUpperChar(0xE9), 0xC9u);
   EXPECT_EQ(StringRuntime::toLowerChar('Q'), static_cast<uint32_t>('q'));
}

TEST_F(StringFunctionsTest, ResultsLiveAsLongAsAsked) {
   // 13 bytes is one more than fits inline: the piece of 12 bytes below is inline, this text is
   // not.
   std::string input = "thirteen byte";
   RuntimeString temporary = StringRuntime::toUpper(allocator(), text(input), true);
   RuntimeString kept = StringRuntime::toUpper(allocator(), text(input), false);
   EXPECT_EQ(bytesOf(temporary), "THIRTEEN BYTE");
   EXPECT_TRUE(isTemporary(temporary));
   EXPECT_FALSE(isTemporary(kept));
   // A result short enough to be inline is so even when a temporary one was asked for.
   EXPECT_TRUE(StringRuntime::toUpper(allocator(), text("short"), true).isInline());
   // A piece of a temporary value is temporary too; a short piece is inline.
   RuntimeString piece = StringRuntime::substringUtf8(temporary, 2, 12);
   EXPECT_EQ(bytesOf(piece), "HIRTEEN BYTE");
   EXPECT_TRUE(piece.isInline());
   // Two blanks are put in front and trimmed off again, which leaves 13 bytes, too long to be
   // inline, so the piece has to carry the temporary mark. The vector lives until the end of the
   // full expression and thus through the call of concat.
   RuntimeString longPiece = StringRuntime::trimBoth(StringRuntime::concat(allocator(), 2, std::vector{text("  "), temporary}.data(), true), text(" "));
   EXPECT_EQ(bytesOf(longPiece), "THIRTEEN BYTE");
   EXPECT_TRUE(isTemporary(longPiece));
}

TEST_F(StringFunctionsTest, CharacterFunctions) {
   // The order of characters is reversed, not that of bytes; the two bytes of ñ stay in sequence.
   EXPECT_EQ(bytesOf(StringRuntime::reverse(allocator(), text("añb"), false)), "bña");
   EXPECT_EQ(bytesOf(StringRuntime::reverse(allocator(), text("abcdefghijklmnopq"), false)), "qponmlkjihgfedcba");
   EXPECT_EQ(StringRuntime::ascii(text("")), 0u);
   EXPECT_EQ(StringRuntime::ascii(text("A")), 65u);
   // Returns the code point of the first character whatever its size: € is U+20AC, which is 8364.
   EXPECT_EQ(StringRuntime::ascii(text("€uro")), 8364u);
   // The first two of the three bytes of € form no complete character, which gives 0, the same as
   // empty text.
   EXPECT_EQ(StringRuntime::ascii(text("\xE2\x82")), 0u);
   EXPECT_EQ(bytesOf(StringRuntime::chr(65)), "A");
   EXPECT_EQ(bytesOf(StringRuntime::chr(0x1F600)), "\xF0\x9F\x98\x80");
   const std::string invalid = "22021 The argument is not a valid UTF-8 code point.";
   EXPECT_EQ(test::stateAndMessageOf([] { StringRuntime::chr(0); }), "54000 The null (0) character is not permitted as an argument to `chr()`.");
   // Below zero, a surrogate, and one past U+10FFFF, the last code point. Zero has its own state
   // and message.
   for (int32_t refused : {-1, 0xD800, 0x110000}) EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::chr(refused); }), invalid) << refused;
   // chrMask reports the values chr refuses, zero included, through the flag and an empty text in
   // place of an exception.
   for (int32_t refused : {0, -1, 0xD800, 0x110000}) {
      bool isNull = false;
      EXPECT_EQ(StringRuntime::chrMask(refused, isNull).length(), 0u);
      EXPECT_TRUE(isNull) << refused;
   }
   // Starts as true to show that success clears the flag and does not merely leave it alone.
   bool isNull = true;
   EXPECT_EQ(bytesOf(StringRuntime::chrMask(0xE9, isNull)), "é");
   EXPECT_FALSE(isNull);
   EXPECT_EQ(bytesOf(StringRuntime::hex(allocator(), 0, false)), "0");
   EXPECT_EQ(bytesOf(StringRuntime::hex(allocator(), 255, false)), "ff");
   // The highest bit alone gives an 8 and fifteen zeros; the argument is taken as unsigned, so no
   // sign appears. Leading zeros are not written, as 255 gives just "ff".
   EXPECT_EQ(bytesOf(StringRuntime::hex(allocator(), uint64_t{1} << 63, false)), "8000000000000000");
   EXPECT_EQ(bytesOf(StringRuntime::hex(allocator(), 0xFFFFFFFFu, false)), "ffffffff");
   EXPECT_EQ(StringRuntime::characterLength(text("héllo")), 5);
   // Eight letters, é and a lone lead byte make 10: an incomplete sequence at the end counts as
   // one character and is not read past the end.
   EXPECT_EQ(StringRuntime::characterLength(text("abcdefghé\xE2")), 10);
   EXPECT_EQ(StringRuntime::octetLengthChar(0x41), 1u);
   EXPECT_EQ(StringRuntime::octetLengthChar(0xE9), 2u);
   EXPECT_EQ(StringRuntime::octetLengthChar(0x20AC), 3u);
   EXPECT_EQ(StringRuntime::octetLengthChar(0x1F600), 4u);
}

TEST_F(StringFunctionsTest, Positions) {
   struct Case {
      std::string value, needle;
      int32_t start, occurrence;
      uint32_t position;
   };
   // Positions count characters from 1, and 0 means not found. A negative occurrence counts from
   // the end: b stands at 2 and 4 in "abcb", so -1 gives 4, -2 gives 2 and -3 gives 0. Matches do
   // not overlap: "aa" is found in "aaaa" at 1 and 3, and there is no third. Occurrence 0 gives 1,
   // whatever the start.
   const std::vector<Case> cases = {
      {"abcb", "b", 1, 1, 2}, {"abcb", "b", 1, 2, 4},  {"abcb", "b", 1, -1, 4}, {"abcb", "b", 1, -2, 2},
      {"abcb", "b", 1, -3, 0}, {"abcb", "b", 3, 1, 4}, {"abcb", "b", 1, 0, 1},  {"abcb", "b", 0, 0, 1},
      {"abc", "", 3, 1, 3},   {"abc", "", 4, 1, 0},    {"éab", "ab", 1, 1, 2},  {"aaaa", "aa", 1, 2, 3},
      {"aaaa", "aa", 1, 3, 0}, {"ab", "abc", 1, 1, 0}, {"héllo héllo", "llo", 5, 1, 9},
   };
   for (const Case& c : cases)
      EXPECT_EQ(StringRuntime::position(text(c.value), text(c.needle), c.start, c.occurrence), c.position)
         << c.needle << " in " << c.value << " (" << c.start << ", " << c.occurrence << ")";
   // Start 0 is refused as well once an occurrence is asked for; with occurrence 0 the same start
   // is accepted in the table above.
   EXPECT_EQ(test::stateAndMessageOf([] { StringRuntime::position(text("abc"), text("b"), 0, 1); }), "22023 negative string start position not allowed");
   // é takes two bytes, so "ab" begins at byte 3, though it is at character 2.
   EXPECT_EQ(StringRuntime::positionBytes(text("éab"), text("ab"), 1, 1), 3u);
   EXPECT_EQ(StringRuntime::positionChar(text("aé"), 0xE9, 1, 1), 2u);
   // Code point 0 matches at the start position itself, as the empty needle does in position.
   EXPECT_EQ(StringRuntime::positionChar(text("aé"), 0, 2, 1), 2u);
   // Occurrence 0 is answered before the start is checked, so even -1 raises nothing.
   EXPECT_EQ(test::stateAndMessageOf([] { StringRuntime::positionChar(text("a"), 'a', -1, 0); }), "no error");
}

TEST_F(StringFunctionsTest, SubstringsAndOverlay) {
   struct Case {
      std::string value;
      int32_t start, length;
      std::string result;
   };
   // The range is worked out before it is cut to the text: start 0 with length 3 covers positions
   // 0 to 2, of which only 1 and 2 exist, so "hé" remains. Start -5 with length 3 ends before the
   // first character and gives an empty text.
   const std::vector<Case> cases = {
      {"héllo", 2, 3, "éll"}, {"héllo", 0, 3, "hé"}, {"héllo", -5, 3, ""}, {"héllo", 9, 2, ""}, {"héllo", 1, 99, "héllo"},
      {"a longer value here", 3, 14, "longer value h"},
      // Fewer characters than a word of ASCII bytes holds, then characters of several bytes.
      {"+31-222 333 444", 1, 2, "+3"}, {"abcdefghé", 3, 7, "cdefghé"}, {"abcdefghijé", 10, 2, "jé"}, {"ab€cdefghijkl", 2, 3, "b€c"},
      {"€€abcdefghij", 2, 4, "€abc"},
   };
   for (const Case& c : cases)
      EXPECT_EQ(bytesOf(StringRuntime::substringUtf8(text(c.value), c.start, c.length)), c.result) << c.value << " " << c.start << " " << c.length;
   // The length is checked even though the start is already past the end, where the result would
   // be empty anyway.
   EXPECT_EQ(test::stateAndMessageOf([] { StringRuntime::substringUtf8(text("abc"), 9, -1); }), "22011 negative substring length not allowed");
   struct Overlay {
      int32_t start, length;
      std::string result;
   };
   // Start 3 with length 2 replaces "cd". A start before the text works at its front and one past
   // the end appends. A negative length removes nothing, so XY is merely inserted before the
   // second character.
   for (const Overlay& o : std::vector<Overlay>{{3, 2, "abXYef"}, {0, 1, "XYbcdef"}, {10, 2, "abcdefXY"}, {2, -3, "aXYbcdef"}})
      EXPECT_EQ(bytesOf(StringRuntime::overlay(allocator(), text("abcdef"), text("XY"), o.start, o.length, false)), o.result) << o.start;
   // Start and length count characters, so both bytes of é are replaced.
   EXPECT_EQ(bytesOf(StringRuntime::overlay(allocator(), text("héllo"), text("E"), 2, 1, false)), "hEllo");
}

TEST_F(StringFunctionsTest, LeftRightAndTrimming) {
   struct Case {
      int32_t count;
      std::string left, right;
   };
   // A negative count leaves out that many characters at the other end: left with -2 drops "de",
   // right with -2 drops "ab". Counts beyond the length give the whole text or, when negative, an
   // empty one.
   for (const Case& c : std::vector<Case>{{2, "ab", "de"}, {-2, "abc", "cde"}, {-5, "", ""}, {-9, "", ""}, {9, "abcde", "abcde"}, {0, "", ""}}) {
      EXPECT_EQ(bytesOf(StringRuntime::left(text("abcde"), c.count)), c.left) << c.count;
      EXPECT_EQ(bytesOf(StringRuntime::right(text("abcde"), c.count)), c.right) << c.count;
   }
   EXPECT_EQ(bytesOf(StringRuntime::left(text("añb"), 2)), "añ");
   EXPECT_EQ(bytesOf(StringRuntime::right(text("añb"), 2)), "ñb");
   struct Trim {
      std::string value, set, both, leading, trailing;
   };
   // The second text is a set of characters, not a prefix: "xy" also trims "yx". é and ü share
   // their first byte in UTF-8, so trimming é must compare whole characters and leave ü intact.
   // Only the listed characters go, so trimming blanks stops at a tab, and an empty set trims
   // nothing.
   const std::vector<Trim> trims = {
      {"xxabcxx", "x", "abc", "abcxx", "xxabc"}, {"xxabcxx", "", "xxabcxx", "xxabcxx", "xxabcxx"}, {"xxx", "x", "", "", ""},
      {"aüé", "é", "aü", "aüé", "aü"},             {"aéü", "é", "aéü", "aéü", "aéü"},               {"ééa", "é", "a", "a", "ééa"},
      {" \tab\t ", " ", "\tab\t", "\tab\t ", " \tab\t"}, {"yxabyx", "xy", "ab", "abyx", "yxab"},
   };
   for (const Trim& t : trims) {
      EXPECT_EQ(bytesOf(StringRuntime::trimBoth(text(t.value), text(t.set))), t.both) << t.value << " / " << t.set;
      EXPECT_EQ(bytesOf(StringRuntime::trimLeading(text(t.value), text(t.set))), t.leading) << t.value << " / " << t.set;
      EXPECT_EQ(bytesOf(StringRuntime::trimTrailing(text(t.value), text(t.set))), t.trailing) << t.value << " / " << t.set;
   }
   // Returns the length in bytes without an incomplete character at the end: the two bytes of a
   // cut-off € are dropped here, while the complete one below counts in full, 1 + 3 = 4.
   EXPECT_EQ(StringRuntime::fixTruncatedString(text("ab\xE2\x82")), 2u);
   EXPECT_EQ(StringRuntime::fixTruncatedString(text("a€")), 4u);
   // Drops the incomplete character and then the blank before it, so only "a" is left.
   EXPECT_EQ(StringRuntime::trimTruncatedString(text("a \xE2")), 1u);
}

TEST_F(StringFunctionsTest, SplitPart) {
   struct Case {
      std::string value, delimiter;
      int32_t field;
      std::string part;
   };
   // Fields count from 1. Two delimiters in a row enclose an empty field, so "c" is field 4, and a
   // field past the end is empty as well. With an empty delimiter the whole text is field 1.
   const std::vector<Case> cases = {
      {"a,b,,c", ",", 1, "a"}, {"a,b,,c", ",", 3, ""}, {"a,b,,c", ",", 4, "c"}, {"a,b,,c", ",", 5, ""},
      {"abc", "", 1, "abc"},   {"abc", "", 2, ""},     {"a<>b<>c", "<>", 2, "b"},
   };
   for (const Case& c : cases)
      EXPECT_EQ(bytesOf(StringRuntime::splitPart(text(c.value), text(c.delimiter), c.field, nullptr)), c.part) << c.value << " " << c.field;
   EXPECT_EQ(test::stateAndMessageOf([] { StringRuntime::splitPart(text("a"), text(","), 0, nullptr); }), "22023 field position must be greater than zero");
   struct Counted {
      int32_t field;
      // A null pointer here stands for an expected null result, which differs from the empty text.
      const char* part;
   };
   // Negative fields count from the end: -1 is "c" and -3 is "a". Field 0 and fields before the
   // first give null and no error, but 4, past the end, gives the empty text.
   for (const Counted& c : std::vector<Counted>{{-1, "c"}, {-3, "a"}, {-4, nullptr}, {0, nullptr}, {4, ""}, {2, "b"}}) {
      RuntimeString part = StringRuntime::kvSplitPart(text("a,b,c"), text(","), c.field, nullptr);
      if (c.part)
         EXPECT_EQ(bytesOf(part), c.part) << c.field;
      else
         EXPECT_TRUE(part.isNullMarker()) << c.field;
   }
}

TEST_F(StringFunctionsTest, BuildingFunctions) {
   EXPECT_EQ(bytesOf(StringRuntime::repeat(allocator(), text("ab"), 3, false)), "ababab");
   EXPECT_EQ(bytesOf(StringRuntime::repeat(allocator(), text("ab"), -1, false)), "");
   std::vector<RuntimeString> parts = {text("a"), text("b"), text("c")};
   EXPECT_EQ(bytesOf(StringRuntime::concat(allocator(), 3, parts.data(), false)), "abc");
   EXPECT_EQ(bytesOf(StringRuntime::concat(allocator(), 0, parts.data(), false)), "");
   EXPECT_EQ(bytesOf(StringRuntime::concatWS(allocator(), text(", "), 3, parts.data(), false)), "a, b, c");
   EXPECT_EQ(bytesOf(StringRuntime::concatWS(allocator(), text(", "), 1, parts.data(), false)), "a");
   std::string long1 = "a temporary long value";
   RuntimeString temporary = StringRuntime::borrowBytes(long1.data(), static_cast<uint32_t>(long1.size()));
   std::vector<RuntimeString> withEmpty = {temporary, text("")};
   // With a single part that is not empty, concat hands back that value itself and makes no copy:
   // both words are equal, so the result still points at the bytes of long1, which must stay
   // alive.
   RuntimeString same = StringRuntime::concat(allocator(), 2, withEmpty.data(), false);
   EXPECT_EQ(same.words[0], temporary.words[0]);
   EXPECT_EQ(same.words[1], temporary.words[1]);
   struct Pad {
      std::string value;
      int32_t length;
      std::string fill, left, right;
   };
   // The length counts characters. A longer value is cut at its end by both functions, even with
   // an empty fill, which otherwise adds nothing. The fill is repeated from its first character
   // and cut: "hi" to 5 lacks three characters, so "xy" gives "xyx".
   const std::vector<Pad> pads = {
      {"hi", 5, "xy", "xyxhi", "hixyx"}, {"hello", 2, "x", "he", "he"}, {"héllo", 2, "x", "hé", "hé"}, {"hi", 9, "", "hi", "hi"},
      {"héllo", 3, "", "hél", "hél"},
      {"hi", 0, "x", "", ""},            {"5", 3, "0", "005", "500"},   {"a", 4, "éü", "éüéa", "aéüé"},
   };
   for (const Pad& p : pads) {
      EXPECT_EQ(bytesOf(StringRuntime::lPad(allocator(), text(p.value), p.length, text(p.fill), false)), p.left) << p.value << " " << p.length;
      EXPECT_EQ(bytesOf(StringRuntime::rPad(allocator(), text(p.value), p.length, text(p.fill), false)), p.right) << p.value << " " << p.length;
   }
   EXPECT_EQ(bytesOf(StringRuntime::space(allocator(), 3, false)), "   ");
   // A negative count gives null here, whereas repeat gives an empty text.
   EXPECT_TRUE(StringRuntime::space(allocator(), -1, false).isNullMarker());
   EXPECT_EQ(bytesOf(StringRuntime::quoteLiteral(allocator(), text("it's"), false)), "'it''s'");
   // A backslash is doubled and makes the literal start with E; a quote alone is doubled without
   // that prefix.
   EXPECT_EQ(bytesOf(StringRuntime::quoteLiteral(allocator(), text("a\\b"), false)), "E'a\\\\b'");
   EXPECT_EQ(bytesOf(StringRuntime::quoteLiteral(allocator(), text(""), false)), "''");
   struct Replace {
      std::string value, from, to, result;
   };
   // The search goes from left to right and resumes after each match: in "aaa" the first "aa"
   // becomes "b" and the last a remains. An empty search text changes nothing, an empty
   // replacement deletes, and case matters.
   const std::vector<Replace> replacements = {
      {"aaa", "aa", "b", "ba"}, {"abc", "", "x", "abc"}, {"abcabc", "b", "", "acac"}, {"aAa", "a", "b", "bAb"},
      {"héllo héllo", "é", "e", "hello hello"}, {"abc", "x", "y", "abc"},
   };
   for (const Replace& r : replacements)
      EXPECT_EQ(bytesOf(StringRuntime::replace(allocator(), text(r.value), text(r.from), text(r.to), false, nullptr)), r.result) << r.value;
   std::string many;
   for (int i = 0; i < 1000; ++i) many += "xy";
   std::string expected;
   for (int i = 0; i < 1000; ++i) expected += "Zy";
   EXPECT_EQ(bytesOf(StringRuntime::replace(allocator(), text(many), text("x"), text("Z"), false, nullptr)), expected);
}

TEST_F(StringFunctionsTest, OversizedResultsAreRefusedBeforeAllocating) {
   const std::string tooLarge = "54S01 string value too large";
   // The limit applies to bytes, not characters: 2^30 times the two bytes of é would be 2 GiB.
   EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::lPad(allocator(), text(""), 1 << 30, text("é"), false); }), tooLarge);
   // Values whose lengths add up beyond the limit; their bytes are never read.
   static const char bytes[16] = {};
   RuntimeString huge = RuntimeString::view(bytes, 16);
   // The low 32 bits of the first word hold the length. Only they are replaced, so the value
   // claims 2^30 bytes while 16 exist, and the functions have to refuse it before copying.
   huge.words[0] = (huge.words[0] & ~uint64_t{0xFFFFFFFF}) | (uint32_t{1} << 30);
   std::vector<RuntimeString> halves = {huge, huge, text("x")};
   // The lengths add up to 2^30 + 2^30 + 1, which is more than a signed 32-bit number can hold.
   EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::concat(allocator(), 3, halves.data(), false); }), tooLarge);
   EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::concatWS(allocator(), text(","), 2, halves.data(), false); }), tooLarge);
   EXPECT_EQ(test::stateAndMessageOf([&] { RuntimeStringBuilder(allocator(), uint64_t{1} << 31, false, StringLifetime::Query); }), tooLarge);
   // Past 1 GiB less one byte, as PostgreSQL: a padding to the largest length is refused, not built.
   EXPECT_EQ(test::stateAndMessageOf([&] { RuntimeStringBuilder(allocator(), RuntimeString::maxLength + 1, false, StringLifetime::Query); }), tooLarge);
   EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::lPad(allocator(), text("a"), 2147483647, text(" "), false); }), tooLarge);
   // 1073741824 is 2^30, just one byte over the limit; the lPad above asks for the largest
   // int32_t.
   EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::rPad(allocator(), text("a"), 1073741824, text("xy"), false); }), tooLarge);
   // Now each value is within the limit and only the sum is not: 2^29 + 2^29 + 1 is 2^30 + 1.
   huge.words[0] = (huge.words[0] & ~uint64_t{0xFFFFFFFF}) | (uint32_t{1} << 29);
   std::vector<RuntimeString> quarters = {huge, huge, text("x")};
   EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::concat(allocator(), 3, quarters.data(), false); }), tooLarge);
   // 16777216 is 16 * 1024 * 1024, so with a one-byte text this is the first count refused, by a
   // limit of its own with its own message. The next line builds the largest result still allowed.
   EXPECT_EQ(test::stateAndMessageOf([&] { StringRuntime::repeat(allocator(), text("x"), 16777217, false); }), "54S01 The repeat limit of 16 MB was exceeded.");
   EXPECT_EQ(StringRuntime::repeat(allocator(), text("x"), 16777216, false).length(), 16777216u);
}

}
}
