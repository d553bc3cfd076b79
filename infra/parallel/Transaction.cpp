// The calling thread's current transaction and the one-way cancellation state.
#include "infra/parallel/Transaction.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda {

namespace {
// Each thread has its own current transaction pointer, which the static methods read, replace or
// insist on. The cancellation state is shared between threads and can only rise. Savepoints are a
// list of unique names, oldest first, in which a position stands for age; commit and rollback
// empty it.
thread_local TransactionBase* currentTransaction = nullptr;
constexpr const char* modulePath = "rts/transaction/Transaction";
constexpr size_t savepointLimit = 100;
}

TransactionBase* TransactionBase::getCurrentTransaction() noexcept { return currentTransaction; }

TransactionBase& TransactionBase::requireCurrentTransaction() {
   if (!currentTransaction)
      throw RuntimeException(makeSqlstate("25P01"), LocalizedString("norda/infra/parallel/Transaction", "There is no active SQL transaction."));
   return *currentTransaction;
}

TransactionBase* TransactionBase::setCurrentTransaction(TransactionBase* transaction) noexcept {
   TransactionBase* previous = currentTransaction;
   currentTransaction = transaction;
   // Handing back the old pointer lets a caller restore it after a nested use.
   return previous;
}

void TransactionBase::setCanceledState(uint8_t value) noexcept {
   uint8_t current = canceledState.load(std::memory_order_acquire);
   // A failed exchange reloads current, so the loop ends once the state is at least value: with
   // state 2, a request for 1 writes nothing.
   while (current < value && !canceledState.compare_exchange_weak(current, value, std::memory_order_acq_rel)) {
   }
}

void TransactionBase::checkForCancelation() const {
   if (isCanceled()) RuntimeException::throwCanceled();
}

void TransactionBase::checkCurrentForCancelation() {
   if (currentTransaction) currentTransaction->checkForCancelation();
}

void TransactionBase::commit() {
   savepoints.clear();
}

void TransactionBase::rollback() {
   savepoints.clear();
}

size_t TransactionBase::findSavepoint(const std::string& name) const {
   auto found = std::find(savepoints.rbegin(), savepoints.rend(), name);
   if (found == savepoints.rend())
      throw RuntimeException(makeSqlstate("3B001"),
         LocalizedString(modulePath, "There is no savepoint with the name `{0}`.", name));
   // Turns the reverse position into an index: with savepoints a, b, c, finding b gives a distance
   // of 2 to rend and so index 1.
   return static_cast<size_t>(savepoints.rend() - found) - 1;
}

void TransactionBase::createSavepoint(const std::string& name) {
   // Reusing a name moves it to the newest position. Because the old entry goes first, this also
   // works with 100 savepoints, while a 101st distinct name is refused.
   auto existing = std::find(savepoints.begin(), savepoints.end(), name);
   if (existing != savepoints.end()) savepoints.erase(existing);
   if (savepoints.size() >= savepointLimit)
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString(modulePath, "A transaction cannot have more than 100 savepoints."));
   savepoints.push_back(name);
}

void TransactionBase::releaseSavepoint(const std::string& name) {
   savepoints.erase(savepoints.begin() + static_cast<std::ptrdiff_t>(findSavepoint(name)));
}

void TransactionBase::rollbackToSavepoint(const std::string& name) {
   // The target itself survives and can be rolled back to again: with a, b, c, going back to b
   // keeps two entries, a and b. An unknown name throws before the list changes.
   savepoints.resize(findSavepoint(name) + 1);
}

}
