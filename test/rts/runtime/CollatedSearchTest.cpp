// Tests of the searches under a collator (position, replace, split_part and containment) against a naive
// reference that tries every piece of the value between two character starts with the collated equality,
// and of the cases the reference cannot see: contractions, needles of only ignorable characters, needles
// longer than the search window.
#include "rts/runtime/string/CollationDescription.hpp"
#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

RuntimeString view(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

std::string bytesOf(RuntimeString text) { return std::string(text.data(), text.length()); }

const Collator* collatorOf(const char* name) { return StringRuntime::getCollationInfo(name); }

// The byte offsets where characters start, and the end.
std::vector<size_t> characterStarts(const std::string& text) {
   std::vector<size_t> starts;
   for (size_t i = 0; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
   starts.push_back(text.size());
   return starts;
}

// Whether a piece ending at offset ends where a character does: what follows starts with a primary weight.
bool endsCharacter(const std::string& text, size_t offset, const Collator* collator) {
   CollationIterator rest(text.data() + offset, text.data() + text.size(), collator, collator->mask);
   const uint32_t element = rest.peek();
   return element == 0 || element > 0xFFFF;
}

// The occurrences as [begin, end) byte ranges: from the left, each the longest piece between character starts
// that equals the needle under the collator and ends a character, the next search starting after it.
std::vector<std::pair<size_t, size_t>> referenceOccurrences(const std::string& value, const std::string& needle, const Collator* collator) {
   const std::vector<size_t> starts = characterStarts(value);
   std::vector<std::pair<size_t, size_t>> found;
   size_t from = 0;
   for (size_t b = 0; b < starts.size(); ++b) {
      if (starts[b] < from) continue;
      for (size_t e = starts.size() - 1; e > b; --e) {
         const std::string piece = value.substr(starts[b], starts[e] - starts[b]);
         if (StringRuntime::eqStringWithCollation(view(piece), view(needle), collator) && endsCharacter(value, starts[e], collator)) {
            found.emplace_back(starts[b], starts[e]);
            from = starts[e];
            break;
         }
      }
   }
   return found;
}

uint32_t characterCount(const std::string& text) { return static_cast<uint32_t>(characterStarts(text).size() - 1); }

struct SearchCase {
   const char* collation;
   std::string value;
   std::string needle;
};

const std::vector<SearchCase> searchCases = {
   {"de_CI", "aAbAa", "a"},
   {"de_CI", "\xC3\x84pfel und \xC3\xA4pfel, Apfel", "\xC3\xA4PFEL"},
   {"de_CI_AI", "\xC3\x84pfel und \xC3\xA4pfel, Apfel", "apfel"},
   {"de_AI", "\xC3\x84pfel und \xC3\xA4pfel, Apfel", "apfel"},
   {"en", "e\xCC\x81le\xCC\x81ve \xC3\xA9", "\xC3\xA9"},
   {"en", "e\xCC\x81" "e e", "e"},
   {"de_CI_AI", "e\xCC\x81" "E e", "e"},
   {"de_CI", "co-op CO-OP coop", "co-op"},
   {"sv", "x\xC2\xADy xy", "xy"},
   {"de_CI", "aaaaa", "aa"},
   {"de_CI", "", "a"},
   {"de_CI", "abc", "abcd"},
   {"en", "\xD0\x96\xD0\xB0\xD0\x96 \xCE\xB1\xCE\x91", "\xD0\x96"},
   // Expansions: a sharp s, ligatures and joined letters weigh as two letters and match only as a whole.
   {"de_CI_AI", "stra\xC3\x9F" "e STRASSE strasse", "ss"},
   {"de_CI_AI", "\xC3\x9Fs s\xC3\x9F s", "s"},
   {"de_CI_AI", "\xC3\x9Fs s\xC3\x9F sss", "s\xC3\x9F"},
   {"de_CI", "stra\xC3\x9F" "e strasse", "\xC3\x9F"},
   {"de_AI", "\xC3\x86sir aesir AEsir", "ae"},
   {"de_CI_AI", "\xC3\x86sir aesir", "a"},
   {"de_CI_AI", "c\xC5\x93ur coeur", "OE"},
   {"de_CI", "\xEF\xAC\x81x fix", "fi"},
   {"de_CI", "\xEF\xAC\x81x fix", "f"},
};

// position (every occurrence, forwards and backwards, and from a later start), replace, split_part and the
// containment test agree with the reference occurrences.
TEST(CollatedSearchTest, PositionReplaceAndSplitFindTheReferenceOccurrences) {
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   for (const SearchCase& c : searchCases) {
      const Collator* collator = collatorOf(c.collation);
      const auto occurrences = referenceOccurrences(c.value, c.needle, collator);
      const std::string where = std::string(c.collation) + " '" + c.value + "' '" + c.needle + "'";
      const auto count = static_cast<int32_t>(occurrences.size());
      EXPECT_EQ(StringRuntime::containsSubstringWithCollation(view(c.value), view(c.needle), collator), count > 0) << where;
      for (int32_t n = 1; n <= count + 1; ++n) {
         const uint32_t expected = n <= count ? characterCount(c.value.substr(0, occurrences[n - 1].first)) + 1 : 0;
         EXPECT_EQ(StringRuntime::positionWithCollation(view(c.value), view(c.needle), 1, n, collator), expected) << where << " " << n;
         // Counted from the end, the same occurrence is number n - count - 1; one more than there are is none.
         const int32_t backwards = n <= count ? n - count - 1 : -count - 1;
         EXPECT_EQ(StringRuntime::positionWithCollation(view(c.value), view(c.needle), 1, backwards, collator), expected) << where << " " << backwards;
      }
      if (count > 0) {
         // From the character after the first occurrence, the second occurrence is the first.
         const auto start = static_cast<int32_t>(characterCount(c.value.substr(0, occurrences[0].second)) + 1);
         const uint32_t expected = count > 1 ? characterCount(c.value.substr(0, occurrences[1].first)) + 1 : 0;
         if (start <= static_cast<int32_t>(characterCount(c.value))) {
            EXPECT_EQ(StringRuntime::positionWithCollation(view(c.value), view(c.needle), start, 1, collator), expected) << where;
         }
      }
      std::string replaced, fields[3];
      size_t done = 0;
      for (size_t i = 0; i < occurrences.size(); ++i) {
         replaced += c.value.substr(done, occurrences[i].first - done) + "<>";
         if (i < 3) fields[i] = c.value.substr(done, occurrences[i].first - done);
         done = occurrences[i].second;
      }
      replaced += c.value.substr(done);
      if (occurrences.size() < 3) fields[occurrences.size()] = c.value.substr(done);
      EXPECT_EQ(bytesOf(StringRuntime::replace(resources.stringAllocator, view(c.value), view(c.needle), view("<>"), false, collator)), replaced)
         << where;
      for (int32_t n = 1; n <= 3; ++n)
         EXPECT_EQ(bytesOf(StringRuntime::splitPart(view(c.value), view(c.needle), n, collator)), fields[n - 1]) << where << " " << n;
      EXPECT_EQ(bytesOf(StringRuntime::kvSplitPart(view(c.value), view(c.needle), -1, collator)), c.value.substr(done)) << where;
   }
}

struct ExplicitCase {
   const char* collation;
   std::string value;
   std::string needle;
   int32_t start;
   int32_t occurrence;
   uint32_t position;
};

// Where the elements decide what the characters cannot: a contraction takes its letters together, a needle
// of only ignorable characters is found at the start, occurrences do not overlap, and a needle longer than
// the search window is found only where all of it follows, in any letter case under a case-insensitive
// collation.
TEST(CollatedSearchTest, ContractionsIgnorablesOverlapsAndLongNeedles) {
   const std::string longNeedle = std::string(1100, 'a') + "b" + std::string(400, 'a');
   const std::string almost = std::string(1100, 'a') + "b" + std::string(399, 'a') + "c";
   std::string upper = longNeedle;
   for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
   const std::vector<ExplicitCase> cases = {
      {"cs", "chata hrad", "h", 1, 1, 7},
      {"cs", "chata", "c", 1, 1, 0},
      {"en", "chata", "h", 1, 1, 2},
      {"de_CI", "abc", "\xC2\xAD", 1, 1, 1},
      {"de_CI", "abc", "\xC2\xAD", 3, -1, 3},
      {"de_CI", "aaaa", "AA", 1, 2, 3},
      {"de_CI", "aaaa", "aa", 1, 3, 0},
      {"de_CI", "aaaa", "aa", 1, -1, 3},
      {"de_CI", "aaaa", "aa", 1, -2, 1},
      {"de_CI", "aaaa", "aa", 2, 1, 2},
      {"de_CI", almost + almost + longNeedle + "z", longNeedle, 1, 1, 3003},
      {"de_CI", almost + upper, longNeedle, 1, 1, 1502},
      {"de_CI", almost + upper + "\xCC\x81", longNeedle, 1, 1, 0},
      {"de_CI_AI", almost + upper + "\xCC\x81", longNeedle, 1, 1, 1502},
      {"en", almost + upper, longNeedle, 1, 1, 0},
      // Danish aa is one letter, a contraction that an a alone does not match.
      {"da_CI", "Aase \xC3\xA5se", "\xC3\xA5", 1, 2, 6},
      {"da_CI", "Aase", "a", 1, 1, 0},
      {"da_CI", "Aase", "aa", 1, 1, 1},
      {"de_CI_AI", "\xC3\x9F", "s", 1, 1, 0},
      {"de_CI_AI", "\xC3\x9F", "ss", 1, 1, 1},
      // A needle longer than the search window ends with the whole sharp s, never with half of it.
      {"de_CI_AI", std::string(1100, 's') + "\xC3\x9F", std::string(1101, 's'), 1, 1, 2},
      {"de_CI_AI", std::string(1100, 's') + "\xC3\x9F", std::string(1102, 's'), 1, 1, 1},
   };
   for (const ExplicitCase& c : cases) {
      const Collator* collator = collatorOf(c.collation);
      EXPECT_EQ(StringRuntime::positionWithCollation(view(c.value), view(c.needle), c.start, c.occurrence, collator), c.position)
         << c.collation << " '" << c.value.substr(0, 20) << "' '" << c.needle.substr(0, 20) << "' " << c.start << " " << c.occurrence;
   }
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   const Collator* folded = collatorOf("de_CI");
   EXPECT_EQ(bytesOf(StringRuntime::replace(resources.stringAllocator, view("aAa"), view("a"), view("b"), false, folded)), "bbb");
   EXPECT_EQ(bytesOf(StringRuntime::replace(resources.stringAllocator, view("aAa"), view("a"), view("b"), false, nullptr)), "bAb");
   EXPECT_EQ(bytesOf(StringRuntime::replace(resources.stringAllocator, view("abc"), view("\xC2\xAD"), view("x"), false, folded)), "abc");
   EXPECT_EQ(bytesOf(StringRuntime::splitPart(view("aXbxc"), view("x"), 2, folded)), "b");
   EXPECT_EQ(bytesOf(StringRuntime::splitPart(view("abc"), view("\xC2\xAD"), 1, folded)), "abc");
   EXPECT_EQ(bytesOf(StringRuntime::splitPart(view("abc"), view("\xC2\xAD"), 2, folded)), "");
   EXPECT_TRUE(StringRuntime::kvSplitPart(view("abc"), view("\xC2\xAD"), -2, folded).isNullMarker());
   EXPECT_EQ(bytesOf(StringRuntime::kvSplitPart(view("aXbxc"), view("X"), -3, folded)), "a");
}

// Needles longer than the search window, among many places where their first 1024 elements or almost all of
// them match, found where a plain search of the lower-cased text finds them (ASCII letters are one element
// each under a case-insensitive collation).
TEST(CollatedSearchTest, LongNeedlesAgreeWithAPlainSearchOfTheLowerCasedText) {
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   const Collator* folded = collatorOf("de_CI");
   std::mt19937 random(48);
   auto below = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
   auto lower = [](std::string text) {
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text;
   };
   for (int round = 0; round < 60; ++round) {
      std::string needle(1025 + below(400), 'a');
      for (uint32_t i = 0, changes = below(4); i < changes; ++i) needle[below(static_cast<uint32_t>(needle.size()))] = 'b';
      std::string value;
      for (uint32_t piece = 0, pieces = 2 + below(4); piece < pieces; ++piece) {
         std::string part = needle.substr(0, below(2) ? needle.size() : 1024 + below(static_cast<uint32_t>(needle.size()) - 1023));
         // Most copies differ in one letter, some near their end, where only the rest of the needle tells.
         if (below(3)) part[below(2) ? part.size() - 1 - below(8) : below(static_cast<uint32_t>(part.size()))] = below(2) ? 'b' : 'c';
         value += part + std::string(below(3), 'a');
      }
      for (char& c : value)
         if (below(2)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::string plainValue = lower(value);
      std::vector<size_t> starts;
      for (size_t at = plainValue.find(needle); at != std::string::npos; at = plainValue.find(needle, at + needle.size())) starts.push_back(at);
      const std::string where = "round " + std::to_string(round);
      for (size_t n = 1; n <= starts.size() + 1; ++n) {
         const uint32_t expected = n <= starts.size() ? static_cast<uint32_t>(starts[n - 1] + 1) : 0;
         EXPECT_EQ(StringRuntime::positionWithCollation(view(value), view(needle), 1, static_cast<int32_t>(n), folded), expected) << where << " " << n;
      }
      std::string replaced;
      size_t done = 0;
      for (size_t at : starts) {
         replaced += value.substr(done, at - done) + "<>";
         done = at + needle.size();
      }
      replaced += value.substr(done);
      EXPECT_EQ(bytesOf(StringRuntime::replace(resources.stringAllocator, view(value), view(needle), view("<>"), false, folded)), replaced) << where;
   }
}

// ILIKE under a collation is LIKE under the same locale without case.
TEST(CollatedSearchTest, CaseInsensitiveCollationKeepsLocaleAndAccents) {
   auto nameOf = [](const Collator* collator) { return StringRuntime::CollationDescription(*collator).toString(true); };
   EXPECT_EQ(nameOf(StringRuntime::caseInsensitiveCollation(collatorOf("de_AI"))), "de_CI_AI");
   EXPECT_EQ(nameOf(StringRuntime::caseInsensitiveCollation(collatorOf("sv"))), "sv_CI");
   EXPECT_EQ(StringRuntime::caseInsensitiveCollation(collatorOf("de_CI")), collatorOf("de_CI"));
   EXPECT_EQ(StringRuntime::caseInsensitiveCollation(nullptr), nullptr);
}

}
}
