// The strings of late-string scans: generated code hands over the heap references of the rows that
// survived and gets each one's heap entry as a string of the query, made anew or from the column's
// string cache.
#pragma once

#include "rts/rvx/scan/ColumnFormat.hpp"
#include "rts/rvx/scan/StringCache.hpp"

#include <memory>

namespace norda {
class QueryResources;
class StringAllocator;
}

namespace norda::rvx {

class ValueHeap;

// What a conversion does with UTF-16 text that is not well formed: refuse it (22P02), or replace
// its lone surrogates by U+FFFD first.
enum class InvalidStringHandling : uint32_t { Reject = 0, Correct = 1 };

struct LateStrings {
   // The string of a heap entry's bytes in the query's string memory: UTF-8 copied, UTF-16 (little-endian units,
   // an odd last byte ignored) converted as handling says; trim drops trailing spaces. 54000 past the longest
   // string value.
   static RuntimeString copyUTF8(StringAllocator& allocator, const uint8_t* bytes, uint64_t length, bool trim);
   static RuntimeString convertUTF16(StringAllocator& allocator, const uint8_t* bytes, uint64_t length, bool trim,
      InvalidStringHandling handling);
   // Each returns true for a null entry (out then holds the null marker); trim drops trailing
   // spaces, for character(n) targets.
   static bool lateMaterializeStringUTF8(StringAllocator& allocator, const ValueHeap& heap, uint64_t reference,
      RuntimeString& out, bool trim);
   static bool lateMaterializeStringUTF16(StringAllocator& allocator, const ValueHeap& heap, uint64_t reference,
      RuntimeString& out, bool trim, InvalidStringHandling handling);
   // As the two above, through the cache: an entry is made once and then read back.
   static bool lateCacheStringUTF8(StringAllocator& allocator, const ValueHeap& heap, StringCache& cache, uint64_t reference,
      RuntimeString& out, bool trim);
   static bool lateCacheStringUTF16(StringAllocator& allocator, const ValueHeap& heap, StringCache& cache, uint64_t reference,
      RuntimeString& out, bool trim, InvalidStringHandling handling);

   // The string cache of a format that keeps one, over the query's memory; none for the others.
   static std::unique_ptr<OutputCache> initializeCache(const ColumnFormat& format, QueryResources& resources);
};

}
