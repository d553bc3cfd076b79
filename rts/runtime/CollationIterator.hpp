// The stream of collation elements of one UTF-8 byte range under one collator: where decoding
// stands, the elements produced but not yet read (each with the byte position its character
// started at), the rest of an expansion that did not fit, and the mask applied to every element.
#pragma once

#include <cstdint>

namespace norda {

struct Collator;

class CollationIterator {
   public:
   // Elements the buffer holds at most.
   static constexpr uint32_t bufferCapacity = 32;

   CollationIterator(const char* begin, const char* end, const Collator* collator, uint32_t mask) noexcept
      : position(begin), end(end), collator(collator), mask(mask) {}

   // Continues over the bytes from begin to the unchanged end with a new mask, with empty
   // buffers and no pending expansion; the collator stays.
   void restart(const char* begin, uint32_t newMask) noexcept;

   const char* position;
   const char* end;
   const Collator* collator;
   uint32_t elements[bufferCapacity] = {};
   // The byte position where each element's character started; 0 for an element without one.
   uint64_t sources[bufferCapacity] = {};
   uint32_t count = 0;
   uint32_t readIndex = 0;
   // The part of an expansion still to be produced: how many elements, from where in the
   // collation data.
   uint32_t pendingCount = 0;
   uint32_t pendingPosition = 0;
   uint32_t mask;
};

// Appends count copies of element after the buffer's current elements, without source position.
// XX000 when they do not fit.
void appendCollationWeights(CollationIterator& iterator, uint32_t count, uint32_t element);

}
