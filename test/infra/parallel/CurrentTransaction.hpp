// Test support: a transaction made the calling thread's for the lifetime of an object.
#pragma once

#include "infra/parallel/Transaction.hpp"

namespace norda::test {

class CurrentTransaction {
   public:
   explicit CurrentTransaction(TransactionBase& transaction) : previous(TransactionBase::setCurrentTransaction(&transaction)) {}
   ~CurrentTransaction() { TransactionBase::setCurrentTransaction(previous); }
   CurrentTransaction(const CurrentTransaction&) = delete;
   CurrentTransaction& operator=(const CurrentTransaction&) = delete;

   private:
   TransactionBase* previous;
};

}
