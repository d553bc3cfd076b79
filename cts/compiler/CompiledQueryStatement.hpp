// A query compiled to generated code: each execution latches the catalog entries the query reads
// and writes, runs its pipelines with the caller's input and reports the rows its execution
// target delivered. Its clones share the generated code, which the plan cache keeps.
#pragma once

#include "cts/compiler/ForeignKeyChecks.hpp"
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
   // updatedColumns: what its UPDATEs set, which decides the foreign keys checked after it. id: the identifier
   // reserved for it (Statement::reserveId) when its compilation began.
   CompiledQueryStatement(uint64_t id, StatementKind kind, std::unique_ptr<codegen::ExecutionTarget> target,
      std::unique_ptr<codegen::CompiledQuery> query, QueryLatchSets latchSets, std::vector<UpdatedColumns> updatedColumns);
   ~CompiledQueryStatement() override;

   // A statement with the same identifier, description and latch sets that shares the generated
   // code and its target; its stamps are the transaction's view of the catalogs, or the
   // original's without a transaction. Executions of the two may run at the same time.
   std::unique_ptr<CompiledQueryStatement> clone(const Transaction* transaction) const;
   // Whether every catalog entry the query reads or writes, and every entry that depends on a
   // table it writes, is still as it was when the query was compiled (not dropped, not changed
   // since the stamp of its catalog): the plan cache reuses the code only then.
   bool isStillValid() const;
   // The statement with the latch sets current, when they differ from this one's in views alone and every other
   // entry is still as it was when the query was compiled; null otherwise, and for a statement that writes. A view
   // is expanded into the plan where a query names it, so a view dropped and made again leaves nothing of itself
   // in the code: the plan cache compares the plans themselves.
   std::unique_ptr<CompiledQueryStatement> withViewsOf(QueryLatchSets current) const;
   // What the plan cache charges for the statement.
   uint64_t estimateSize() const;
   // Whether its code runs on the calling thread alone, with no pipeline spread over the scheduler's workers.
   bool runsSerially() const;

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

   protected:
   // A change of rows checks the foreign keys it could break.
   void afterExecution(TransactionBase& transaction, const ExecutionResult& result) override;

   private:
   CompiledQueryStatement(const CompiledQueryStatement& original, QueryLatchSets latchSets);

   StatementKind kind;
   std::shared_ptr<const codegen::ExecutionTarget> target;
   std::shared_ptr<codegen::CompiledQuery> query;
   QueryLatchSets latchSets;
   // Kept apart from the latch sets, which a caller that latches for the query empties.
   bool writing;
   std::vector<UpdatedColumns> updatedColumns;
};

}
