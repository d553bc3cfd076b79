// CREATE TABLE AS and SELECT INTO with rows to insert: the new table is created as its own DDL
// statement, then filled from the query by an insert compiled for the table that now exists.
#pragma once

#include "rts/statement/Statement.hpp"

#include <memory>

namespace norda {

class CreateTable;
class Schema;
class Transaction;
struct CompiledStatementContext;

namespace algebra {
class ExecutionTarget;
}

class CreateTableSelect final : public Statement {
   public:
   // The plan is the analysed query, whose context records what the query reads.
   CreateTableSelect(std::unique_ptr<CreateTable> create, std::unique_ptr<algebra::ExecutionTarget> plan,
      std::unique_ptr<CompiledStatementContext> context);
   ~CreateTableSelect() override;

   // The rows inserted. With IF NOT EXISTS a table that exists already is left as it is and gets
   // no rows. A failed fill drops the new table again, so that the statement leaves no table
   // behind. The plan is consumed: a second execution is refused (0A000).
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::CreateTableSelect; }
   bool allowsSpooling() const override { return false; }
   // The creation and the insert each take their own latches when they run.
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }
   bool canRunInSession(const Session& session) const override;
   bool writesData() const override { return true; }

   const CreateTable& getCreateTable() const { return *create; }
   // False before the execution and after one that found the table already there.
   bool createdTable() const { return created; }

   private:
   // Inserts the query's rows into the new table of the id.
   uint64_t fill(Transaction& transaction, Schema& catalog, uint32_t id, ExecutionInputInfo& input);

   std::unique_ptr<CreateTable> create;
   std::unique_ptr<algebra::ExecutionTarget> plan;
   std::unique_ptr<CompiledStatementContext> context;
   bool created = false;
};

}
