// The receiver of a compiled statement's results: the compiler hands it each statement it compiles
// for a caller, and a prepared statement keeps a clone of it for every later execution.
#pragma once

#include <memory>

namespace norda {

class TransactionBase;

class Consumer {
   public:
   Consumer() = default;
   Consumer(const Consumer&) = delete;
   Consumer& operator=(const Consumer&) = delete;
   virtual ~Consumer() = default;

   // An independent consumer in the state in which this one started, for a statement compiled
   // again in that transaction.
   virtual std::unique_ptr<Consumer> clone(TransactionBase& transaction) const = 0;
};

}
