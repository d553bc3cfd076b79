// CREATE, ATTACH, DETACH and DROP DATABASE: the statements that make, open for a session, close
// and remove whole databases through the database registry.
#pragma once

#include "rts/database/DatabaseRegistry.hpp"
#include "rts/statement/DatabaseOptions.hpp"
#include "rts/statement/Statement.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class Session;
template <class T>
class Setting;
class Transaction;

namespace logging {
class Log;
class LogTimer;
}

extern Setting<bool> logCreateDatabase; // log_createdb

// Makes a database file and registers it; the session does not attach it. With a source the
// whole content of the source is copied into the new database in the executing transaction. A
// streamed source is read from the client's input stream; a stream target is made in a temporary
// file that is sent to the client's output stream and not kept.
class CreateDatabase final : public Statement {
   public:
   CreateDatabase(DatabaseOptions target, bool ifNotExists) : target(std::move(target)), ifNotExists(ifNotExists) {}
   CreateDatabase(DatabaseOptions target, DatabaseSourceOptions source, bool ifNotExists)
      : target(std::move(target)), source(std::move(source)), ifNotExists(ifNotExists) {}

   // 42501 unless the session acts as a superuser; every later error is "The database {0}
   // could not be created. {1}" with the state of the error behind it.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::CreateDatabase; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   class Creator;
   // The reserved, created target; none when IF NOT EXISTS found the database.
   std::unique_ptr<Creator> reserveAndCreate(Session& session, logging::Log& record, logging::LogTimer& timer,
      uint32_t partitionCount);
   void create(Session& session);
   void createFrom(Session& session, Transaction& transaction, ExecutionInputInfo& input);

   DatabaseOptions target;
   std::optional<DatabaseSourceOptions> source;
   bool ifNotExists;
};

// Makes a database available to the session under an alias and joins it to the transaction.
class AttachDatabase final : public Statement {
   public:
   AttachDatabase(DatabaseId database, std::string alias, DatabaseAttachOptions options,
      DatabaseRegistry::NotificationFunction notification = {})
      : database(std::move(database)), alias(std::move(alias)), options(std::move(options)),
        notification(std::move(notification)) {}

   // 42501 for a database file path when the session does not act as a superuser and the
   // storage provider does not confine paths; the registry's and the session's refusals.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::AttachDatabase; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   DatabaseId database;
   std::string alias;
   DatabaseAttachOptions options;
   // Handed to the registry by the first run; empty afterwards.
   DatabaseRegistry::NotificationFunction notification;
};

// Removes attachments of the session: those of the aliases, or every one for none.
class DetachDatabase final : public Statement {
   public:
   // The aliases sorted and without duplicates.
   explicit DetachDatabase(std::vector<std::string> aliases);

   // 25000 while the transaction holds uncommitted changes; 3D000 for an alias without
   // attachment, before anything is detached.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::DetachDatabase; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   std::vector<std::string> aliases;
};

// Removes a database's storage and redo log through the registry.
class DropDatabase final : public Statement {
   public:
   DropDatabase(DatabaseId database, bool ifExists) : database(std::move(database)), ifExists(ifExists) {}

   // 42501 "permission denied to drop database {0}" unless the session acts as a superuser.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::DropDatabase; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }

   private:
   DatabaseId database;
   bool ifExists;
};

}
