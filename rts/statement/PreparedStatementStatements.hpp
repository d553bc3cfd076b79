// PREPARE and DEALLOCATE: the statements that store and drop the session's prepared statements.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "rts/statement/Statement.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class PrepareStatement final : public Statement {
   public:
   // The statement compiled from text, prepared under the name with the declared parameter type
   // OIDs and the types of all its parameters; compiledPerBind when it uses them but could not be
   // compiled to read them when it runs (it was compiled with NULL parameters).
   PrepareStatement(std::string name, std::string text, std::vector<uint32_t> parameterOids, std::vector<Type> parameterTypes,
      bool compiledPerBind, std::shared_ptr<Statement> statement)
      : name(std::move(name)), text(std::move(text)), parameterOids(std::move(parameterOids)),
        parameterTypes(std::move(parameterTypes)), compiledPerBind(compiledPerBind), statement(std::move(statement)) {}

   // Stores the prepared statement in the session: 42P05 when the name is taken.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::Prepare; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   const Statement& getPrepared() const { return *statement; }

   private:
   std::string name;
   std::string text;
   std::vector<uint32_t> parameterOids;
   std::vector<Type> parameterTypes;
   bool compiledPerBind;
   std::shared_ptr<Statement> statement;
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
