// The timestamps that SQL fixes for a whole transaction or for the server's run: the current time as the
// transaction first read it, and the time of the server's start.
#include "infra/parallel/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"

namespace norda {

uint64_t DateTimeCalls::transactionTimestamp() {
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   if (!transaction) return DateTimeRuntime::currentTimestamp();
   uint64_t fixed = transaction->firstTimestamp.load(std::memory_order_acquire);
   if (fixed) return fixed;
   uint64_t now = DateTimeRuntime::currentTimestamp();
   // The first reading installed wins, so the threads of one statement never see two.
   if (transaction->firstTimestamp.compare_exchange_strong(fixed, now, std::memory_order_acq_rel)) return now;
   return fixed;
}

uint64_t DateTimeCalls::startupTimestamp() { return DateTimeRuntime::startupTimestamp(); }

}
