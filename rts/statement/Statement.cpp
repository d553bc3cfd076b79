// Statement identifiers and the latched execution of a statement.
#include "rts/statement/Statement.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SharedMutex.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

namespace norda {

Setting<bool> concurrentAdditiveSchemaChanges(SettingOptions(0), "concurrent_additive_schema_changes",
   "If enabled, create statements will execute in parallel with other statements", true);
Setting<bool> concurrentModifyingSchemaChanges(SettingOptions(0), "concurrent_modifying_schema_changes",
   "If enabled, drop/alter statements will execute in parallel with other statements", true);

namespace {

std::atomic<uint64_t> statementCounter{0};

double millisecondsSince(Timestamp start) {
   return static_cast<double>((Timestamp::now() - start).count()) / 1e6;
}

// The thread's current transaction for the length of one execution.
class CurrentTransactionScope {
   public:
   explicit CurrentTransactionScope(TransactionBase& transaction)
      : previous(TransactionBase::setCurrentTransaction(&transaction)) {}
   ~CurrentTransactionScope() { TransactionBase::setCurrentTransaction(previous); }
   CurrentTransactionScope(const CurrentTransactionScope&) = delete;
   CurrentTransactionScope& operator=(const CurrentTransactionScope&) = delete;

   private:
   TransactionBase* previous;
};

// The database latches of one execution, taken in ascending address order so that every
// statement takes them in one global order, and released in the same order.
class DatabaseLatches {
   public:
   explicit DatabaseLatches(Statement::LatchMode mode) : mode(mode) {}
   ~DatabaseLatches() {
      for (shared_timed_mutex* latch : held) {
         if (mode == Statement::LatchMode::Exclusive)
            latch->unlock();
         else
            latch->unlock_shared();
      }
   }
   DatabaseLatches(const DatabaseLatches&) = delete;
   DatabaseLatches& operator=(const DatabaseLatches&) = delete;

   // Every database attached to the session and not unloaded; the session's own database is
   // not among them.
   void take(const Session& session) {
      if (mode == Statement::LatchMode::Unlatched) return;
      std::vector<Database*> databases;
      for (const DatabaseAttachment& attachment : session.getAttachedDatabases())
         if (!attachment.unloaded && attachment.database) databases.push_back(attachment.database);
      std::sort(databases.begin(), databases.end(), std::less<Database*>());
      held.reserve(databases.size());
      for (Database* database : databases) {
         shared_timed_mutex& latch = database->getLatch();
         if (mode == Statement::LatchMode::Exclusive)
            SharedMutex::lock(latch);
         else
            SharedMutex::lock_shared(latch);
         held.push_back(&latch);
      }
   }

   private:
   Statement::LatchMode mode;
   std::vector<shared_timed_mutex*> held;
};

}

ObjectLatches::~ObjectLatches() = default;

bool changesCatalog(StatementKind kind) {
   auto code = static_cast<uint8_t>(kind);
   return code <= static_cast<uint8_t>(StatementKind::RevokeRole) && kind != StatementKind::AttachDatabase &&
      kind != StatementKind::DetachDatabase;
}

Statement::Statement() : id(statementCounter.fetch_add(1) + 1) {}

Statement::~Statement() = default;

std::unique_ptr<ObjectLatches> Statement::latchObjects(TransactionBase&) const { return nullptr; }

bool Statement::canRunInSession(const Session&) const { return true; }

Statement::ExecutionResult Statement::acquireLatches(TransactionBase& transaction, ExecutionInputInfo& input) {
   // Opened before anything is latched: it prunes, which latches tables and waits for other
   // passes. It ends last, on every path, so that the records see the catalog as it is now.
   auto* ddl = changesCatalog(getKindCode()) ? dynamic_cast<Transaction*>(&transaction) : nullptr;
   if (!ddl) return runLatched(transaction, input);
   ddl->beginDdl();
   ExecutionResult result;
   try {
      result = runLatched(transaction, input);
   } catch (...) {
      ddl->endDdl();
      throw;
   }
   ddl->endDdl();
   return result;
}

Statement::ExecutionResult Statement::runLatched(TransactionBase& transaction, ExecutionInputInfo& input) {
   CurrentTransactionScope current(transaction);
   ExecutionResult result;
   Timestamp databaseStart = Timestamp::now();
   DatabaseLatches databases(getLatchRequirements().mode);
   if (const Session* session = transaction.tryGetSession()) databases.take(*session);
   result.databaseLatchWait = millisecondsSince(databaseStart);
   Timestamp objectStart = Timestamp::now();
   std::unique_ptr<ObjectLatches> objects = latchObjects(transaction);
   result.objectLatchWait = millisecondsSince(objectStart);
   result.rowCount = execute(transaction, input);
   return result;
}

}
