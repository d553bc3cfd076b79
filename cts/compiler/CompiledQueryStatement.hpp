// A query compiled to generated code: each execution latches the catalog entries the query reads
// and writes, runs its pipelines with the caller's input and reports the rows its execution
// target delivered.
#pragma once

#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "cts/compiler/QueryLatchSets.hpp"

#include <memory>

namespace norda::codegen {
class CompiledQuery;
class ExecutionTarget;
}

namespace norda {

class CompiledQueryStatement final : public QueryInterfaceStatement {
   public:
   // The compiled query refers to the target, so the statement keeps both.
   CompiledQueryStatement(StatementKind kind, std::unique_ptr<codegen::ExecutionTarget> target,
      std::unique_ptr<codegen::CompiledQuery> query, QueryLatchSets latchSets);
   ~CompiledQueryStatement() override;

   // Runs in the transaction on the calling thread, which must be one that may run generated code.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return kind; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }
   // The entries of the latch sets (see QueryLatchSets::collectLatchRequests), latched into the
   // transaction's latched-entries map until the execution ends.
   std::unique_ptr<ObjectLatches> latchObjects(TransactionBase& transaction) const override;

   // The data-changing kinds and every query that latches an entry for writing (COPY FROM).
   bool writesData() const override { return writing; }

   const QueryLatchSets& getLatchSets() const { return latchSets; }
   // Empties both latch sets: for a query whose caller holds the latches itself, the statement
   // then takes none of its own.
   void disableLatching();

   private:
   StatementKind kind;
   std::unique_ptr<codegen::ExecutionTarget> target;
   std::unique_ptr<codegen::CompiledQuery> query;
   QueryLatchSets latchSets;
   // Kept apart from the latch sets, which a caller that latches for the query empties.
   bool writing;
};

}
