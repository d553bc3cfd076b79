// Chunked pools of fixed-size records for the index structures: records come from the current chunk or a
// free list threaded through the records themselves, and go back to the system only all at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace norda {

// Follows the records of every chunk.
struct PoolChunkTrailer {
   PoolChunkTrailer* nextChunk;
   uint64_t recordCount;
};
static_assert(sizeof(PoolChunkTrailer) == 16);

// The mechanism shared by the pools; Derived decides what a freshly handed-out record looks like.
// Generated code reads the fields by position, so their order is fixed.
template <class Derived, class T, class Alloc>
class PoolBase {
   static_assert(sizeof(T) >= sizeof(T*) && sizeof(T) % alignof(PoolChunkTrailer) == 0);

   public:
   // The owner's constructor or init does the same.
   void reset() noexcept {
      allocPos = nullptr;
      allocEnd = nullptr;
      freeList = nullptr;
      chunkList = nullptr;
      nextChunkCount = initialChunkCount;
   }

   T* allocRecord() {
      if (freeList) {
         T* record = freeList;
         freeList = link(record);
         return record;
      }
      if (allocPos == allocEnd) allocChunk();
      T* record = allocPos++;
      Derived::prepareFresh(record);
      return record;
   }
   void freeRecord(T* record) noexcept {
      link(record) = freeList;
      freeList = record;
   }

   T* getFreeList() const noexcept { return freeList; }
   uint64_t getNextChunkCount() const noexcept { return nextChunkCount; }
   const PoolChunkTrailer* getChunkList() const noexcept { return chunkList; }

   static constexpr uint64_t initialChunkCount = 32;

   protected:
   void freeAll() noexcept {
      while (chunkList) {
         PoolChunkTrailer* next = chunkList->nextChunk;
         uint64_t count = chunkList->recordCount;
         allocator.deallocate(reinterpret_cast<uint8_t*>(recordsOf(chunkList)), count * sizeof(T) + sizeof(PoolChunkTrailer));
         chunkList = next;
      }
      freeList = nullptr;
      allocPos = nullptr;
      allocEnd = nullptr;
   }

   void preallocate(uint64_t n) {
      if (n >= nextChunkCount) {
         nextChunkCount = roundUpTo8(n);
         allocChunk();
      } else if (!freeList) {
         allocChunk();
      }
   }

   static T* recordsOf(PoolChunkTrailer* trailer) noexcept {
      return reinterpret_cast<T*>(trailer) - trailer->recordCount;
   }

   T* allocPos;
   T* allocEnd;
   T* freeList;
   PoolChunkTrailer* chunkList;
   Alloc allocator;
   uint64_t nextChunkCount;

   private:
   static T*& link(T* record) noexcept { return *reinterpret_cast<T**>(record); }
   static uint64_t roundUpTo8(uint64_t n) {
      if (n > UINT64_MAX - 7) throw std::length_error("pool chunk too large");
      return (n + 7) & ~uint64_t{7};
   }

   void allocChunk() {
      uint64_t count = nextChunkCount;
      if (count > (UINT64_MAX - sizeof(PoolChunkTrailer)) / sizeof(T)) throw std::length_error("pool chunk too large");
      auto* bytes = allocator.allocate(count * sizeof(T) + sizeof(PoolChunkTrailer));
      // The never handed-out tail of the used-up chunk joins the free list in address order.
      if (allocPos != allocEnd) {
         for (T* record = allocPos; record + 1 != allocEnd; ++record) link(record) = record + 1;
         link(allocEnd - 1) = freeList;
         freeList = allocPos;
      }
      auto* records = reinterpret_cast<T*>(bytes);
      auto* trailer = reinterpret_cast<PoolChunkTrailer*>(records + count);
      trailer->nextChunk = chunkList;
      trailer->recordCount = count;
      chunkList = trailer;
      allocPos = records;
      allocEnd = records + count;
      uint64_t grown = count + count / 4;
      nextChunkCount = grown < count || grown > UINT64_MAX - 7 ? count : roundUpTo8(grown);
   }
};

// Hands out records untouched; the owner initialises them.
template <class T, class Alloc = std::allocator<uint8_t>>
class StructPool : public PoolBase<StructPool<T, Alloc>, T, Alloc> {
   using Base = PoolBase<StructPool<T, Alloc>, T, Alloc>;
   friend Base;

   public:
   using Base::freeAll;
   using Base::preallocate;

   private:
   static void prepareFresh(T*) noexcept {}
};

// Every record that is not in use reads as all ones in its payload word: fresh records are handed out
// filled with 0xFF bytes and the owner marks a record before freeing it, so the owner can find its live
// records by sweeping the chunks.
template <class T, class Alloc = std::allocator<uint8_t>>
class StructPoolFFBackground : public PoolBase<StructPoolFFBackground<T, Alloc>, T, Alloc> {
   using Base = PoolBase<StructPoolFFBackground<T, Alloc>, T, Alloc>;
   friend Base;

   public:
   using Base::freeAll;
   using Base::preallocate;

   // Calls visit for every record of every chunk, newest chunk first and in address order within a chunk,
   // after marking the current chunk's never handed-out tail as not in use.
   template <class Visitor>
   void sweep(Visitor&& visit) {
      if (this->allocPos != this->allocEnd)
         std::memset(static_cast<void*>(this->allocPos), 0xFF, (this->allocEnd - this->allocPos) * sizeof(T));
      for (PoolChunkTrailer* chunk = this->chunkList; chunk; chunk = chunk->nextChunk) {
         T* records = Base::recordsOf(chunk);
         for (uint64_t i = 0; i < chunk->recordCount; ++i) visit(records[i]);
      }
   }

   private:
   static void prepareFresh(T* record) noexcept { std::memset(static_cast<void*>(record), 0xFF, sizeof(T)); }
};

}
