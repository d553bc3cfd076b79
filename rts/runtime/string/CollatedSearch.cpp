// The searches of one element stream in another under a collator, shared by containment, position,
// split_part and replace: the n-th occurrence and the number of occurrences. Occurrences do not overlap and
// begin and end where a character does, so that a combining mark after the last matched character keeps it
// from matching and a needle s does not match half of a sharp s. The first 1024 needle elements are searched
// with Knuth-Morris-Pratt; a longer rest is compared where they match, and after a failed comparison not again
// before the failing needle element can meet the next haystack element equal to it.
#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstdint>

namespace norda {

namespace {

constexpr uint32_t windowCapacity = 1024;

// The leading needle elements, their failure table (entry i: the longest proper border of the first i
// elements, -1 for i = 0) and the rest of the needle after them.
struct NeedleWindow {
   explicit NeedleWindow(CollationIterator& needle) : rest(needle) {
      while (size < windowCapacity && (elements[size] = rest.peek())) {
         rest.next();
         ++size;
      }
      longer = rest.peek() != 0;
      failure[0] = -1;
      for (uint32_t i = 1; i <= size; ++i) {
         int32_t k = failure[i - 1];
         while (k >= 0 && elements[k] != elements[i - 1]) k = failure[k];
         failure[i] = k + 1;
      }
   }

   uint32_t elements[windowCapacity];
   int32_t failure[windowCapacity + 1];
   uint32_t size = 0;
   // The needle continues beyond the window.
   bool longer = false;
   CollationIterator rest;
};

enum class Verdict : uint8_t { Accepted, Rejected, Exhausted };

struct Verification {
   Verdict verdict;
   // After a rejection: how many more haystack elements the search reads before a match of the window can
   // line the failing needle element up with the next haystack element equal to it.
   uint32_t skip = 0;
};

// Whether the needle's rest follows in the haystack and the match ends at a character; the haystack is
// committed past an accepted match. Exhausted when the haystack ends before the needle could.
Verification verifyRest(CollationIterator& haystack, const NeedleWindow& window) {
   CollationIterator hay = haystack;
   CollationIterator rest = window.rest;
   uint32_t wanted, last = 0;
   while ((wanted = rest.next())) {
      const uint32_t element = hay.next();
      if (!element) return {Verdict::Exhausted};
      if (element != wanted) break;
      last = wanted;
   }
   if (!wanted) {
      if (hay.atCharacterBoundary()) {
         haystack = hay;
         return {Verdict::Accepted};
      }
      // The last element matched inside a character: it has to meet a later one.
      wanted = last;
   }
   for (uint32_t skip = 1;; ++skip) {
      const uint32_t element = hay.next();
      if (!element) return {Verdict::Exhausted};
      if (element == wanted) return {Verdict::Rejected, skip};
   }
}

// The start of the next occurrence of the window's needle, the haystack left right after it; null when
// none follows.
const char* nextOccurrence(CollationIterator& haystack, const NeedleWindow& window) {
   // Where each of the last elements read started, to find the start of a match of up to 1024 elements, and
   // whether it continued the character before it (a match cannot start there).
   const char* ring[windowCapacity];
   bool continues[windowCapacity];
   uint32_t read = 0;
   // Matches of the window are not verified before this many elements have been read.
   uint32_t verifyFrom = 0;
   int32_t state = 0;
   for (;;) {
      const char* source = haystack.nextSource();
      const bool continuation = haystack.nextContinuesCharacter();
      const uint32_t element = haystack.next();
      if (!element) return nullptr;
      ring[read % windowCapacity] = source;
      continues[read % windowCapacity] = continuation;
      ++read;
      while (state >= 0 && window.elements[state] != element) state = window.failure[state];
      if (static_cast<uint32_t>(++state) < window.size) continue;
      const uint32_t first = (read - window.size) % windowCapacity;
      const char* start = ring[first];
      // A candidate starting inside a character does not count; a later one may still start at one.
      if (!continues[first]) {
         if (!window.longer) {
            if (haystack.atCharacterBoundary()) return start;
         } else if (read >= verifyFrom) {
            const Verification verification = verifyRest(haystack, window);
            if (verification.verdict == Verdict::Accepted) return start;
            if (verification.verdict == Verdict::Exhausted) return nullptr;
            verifyFrom = read + verification.skip;
         }
      }
      state = window.failure[state];
   }
}

}

const char* StringRuntime::findWithCollation(CollationIterator& haystack, CollationIterator& needle, uint32_t n) {
   if (!needle.peek()) return n == 1 ? haystack.nextSource() : nullptr;
   const NeedleWindow window(needle);
   for (;;) {
      const char* found = nextOccurrence(haystack, window);
      if (!found || --n == 0) return found;
   }
}

uint32_t StringRuntime::countWithCollation(CollationIterator& haystack, CollationIterator& needle) {
   if (!needle.peek()) return 1;
   const NeedleWindow window(needle);
   uint32_t count = 0;
   while (nextOccurrence(haystack, window)) ++count;
   return count;
}

}
