// A statement that prints one result row known before execution: the column names, then the value
// texts, each on a line of its own on standard output; a silent one prints nothing.
#pragma once

#include "rts/statement/Statement.hpp"

#include <string>
#include <vector>

namespace norda {

class DebugPrintStatement final : public Statement {
   public:
   DebugPrintStatement(StatementKind kind, std::vector<std::string> columnNames, std::vector<std::string>&& values, bool silent)
      : kind(kind), columnNames(std::move(columnNames)), values(std::move(values)), silent(silent) {}

   // Returns 1, the one row.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return kind; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   StatementKind kind;
   std::vector<std::string> columnNames;
   std::vector<std::string> values;
   bool silent;
};

}
