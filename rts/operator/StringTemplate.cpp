// The string template: pairs gathered, ordered once, and written into the lines as they are read.
#include "rts/operator/StringTemplate.hpp"

#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace norda {

namespace {

// The most digits an unsigned 64-bit number takes.
constexpr size_t maxDigits = 20;

}

// The vector draws its memory from the allocator's own memory, so the allocator has to outlive the
// template.
StringTemplate::StringTemplate(StringAllocator& allocator, const char* text, size_t length)
   : textBegin(text), textEnd(text + length), readPosition(text), allocator(&allocator),
     insertions(RegionAllocatorTS<Insertion>(&allocator.getMemory())) {}

void StringTemplate::init(StringAllocator& allocator, StringTemplate& stringTemplate, const char* text, size_t length) {
   new (&stringTemplate) StringTemplate(allocator, text, length);
}

// Runs the destructor only; the storage stays with the caller, who placed the object there through
// init.
void StringTemplate::destroy(StringTemplate& stringTemplate) noexcept { stringTemplate.~StringTemplate(); }

void StringTemplate::insertIntegers(uint64_t* positions, uint64_t* values, uint32_t count) {
   for (uint32_t i = 0; i < count; ++i) insertions.push_back({positions[i], values[i]});
}

void StringTemplate::finalize() {
   // Positions refer to the unmodified text, so the order of the pairs does not depend on how many
   // digits get written. The sort is not stable: pairs at one position come out in no fixed order.
   std::sort(insertions.begin(), insertions.end(), [](const Insertion& a, const Insertion& b) { return a.position < b.position; });
   nextInsertion = 0;
}

RuntimeString StringTemplate::getNextLine() {
   // The position passes the end by one after a last line without a line feed, hence the
   // comparison with >=. A text ending in a line feed yields no extra empty line.
   if (readPosition >= textEnd) return RuntimeString::nullMarker();
   const char* lineEnd = std::find(readPosition, textEnd, '\n');
   const auto lineEndOffset = static_cast<uint64_t>(lineEnd - textBegin);
   size_t pairs = 0;
   while (nextInsertion + pairs < insertions.size() && insertions[nextInsertion + pairs].position <= lineEndOffset) ++pairs;
   RuntimeString line;
   if (pairs == 0) {
      line = RuntimeString::view(readPosition, static_cast<uint32_t>(lineEnd - readPosition));
      // The bytes are the template's: marked as not the query's own, so a holder copies them.
      if (!line.isInline()) line.words[1] |= RuntimeString::temporaryBit;
   } else {
      // Room for the line and the longest number per pair, so to_chars cannot run out of space.
      // For the text "a: " with 42 at position 3, 23 bytes are reserved and "a: 42" is written.
      RuntimeStringBuilder builder(*allocator, static_cast<uint64_t>(lineEnd - readPosition) + maxDigits * pairs, false, StringLifetime::Query);
      char* out = builder.data();
      for (; pairs; --pairs, ++nextInsertion) {
         const char* at = textBegin + insertions[nextInsertion].position;
         out = std::copy(readPosition, at, out);
         // The next copy starts where this number was inserted. Earlier lines consumed the pairs
         // up to their own ends, so a position never lies before readPosition.
         readPosition = at;
         out = std::to_chars(out, out + maxDigits, insertions[nextInsertion].value).ptr;
      }
      out = std::copy(readPosition, lineEnd, out);
      line = builder.finish(out);
   }
   readPosition = lineEnd + 1;
   return line;
}

}
