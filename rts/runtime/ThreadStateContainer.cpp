// Per-worker state slots of a running query, kept in one block of the query's memory region.
#include "rts/runtime/ThreadStateContainer.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "rts/runtime/QueryResources.hpp"

#include <new>

namespace norda {

namespace {

// States start on their own cache lines, so workers writing their states do not share one.
constexpr uint64_t stateAlignment = 64;
// The region hands out blocks aligned to at most this.
constexpr uint32_t blockAlignment = 16;

constexpr uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}

ThreadStateContainer* ThreadStateContainer::create(QueryResources& resources, uint64_t stateSize, bool perWorker,
                                                   Initializer initializer) {
   uint64_t slotCount = perWorker ? resources.getScheduler().getTaskSlotCount() : 1;
   uint64_t stride = roundUp(stateSize, stateAlignment);
   // The container, padding up to the first cache line the states may start on, the states, the flags.
   uint64_t statesOffset = roundUp(sizeof(ThreadStateContainer), blockAlignment) + stateAlignment - blockAlignment;
   uint64_t flagsOffset = statesOffset + stride * slotCount;
   uint64_t blockSize = flagsOffset + slotCount;
   char* block = static_cast<char*>(resources.memory.allocateAlignedLocked(blockSize, blockAlignment, true, false));
   char* states = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(block) + sizeof(ThreadStateContainer), stateAlignment));
   return new (block) ThreadStateContainer(states, stride, slotCount, initializer, reinterpret_cast<bool*>(block + flagsOffset),
                                           blockSize);
}

void ThreadStateContainer::destroy(QueryResources& resources, ThreadStateContainer* container) noexcept {
   if (!container) return;
   uint64_t blockSize = container->blockSize;
   container->~ThreadStateContainer();
   resources.memory.deallocateAlignedLocked(container, blockSize);
}

void* ThreadStateContainer::accessThreadState(ThreadStateContainer* container, uint64_t slot) noexcept {
   return container->states + slot * container->stride;
}

void* ThreadStateContainer::accessStateOfCurrentThread(ThreadStateContainer* container) noexcept {
   return accessThreadState(container, container->slotCount == 1 ? 0 : getCurrentThreadStateSlot());
}

unsigned ThreadStateContainer::getCurrentThreadStateSlot() noexcept { return Scheduler::currentTaskSlot(); }

void ThreadStateContainer::initializeThreadState(ThreadStateContainer* container, uint64_t slot, void* caller) {
   if (container->initialized[slot]) return;
   if (container->initializer) container->initializer(caller, accessThreadState(container, slot));
   container->initialized[slot] = true;
}

bool ThreadStateContainer::isThreadStateInitialized(const ThreadStateContainer* container, uint64_t slot) noexcept {
   return container->initialized[slot];
}

}
