// The calling thread's current transaction and the one-way cancellation state.
#include "infra/parallel/Transaction.hpp"

#include "infra/util/RuntimeException.hpp"

namespace norda {

namespace {
thread_local Transaction* currentTransaction = nullptr;
}

Transaction* Transaction::getCurrentTransaction() noexcept { return currentTransaction; }

Transaction& Transaction::requireCurrentTransaction() {
   if (!currentTransaction)
      throw RuntimeException(makeSqlstate("25P01"), LocalizedString("norda/infra/parallel/Transaction", "There is no active SQL transaction."));
   return *currentTransaction;
}

Transaction* Transaction::setCurrentTransaction(Transaction* transaction) noexcept {
   Transaction* previous = currentTransaction;
   currentTransaction = transaction;
   return previous;
}

void Transaction::setCanceledState(uint8_t value) noexcept {
   uint8_t current = canceledState.load(std::memory_order_acquire);
   while (current < value && !canceledState.compare_exchange_weak(current, value, std::memory_order_acq_rel)) {
   }
}

void Transaction::checkForCancelation() const {
   if (isCanceled()) RuntimeException::throwCanceled();
}

}
