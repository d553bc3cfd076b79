// The per-worker state slots of a running query: one state of a fixed size per worker slot of the
// query's scheduler (or a single one), which generated code creates, addresses and releases.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>

namespace norda {

class QueryResources;
struct LimitWatch;

// A 64-byte header in the query's memory region with the slots right behind it. Generated code
// may address slot i itself: the header's end plus i times threadStateSize. Each slot holds the
// state and, at the state's size, the byte that tells whether the state is initialised.
class [[gnu::visibility("default")]] ThreadStateContainer {
   public:
   // Called with the pointer of the code that initialises a slot and the slot's state.
   using Initializer = TypedLambda<void(void*, void*)>;

   // States of stateSize bytes, zeroed and not yet initialised: one per worker slot of the
   // query's scheduler when perWorker is set, else one. The initialiser may be a null lambda.
   static ThreadStateContainer* create(QueryResources& resources, uint64_t stateSize, bool perWorker,
                                       Initializer initializer);
   // Gives the container and its states back to the region; null does nothing.
   static void destroy(QueryResources& resources, ThreadStateContainer* container) noexcept;

   // The state of a slot below the slot count; generated code asks for no other. Pipelines
   // without thread states pass a null container, which gives a null state.
   static void* accessThreadState(ThreadStateContainer* container, uint64_t slot) noexcept;
   // The state of the calling thread's worker slot (the only state of a single-slot container).
   static void* accessStateOfCurrentThread(ThreadStateContainer* container) noexcept;
   // The calling thread's worker slot; 0 outside the scheduler's workers.
   static unsigned getCurrentThreadStateSlot() noexcept;

   // Runs the initialiser on the slot's state with the caller's pointer and answers the state; null
   // for a null container. The worker that owns the slot calls it before it first uses the state.
   // The generated initialiser sets up a slot only once and marks it; a container without an
   // initialiser marks the slot here.
   static void* initializeThreadState(ThreadStateContainer* container, uint64_t slot, void* caller);
   static bool isThreadStateInitialized(ThreadStateContainer* container, uint64_t slot) noexcept;

   uint64_t getSlotCount() const noexcept { return workerThreads; }

   // The limit that ends the pipeline whose states these are, or that of a pipeline nested into it, so that the
   // tasks driving the pipeline can tell the rows the limit does without (LimitRowErrors); null while none is.
   // The first limit given is kept: the one nearest the source.
   LimitWatch* getLimitWatch() const noexcept { return limitWatch; }
   void watchLimit(LimitWatch* watch) noexcept {
      if (!limitWatch) limitWatch = watch;
   }

   private:
   ThreadStateContainer(uint64_t workerThreads, uint64_t threadStateSize, uint64_t stateSize, Initializer initializer) noexcept
      : workerThreads(workerThreads), threadStateSize(threadStateSize), stateSize(stateSize), initializer(initializer) {}

   char* initializedFlag(uint64_t slot) noexcept { return static_cast<char*>(accessThreadState(this, slot)) + stateSize; }

   // Read by generated code: the number of slots and the distance between two slots.
   uint64_t workerThreads;
   uint64_t threadStateSize;
   uint64_t stateSize;
   Initializer initializer;
   LimitWatch* limitWatch = nullptr;
   // Fills the header to a cache line, so that the first slot starts on one of its own.
   char padding[24];
};
static_assert(sizeof(ThreadStateContainer) == 64 && alignof(ThreadStateContainer) == 8);

}
