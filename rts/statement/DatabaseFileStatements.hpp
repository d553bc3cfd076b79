// ALTER DATABASE ... SET encryption_key and VALIDATE DATABASE: superuser statements that re-key
// or check a database file through the database registry.
#pragma once

#include "infra/util/SecureMemoryPool.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/statement/Statement.hpp"

namespace norda {

class AlterDatabase final : public Statement {
   public:
   AlterDatabase(DatabaseId database, SecureCharVector currentKey, SecureCharVector newKey)
      : database(std::move(database)), currentKey(std::move(currentKey)), newKey(std::move(newKey)) {}

   // 42501 "permission denied to alter database {0}" unless the session acts as a superuser.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::AlterDatabase; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }

   private:
   DatabaseId database;
   // The key that opens the file today; empty when the source gave none.
   SecureCharVector currentKey;
   SecureCharVector newKey;
};

class ValidateDatabase final : public Statement {
   public:
   explicit ValidateDatabase(DatabaseId database) : database(std::move(database)) {}

   // 42501 "permission denied to validate database {0}" unless the session acts as a
   // superuser; XX001 "The database {0} is invalid. {1}" with the registry's reason.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::ValidateDatabase; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }

   private:
   DatabaseId database;
};

}
