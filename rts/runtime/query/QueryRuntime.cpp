// The session flag of the running execution's result pipeline, its cancellation check and the errors
// generated code raises.
#include "rts/runtime/query/QueryRuntime.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"

#include <atomic>
#include <string>

namespace norda {

void QueryRuntime::setLastPipelineReached() { Session::getCurrent().setLastPipelineReached(true); }

void QueryRuntime::checkForCancelation(QueryResources& resources) {
   resources.transaction->checkForCancelation();
   // Another worker of the task failed: a slot lock it held is never given back, so whoever waits leaves too.
   // The task keeps the first error, so the query still reports the failure itself.
   const Scheduler::Task* task = Scheduler::currentTask();
   if (task && task->hasError()) RuntimeException::throwCanceled();
}

void QueryRuntime::waitForLockBit(QueryResources& resources, uint64_t* slot) {
   std::atomic_ref<uint64_t> word(*slot);
   // The first steps of the back-off only spin, shorter than a cancellation check: it comes with the later ones,
   // which give the core up. The holder merges a few entries and lets go; once it has, a waiter asleep for 1 ms
   // would lose the rest of that millisecond.
   constexpr unsigned spinningAttempts = 16;
   for (unsigned attempt = 0; word.load(std::memory_order_acquire) & 1; ++attempt) {
      if (attempt >= spinningAttempts) checkForCancelation(resources);
      Thread::yieldToFinishing(attempt);
   }
}

void* QueryRuntime::spinlockPointer(void* slot) {
   std::atomic_ref<uint64_t> word(*static_cast<uint64_t*>(slot));
   constexpr uint64_t held = ~uint64_t{0};
   constexpr unsigned spinningAttempts = 16;
   for (unsigned attempt = 0;; ++attempt) {
      // Reading first keeps the line shared while the holder works under the lock.
      if (word.load(std::memory_order_relaxed) != held) {
         uint64_t previous = word.exchange(held, std::memory_order_acquire);
         if (previous != held) return reinterpret_cast<void*>(previous);
      }
      if (attempt >= spinningAttempts) {
         if (const TransactionBase* transaction = TransactionBase::getCurrentTransaction()) transaction->checkForCancelation();
         const Scheduler::Task* task = Scheduler::currentTask();
         if (task && task->hasError()) RuntimeException::throwCanceled();
      }
      Thread::yieldToFinishing(attempt);
   }
}

void QueryRuntime::throwException(uint32_t sqlState, RuntimeString message, RuntimeString detail, RuntimeString hint) {
   RuntimeException error(Sqlstate{sqlState}, LocalizedString::fromText(std::string(message.data(), message.length())));
   if (!detail.isNullMarker()) error.detail = LocalizedString::fromText(std::string(detail.data(), detail.length()));
   if (!hint.isNullMarker()) error.hint = LocalizedString::fromText(std::string(hint.data(), hint.length()));
   throw error;
}

}
