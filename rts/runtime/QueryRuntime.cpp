// The session flag of the running execution's result pipeline, its cancellation check and the errors
// generated code raises.
#include "rts/runtime/QueryRuntime.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/Session.hpp"

#include <immintrin.h>

#include <atomic>
#include <string>
#include <thread>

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
   // A cancellation check costs more than a holder usually keeps the bit: it comes only once a round of spins is over.
   constexpr unsigned spinsPerRound = 64, roundsBeforeYielding = 4;
   std::atomic_ref<uint64_t> word(*slot);
   for (unsigned round = 0;; ++round) {
      for (unsigned spin = 0; spin < spinsPerRound; ++spin) {
         if (!(word.load(std::memory_order_acquire) & 1)) return;
         _mm_pause();
      }
      checkForCancelation(resources);
      if (round >= roundsBeforeYielding) std::this_thread::yield();
   }
}

void QueryRuntime::throwException(uint32_t sqlState, RuntimeString message, RuntimeString detail, RuntimeString hint) {
   RuntimeException error(Sqlstate{sqlState}, LocalizedString::fromText(std::string(message.data(), message.length())));
   if (!detail.isNullMarker()) error.detail = LocalizedString::fromText(std::string(detail.data(), detail.length()));
   if (!hint.isNullMarker()) error.hint = LocalizedString::fromText(std::string(hint.data(), hint.length()));
   throw error;
}

}
