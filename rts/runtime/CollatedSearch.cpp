// The searches of one element stream in another under a collator, shared by containment, position,
// split_part and replace: the n-th occurrence and the number of occurrences. Occurrences do not overlap and
// end where a character does, so that a combining mark after the last matched character keeps it from
// matching. The first 1024 needle elements are searched with Knuth-Morris-Pratt; a longer rest is compared
// where they match.
#include "rts/runtime/CollationIterator.hpp"
#include "rts/runtime/StringRuntime.hpp"

#include <cstdint>

namespace norda {

namespace {

constexpr uint32_t windowCapacity = 1024;

bool isNonPrimary(uint32_t element) { return element && element <= 0xFFFF; }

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

// Whether the needle's rest follows in the haystack and the match ends at a character; the haystack is
// committed past an accepted match.
Verdict verifyRest(CollationIterator& haystack, const NeedleWindow& window) {
   CollationIterator hay = haystack;
   CollationIterator rest = window.rest;
   for (uint32_t wanted; (wanted = rest.next());) {
      const uint32_t element = hay.next();
      if (!element) return Verdict::Exhausted;
      if (element != wanted) return Verdict::Rejected;
   }
   if (isNonPrimary(hay.peek())) return Verdict::Rejected;
   haystack = hay;
   return Verdict::Accepted;
}

// The start of the next occurrence of the window's needle, the haystack left right after it; null when
// none follows.
const char* nextOccurrence(CollationIterator& haystack, const NeedleWindow& window) {
   // Where each of the last elements read started, to find the start of a match of up to 1024 elements.
   const char* ring[windowCapacity];
   uint32_t read = 0;
   int32_t state = 0;
   for (;;) {
      const char* source = haystack.nextSource();
      const uint32_t element = haystack.next();
      if (!element) return nullptr;
      ring[read % windowCapacity] = source;
      ++read;
      while (state >= 0 && window.elements[state] != element) state = window.failure[state];
      if (static_cast<uint32_t>(++state) < window.size) continue;
      const char* start = ring[(read - window.size) % windowCapacity];
      if (!window.longer) {
         if (!isNonPrimary(haystack.peek())) return start;
      } else {
         const Verdict verdict = verifyRest(haystack, window);
         if (verdict == Verdict::Accepted) return start;
         if (verdict == Verdict::Exhausted) return nullptr;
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
