// The per-worker state slots of a running query: one state of a fixed size per worker slot of the
// query's scheduler (or a single one), which generated code creates, addresses and releases.
#pragma once

#include "rts/runtime/Lambda.hpp"

#include <cstdint>

namespace norda {

class QueryResources;

// Lives in the query's memory region together with its states. Generated code passes the
// container by pointer and may address a slot itself from its first two words.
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

   // The state of a slot below the slot count; generated code asks for no other.
   static void* accessThreadState(ThreadStateContainer* container, uint64_t slot) noexcept;
   // The state of the calling thread's worker slot (the only state of a single-slot container).
   static void* accessStateOfCurrentThread(ThreadStateContainer* container) noexcept;
   // The calling thread's worker slot; 0 outside the scheduler's workers.
   static unsigned getCurrentThreadStateSlot() noexcept;

   // Runs the initialiser on the slot's state with the caller's pointer, once per slot; the
   // worker that owns the slot calls it before it first uses the state.
   static void initializeThreadState(ThreadStateContainer* container, uint64_t slot, void* caller);
   static bool isThreadStateInitialized(const ThreadStateContainer* container, uint64_t slot) noexcept;

   uint64_t getSlotCount() const noexcept { return slotCount; }

   private:
   ThreadStateContainer(char* states, uint64_t stride, uint64_t slotCount, Initializer initializer, bool* initialized,
                        uint64_t blockSize) noexcept
      : states(states), stride(stride), slotCount(slotCount), initializer(initializer), initialized(initialized),
        blockSize(blockSize) {}

   // Read by generated code: the state of slot 0 and the distance between two slots' states.
   char* states;
   uint64_t stride;
   uint64_t slotCount;
   Initializer initializer;
   // One flag per slot, behind the states.
   bool* initialized;
   // The bytes of the one region block that holds the container, its states and its flags.
   uint64_t blockSize;
};

}
