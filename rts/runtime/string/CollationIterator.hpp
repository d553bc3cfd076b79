// The stream of collation elements of one UTF-8 byte range under one collator: where decoding
// stands, the elements produced but not yet read (each with the byte position its character
// started at), the rest of an expansion that did not fit, and the mask applied to every element.
#pragma once

#include <cstdint>

namespace norda {

struct Collator;

// The code point of the UTF-8 character at position, which moves past it: a lead byte of 1, 7 or 8 leading ones
// is code point 0, and a sequence running past the end is a space and ends the input.
uint32_t decodeCollationCharacter(const char*& position, const char* end) noexcept;

class CollationIterator {
   public:
   // Elements the buffer holds at most.
   static constexpr uint32_t bufferCapacity = 32;

   // Without a collator, or with one of no data version, the root order of the compiled tables applies.
   CollationIterator(const char* begin, const char* end, const Collator* collator, uint32_t mask) noexcept;

   // Continues over the bytes from begin to the unchanged end with a new mask, with empty
   // buffers and no pending expansion; the collator stays.
   void restart(const char* begin, uint32_t newMask) noexcept;
   // Refills the buffer: one element on the first fill, twice the previous count afterwards, at most
   // the capacity; the element 0 once the bytes are used up.
   void fill() noexcept;

   // The next element, 0 at the end of the stream (and after it).
   uint32_t next() noexcept {
      if (readIndex == count) fill();
      return elements[readIndex++];
   }
   // The next element without taking it.
   uint32_t peek() noexcept {
      if (readIndex == count) fill();
      return elements[readIndex];
   }
   // Where the character of the next element starts.
   const char* nextSource() noexcept {
      if (readIndex == count) fill();
      return reinterpret_cast<const char*>(sources[readIndex]);
   }
   // Whether the next element is not its character's first: a later element of an expansion (the second s of
   // a sharp s) or of a contraction. A match neither begins nor ends before such an element.
   bool nextContinuesCharacter() noexcept {
      if (readIndex == count) fill();
      return continuations >> readIndex & 1;
   }
   // Whether the stream stands where a character starts, or at its end: the next element is 0, or one with a
   // primary weight that is its character's first (a mark without one belongs to the character before it).
   bool atCharacterBoundary() noexcept {
      const uint32_t element = peek();
      return !element || (element > 0xFFFF && !(continuations >> readIndex & 1));
   }

   const char* position;
   const char* end;
   const Collator* collator;
   uint32_t elements[bufferCapacity] = {};
   // The byte position where each element's character started; 0 for an element without one.
   uint64_t sources[bufferCapacity] = {};
   // Bit i is set when element i continues the character of the element before it.
   uint32_t continuations = 0;
   uint32_t count = 0;
   uint32_t readIndex = 0;
   // The part of an expansion still to be produced: how many elements, from where in the
   // collation data, for the character starting at pendingSource.
   uint32_t pendingCount = 0;
   uint32_t pendingPosition = 0;
   const char* pendingSource = nullptr;
   uint32_t mask;

   private:
   // Appends a masked element unless it vanishes under the mask; false once the batch is full.
   bool emit(uint32_t element, const char* source, uint32_t target) noexcept;
   // Emits elements from the collation data, keeping what does not fit as pending.
   void emitList(uint32_t start, uint32_t length, const char* source, uint32_t target) noexcept;
   // The entry of a code point in the collator's blocks.
   uint32_t entryOf(uint32_t codePoint) noexcept;
   // Decodes one character, emitting its elements (a contraction reads on as far as it matches).
   void decodeOne(uint32_t target) noexcept;

   // Elements without a primary weight are dropped: the mask keeps primaries and case bits only.
   bool dropNonPrimary = false;
   uint32_t previousBatch = 0;
   // The character of the last element put into the buffer, to tell an expansion's later elements.
   const char* lastSource = nullptr;
   uint32_t lastBlock = ~0u;
   const uint32_t* lastBlockEntries = nullptr;
};

// Appends count copies of element after the buffer's current elements, without source position.
// XX000 when they do not fit.
void appendCollationWeights(CollationIterator& iterator, uint32_t count, uint32_t element);

}
