// The reader's view of a packed data block: its buffer records, its layout and the table's column count.
#pragma once

#include <cstdint>

namespace norda {

// 0 the single-buffer layout; any other value the separate-buffer layout.
using DataBlockPackMode = uint32_t;
constexpr DataBlockPackMode singleBufferPackMode = 0;
constexpr DataBlockPackMode separateBuffersPackMode = 1;

struct DataBlockHandle {
   struct Buffer {
      const uint8_t* start;
      uint64_t size;
   };

   // Single buffer: record 0 is the whole block. Separate buffers: record 0 is the 8-byte header
   // buffer and record i + 1 the buffer of column i.
   const Buffer* buffers = nullptr;
   DataBlockPackMode packMode = singleBufferPackMode;
   uint32_t columnCount = 0;
};

}
