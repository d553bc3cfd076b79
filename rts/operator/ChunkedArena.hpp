// A bump allocator over chunks that grow by a quarter each time: the tuple and record memory of run-time operators.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

// Single allocations are never freed, only the whole arena. Chunks come from an allocator
// object of one pointer (a region allocator, locked or not as the owning operator decides) and
// form a list from the newest to the oldest, which owners may read and hand over. Embedded in
// operator objects that generated code lays out, so the members keep this order.
template <class Allocator>
class ChunkedArena {
   public:
   // The header in front of every chunk's data area.
   struct Chunk {
      Chunk* next;
      uint64_t capacity;
      // The capacity while the chunk is current; the bytes handed out once it is not.
      uint64_t used;

      uint8_t* data() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
   };
   static_assert(sizeof(Chunk) == 24);

   static constexpr uint64_t initialChunkSize = 128;

   explicit ChunkedArena(Allocator allocator) noexcept : allocator(allocator) {}
   ChunkedArena(const ChunkedArena&) = delete;
   ChunkedArena& operator=(const ChunkedArena&) = delete;
   ~ChunkedArena() { release(); }

   // size bytes right behind the previous allocation, or at the start of a new chunk when they
   // do not fit; no alignment is applied. A failing chunk allocation leaves the arena unchanged.
   uint8_t* allocate(uint64_t size) {
      if (size <= static_cast<uint64_t>(limit - cursor)) {
         uint8_t* result = cursor;
         cursor += size;
         return result;
      }
      uint64_t capacity = nextChunkSize < size ? roundUp(size) : nextChunkSize;
      auto* chunk = reinterpret_cast<Chunk*>(allocator.allocate(capacity + sizeof(Chunk)));
      closeCurrentChunk();
      chunk->next = chunks;
      chunk->capacity = capacity;
      chunk->used = capacity;
      chunks = chunk;
      cursor = chunk->data() + size;
      limit = chunk->data() + capacity;
      nextChunkSize = roundUp(capacity + capacity / 4);
      return chunk->data();
   }

   // Frees every chunk and returns to the initial state.
   void release() noexcept {
      for (Chunk* chunk = chunks; chunk;) {
         Chunk* next = chunk->next;
         allocator.deallocate(reinterpret_cast<typename Allocator::value_type*>(chunk), chunk->capacity + sizeof(Chunk));
         chunk = next;
      }
      forget();
   }

   // Links every chunk of the donor in front of this arena's list; the donor returns to its
   // initial state without freeing them. Both arenas must give chunks back to the same place.
   // Allocation continues in a fresh chunk, so every chunk's used field stays exact.
   void takeOver(ChunkedArena& donor) noexcept {
      if (!donor.chunks) return;
      donor.closeCurrentChunk();
      closeCurrentChunk();
      Chunk* oldest = donor.chunks;
      while (oldest->next) oldest = oldest->next;
      oldest->next = chunks;
      chunks = donor.chunks;
      cursor = limit = nullptr;
      donor.forget();
   }

   // The bytes obtained from the allocator: every chunk's capacity plus its header.
   uint64_t getMemoryConsumption() const noexcept {
      uint64_t bytes = 0;
      for (const Chunk* chunk = chunks; chunk; chunk = chunk->next) bytes += chunk->capacity + sizeof(Chunk);
      return bytes;
   }

   Chunk* getChunks() const noexcept { return chunks; }
   uint8_t* getCursor() const noexcept { return cursor; }
   uint64_t getNextChunkSize() const noexcept { return nextChunkSize; }

   private:
   static constexpr uint64_t roundUp(uint64_t size) noexcept { return (size + 7) & ~uint64_t{7}; }

   // Records the bytes handed out from the current chunk before it stops being current.
   void closeCurrentChunk() noexcept {
      if (chunks && cursor >= chunks->data() && cursor <= chunks->data() + chunks->capacity)
         chunks->used = static_cast<uint64_t>(cursor - chunks->data());
   }

   void forget() noexcept {
      cursor = limit = nullptr;
      chunks = nullptr;
      nextChunkSize = initialChunkSize;
   }

   uint8_t* cursor = nullptr;
   uint8_t* limit = nullptr;
   Allocator allocator;
   Chunk* chunks = nullptr;
   uint64_t nextChunkSize = initialChunkSize;
};

}
