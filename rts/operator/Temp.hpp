// The run-time state of a materialised temporary result kept in query memory: tuples collected per
// thread, merged into one temp and scanned in parallel chunk by chunk.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>

namespace norda {

class QueryResources;
class ThreadStateContainer;

// Generated code owns the object's bytes and mirrors its layout; it writes every tuple into the
// room storeInputTuple gives and walks the chunks handed to its scan callback itself. Tuples lie
// without header in memory blocks of the query's memory region, their addresses in chunks that
// live in the same blocks. No lock: each thread fills its own temp and one thread merges them.
class [[gnu::visibility("default")]] Temp {
   public:
   static constexpr uint64_t chunkSize = 20000;

   // The addresses of up to chunkSize tuples in store order, linked to the next chunk.
   struct Chunk {
      uint64_t count;
      Chunk* next;
      uint8_t* entries[chunkSize];
   };

   // A place in the chunk list: the tuple at index of chunk.
   struct Position {
      Chunk* chunk;
      uint64_t index;
   };

   // The header of a memory block, followed by capacity payload bytes. used is recorded when the
   // block stops being the current one and is the capacity until then.
   struct Block {
      Block* next;
      uint64_t capacity;
      uint64_t used;

      uint8_t* payload() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
   };

   // Called with (query state, thread state, chunk, index of its first tuple to scan); false ends
   // the scan.
   using ScanCallback = TypedLambda<bool(void*, void*, Chunk*, uint64_t)>;

   explicit Temp(QueryResources& resources);
   Temp(const Temp&) = delete;
   Temp& operator=(const Temp&) = delete;
   ~Temp();

   static void init(Temp& temp, QueryResources& resources);
   static void destroy(Temp& temp);

   // Frees every tuple and starts again with one empty chunk.
   void reset();
   // Room for a tuple of size bytes, right behind the previous tuple of its block.
   void* storeInputTuple(uint32_t size);
   bool empty() const noexcept;
   // Moves every tuple behind those of target and leaves this temp empty.
   void merge(Temp& target);
   // Takes over the tuples of the initialised thread-local temps in slot order. Each temp lies at
   // tempOffset of its thread state, its initialised byte at flagOffset; afterwards they may only
   // be reset or destroyed.
   void mergeChunksMT(ThreadStateContainer* container, uint64_t tempOffset, uint64_t flagOffset);
   // Behind the last tuple; {null, 0} when empty.
   void getEnd(Position& position) const noexcept;
   bool isEnd(const Position& position) const noexcept;

   // Hands every chunk from first on to the callback, one chunk per claim of the workers of the
   // query task "temp-scan" (all on the calling thread with forceSerial); the first chunk is
   // scanned from startIndex, all others from 0. progress is the expected work of the callback.
   static void enumerate(QueryResources& resources, void* queryState, ThreadStateContainer* container, Chunk* first,
      uint64_t startIndex, uint64_t progress, bool forceSerial, ScanCallback callback);

   // Read by generated code, in this order.
   uint8_t* cursor;
   uint8_t* blockEnd;
   QueryResources* resources;
   // The current block first; the older ones behind it.
   Block* blocks;
   uint64_t nextBlockSize;
   uint64_t chunkCount;
   Chunk* firstChunk;
   Chunk* lastChunk;

   private:
   void freeBlocks() noexcept;
   // Makes a block of nextBlockSize payload bytes the current one and grows nextBlockSize by a quarter.
   void startBlock();
   void recordHeadUsage() noexcept;
   // Copies the tuples of this temp's single chunk into target.
   void copyInto(Temp& target);
   // Gives blocks and chunks to target without copying; this temp is left without blocks.
   void spliceInto(Temp& target);
};

static_assert(sizeof(Temp::Chunk) == 160016);
static_assert(sizeof(Temp::Block) == 24);
static_assert(sizeof(Temp::Position) == 16);

}
