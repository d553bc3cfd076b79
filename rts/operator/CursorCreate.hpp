// The per-worker run-time state that fills a cursor with the tuples of its query: the memory blocks the
// tuples are written into and the chunk of row pointers not yet handed to the cursor.
#pragma once

#include "rts/runtime/session/PreparedStatement.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

// Generated code owns the object's bytes, one per worker of the filling pipeline; init constructs it,
// destroy ends it. Each worker stores into its own object; full chunks and, at the end, the last
// partial one go to the cursor together with the memory that holds their tuples.
class [[gnu::visibility("default")]] CursorCreate {
   public:
   static void init(CursorCreate& self, Cursor* cursor);
   static void destroy(CursorCreate& self) noexcept;

   // Room for a tuple of size bytes, 8-aligned, recorded as the worker's next row.
   void* storeInputTuple(uint32_t size);
   // Hands the worker's last rows and memory to the cursor.
   void finalize();

   private:
   void startBlock(uint64_t size);
   void handOver(uint32_t rows);

   Cursor* cursor;
   std::unique_ptr<Cursor::Chunk> chunk;
   uint64_t chunkRows;
   // The blocks of tuples not handed over yet; the newest is filled from position to blockEnd.
   std::vector<std::unique_ptr<uint8_t[]>> blocks;
   uint8_t* position;
   uint8_t* blockEnd;
   uint64_t nextBlockSize;
};

}
