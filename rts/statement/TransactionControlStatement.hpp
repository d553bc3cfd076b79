// BEGIN, COMMIT, ROLLBACK, the savepoint statements and the transaction-characteristics forms as one statement class.
#pragma once

#include "rts/statement/Statement.hpp"

#include <cstdint>
#include <string>

namespace norda {

class TransactionControlStatement final : public Statement {
   public:
   enum class Kind : int32_t {
      Begin = 0,
      Commit = 1,
      Rollback = 2,
      SetTransaction = 3,
      ResetTransactionIsolationLevel = 4,
      SetSessionCharacteristics = 5,
      Savepoint = 6,
      ReleaseSavepoint = 7,
      RollbackToSavepoint = 8,
   };

   // Bits of the transaction modes written in the statement.
   enum Mode : uint32_t {
      ReadOnly = 1u << 0,
      ReadWrite = 1u << 1,
      Deferrable = 1u << 2,
      NotDeferrable = 1u << 3,
      Serializable = 1u << 4,
      RepeatableRead = 1u << 5,
      ReadCommitted = 1u << 6,
      ReadUncommitted = 1u << 7,
   };

   TransactionControlStatement(Kind kind, uint32_t modes, std::string savepointName)
      : kind(kind), modes(modes), savepointName(std::move(savepointName)) {}

   // Commit, rollback and the savepoint operations on the transaction; nothing for the other kinds.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override;
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   Kind getKind() const { return kind; }
   uint32_t getModes() const { return modes; }
   const std::string& getSavepointName() const { return savepointName; }

   private:
   Kind kind;
   uint32_t modes;
   std::string savepointName;
};

}
