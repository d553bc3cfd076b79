// NFC: the quick check and the normalisation, with composition, Hangul, canonical ordering and
// text cut off by its end.
#include "rts/runtime/string/UnicodeNormalization.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// Runs the normalisation twice: with a null output it returns just the length, then it writes into
// a buffer of exactly that size. Both runs must return the same length, or the second could write
// past the buffer.
std::string normalized(const std::string& text) {
   uint64_t length = normalizeNfc(text.data(), text.data() + text.size(), nullptr);
   std::string result(length, '\0');
   EXPECT_EQ(normalizeNfc(text.data(), text.data() + text.size(), result.data()), length);
   return result;
}

bool quick(const std::string& text) { return isNormalizedNfcQuick(text.data(), text.data() + text.size()); }

// A false quick means "not certain", not "not normalised": the composed letter with a maybe mark
// has equal text and nfc and is still false.
struct Case {
   const char* what;
   std::string text;
   std::string nfc;
   bool quick;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class Nfc : public testing::TestWithParam<Case> {};

TEST_P(Nfc, NormalizesAndQuickChecks) {
   const Case& c = GetParam();
   EXPECT_EQ(normalized(c.text), c.nfc);
   EXPECT_EQ(quick(c.text), c.quick);
}

// U+AC00 with U+11A8 composes to U+AC01, while U+11A7 lies just before the first trailing
// consonant and stays apart. In the last case quick is true although nfc differs from text,
// because the cut-off tail is written as one space.
INSTANTIATE_TEST_SUITE_P(UnicodeNormalization, Nfc,
   testing::Values(Case{"empty", "", "", true},
      Case{"ascii longer than a word", "hello, normalized world", "hello, normalized world", true},
      Case{"e and acute compose", "e\xCC\x81", "\xC3\xA9", false},
      Case{"precomposed stays", "caf\xC3\xA9", "caf\xC3\xA9", true},
      Case{"hangul LV and trailing consonant", "\xEA\xB0\x80\xE1\x86\xA8", "\xEA\xB0\x81", false},
      Case{"hangul leading consonant and vowel", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80", false},
      Case{"hangul LV and a non-consonant stay two", "\xEA\xB0\x80\xE1\x86\xA7", "\xEA\xB0\x80\xE1\x86\xA7", true},
      // U+0316 (class 220) then U+05B3 (class 103): reordered, class 103 first.
      Case{"marks are reordered by class", "a\xCC\x96\xD6\xB3", "a\xD6\xB3\xCC\x96", false},
      Case{"marks in order", "a\xD6\xB3\xCC\x96", "a\xD6\xB3\xCC\x96", true},
      // A mark that may compose (quick-check Maybe) is never certain.
      Case{"blocked mark does not compose", "a\xCC\x81\xCC\x81", "\xC3\xA1\xCC\x81", false},
      Case{"composed and a maybe mark", "\xC3\xA1\xCC\x81", "\xC3\xA1\xCC\x81", false},
      Case{"singleton decomposes", "\xE2\x84\xAB", "\xC3\x85", false},
      Case{"cut off by the end", "ab\xE2\x82", "ab ", true}));

}
}
