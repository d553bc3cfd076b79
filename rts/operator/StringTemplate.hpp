// A fixed text handed out line by line with unsigned integers inserted at given byte positions, such as a plan
// whose measured figures are filled in after the query ran.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norda {

class StringAllocator;

// The text is referred to, not copied: it outlives the template and the lines without insertions, which point
// into it. One thread at a time.
class [[gnu::visibility("default")]] StringTemplate {
   public:
   StringTemplate(StringAllocator& allocator, const char* text, size_t length);
   // For templates placed in raw storage by generated code.
   static void init(StringAllocator& allocator, StringTemplate& stringTemplate, const char* text, size_t length);
   static void destroy(StringTemplate& stringTemplate) noexcept;

   // Adds count (position, value) pairs; a position counts bytes from the text's start.
   void insertIntegers(uint64_t* positions, uint64_t* values, uint32_t count);
   // Orders the pairs by position; after the last insertIntegers, before the first getNextLine.
   void finalize();
   // The next line without its line feed, each pair whose position is not beyond the line's end written there in
   // decimal; the null marker once the text is used up. A pair at the offset of a line feed belongs to the line it
   // ends; pairs beyond the text are never written.
   RuntimeString getNextLine();

   private:
   struct Insertion {
      uint64_t position;
      uint64_t value;
   };

   const char* textBegin;
   const char* textEnd;
   const char* readPosition;
   StringAllocator* allocator;
   std::vector<Insertion, RegionAllocatorTS<Insertion>> insertions;
   size_t nextInsertion = 0;
};

}
