// Tests of the contains automaton: the words built for known term lists (dropped and merged terms, repeated parts,
// the classic trie with its failure and dictionary links, no terms at all), and the run-time scans through it (the
// first term that holds, and every term that holds) against a naive search on random terms and texts, in both forms,
// with empty strings and terms, also under collators against the collated containment test.
#include "cts/codegen/typelogic/ContainsAutomaton.hpp"

#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

constexpr uint32_t none = 0xFFFFFFFF;

std::vector<uint32_t> build(const ContainsTerms& terms, bool matchAny) {
   std::vector<uint32_t> words;
   buildContainsAutomaton(words, terms, nullptr, matchAny);
   return words;
}

RuntimeString viewOf(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

TEST(ContainsAutomaton, TermsBecomeCountedGroupsOfParts) {
   struct Case {
      const char* name;
      ContainsTerms terms;
      bool matchAny;
      // P, T, then the term sizes.
      std::vector<uint32_t> counts;
   };
   const Case cases[] = {
      // ab alone decides wherever ab with cd would: the second term is dropped.
      {"a term implied by a one-part term", {{"ab"}, {"ab", "cd"}}, true, {0, 0}},
      {"one group of the same parts", {{"a", "b"}, {"b", "a"}}, true, {2, 1, 2}},
      {"every term counted", {{"a", "b"}, {"b", "a"}}, false, {2, 2, 2, 2}},
      {"a repeated part counts once", {{"x", "x"}}, false, {1, 1, 1}},
      {"a repeated part needs no counter", {{"x", "x"}}, true, {0, 0}},
      {"a term of one repeated part implies the others with it", {{"x", "y"}, {"x", "x"}}, true, {0, 0}},
      {"no terms", {}, true, {0, 0}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<uint32_t> words = build(c.terms, c.matchAny);
      ASSERT_GE(words.size(), 3u);
      const uint32_t parts = words[0], terms = words[1];
      std::vector<uint32_t> counts{parts, terms};
      for (uint32_t t = 0; t < terms; ++t) counts.push_back(words[3 + words[2] + t]);
      EXPECT_EQ(counts, c.counts);
   }
   EXPECT_EQ(build({}, true), (std::vector<uint32_t>{0, 0, 4, none, 0, 0, 0}));
}

TEST(ContainsAutomaton, TheClassicTrieLinksSheToHeAndFindsHeThroughTheDictionaryLink) {
   // One-part terms: nothing is counted, the parts are numbered in order.
   std::vector<uint32_t> words = build({{"he"}, {"she"}, {"his"}, {"hers"}}, true);
   ASSERT_EQ(words[0], 0u);
   ASSERT_EQ(words[1], 0u);
   const uint32_t* nodes = words.data() + 3;
   auto child = [&](uint32_t node, char symbol) {
      const uint32_t n = nodes[node + 3];
      for (uint32_t i = 0; i < n; ++i)
         if (nodes[node + 4 + i] == static_cast<unsigned char>(symbol)) return nodes[node + 4 + n + i];
      ADD_FAILURE() << "no child " << symbol;
      return 0u;
   };
   auto walk = [&](const char* path) {
      uint32_t node = 0;
      for (const char* p = path; *p; ++p) node = child(node, *p);
      return node;
   };
   const uint32_t he = walk("he"), she = walk("she"), hers = walk("hers"), his = walk("his");
   EXPECT_EQ(nodes[he], 0u);
   EXPECT_EQ(nodes[she], 1u);
   EXPECT_EQ(nodes[his], 2u);
   EXPECT_EQ(nodes[hers], 3u);
   EXPECT_EQ(nodes[she + 2], he);  // failure
   EXPECT_EQ(nodes[she + 1], he);  // dictionary: he ends where she does
   EXPECT_EQ(nodes[walk("sh") + 2], walk("h"));
   EXPECT_EQ(nodes[hers + 2], walk("s"));
   EXPECT_EQ(nodes[he + 1], 0u);
   // The root's children by ascending symbol: h before s.
   EXPECT_EQ(nodes[3], 2u);
   EXPECT_LT(nodes[4], nodes[5]);
   norda::test::RoleSession session{{"postgres"}};
   StringAllocator& allocator = session.resources.stringAllocator;
   for (const char* text : {"ushers", "she", "xhe", "this"}) EXPECT_TRUE(StringRuntime::containsAny(allocator, viewOf(text), words.data(), nullptr)) << text;
   for (const char* text : {"", "h", "shx", "hi s"}) EXPECT_FALSE(StringRuntime::containsAny(allocator, viewOf(text), words.data(), nullptr)) << text;
}

// Whether every string of the term occurs in the text.
bool holds(const std::vector<std::string>& term, const std::string& text) {
   return std::all_of(term.begin(), term.end(), [&](const std::string& part) { return text.find(part) != std::string::npos; });
}

// The scan that marks every term that holds agrees with holding: all of them, or with stopAtFirst, term 0 alone
// once it holds (and any found before it, all of which hold); bits already set stay.
template <class Holds>
void expectMarkedTerms(StringAllocator& allocator, const ContainsTerms& terms, const std::vector<uint32_t>& words, const std::string& text,
                       const Collator* collator, Holds&& holdsIn) {
   const size_t wordCount = (terms.size() + 31) / 32 + 1;
   std::vector<uint32_t> expected(wordCount, 0);
   for (size_t t = 0; t < terms.size(); ++t)
      if (holdsIn(terms[t], text)) expected[t / 32] |= uint32_t{1} << (t % 32);
   std::vector<uint32_t> all(wordCount, 0), first(wordCount, 0);
   StringRuntime::containsAnyMatchAll(allocator, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())), words.data(), collator,
                                      all.data(), false);
   EXPECT_EQ(all, expected);
   first.back() = 0x80000000u;
   StringRuntime::containsAnyMatchAll(allocator, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())), words.data(), collator,
                                      first.data(), true);
   EXPECT_EQ(first.back(), 0x80000000u);
   first.back() = 0;
   if (expected[0] & 1) {
      EXPECT_TRUE(first[0] & 1);
      for (size_t w = 0; w < wordCount; ++w) EXPECT_EQ(first[w] & ~expected[w], 0u) << w;
   } else {
      EXPECT_EQ(first, expected);
   }
}

TEST(ContainsAutomaton, ScansAgreeWithANaiveSearch) {
   // Terms of one to three short strings over a small alphabet, so that parts overlap, share prefixes and
   // repeat; now and then an empty string or a term of one, and enough terms that the counters leave the stack.
   norda::test::TestSeed seed(64);
   std::mt19937 random(seed.value);
   auto word = [&](size_t longest) {
      std::string text(random() % (longest + 1), 'a');
      for (char& c : text) c = "abc"[random() % 3];
      return text;
   };
   norda::test::RoleSession session{{"postgres"}};
   StringAllocator& allocator = session.resources.stringAllocator;
   for (int round = 0; round < 300; ++round) {
      ContainsTerms terms(random() % 6 + (round % 50 == 0 ? 1500 : 0));
      for (auto& term : terms) {
         term.resize(random() % 3 + 1);
         for (auto& part : term) part = word(random() % 8 == 0 ? 0 : 4);
      }
      std::vector<uint32_t> any = build(terms, true), each = build(terms, false);
      for (int t = 0; t < 20; ++t) {
         std::string text = word(24);
         SCOPED_TRACE("round " + std::to_string(round) + ", text " + text);
         auto first = std::find_if(terms.begin(), terms.end(), [&](const auto& term) { return holds(term, text); });
         EXPECT_EQ(StringRuntime::containsAny(allocator, viewOf(text), any.data(), nullptr), first != terms.end());
         EXPECT_EQ(StringRuntime::caseContainsAny(allocator, viewOf(text), each.data(), nullptr),
                   first == terms.end() ? none : static_cast<uint32_t>(first - terms.begin()));
         expectMarkedTerms(allocator, terms, each, text, nullptr, holds);
      }
   }
}

std::vector<uint32_t> buildUnder(const ContainsTerms& terms, const Collator* collator, bool matchAny) {
   std::vector<uint32_t> words;
   buildContainsAutomaton(words, terms, collator, matchAny);
   return words;
}

// Under a collator the scans find what the collated containment test finds: letters in another case or with
// other accents where the collator ignores them, never a letter that a combining mark follows where it does
// not, nor half of a letter that weighs as two, and a string of only ignorable characters everywhere. At the byte-wise strength they find bytes.
TEST(ContainsAutomaton, ScansUnderACollatorAgreeWithTheCollatedContainment) {
   norda::test::TestSeed seed(64);
   std::mt19937 random(seed.value);
   // With sharp s and ae, letters that weigh as two, whose halves no part may start or end in.
   const char* pieces[] = {"a", "A", "b", "\xC3\xA1", "\xCC\x81", "c", "\xC2\xAD", "s", "\xC3\x9F", "e", "\xC3\xA6"};
   auto word = [&](size_t longest) {
      std::string text;
      for (size_t n = random() % (longest + 1); n > 0; --n) text += pieces[random() % std::size(pieces)];
      return text;
   };
   norda::test::RoleSession session{{"postgres"}};
   StringAllocator& allocator = session.resources.stringAllocator;
   for (const char* name : {"en_US_CI", "de_CI_AI", "de_AI", "de"}) {
      const Collator* collator = StringRuntime::getCollationInfo(name);
      auto holdsUnder = [&](const std::vector<std::string>& term, const std::string& text) {
         return std::all_of(term.begin(), term.end(), [&](const std::string& part) {
            return StringRuntime::containsSubstringWithCollation(viewOf(text), viewOf(part), collator);
         });
      };
      for (int round = 0; round < 100; ++round) {
         ContainsTerms terms(random() % 5 + 1);
         for (auto& term : terms) {
            term.resize(random() % 3 + 1);
            for (auto& part : term) part = word(3);
         }
         std::vector<uint32_t> any = buildUnder(terms, collator, true), each = buildUnder(terms, collator, false);
         for (int t = 0; t < 20; ++t) {
            std::string text = word(8);
            SCOPED_TRACE(std::string(name) + ", round " + std::to_string(round) + ", text " + text);
            auto first = std::find_if(terms.begin(), terms.end(), [&](const auto& term) { return holdsUnder(term, text); });
            EXPECT_EQ(StringRuntime::containsAny(allocator, viewOf(text), any.data(), collator), first != terms.end());
            EXPECT_EQ(StringRuntime::caseContainsAny(allocator, viewOf(text), each.data(), collator),
                      first == terms.end() ? none : static_cast<uint32_t>(first - terms.begin()));
            expectMarkedTerms(allocator, terms, each, text, collator, holdsUnder);
         }
      }
   }
   Collator bytes = icu72Collations.root();
   bytes.strength = Collator::byteWiseStrength;
   const std::vector<uint32_t> words = buildUnder({{"ab"}}, &bytes, true);
   EXPECT_TRUE(StringRuntime::containsAny(allocator, viewOf("xaby"), words.data(), &bytes));
   EXPECT_FALSE(StringRuntime::containsAny(allocator, viewOf("xAby"), words.data(), &bytes));
}

}
}
