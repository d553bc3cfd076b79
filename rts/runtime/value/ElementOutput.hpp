// The writers that the run-times of composite values hand to the output functions of their
// elements: one measures what an element writes, one passes its writes on to the composite
// value's sink after that value's single reservation.
#pragma once

#include "rts/runtime/common/OutputCallback.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace norda {

// The bytes written; a reservation counts nothing.
struct OutputMeasure {
   uint64_t length = 0;

   static char* write(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
      if (!destination && !bytes) return static_cast<char*>(context);
      static_cast<OutputMeasure*>(context)->length += count;
      return destination;
   }
};

// Writes pieces of one value at the sink's token, which every write advances.
struct OutputForward {
   StringAllocator& allocator;
   OutputCallback sink;
   void* state;
   void* token;

   void write(const char* bytes, uint64_t count) { token = sink(allocator, state, token, bytes, count); }
   void write(const char* text) { write(text, std::strlen(text)); }
   void writeNumber(int64_t number) {
      char text[24];
      write(text, std::to_chars(text, text + sizeof text, number).ptr - text);
   }

   // As an element's writer: its reservation is dropped, its writes pass on.
   static char* forward(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
      if (!destination && !bytes) return static_cast<char*>(context);
      static_cast<OutputForward*>(context)->write(bytes, count);
      return destination;
   }
};

}
