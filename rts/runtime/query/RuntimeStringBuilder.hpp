// A string under construction: room of a known length, inline up to 12 bytes or from the query's
// string allocator, written in place and finished into a run-time string of the lifetime it was
// reserved with.
#pragma once

#include "rts/runtime/query/QueryResources.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>

namespace norda {

class RuntimeStringBuilder {
   public:
   // Reserves length bytes. Unless unchecked, a length above RuntimeString::maxLength raises 54S01 "string
   // value too large" before anything is allocated; callers pass unchecked only for lengths known to fit.
   RuntimeStringBuilder(StringAllocator& allocator, uint64_t length, bool unchecked, StringLifetime lifetime);
   // The same with the lifetime the run-time functions' final flag selects.
   RuntimeStringBuilder(StringAllocator& allocator, uint64_t length, bool temporary)
      : RuntimeStringBuilder(allocator, length, false, temporary ? StringLifetime::Temporary : StringLifetime::Query) {}
   RuntimeStringBuilder(const RuntimeStringBuilder&) = delete;
   RuntimeStringBuilder& operator=(const RuntimeStringBuilder&) = delete;

   char* data() { return length <= RuntimeString::maxInlineLength ? inlineBytes : heapBytes; }
   uint32_t size() const { return length; }
   // The string of the bytes from data() up to end: the short form up to 12 bytes, else the long
   // form over the reserved bytes, temporary exactly when reserved so.
   RuntimeString finish(const char* end);
   RuntimeString finish() { return finish(data() + length); }

   private:
   uint32_t length;
   StringLifetime lifetime;
   char inlineBytes[RuntimeString::maxInlineLength] = {};
   char* heapBytes = nullptr;
};

}
