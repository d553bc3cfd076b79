// Parallel LIMIT counting: own quota first, then a batch from the shared remainder, then units of
// other threads' quotas.
#include "rts/runtime/query/Limit.hpp"

#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <algorithm>
#include <atomic>
#include <string>

namespace norda {

Setting<unsigned long long> limitBatchSize(0, "limit_batch_size",
   "Developer setting to change limit batch that threads take from the global limit.", 10000);

namespace {

// Read as signed, as a quota that some writer left below zero holds nothing to take.
bool holdsUnits(uint64_t units) noexcept { return static_cast<int64_t>(units) > 0; }

// Takes one unit of a quota while it holds one; another thread may steal from it meanwhile.
bool takeUnit(uint64_t& quota) noexcept {
   std::atomic_ref<uint64_t> counter(quota);
   uint64_t units = counter.load(std::memory_order_relaxed);
   while (holdsUnits(units))
      if (counter.compare_exchange_weak(units, units - 1, std::memory_order_relaxed)) return true;
   return false;
}

// Moves a batch of the shared remainder into the local quota, less the unit used now.
bool refill(uint64_t& localQuota, uint64_t& remainder, uint8_t& lock) noexcept {
   std::atomic_ref<uint64_t> shared(remainder);
   if (shared.load(std::memory_order_acquire) == 0) return false;
   std::atomic_ref<uint8_t> spin(lock);
   for (uint8_t free = 0; !spin.compare_exchange_weak(free, 1, std::memory_order_acquire); free = 0) {}
   uint64_t left = shared.load(std::memory_order_relaxed);
   bool taken = left != 0;
   if (taken) {
      // A batch size of 0 would hand out no unit and wrap the quota below zero: take one at least.
      uint64_t batch = std::min<uint64_t>(left, std::max<unsigned long long>(limitBatchSize.get(), 1));
      std::atomic_ref<uint64_t>(localQuota).fetch_add(batch - 1, std::memory_order_relaxed);
      // Released, so that whoever reads the remainder's new value sees the units in the quota too.
      shared.store(left - batch, std::memory_order_release);
   }
   spin.store(0, std::memory_order_release);
   return taken;
}

// Every thread state in use, the caller's first, until visit returns true; whether it did.
template <class Visit>
bool anyStateInUse(ThreadStateContainer& container, uint64_t inUseOffset, const Visit& visit) noexcept {
   uint64_t slots = container.getSlotCount();
   uint64_t own = ThreadStateContainer::getCurrentThreadStateSlot();
   for (uint64_t i = 0; i < slots; ++i) {
      auto* state = static_cast<char*>(ThreadStateContainer::accessThreadState(&container, (own + i) % slots));
      if (std::atomic_ref<char>(state[inUseOffset]).load(std::memory_order_acquire) && visit(state)) return true;
   }
   return false;
}

}

bool Limit::reduceLimit(uint64_t* localQuota, uint64_t* remainder, uint8_t* lock, ThreadStateContainer& container,
                        uint64_t quotaOffset, uint64_t inUseOffset) noexcept {
   if (takeUnit(*localQuota)) return true;
   if (refill(*localQuota, *remainder, *lock)) return true;
   return anyStateInUse(container, inUseOffset, [&](char* state) { return takeUnit(*reinterpret_cast<uint64_t*>(state + quotaOffset)); });
}

bool Limit::isUsedUp(uint64_t* localQuota, uint64_t* remainder, ThreadStateContainer& container, uint64_t quotaOffset,
                     uint64_t inUseOffset) noexcept {
   if (holdsUnits(std::atomic_ref<uint64_t>(*localQuota).load(std::memory_order_relaxed))) return false;
   if (std::atomic_ref<uint64_t>(*remainder).load(std::memory_order_acquire) != 0) return false;
   return !anyStateInUse(container, inUseOffset, [&](char* state) {
      return holdsUnits(std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(state + quotaOffset)).load(std::memory_order_relaxed));
   });
}

void Limit::watchRowErrors(LimitWatch* watch, ThreadStateContainer* container, uint64_t* remainder, uint64_t quotaOffset,
                           uint64_t passingOffset, uint64_t inUseOffset) noexcept {
   watch->container = container;
   watch->remainder = remainder;
   watch->quotaOffset = quotaOffset;
   watch->passingOffset = passingOffset;
   watch->inUseOffset = inUseOffset;
   watch->admittedRowRaised.store(false, std::memory_order_relaxed);
   container->watchLimit(watch);
}

void Limit::watchRowErrorsAbove(LimitWatch* watch, ThreadStateContainer* container) noexcept {
   if (container) container->watchLimit(watch);
}

bool LimitRowErrors::keep(unsigned slot, uint64_t position, const RuntimeException& error) {
   LimitWatch* watch = container ? container->getLimitWatch() : nullptr;
   if (!watch || !toString(error.state).starts_with("22") || watch->admittedRowRaised.load(std::memory_order_acquire)) return false;
   // The limit's own worker state of the thread that raised: the slot's in the limit's pipeline, the calling
   // thread's where the limit's pipeline is nested into this one and ran inside the piece.
   void* limitState = watch->container == container ? ThreadStateContainer::accessThreadState(container, slot)
                                                    : ThreadStateContainer::accessStateOfCurrentThread(watch->container);
   if (static_cast<char*>(limitState)[watch->passingOffset]) {
      watch->admittedRowRaised.store(true, std::memory_order_release);
      return false;
   }
   std::lock_guard lock(mutex);
   if (position < keptPosition.load(std::memory_order_relaxed)) {
      kept.emplace(error);
      keptPosition.store(position, std::memory_order_release);
   }
   return true;
}

void LimitRowErrors::settle() {
   std::lock_guard lock(mutex);
   if (!kept) return;
   const LimitWatch& watch = *container->getLimitWatch();
   // Slot 0's quota is looked at among the others: the one given here only comes first.
   auto* quota = reinterpret_cast<uint64_t*>(static_cast<char*>(ThreadStateContainer::accessThreadState(watch.container, 0)) + watch.quotaOffset);
   if (!Limit::isUsedUp(quota, watch.remainder, *watch.container, watch.quotaOffset, watch.inUseOffset)) throw *kept;
}

}
