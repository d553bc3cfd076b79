// The run-time functions through which generated code formats result rows into a query's message buffer.
#pragma once

#include "tools/nordad/WriteBuffer.hpp"

#include <cstdint>

namespace norda {
class StringAllocator;
}

namespace server {

// Exported: generated code calls them by name.
class [[gnu::visibility("default")]] LibpqRuntime {
   public:
   // The row being formatted, in the memory of the generated code.
   struct OutputDescription {
      // The worker's message buffer, with one scratch buffer per result column.
      WriteBuffer::QueryMessageBuffer* out;
      // One (begin, end) pair per column, as appendDataRow reads them.
      const norda::byte_t** data;
      // The column being written.
      uint32_t slot;
   };

   // The output callback of the types' output functions. With position and data null it
   // reserves length bytes for column slot: in its scratch buffer, which keeps its largest
   // capacity, or for length 0 as the non-NULL empty value; it sets the column's pair and returns
   // where to write. Otherwise it copies the bytes to position and returns the position after
   // them. A value of 2^32 bytes or more raises 54S01 "string value too large".
   static char* serverOutput(norda::StringAllocator* allocator, OutputDescription& description, char* position,
      const char* data, uint64_t length);
   // Appends one DataRow of count columns from the value pairs.
   static void sendTuple(WriteBuffer::QueryMessageBuffer& buffer, const norda::byte_t* const* values, uint32_t count);
};

}
