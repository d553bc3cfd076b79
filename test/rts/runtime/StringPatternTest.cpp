// Tests of LIKE in its three forms, the prefix, suffix and ordered containment tests, and the
// first-occurrence search against a plain search over windows of every alignment and over texts that
// end where readable memory ends.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/rts/runtime/GuardedPageSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

RuntimeString text(const std::string& bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }

std::string stateOf(const std::function<void()>& call) {
   try {
      call();
   } catch (const RuntimeException& error) {
      return toString(error.state) + " " + error.message.original();
   }
   return "no error";
}

struct LikeCase {
   std::string value;
   std::string pattern;
   bool matches;
};

// Held with the escape byte backslash and without escape: a pattern without backslash matches
// alike both ways.
const std::vector<LikeCase> likeCases = {
   {"", "", true},
   {"a", "", false},
   {"", "%", true},
   {"abc", "%", true},
   {"", "_", false},
   {"é", "_", true},
   {"é", "__", false},
   {"abcXabc", "%abc", true},
   {"abcXabd", "%abc", false},
   {"aXbXc", "a%b%c", true},
   {"a1xyza2xyzb", "%a_xyzb%", true},
   {"a1xyza2xyzc", "%a_xyzb%", false},
   {"abc", "a%", true},
   {"abc", "%c", true},
   {"abc", "%b%", true},
   {"abc", "%d%", false},
   {"abc", "a_c", true},
   {"abc", "a_", false},
   {"abc", "%_c", true},
   {"ab", "%__%", true},
   {"a", "%__%", false},
   {"héllo wörld", "h_llo%w_rld", true},
   {"TPC-H special requests here", "%special%requests%", true},
   {"TPC-H requests special", "%special%requests%", false},
   {"PROMO BRUSHED TIN", "PROMO%", true},
   {"forest green", "forest%", true},
   {"xxabcabcxx", "%abc%abc%", true},
   {"xxabcxx", "%abc%abc%", false},
   {"abab", "%ab", true},
   {"aaa", "%aa", true},
   {"ab", "%aab", false},
};

TEST(StringPatternTest, LikeWithAndWithoutEscape) {
   for (const LikeCase& c : likeCases) {
      EXPECT_EQ(StringRuntime::like(text(c.value), text(c.pattern)), c.matches) << c.value << " LIKE " << c.pattern;
      EXPECT_EQ(StringRuntime::likeWithEscape(text(c.value), text(c.pattern), text("\\")), c.matches) << c.value << " LIKE " << c.pattern;
      EXPECT_EQ(StringRuntime::likeWithEscape(text(c.value), text(c.pattern), text("")), c.matches) << c.value << " LIKE " << c.pattern;
      EXPECT_EQ(StringRuntime::likeInsensitive(text(c.value), text(c.pattern), text("\\")), c.matches) << c.value << " ILIKE " << c.pattern;
   }
}

TEST(StringPatternTest, EscapedWildcardsAreLiterals) {
   struct Case {
      std::string value, pattern, escape;
      bool matches;
   };
   const std::vector<Case> cases = {
      {"%", "%\\%", "\\", true},
      {"a%", "%\\%", "\\", true},
      {"a", "%\\%", "\\", false},
      {"a\\", "a\\", "\\", false},
      {"xa\\", "%a\\", "\\", true},
      {"a_c", "a\\_c", "\\", true},
      {"abc", "a\\_c", "\\", false},
      {"x_y%z", "%\\_%\\%%", "\\", true},
      {"x_y", "%\\_%\\%%", "\\", false},
      {"a#b", "%#%%", "#", false},
      {"a%b", "%#%%", "#", true},
      {"a%b", "a#%b", "#", true},
      // An escape byte that is itself a wildcard escapes the byte after it; at the very end it matches nothing.
      {"ab", "a%", "%", false},
      {"ab", "a_", "_", false},
      {"a_", "a__", "_", true},
      {"a_c", "a__", "_", false},
      {"xa_", "%a__", "_", true},
      {"xa_c", "%a__", "_", false},
      {"a%", "a%%", "%", true},
      {"a", "a%%", "%", false},
      {"ab", "a%%", "%", false},
      {"x%y", "x%%%y", "%", true},
      {"x%zy", "%%%%_y", "%", false},
      {"b_%x", "%_%%%%x", "%", false},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(StringRuntime::likeWithEscape(text(c.value), text(c.pattern), text(c.escape)), c.matches)
         << c.value << " LIKE " << c.pattern << " ESCAPE " << c.escape;
      EXPECT_EQ(StringRuntime::likeInsensitive(text(c.value), text(c.pattern), text(c.escape)), c.matches)
         << c.value << " ILIKE " << c.pattern << " ESCAPE " << c.escape;
   }
}

TEST(StringPatternTest, CaseInsensitiveMatchingComparesLowerCaseCodePoints) {
   struct Case {
      std::string value, pattern;
      bool matches;
   };
   const std::vector<Case> cases = {
      {"STRASSE", "strasse", true},   {"ÄBC", "äb%", true},       {"ß", "ss", false},         {"xÄBCy", "%äbc%", true},
      {"xÄBDy", "%äbc%", false},      {"aAbAbc", "%abab_", true}, {"ΟΔΟΣ", "%σ", true},        {"HeLLo WoRLD", "hello%world", true},
      {"abcabd", "%ABD", true},       {"aXbXc", "A%B%C", true},    {"abaabab", "%AABAB", true}, {"ab", "%B_", false},
      {"Ünïcödé text", "%ÖD_ T%", true},
   };
   for (const Case& c : cases)
      EXPECT_EQ(StringRuntime::likeInsensitive(text(c.value), text(c.pattern), text("")), c.matches) << c.value << " ILIKE " << c.pattern;
}

// The escape is one character, also one of several bytes: with it in the place of "#" in both the value and the pattern,
// every form of LIKE answers as with the escape byte "#", backslashes in the pattern being literal as "#" is.
TEST(StringPatternTest, AnEscapeOfSeveralBytesActsAsAnEscapeByte) {
   const std::vector<LikeCase> cases = {
      {"a%b", "a#%b", true},   {"axb", "a#%b", false}, {"a_", "a#_", true},       {"ab", "a#_", false},
      {"a#b", "a##b", true},   {"ab", "a##b", false},  {"a\\b", "a\\b", true},    {"a\\b", "a\\%", true},
      {"a%", "a\\%", false},   {"aéb", "a#éb", true},  {"xa%y%", "%a#%%#%", true}, {"xa%y", "%a#%%#%", false},
      {"a#", "a#", false},     {"xa#", "%a#", true},   {"xa\\", "%a#", false},     {"a", "#a", true},
      {"A_B", "a#_b", false},  {"a%bc", "a#%_c", true},
   };
   const Collator* insensitive = StringRuntime::getCollationInfo("en_CI");
   auto replaced = [](std::string bytes, const std::string& escape) {
      for (size_t at = bytes.find('#'); at != std::string::npos; at = bytes.find('#', at + escape.size())) bytes.replace(at, 1, escape);
      return bytes;
   };
   for (const std::string escape : {"é", "日", "😀"})
      for (const LikeCase& c : cases) {
         const std::string value = replaced(c.value, escape), pattern = replaced(c.pattern, escape);
         EXPECT_EQ(StringRuntime::likeWithEscape(text(c.value), text(c.pattern), text("#")), c.matches) << c.value << " LIKE " << c.pattern;
         EXPECT_EQ(StringRuntime::likeWithEscape(text(value), text(pattern), text(escape)), c.matches) << value << " LIKE " << pattern;
         EXPECT_EQ(StringRuntime::likeInsensitive(text(value), text(pattern), text(escape)),
                   StringRuntime::likeInsensitive(text(c.value), text(c.pattern), text("#")))
            << value << " ILIKE " << pattern;
         EXPECT_EQ(StringRuntime::likeWithCollation(text(value), text(pattern), text(escape), insensitive),
                   StringRuntime::likeWithCollation(text(c.value), text(c.pattern), text("#"), insensitive))
            << value << " LIKE " << pattern << " under a collation";
      }
}

TEST(StringPatternTest, BadEscapesAndOverlongSegmentsAreRefused) {
   const std::string badEscape = "22025 escape string must be empty or one character";
   EXPECT_EQ(stateOf([] { StringRuntime::likeWithEscape(text("a"), text("b"), text("ab")); }), badEscape);
   // Two characters, the first of them of two bytes or both of three.
   EXPECT_EQ(stateOf([] { StringRuntime::likeInsensitive(text(""), text(""), text("éx")); }), badEscape);
   EXPECT_EQ(stateOf([] { StringRuntime::likeWithEscape(text("a"), text("a"), text("日本")); }), badEscape);
   EXPECT_EQ(stateOf([] { StringRuntime::likeWithCollation(text("a"), text("a"), text("éé"), nullptr); }), badEscape);
   const std::string tooComplex = "54001 The LIKE predicate is too complex.";
   std::string long1025(1025, 'a');
   // A middle segment is rewritten only when it holds the escape; a final one always.
   std::string escapedMiddle = "%\\" + std::string(1025, 'a') + "%";
   EXPECT_EQ(stateOf([&] { StringRuntime::likeWithEscape(text("x"), text(escapedMiddle), text("\\")); }), tooComplex);
   EXPECT_EQ(stateOf([&] { StringRuntime::likeWithEscape(text("x"), text("%" + long1025 + "%"), text("\\")); }), "no error");
   EXPECT_EQ(stateOf([&] { StringRuntime::likeWithEscape(text(long1025), text("%" + long1025), text("\\")); }), tooComplex);
   EXPECT_EQ(stateOf([&] { StringRuntime::likeInsensitive(text("x"), text("%" + long1025 + "%"), text("")); }), tooComplex);
   std::string long1024(1024, 'a');
   EXPECT_TRUE(StringRuntime::likeWithEscape(text("b" + long1024), text("%" + long1024), text("\\")));
   // Without an escape nothing is rewritten, so no segment is too long.
   EXPECT_TRUE(StringRuntime::like(text("b" + long1025), text("%" + long1025)));
   EXPECT_TRUE(StringRuntime::likeWithEscape(text("b" + long1025), text("%_" + long1025), text("")));
   EXPECT_FALSE(StringRuntime::like(text(long1025), text("%b" + long1025)));
   EXPECT_TRUE(StringRuntime::like(text("x" + long1025 + "y"), text("_%" + long1025 + "_")));
}

TEST(StringPatternTest, PrefixSuffixAndOrderedContainment) {
   EXPECT_TRUE(StringRuntime::beginsWith(text("abcdefghijklmnop"), text("abcdefghijklm")));
   EXPECT_FALSE(StringRuntime::beginsWith(text("abc"), text("abcd")));
   EXPECT_TRUE(StringRuntime::beginsWith(text("abc"), text("")));
   EXPECT_TRUE(StringRuntime::endsWith(text("abcdefghijklmnop"), text("mnop")));
   EXPECT_FALSE(StringRuntime::endsWith(text("op"), text("mnop")));
   EXPECT_TRUE(StringRuntime::containsSubstring(text("abc"), text("")));
   // Needles "bc" and "ab" at offsets 0 and 2 of the needle text, then "bc" three times.
   const uint32_t twoNeedles[] = {2, 0, 2, 2, 2};
   const uint32_t threeSame[] = {3 | 0x80000000u, 0, 2, 0, 2, 0, 2};
   EXPECT_TRUE(StringRuntime::containsSubstrings(text("abcabc"), text("bcab"), twoNeedles));
   EXPECT_FALSE(StringRuntime::containsSubstrings(text("abcabc"), text("bc"), threeSame));
   const uint32_t none[] = {0};
   EXPECT_TRUE(StringRuntime::containsSubstrings(text(""), text(""), none));
}

TEST(StringPatternTest, FirstOccurrenceAgreesWithAPlainSearchAtEveryAlignment) {
   // Texts around the 16-byte windows, needles of up to 8 bytes and longer ones whose confirmation
   // fails near the end (middles of every width the confirmation compares in words, and beyond), each
   // placed at every offset.
   const std::vector<std::string> needles = {"x",         "xy",         "xyz",          "xyzx",
                                             "xyzxy",     "xyzxyzx",    "xyzxyzxy",     "xyzxyzxyz",
                                             "xxxxxxxxxx", "xyzxyzxyzxyq", "xyzxyzxyzxyzxyzxyq", "xyzxyzxyzxyzxyzxyzq"};
   for (const std::string& needle : needles) {
      for (size_t length = 0; length < 70; ++length) {
         for (size_t at = 0; at + needle.size() <= length + needle.size(); ++at) {
            std::string haystack(length, 'x');
            for (size_t i = 0; i < length; ++i) haystack[i] = "xyzq"[(i * 7 + at) % 3];
            if (at + needle.size() <= length) haystack.replace(at, needle.size(), needle);
            const char* expected = static_cast<const char*>(memmem(haystack.data(), haystack.size(), needle.data(), needle.size()));
            const char* found = StringRuntime::findSubstring(haystack.data(), static_cast<uint32_t>(haystack.size()), needle.data(),
                                                             static_cast<uint32_t>(needle.size()));
            ASSERT_EQ(found, expected) << "needle " << needle << " in " << haystack;
         }
      }
   }
   std::string haystack = "abc";
   EXPECT_EQ(StringRuntime::findSubstring(haystack.data(), 3, "", 0), haystack.data());
}

TEST(StringPatternTest, FirstOccurrenceReadsNothingPastTheTextAndAgreesOnLongTexts) {
   // Each text ends at the last byte before an inaccessible page, so any load past it faults. Texts
   // up to 300 bytes over a two-letter alphabet with needles whose first and last bytes recur often.
   test::GuardedPage guarded;
   ASSERT_TRUE(guarded.ready());
   char* guard = guarded.end();
   std::mt19937 random(7);
   const std::vector<std::string> needles = {"ab", "aab", "abba", "special", "requests", "abababababababababababababababababab"};
   for (size_t length = 0; length <= 300; ++length) {
      for (int round = 0; round < 8; ++round) {
         char* haystack = guard - length;
         for (size_t i = 0; i < length; ++i) haystack[i] = random() % 4 ? 'a' : 'b';
         const std::string& needle = needles[random() % needles.size()];
         // Now and then the needle sits at a random place, at the very end or at the start.
         if (needle.size() <= length && round % 2) {
            size_t at = round == 1 ? length - needle.size() : round == 3 ? 0 : random() % (length - needle.size() + 1);
            std::memcpy(haystack + at, needle.data(), needle.size());
         }
         const char* expected = static_cast<const char*>(memmem(haystack, length, needle.data(), needle.size()));
         const char* found = StringRuntime::findSubstring(haystack, static_cast<uint32_t>(length), needle.data(), static_cast<uint32_t>(needle.size()));
         ASSERT_EQ(found, expected) << "needle " << needle << " in " << std::string(haystack, length);
      }
   }
}

}
}
