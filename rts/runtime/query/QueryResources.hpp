// The resources of one query execution: memory region, per-slot bump allocators, string allocator, cancellation.
#pragma once

#include "infra/util/MemoryRegion.hpp"
#include "rts/types/RuntimeString.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

class DatabasePartition;
class MemoryRegion;
class Scheduler;
class SpoolingPartition;
class TransactionBase;
class QueryResources;
class MemoryLimit;

template <class T>
class Setting;

extern Setting<MemoryLimit> sessionMemoryLimit;              // session_memory_limit
extern Setting<unsigned> spoolingBufferManagerSize;           // spooling_buffer_manager_size
extern Setting<bool> logSpoolingFileDeletion;                 // log_spooling_file_deletion

// Temporary memory of one worker slot, handed out front to back and reset wholesale. Generated
// code declares a type of the same size.
struct [[gnu::visibility("default")]] BumpAllocator {
   static const uint32_t bufferSize;

   // Null for size 0 and when fewer than size bytes are free; no alignment is applied.
   char* allocate(uint32_t size);
   void releaseAll();

   char buffer[65536];
   uint32_t used;
};

static_assert(sizeof(BumpAllocator) == 65540 && alignof(BumpAllocator) == 4);

// Query: the bytes live as long as the execution (or until deallocated). Temporary: they come
// from the calling thread's bump allocator when it has room and live until it is reset.
enum class StringLifetime : uint32_t { Query = 0, Temporary = 1 };

// The allocator of run-time string bytes; generated code declares it as one pointer.
class [[gnu::visibility("default")]] StringAllocator {
   public:
   explicit StringAllocator(QueryResources& resources) : resources(&resources) {}
   // The allocator of no query, for writing values outside one (constants sent to a client) through
   // run-times that take an allocator but need none for them; allocating through it raises XX000.
   static StringAllocator& detached();

   char* allocate(uint32_t length, StringLifetime lifetime);
   // Gives back bytes that came from the region; never for bytes of a bump allocator.
   void deallocate(char* bytes, uint32_t length);
   RuntimeString createString(const char* data, uint32_t length, StringLifetime lifetime);
   MemoryRegion& getMemory() const;
   // The bump allocator of the calling thread's worker slot in the allocator's query.
   BumpAllocator& getThreadBumpAllocator() const;

   private:
   StringAllocator() = default;
   QueryResources& owner() const;

   QueryResources* resources = nullptr;
};

static_assert(sizeof(StringAllocator) == 8);

// Created by a holder that puts the initial buffer directly behind it (QueryResourcesWithBuffer),
// destroyed before its transaction. The members and their order are mirrored by generated code,
// which reads memory, stringAllocator and cancelation directly.
class [[gnu::visibility("default")]] QueryResources {
   public:
   ~QueryResources();
   QueryResources(const QueryResources&) = delete;
   QueryResources& operator=(const QueryResources&) = delete;

   Scheduler& getScheduler() const;
   // The allocator of the calling thread's worker slot.
   BumpAllocator& getThreadBumpAllocator();
   // Raises the transaction's cancellation state to 3.
   void cancel();
   // Created on the first call, which must not race with another.
   DatabasePartition& getSpoolingPartition();

   ExternalMemoryRegion memory;
   std::vector<BumpAllocator> bumpAllocators;
   StringAllocator stringAllocator;
   TransactionBase* transaction;
   std::atomic<uint8_t>* cancelation;
   std::unique_ptr<SpoolingPartition> spoolingPartition;

   protected:
   QueryResources(char* data, uint64_t length, TransactionBase& transaction);
};

// Frees the allocator vectors that finished executions left for reuse. Their sizes follow the
// scheduler they ran on, so an infrastructure frees them once it has stopped its scheduler.
void discardPooledBumpAllocators();

// Initial buffer sizes: query execution (on the heap) and short evaluations (on the stack).
inline constexpr uint64_t queryExecutionBufferSize = 262144;
inline constexpr uint64_t shortEvaluationBufferSize = 8192;

// Query resources with their initial buffer behind them.
template <uint64_t BufferSize>
class QueryResourcesWithBuffer final : public QueryResources {
   public:
   explicit QueryResourcesWithBuffer(TransactionBase& transaction) : QueryResources(buffer, BufferSize, transaction) {}

   private:
   alignas(16) char buffer[BufferSize];
};

}
