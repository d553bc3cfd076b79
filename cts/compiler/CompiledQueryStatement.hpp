// A query compiled to generated code: each execution runs its pipelines with the caller's input
// and reports the rows its execution target delivered.
#pragma once

#include "cts/compiler/QueryInterfaceStatement.hpp"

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
      std::unique_ptr<codegen::CompiledQuery> query);
   ~CompiledQueryStatement() override;

   // Runs in the transaction on the calling thread, which must be one that may run generated code.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return kind; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   StatementKind kind;
   std::unique_ptr<codegen::ExecutionTarget> target;
   std::unique_ptr<codegen::CompiledQuery> query;
};

}
