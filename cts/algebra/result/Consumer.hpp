// The receiver of a compiled statement's results: the compiler hands it each statement it compiles
// for a caller, and a prepared statement keeps a clone of it for every later execution.
#pragma once

#include "rts/database/DatabaseRegistry.hpp"
#include "rts/statement/StatementKind.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda {

class SqlValue;
class Statement;
class StringAllocator;
class TransactionBase;
class Type;

namespace algebra {
class ExecutionTarget;
}

namespace codegen {
class ExecutionTarget;
}

class Consumer {
   public:
   Consumer() = default;
   Consumer(const Consumer&) = delete;
   Consumer& operator=(const Consumer&) = delete;
   virtual ~Consumer();

   // The plan to compile in place of the optimized one; by default the plan itself.
   virtual std::unique_ptr<algebra::ExecutionTarget> preparePlan(std::unique_ptr<algebra::ExecutionTarget> plan);
   // The target of the generated code's rows, over a copy of the statement's parameter types.
   virtual std::unique_ptr<codegen::ExecutionTarget> createExecutionTarget(const std::vector<Type>& parameterTypes) = 0;
   // A statement of the kind that delivers the one row of constants without generated code, or
   // null to have the row go through generated code; texts are made with the allocator.
   virtual std::unique_ptr<Statement> createConstantResult(StatementKind kind, const std::vector<std::string>& columnNames,
      const std::vector<SqlValue>& row, StringAllocator* allocator) const = 0;
   // An independent consumer in the state in which this one started, for a statement compiled
   // again in that transaction; the notification handler is not carried over.
   virtual std::unique_ptr<Consumer> clone(TransactionBase& transaction) const = 0;
   // Whether code compiled for one consumer of the class may run for another: true only when its
   // targets build nothing of the consumer itself (its address, its callbacks) into the code. Only
   // then does the plan cache keep the code.
   virtual bool sharesCompiledCode() const { return false; }

   // Set by the wire-protocol layer on its own consumer.
   std::function<void(DatabaseRegistry::NotificationEvent)> notificationHandler;
};

}
