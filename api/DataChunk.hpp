// A growable buffer of binary COPY data that begins with the stream header.
#pragma once

#include <cstdint>

namespace nordaapi {

class DataChunk {
   public:
   static constexpr uint64_t initialCapacity = 16777216;

   // 16 MiB with the header written; std::bad_alloc when that cannot be allocated.
   DataChunk();
   ~DataChunk();
   DataChunk(const DataChunk&) = delete;
   DataChunk& operator=(const DataChunk&) = delete;

   // Reallocates to exactly size bytes; std::bad_alloc leaves the chunk as it was.
   void grow(uint64_t size);
   uint8_t* data() const { return bytes; }
   uint64_t capacity() const { return capacityBytes; }

   private:
   uint64_t capacityBytes;
   uint8_t* bytes;
};

}

struct norda_data_chunk : nordaapi::DataChunk {};
