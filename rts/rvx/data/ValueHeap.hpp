// The values of a heap column: the column stores tokens, the heap each value once. A fixed-width
// heap holds entries of exactly size bytes after a reserved entry 0; a variable-width heap holds
// length-prefixed entries, the token being the prefix's offset.
#pragma once

#include "rts/rvx/data/DataStream.hpp"

#include <optional>
#include <vector>

namespace norda::rvx {

class ValueHeap {
   public:
   static constexpr uint64_t nullToken = ~0ull;

   // The prefix width of a variable-width heap whose longest value is size bytes.
   static uint32_t prefixWidthFor(uint64_t size);

   // stream may be null: a heap without entries.
   ValueHeap(std::shared_ptr<DataStream> stream, bool fixed, uint64_t size);

   // One past the last token.
   uint64_t EndToken() const;
   // The entry of token; nothing (the null value) for a token at or past the end and for an
   // entry whose bytes run past the heap's end.
   std::optional<std::vector<uint8_t>> GetValue(uint64_t token) const;

   private:
   std::optional<std::vector<uint8_t>> readEntry(uint64_t offset) const;

   std::shared_ptr<DataStream> stream;
   bool fixed;
   uint64_t size;
   uint32_t prefixWidth;
};

}
