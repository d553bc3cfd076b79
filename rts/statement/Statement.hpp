// The base of every executable statement: its identifier, kind, latch needs and execution.
#pragma once

#include "rts/statement/StatementKind.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norda {

class DatabaseCatalog;
class ExecutionInputInfo;
class Session;
class Transaction;
class TransactionBase;
template <typename T>
class Setting;

// Whether every execution logs the latches it takes and how long it held them.
extern Setting<bool> logStatementLatches; // log_statement_latches
// Whether CREATE statements take the database latch shared (on) or exclusively (off).
extern Setting<bool> concurrentAdditiveSchemaChanges; // concurrent_additive_schema_changes
// The same for the DROP and ALTER statements.
extern Setting<bool> concurrentModifyingSchemaChanges; // concurrent_modifying_schema_changes

// The latches one execution holds on individual catalog objects; destroying it releases them.
class ObjectLatches {
   public:
   // One object as the latch log names it.
   struct Entry {
      uint32_t objectId;
      const char* mode;
   };

   virtual ~ObjectLatches();

   // In latch order.
   std::vector<Entry> entries;
};

class Statement {
   public:
   // How a statement latches the databases it works on.
   enum class LatchMode : uint8_t { Shared = 0, Exclusive = 1, SharedSchema = 2, Unlatched = 3 };

   struct LatchRequirements {
      LatchMode mode = LatchMode::Unlatched;
   };

   // What one execution reports: rows produced or affected and the latch waits in milliseconds.
   struct ExecutionResult {
      uint64_t rowCount = 0;
      double databaseLatchWait = 0;
      double objectLatchWait = 0;
   };

   // Takes the next identifier of the process; the first statement gets 1.
   Statement();
   virtual ~Statement();
   Statement(const Statement&) = delete;
   Statement& operator=(const Statement&) = delete;

   // Runs the statement in the transaction with the caller's input; returns the rows produced or
   // affected. Called by acquireLatches with every latch held.
   virtual uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) = 0;
   virtual StatementKind getKindCode() const = 0;
   // Whether the statement may run a second time with spooling operators after running out of memory.
   virtual bool allowsSpooling() const = 0;
   // The latch every database attached to the session is taken in.
   virtual LatchRequirements getLatchRequirements() const = 0;
   // Latches the catalog objects the statement works on, after the database latches; null when
   // it needs none. An object no longer visible to the statement is refused here.
   virtual std::unique_ptr<ObjectLatches> latchObjects(TransactionBase& transaction) const;
   // False when the statement would write to a database the session opened read-only.
   virtual bool canRunInSession(const Session& session) const;
   // Whether the statement writes rows or changes a catalog, which a READ ONLY transaction refuses.
   virtual bool writesData() const;
   // The JSON text of the execution plan; empty for statements without one.
   virtual std::string getPlanText() const { return {}; }

   // The one way a statement runs: refuses a writing statement in a READ ONLY transaction (25006),
   // opens the transaction's DDL section for catalog changes,
   // makes the transaction the thread's current one, latches the session's databases in
   // ascending address order and then the statement's objects, runs execute and releases all
   // of it in that order, also when anything throws.
   ExecutionResult acquireLatches(TransactionBase& transaction, ExecutionInputInfo& input);

   uint64_t getId() const { return id; }
   // Takes the next process-wide identifier, for a statement that is made with it later: a compilation logs the
   // identifier of the statement that it makes.
   static uint64_t reserveId() noexcept;

   protected:
   // A copy of a statement keeps the identifier of the statement it copies.
   explicit Statement(uint64_t id) : id(id) {}
   // Called by acquireLatches after a successful execute, every latch released again, in the same
   // transaction: for checks that run statements of their own. Catalog changes have none.
   virtual void afterExecution(TransactionBase& transaction, const ExecutionResult& result);
   // Called by acquireLatches before a catalog change latches anything, in its transaction: for checks that
   // run statements of their own, since a change made stays made when its statement fails.
   virtual void beforeCatalogChange(Transaction& transaction);
   // The catalog a catalog change changes, or null when it names none.
   virtual const DatabaseCatalog* getChangedCatalog() const;

   private:
   ExecutionResult runLatched(TransactionBase& transaction, ExecutionInputInfo& input);

   uint64_t id;
};

// Whether statements of the kind change a catalog and so run in a DDL section of their transaction.
bool changesCatalog(StatementKind kind);
// The catalog changes a transaction block may make on objects it created itself or on committed ones
// whose change it can take back, by the name a refusal gives them; null for every other kind.
const char* blockCatalogChangeName(StatementKind kind);

}
