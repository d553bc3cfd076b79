// A short-lived view of a fixed-width heap's memory-resident stream, for the kernels that read heap
// entries in place. Entry 0 of such a heap holds its null value; token t names the entry at byte
// (t + 1) x width.
#pragma once

#include <cstdint>

namespace norda::rvx {

class ValueHeap;

class FastHeapView {
   public:
   // XX000 when a non-empty stream is not resident as a whole from offset 0; an empty or missing
   // stream is a view without entries.
   explicit FastHeapView(const ValueHeap& heap);

   const uint8_t* data() const { return bytes; }
   uint64_t size() const { return length; }
   // The whole entries of width bytes that tokens name: a partial entry at the end of a damaged
   // stream is none of them.
   uint64_t entries(uint64_t width) const { return length / width > 0 ? length / width - 1 : 0; }

   private:
   const uint8_t* bytes = nullptr;
   uint64_t length = 0;
};

}
