// Per-worker state slots of a running query, kept in one block of the query's memory region.
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <new>

namespace norda {

namespace {

// Slots fill whole cache lines, so workers writing their states do not share one.
constexpr uint64_t slotAlignment = 64;
// The region hands out blocks aligned to at most this.
constexpr uint32_t blockAlignment = 16;

}

// Header and slots share one block, so a single allocation and a single release cover them. The
// extra byte for the flag can cost a whole cache line: a state of 63 bytes fits a slot of 64, one
// of 64 bytes needs 128.
ThreadStateContainer* ThreadStateContainer::create(QueryResources& resources, uint64_t stateSize, bool perWorker,
                                                   Initializer initializer) {
   uint64_t slotCount = perWorker ? resources.getScheduler().getTaskSlotCount() : 1;
   // The state, then its initialised byte.
   uint64_t threadStateSize = (stateSize + 1 + slotAlignment - 1) / slotAlignment * slotAlignment;
   // Eight slots for states of 100 bytes take 64 + 8 * 128 = 1088 bytes.
   uint64_t blockSize = sizeof(ThreadStateContainer) + slotCount * threadStateSize;
   void* block = resources.memory.allocateAlignedLocked(blockSize, blockAlignment, true, false);
   return new (block) ThreadStateContainer(slotCount, threadStateSize, stateSize, initializer);
}

void ThreadStateContainer::destroy(QueryResources& resources, ThreadStateContainer* container) noexcept {
   if (!container) return;
   // Must give the same size as the computation in create, and is read from the header before the
   // destructor ends its lifetime.
   uint64_t blockSize = sizeof(ThreadStateContainer) + container->workerThreads * container->threadStateSize;
   container->~ThreadStateContainer();
   resources.memory.deallocateAlignedLocked(container, blockSize);
}

void* ThreadStateContainer::accessThreadState(ThreadStateContainer* container, uint64_t slot) noexcept {
   if (!container) return nullptr;
   // Adding 1 to the pointer skips the 64-byte header: with slots of 128 bytes, slot 2 starts at
   // byte 320 of the block. The slot number is not checked.
   return reinterpret_cast<char*>(container + 1) + slot * container->threadStateSize;
}

void* ThreadStateContainer::accessStateOfCurrentThread(ThreadStateContainer* container) noexcept {
   if (!container) return nullptr;
   // A single-slot container ignores the thread's slot number, which could point past the block.
   return accessThreadState(container, container->workerThreads == 1 ? 0 : getCurrentThreadStateSlot());
}

unsigned ThreadStateContainer::getCurrentThreadStateSlot() noexcept { return Scheduler::currentTaskSlot(); }

void* ThreadStateContainer::initializeThreadState(ThreadStateContainer* container, uint64_t slot, void* caller) {
   if (!container) return nullptr;
   void* state = accessThreadState(container, slot);
   // With an initialiser present the flag is left to it.
   if (container->initializer)
      container->initializer(caller, state);
   else
      *container->initializedFlag(slot) = 1;
   return state;
}

// Unlike the accessors, this needs a container that is not null.
bool ThreadStateContainer::isThreadStateInitialized(ThreadStateContainer* container, uint64_t slot) noexcept {
   return *container->initializedFlag(slot) != 0;
}

}
