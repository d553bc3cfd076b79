// Tests of SASLprep: mapping, prohibited and unassigned characters, the bidirectional rule.
#include "infra/util/SaslPrep.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using norda::SaslPrepResult;
using norda::saslPrep;

namespace {

// UTF-8 of a UTF-32 text, so that cases can name code points.
std::string utf8(std::u32string_view text) {
   std::string out;
   // The value picks the length: one byte below 0x80, two below 0x800, three below 0x10000,
   // otherwise four. In the longer forms the lead byte marks the length and takes the top bits,
   // and each following byte takes six bits under the mark 0x80.
   for (char32_t c : text) {
      if (c < 0x80) {
         out += char(c);
      } else if (c < 0x800) {
         // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
         out += char(0xC0 | (c >> 6));
         out += char(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
         // U+200B gives 0xE2, 0x80, 0x8B: the middle six bits are zero, but their byte is still
         // written.
         out += char(0xE0 | (c >> 12));
         out += char(0x80 | ((c >> 6) & 0x3F));
         out += char(0x80 | (c & 0x3F));
      } else {
         // U+1F600 gives 0xF0, 0x9F, 0x98, 0x80; the lead byte carries no bit of it, since 0x1F600
         // is below 1 << 18.
         out += char(0xF0 | (c >> 18));
         out += char(0x80 | ((c >> 12) & 0x3F));
         out += char(0x80 | ((c >> 6) & 0x3F));
         out += char(0x80 | (c & 0x3F));
      }
   }
   return out;
}

struct Case {
   const char* name;
   std::string input;
   SaslPrepResult result;
   // Compared for Prepared; for a refusal the test demands an empty text whatever stands here.
   std::string output;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// reports, instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SaslPrepCases : public testing::TestWithParam<Case> {};

TEST_P(SaslPrepCases, PreparesOrRefuses) {
   const Case& c = GetParam();
   // The leftover text shows whether saslPrep clears its output; with an empty string here, a
   // refusal that leaves the output alone would look the same as one that empties it.
   std::string out = "stale";
   EXPECT_EQ(saslPrep(c.input, out), c.result);
   EXPECT_EQ(out, c.result == SaslPrepResult::Prepared ? c.output : std::string());
}

constexpr auto ok = SaslPrepResult::Prepared;
constexpr auto badUtf8 = SaslPrepResult::InvalidUtf8;
constexpr auto prohibited = SaslPrepResult::Prohibited;
constexpr auto unassigned = SaslPrepResult::Unassigned;
constexpr auto bidi = SaslPrepResult::BidiViolation;

// Characters are dropped or turned into a blank first, then the text is brought to form KC. U+00AA
// becomes "a" and U+2168 becomes "IX", hence "aIX"; e followed by U+0301 is composed into U+00E9,
// while the ligature U+FB01 is taken apart into "fi". A text may vanish altogether: OnlyMappedAway
// succeeds with an empty output, so an empty output alone is no sign of a refusal and the result
// code has to be looked at.
INSTANTIATE_TEST_SUITE_P(
   Mapping, SaslPrepCases,
   testing::Values(Case{"Empty", "", ok, ""},
                   Case{"PrintableAscii", "pencil ~!", ok, "pencil ~!"},
                   Case{"NonAsciiUnchanged", utf8(U"p\u00E9ncil"), ok, utf8(U"p\u00E9ncil")},
                   Case{"SoftHyphenDropped", utf8(U"I\u00ADX"), ok, "IX"},
                   Case{"JoinersAndBomDropped", utf8(U"a\u200Db\u200Cc\uFEFFd\uFE0Fe\u034F"), ok, "abcde"},
                   Case{"NoBreakSpaceBecomesBlank", utf8(U"a\u00A0b"), ok, "a b"},
                   Case{"IdeographicSpaceBecomesBlank", utf8(U"a\u3000b\u205F"), ok, "a b "},
                   // U+200B is in both C.1.2 and B.1; the space mapping comes first.
                   Case{"ZeroWidthSpaceBecomesBlank", utf8(U"a\u200Bb"), ok, "a b"},
                   Case{"NormalisedToFormKC", utf8(U"\u00AA\u2168"), ok, "aIX"},
                   Case{"ComposedToFormKC", utf8(U"e\u0301\uFB01"), ok, utf8(U"\u00E9fi")},
                   Case{"OnlyMappedAway", utf8(U"\u00AD\u1806"), ok, ""}),
   [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Several rows pin the ends of a prohibited range: U+2FF0 and U+2FFB are inside, while U+2FFC is
// merely unassigned. The last row fixes the precedence: U+0221 is unassigned and comes first, yet
// the answer is Prohibited because of U+E000 behind it, so a prohibited character anywhere
// outranks an unassigned one. NulByte passes its length, since a string made from the plain
// literal would end at the zero byte; that byte is refused as InvalidUtf8, unlike the other
// control characters here.
INSTANTIATE_TEST_SUITE_P(
   Refusals, SaslPrepCases,
   testing::Values(Case{"TruncatedSequence", "ab\xC3", badUtf8, ""},
                   Case{"Overlong", "\xC0\xAF", badUtf8, ""},
                   Case{"NulByte", std::string("a\0b", 3), badUtf8, ""},
                   Case{"AsciiControl", "a\x07", prohibited, ""},
                   Case{"Tab", "a\tb", prohibited, ""},
                   Case{"Delete", "a\x7F", prohibited, ""},
                   Case{"C1Control", utf8(U"a\u0085"), prohibited, ""},
                   Case{"LeftToRightMark", utf8(U"a\u200E"), prohibited, ""},
                   Case{"CombiningGraveToneMark", utf8(U"a\u0340"), prohibited, ""},
                   Case{"IdeographicDescriptionFirst", utf8(U"\u2FF0"), prohibited, ""},
                   Case{"IdeographicDescriptionLast", utf8(U"\u2FFB"), prohibited, ""},
                   Case{"AfterIdeographicDescription", utf8(U"\u2FFC"), unassigned, ""},
                   Case{"PrivateUse", utf8(U"\uE000"), prohibited, ""},
                   Case{"SupplementaryPrivateUse", utf8(U"\U000F0000"), prohibited, ""},
                   Case{"LastPrivateUse", utf8(U"\U0010FFFD"), prohibited, ""},
                   Case{"NoncharacterFirst", utf8(U"\uFDD0"), prohibited, ""},
                   Case{"NoncharacterLast", utf8(U"\uFDEF"), prohibited, ""},
                   Case{"BeforeNoncharacters", utf8(U"\uFDCF"), unassigned, ""},
                   Case{"ReplacementCharacter", utf8(U"\uFFFD"), prohibited, ""},
                   Case{"ObjectReplacement", utf8(U"\uFFFC"), prohibited, ""},
                   Case{"BeforeSpecials", utf8(U"\uFFF8"), unassigned, ""},
                   Case{"MusicalFormatting", utf8(U"\U0001D173"), prohibited, ""},
                   Case{"LanguageTag", utf8(U"\U000E0001"), prohibited, ""},
                   Case{"TagSpace", utf8(U"\U000E0020"), prohibited, ""},
                   Case{"ProhibitedBeforeUnassigned", utf8(U"\u0221\uE000"), prohibited, ""}),
   [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Boundaries of the unassigned table: the last assigned code point before a
// gap and the first one inside it.
INSTANTIATE_TEST_SUITE_P(
   Unassigned, SaslPrepCases,
   testing::Values(Case{"LastBeforeFirstGap", utf8(U"\u0220"), ok, utf8(U"\u0220")},
                   Case{"FirstGap", utf8(U"\u0221"), unassigned, ""},
                   Case{"GapStart", utf8(U"\u0234"), unassigned, ""},
                   Case{"GapEnd", utf8(U"\u024F"), unassigned, ""},
                   Case{"AfterGap", utf8(U"\u0250"), ok, utf8(U"\u0250")},
                   Case{"GreekHole", utf8(U"\u038B"), unassigned, ""},
                   // Normalisation form KC maps the mathematical letter to the plain one.
                   Case{"LastMathAlphanumeric", utf8(U"\U0001D7C9"), ok, utf8(U"\u03C0")},
                   Case{"AfterMathAlphanumerics", utf8(U"\U0001D7CA"), unassigned, ""},
                   Case{"LaterEmoji", utf8(U"\U0001F600"), unassigned, ""},
                   Case{"LastCjkExtensionB", utf8(U"\U0002A6D6"), ok, utf8(U"\U0002A6D6")},
                   Case{"AfterCjkExtensionB", utf8(U"\U0002A6D7"), unassigned, ""},
                   Case{"BeforeLanguageTag", utf8(U"\U000E0000"), unassigned, ""},
                   Case{"AfterLanguageTag", utf8(U"\U000E0002"), unassigned, ""},
                   Case{"AfterTags", utf8(U"\U000E0080"), unassigned, ""},
                   Case{"LastOfPlane14", utf8(U"\U000EFFFD"), unassigned, ""},
                   Case{"NoncharacterOfPlane14", utf8(U"\U000EFFFE"), prohibited, ""}),
   [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Once a text holds a right-to-left letter, it must begin and end with one and hold no
// left-to-right letter. U+0627 1 U+0628 passes, but without the final letter the digit is last and
// the text is refused. Neutral characters may stand inside: U+00F7 may, while its neighbour U+00F8
// is a letter and may not. The rule sees the mapped text, so soft hyphens at both ends do no harm
// and a no-break space counts as a blank.
INSTANTIATE_TEST_SUITE_P(
   Bidi, SaslPrepCases,
   testing::Values(Case{"HebrewOnly", utf8(U"\u05D0\u05EA"), ok, utf8(U"\u05D0\u05EA")},
                   Case{"AfterHebrewLetters", utf8(U"\u05EB"), unassigned, ""},
                   Case{"ArabicAroundDigit", utf8(U"\u0627\u0031\u0628"), ok, utf8(U"\u0627\u0031\u0628")},
                   Case{"ArabicThenDigit", utf8(U"\u0627\u0031"), bidi, ""},
                   Case{"DigitThenHebrew", utf8(U"1\u05D0"), bidi, ""},
                   Case{"HebrewWithLatin", utf8(U"\u05D0a\u05D0"), bidi, ""},
                   // Form KC decomposes the ligature into its letters.
                   Case{"LastPresentationForm", utf8(U"\uFEFC"), ok, utf8(U"\u0644\u0627")},
                   Case{"RightToLeftMarkAlone", utf8(U"\u200F"), prohibited, ""},
                   Case{"DivisionSignIsNeutral", utf8(U"\u05D0\u00F7\u05D0"), ok, utf8(U"\u05D0\u00F7\u05D0")},
                   Case{"LeftToRightAfterDivisionSign", utf8(U"\u05D0\u00F8\u05D0"), bidi, ""},
                   Case{"LastLatinOfFirstRange", utf8(U"\u05D0\u0220\u05D0"), bidi, ""},
                   // U+2132 was a neutral in Unicode 3.2, U+2131 a left-to-right letter.
                   Case{"TurnedCapitalFIsNeutral", utf8(U"\u05D0\u2132\u05D0"), ok, utf8(U"\u05D0\u2132\u05D0")},
                   Case{"ScriptCapitalF", utf8(U"\u05D0\u2131\u05D0"), bidi, ""},
                   Case{"HangulSyllable", utf8(U"\u05D0\uD7A3\u05D0"), bidi, ""},
                   Case{"SpacesCountAsNeutral", utf8(U"\u05D0\u00A0\u05D0"), ok, utf8(U"\u05D0 \u05D0")},
                   Case{"DroppedCharactersIgnored", utf8(U"\u00AD\u05D0\u00AD"), ok, utf8(U"\u05D0")}),
   [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}
