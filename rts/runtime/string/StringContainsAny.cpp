// The scans of a string through a contains automaton: one pass over its bytes (or collation elements) follows the trie's children and
// failure links, reports every part that ends at a position through the dictionary links, and counts the parts of
// the terms that need several of them.
#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace norda {

namespace {

constexpr uint32_t noOutput = 0xFFFFFFFF;
// Counters of at most this many words live on the stack.
constexpr uint32_t stackWords = 1024;

// The sections of the automaton's words.
struct Automaton {
   explicit Automaton(const uint32_t* words)
      : countedParts(words[0]), countedTerms(words[1]), nodes(words + 3), termSizes(nodes + words[2]), partEnds(termSizes + countedTerms),
        termLists(partEnds + countedParts), partLengths(termLists + (countedParts ? partEnds[countedParts - 1] : 0)) {}

   // The node reached from state by the symbol, following failure links where it has no such child.
   uint32_t step(uint32_t state, uint32_t symbol) const {
      for (;;) {
         const uint32_t* node = nodes + state;
         const uint32_t count = node[3];
         const uint32_t* symbols = node + 4;
         const uint32_t* found = std::lower_bound(symbols, symbols + count, symbol);
         if (found != symbols + count && *found == symbol) return symbols[count + (found - symbols)];
         if (state == 0) return 0;
         state = node[2];
      }
   }
   // Calls report with every part that ends at the node, its own first; stops when report returns true.
   template <class Report>
   bool reportParts(uint32_t state, Report&& report) const {
      for (uint32_t at = nodes[state] != noOutput ? state : nodes[state + 1]; at != 0; at = nodes[at + 1])
         if (report(nodes[at])) return true;
      return false;
   }

   uint32_t countedParts;
   uint32_t countedTerms;
   const uint32_t* nodes;
   const uint32_t* termSizes;
   const uint32_t* partEnds;
   const uint32_t* termLists;
   // The symbol count of each part.
   const uint32_t* partLengths;
};

// Per counted term the number of its parts not seen yet, per counted part whether it was seen; set up at the
// first counted part, since most texts never meet one.
class TermCounters {
   public:
   TermCounters(StringAllocator& allocator, const Automaton& automaton) : allocator(allocator), automaton(automaton) {}
   TermCounters(const TermCounters&) = delete;
   TermCounters& operator=(const TermCounters&) = delete;
   ~TermCounters() {
      if (words != local.data() && words) allocator.deallocate(reinterpret_cast<char*>(words), bytes);
   }

   // Counts the part once; calls matched with every term it completes and stops when matched returns true.
   template <class Matched>
   bool count(uint32_t part, Matched&& matched) {
      if (!words) setUp();
      uint32_t* remaining = words;
      auto* seen = reinterpret_cast<uint8_t*>(words + automaton.countedTerms);
      if (seen[part]) return false;
      seen[part] = 1;
      for (uint32_t i = part ? automaton.partEnds[part - 1] : 0; i < automaton.partEnds[part]; ++i) {
         uint32_t term = automaton.termLists[i];
         if (--remaining[term] == 0 && matched(term)) return true;
      }
      return false;
   }

   private:
   void setUp() {
      const uint64_t wordCount = uint64_t{automaton.countedTerms} + (uint64_t{automaton.countedParts} + 3) / 4;
      if (wordCount <= stackWords) {
         words = local.data();
      } else {
         bytes = static_cast<uint32_t>(wordCount * sizeof(uint32_t));
         words = reinterpret_cast<uint32_t*>(allocator.allocate(bytes, StringLifetime::Query));
      }
      std::memcpy(words, automaton.termSizes, automaton.countedTerms * sizeof(uint32_t));
      std::memset(words + automaton.countedTerms, 0, (wordCount - automaton.countedTerms) * sizeof(uint32_t));
   }

   StringAllocator& allocator;
   const Automaton& automaton;
   uint32_t* words = nullptr;
   uint32_t bytes = 0;
   std::array<uint32_t, stackWords> local;
};

// Runs the automaton over the value's bytes, or under a collator below the byte-wise strength over its collation
// elements; calls onPart with every part found, until it returns true. A part of elements is found only where
// a character starts and where one ends: not when a combining mark follows, nor within the elements of one
// character.
template <class OnPart>
void scan(const Automaton& automaton, const RuntimeString& value, const Collator* collator, OnPart&& onPart) {
   uint32_t state = 0;
   if (comparesBytes(collator)) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
      for (uint32_t i = 0; i < value.length(); ++i) {
         state = automaton.step(state, bytes[i]);
         if (automaton.reportParts(state, onPart)) return;
      }
      return;
   }
   CollationIterator elements(value.data(), value.data() + value.length(), collator, collator->mask);
   // The numbers of the elements that continue a character (the second s of a sharp s), where no part may start;
   // most texts have none.
   std::vector<uint32_t> continuations;
   for (uint32_t read = 0;; ++read) {
      if (elements.nextContinuesCharacter()) continuations.push_back(read);
      const uint32_t element = elements.next();
      if (!element) return;
      state = automaton.step(state, element);
      if (!elements.atCharacterBoundary()) continue;
      const bool stop = automaton.reportParts(state, [&](uint32_t part) {
         const uint32_t start = read + 1 - automaton.partLengths[part];
         return !std::binary_search(continuations.begin(), continuations.end(), start) && onPart(part);
      });
      if (stop) return;
   }
}

}

bool StringRuntime::containsAny(StringAllocator& allocator, RuntimeString value, const uint32_t* words, const Collator* collator) {
   const Automaton automaton(words);
   // A term without parts holds for every text.
   for (uint32_t t = 0; t < automaton.countedTerms; ++t)
      if (!automaton.termSizes[t]) return true;
   TermCounters counters(allocator, automaton);
   bool found = false;
   scan(automaton, value, collator, [&](uint32_t part) {
      // A part that is not counted is a term of its own.
      found = part >= automaton.countedParts || counters.count(part, [](uint32_t) { return true; });
      return found;
   });
   return found;
}

uint32_t StringRuntime::caseContainsAny(StringAllocator& allocator, RuntimeString value, const uint32_t* words, const Collator* collator) {
   const Automaton automaton(words);
   uint32_t first = noOutput;
   for (uint32_t t = 0; t < automaton.countedTerms && first == noOutput; ++t)
      if (!automaton.termSizes[t]) first = t;
   if (first == 0) return 0;
   TermCounters counters(allocator, automaton);
   // Every term is counted here; the scan ends once the first term holds, which no later one can beat.
   scan(automaton, value, collator, [&](uint32_t part) {
      return part < automaton.countedParts && counters.count(part, [&](uint32_t term) {
         first = std::min(first, term);
         return first == 0;
      });
   });
   return first;
}

void StringRuntime::containsAnyMatchAll(StringAllocator& allocator, RuntimeString value, const uint32_t* words, const Collator* collator,
                                        uint32_t* matched, bool stopAtFirst) {
   const Automaton automaton(words);
   // Only sets bits: the caller cleared them. Term 0 holding ends the scan when that is all the caller needs.
   auto mark = [&](uint32_t term) {
      matched[term / 32] |= uint32_t{1} << (term % 32);
      return stopAtFirst && term == 0;
   };
   bool done = false;
   for (uint32_t t = 0; t < automaton.countedTerms && !done; ++t)
      if (!automaton.termSizes[t]) done = mark(t);
   if (done) return;
   TermCounters counters(allocator, automaton);
   scan(automaton, value, collator, [&](uint32_t part) { return part < automaton.countedParts && counters.count(part, mark); });
}

}
