// Data chunks and their C exports.
#include "api/DataChunk.hpp"

#include "api/Boundary.hpp"

#include <cstdlib>
#include <new>

namespace nordaapi {

DataChunk::DataChunk() : capacityBytes(initialCapacity), bytes(static_cast<uint8_t*>(std::malloc(initialCapacity))) {
   if (!bytes) throw std::bad_alloc();
   norda_write_header(bytes, capacityBytes);
}

DataChunk::~DataChunk() { std::free(bytes); }

void DataChunk::grow(uint64_t size) {
   // A size of 0 keeps one byte, so the chunk keeps a buffer of its own.
   auto* grown = static_cast<uint8_t*>(std::realloc(bytes, size ? size : 1));
   if (!grown) throw std::bad_alloc();
   bytes = grown;
   capacityBytes = size;
}

}

extern "C" {

norda_data_chunk_t* norda_create_data_chunk(void) {
   try {
      return new norda_data_chunk();
   } catch (...) {
      return nullptr;
   }
}

norda_error_t* norda_resize_data_chunk(norda_data_chunk_t* chunk, uint64_t size) {
   return nordaapi::guardExport(0x6de2bf45, [&] {
      nordaapi::requireArgument(chunk, "chunk", 0x6de2bf45);
      chunk->grow(size);
   });
}

uint8_t* norda_get_chunk_data(norda_data_chunk_t* chunk) { return chunk->data(); }
uint64_t norda_get_chunk_header_size(void) { return NORDA_COPY_HEADER_SIZE; }
uint64_t norda_get_chunk_data_size(const norda_data_chunk_t* chunk) { return chunk->capacity(); }
void norda_destroy_data_chunk(norda_data_chunk_t* chunk) { delete chunk; }

}
