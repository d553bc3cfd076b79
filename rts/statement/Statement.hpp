// The base of every executable statement: its identifier, kind, latch needs and execution.
#pragma once

#include "rts/statement/StatementKind.hpp"

#include <cstdint>
#include <string>

namespace norda {

class ExecutionInputInfo;
class TransactionBase;

class Statement {
   public:
   // How a statement latches the databases it works on.
   enum class LatchMode : uint8_t { Shared = 0, Exclusive = 1, SharedSchema = 2, Unlatched = 3 };

   struct LatchRequirements {
      LatchMode mode = LatchMode::Unlatched;
   };

   // What one execution reports: rows produced or affected and the latch waits in milliseconds.
   struct ExecutionResult {
      uint64_t rowCount = 0;
      double databaseLatchWait = 0;
      double objectLatchWait = 0;
   };

   // Takes the next identifier of the process; the first statement gets 1.
   Statement();
   virtual ~Statement();
   Statement(const Statement&) = delete;
   Statement& operator=(const Statement&) = delete;

   // Runs the statement in the transaction with the caller's input; returns the rows produced or affected.
   virtual uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) = 0;
   virtual StatementKind getKindCode() const = 0;
   // Whether the statement may run a second time with spooling operators after running out of memory.
   virtual bool allowsSpooling() const = 0;
   virtual LatchRequirements getLatchRequirements() const = 0;
   // The JSON text of the execution plan; empty for statements without one.
   virtual std::string getPlanText() const { return {}; }

   // Takes the latches the statement requires, runs it and releases them.
   ExecutionResult acquireLatches(TransactionBase& transaction, ExecutionInputInfo& input);

   uint64_t getId() const { return id; }

   private:
   uint64_t id;
};

}
