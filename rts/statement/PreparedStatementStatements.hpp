// PREPARE and DEALLOCATE: the statements that store and drop the session's prepared statements.
#pragma once

#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/statement/Statement.hpp"

#include <optional>
#include <string>
#include <utility>

namespace norda {

class PrepareStatement final : public Statement {
   public:
   // The record to install under its name, its statement compiled.
   explicit PrepareStatement(PreparedStatement prepared) : prepared(std::move(prepared)) {}

   // Stores a copy of the record in the session: 42P05 when the name is taken.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::Prepare; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   const Statement& getPrepared() const { return *prepared.statement; }

   private:
   PreparedStatement prepared;
};

class DeallocateStatement final : public Statement {
   public:
   // Without a name every named prepared statement goes.
   explicit DeallocateStatement(std::optional<std::string> name) : name(std::move(name)) {}

   // Drops the statement and its portals: 26000 when the name is not prepared.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return name ? StatementKind::Deallocate : StatementKind::DeallocateAll; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   std::optional<std::string> name;
};

}
