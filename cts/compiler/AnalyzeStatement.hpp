// ANALYZE: the statistics of tables recomputed from a new sample, and of external streams from
// their statistics queries, compiled with the statement and installed in the streams' entries.
#pragma once

#include "cts/compiler/StreamAnalyzer.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"
#include "rts/statement/Statement.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

class Transaction;

class AnalyzeStatement final : public Statement {
   public:
   using TableId = QualifiedSchemaObjectId<2>;

   // Compiles one statistics query per stream, in order, in the transaction; visibility is the
   // stamp at which the transaction saw the objects' catalog.
   AnalyzeStatement(uint64_t visibility, Transaction& transaction, std::vector<TableId> tables,
      const std::vector<StreamAnalyzer::StreamId>& streams);
   ~AnalyzeStatement() override;

   // Each table's sample drawn anew, then each stream's statistics computed and installed; returns 0.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::Analyze; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }
   // Each table's entry and data entry and each stream's entry, shared at the visibility.
   std::unique_ptr<ObjectLatches> latchObjects(TransactionBase& transaction) const override;
   // Also on read-only connections: only statistics change.
   bool canRunInSession(const Session&) const override { return true; }

   const std::vector<TableId>& getTables() const { return tables; }
   const std::vector<std::unique_ptr<StreamAnalyzer>>& getStreamAnalyzers() const { return streamAnalyzers; }

   private:
   uint64_t visibility;
   std::vector<TableId> tables;
   std::vector<std::unique_ptr<StreamAnalyzer>> streamAnalyzers;
};

}
