// Statement identifiers and the latched execution of a statement.
#include "rts/statement/Statement.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SharedMutex.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

namespace norda {

// Runs a statement under its checks, catalog change bracket and latches. acquireLatches is the way
// in: it refuses on an expired lease or a read-only connection, opens a DDL change where the
// catalog is affected, and calls runLatched. That takes the database latches, then the object
// latches, and calls execute while both are held; destructors release them on return or exception.
// The trace records share the statement's id, so the wait, hold and object records of one
// execution can be matched.
Setting<bool> logStatementLatches(SettingOptions::Public | SettingOptions::Mutable, "log_statement_latches",
   "Log the required latches per statement", false);
// Without the Mutable flag, changeableGlobalSetting refuses to change it at run time; the same
// holds for the next setting.
Setting<bool> concurrentAdditiveSchemaChanges(SettingOptions(0), "concurrent_additive_schema_changes",
   "If enabled, create statements will execute in parallel with other statements", true);
Setting<bool> concurrentModifyingSchemaChanges(SettingOptions(0), "concurrent_modifying_schema_changes",
   "If enabled, drop/alter statements will execute in parallel with other statements", true);

namespace {

constexpr const char* modulePath = "rts/statement/Statement";
std::atomic<uint64_t> statementCounter{0};

double millisecondsSince(Timestamp start) {
   // The count is in nanoseconds: 2,500,000 gives 2.5 milliseconds, which logElapsed then writes
   // as 0.0025 seconds.
   return static_cast<double>((Timestamp::now() - start).count()) / 1e6;
}

const char* latchModeName(Statement::LatchMode mode) {
   switch (mode) {
      case Statement::LatchMode::Shared: return "Shared";
      case Statement::LatchMode::Exclusive: return "Exclusive";
      case Statement::LatchMode::SharedSchema: return "SharedSchema";
      // Leaves the switch so that the return below also serves a value outside the enumeration.
      case Statement::LatchMode::Unlatched: break;
   }
   return "Unlatched";
}

bool logsLatches() { return logStatementLatches.get(); }

// A latch event of the statement: its id and an elapsed time in seconds.
void logElapsed(const char* event, uint64_t statementId, Timestamp since) {
   logging::Log log(logging::Level::trace, event);
   if (!log.active) return;
   log.writer().objectEntry("statement-id");
   log.writer().uintValue(statementId);
   log.writer().objectEntry("elapsed");
   log.writer().doubleValue(millisecondsSince(since) / 1000.0);
}

// The database latches of one execution, taken in ascending address order so that every
// statement takes them in one global order, and released in the same order.
class DatabaseLatches {
   public:
   DatabaseLatches(Statement::LatchMode mode, uint64_t statementId) : mode(mode), statementId(statementId) {}
   ~DatabaseLatches() {
      // Only latches recorded in held are released, so if take throws part way, exactly those
      // acquired by then are given back.
      for (const Hold& hold : held) {
         // Must mirror the choice in take: a latch has to be released in the mode in which it was
         // locked.
         if (mode == Statement::LatchMode::Exclusive)
            hold.latch->unlock();
         else
            hold.latch->unlock_shared();
         // Logged after the unlock, so writing the record does not lengthen the time the latch is
         // held.
         if (logsLatches()) logElapsed("latch-statement-hold-time", statementId, hold.since);
      }
   }
   // A copy would release the same latches a second time.
   DatabaseLatches(const DatabaseLatches&) = delete;
   DatabaseLatches& operator=(const DatabaseLatches&) = delete;

   // Every database attached to the session and not unloaded; the session's own database is
   // not among them.
   void take(const Session& session) {
      std::vector<Database*> databases;
      for (const DatabaseAttachment& attachment : session.getAttachedDatabases())
         if (!attachment.unloaded && attachment.database) databases.push_back(attachment.database);
      // std::less orders unrelated pointers totally, which a plain < does not promise. Two
      // statements that both need databases X and Y thus start with the same one, and neither
      // holds one while waiting for the other in reverse.
      std::sort(databases.begin(), databases.end(), std::less<Database*>());
      // Reserving first means that push_back after a lock need not allocate; a failed allocation
      // there would leave a latch held but unrecorded.
      held.reserve(databases.size());
      for (Database* database : databases) {
         // Read once per database, because the setting may change while waiting; the mode record
         // and the acquisition record then follow the same decision.
         bool logging = logsLatches();
         Timestamp waitStart = Timestamp::now();
         if (logging) {
            logging::Log log(logging::Level::trace, "latch-statement-database");
            if (log.active) {
               log.writer().objectEntry("statement-id");
               log.writer().uintValue(statementId);
               log.writer().objectEntry("latch-mode-db");
               log.writer().stringValue(latchModeName(mode));
            }
         }
         // An unlatched statement still logs its mode for each database but records no hold, so
         // the destructor has nothing to release.
         if (mode == Statement::LatchMode::Unlatched) continue;
         shared_timed_mutex& latch = database->getLatch();
         // Shared and SharedSchema both take the latch shared; they differ only in the logged name
         // here.
         if (mode == Statement::LatchMode::Exclusive)
            SharedMutex::lock(latch);
         else
            SharedMutex::lock_shared(latch);
         if (logging) logElapsed("latch-statement-acquisition", statementId, waitStart);
         // The hold time starts after the lock is obtained, so it excludes the wait.
         held.push_back({&latch, Timestamp::now()});
      }
   }

   private:
   struct Hold {
      shared_timed_mutex* latch;
      Timestamp since;
   };

   Statement::LatchMode mode;
   uint64_t statementId;
   std::vector<Hold> held;
};

void logObjectLatches(uint64_t statementId, const ObjectLatches* objects) {
   logging::Log log(logging::Level::trace, "latch-statement-objects");
   if (!log.active) return;
   log.writer().objectEntry("statement-id");
   log.writer().uintValue(statementId);
   log.writer().objectEntry("latched-objects");
   JSONWriter::State list = log.writer().beginArray(JSONWriter::Style::SingleLine);
   // Without object latches the list is still written, as an empty array.
   if (objects)
      for (const ObjectLatches::Entry& entry : objects->entries) {
         JSONWriter::State object = log.writer().beginObject(JSONWriter::Style::SingleLine);
         log.writer().objectEntry("schema-object-id");
         log.writer().uintValue(entry.objectId);
         log.writer().objectEntry("latch-mode");
         log.writer().stringValue(entry.mode);
         log.writer().endObject(object);
      }
   log.writer().endArray(list);
}

}

ObjectLatches::~ObjectLatches() = default;

bool changesCatalog(StatementKind kind) {
   // Relies on the numbering of StatementKind: kinds up to RevokeRole count as catalog changes,
   // apart from attaching and detaching. A new kind's number therefore decides whether
   // acquireLatches opens a DDL change for it.
   auto code = static_cast<uint8_t>(kind);
   // External streams are created and dropped in the catalog as well, though without a record.
   return (code <= static_cast<uint8_t>(StatementKind::RevokeRole) && kind != StatementKind::AttachDatabase &&
             kind != StatementKind::DetachDatabase) ||
      kind == StatementKind::CreateExternalStream || kind == StatementKind::DropExternalStream;
}

// Renames give the ALTER form, since SQL spells them ALTER ... RENAME. Other kinds give null,
// which acquireLatches hands to beginDdl as it is.
const char* blockCatalogChangeName(StatementKind kind) {
   switch (kind) {
      case StatementKind::AlterTable: return "ALTER TABLE";
      case StatementKind::CreateIndex: return "CREATE INDEX";
      case StatementKind::CreateTable: return "CREATE TABLE";
      case StatementKind::CreateTableSelect: return "CREATE TABLE AS";
      case StatementKind::CreateSequence: return "CREATE SEQUENCE";
      case StatementKind::DropSequence: return "DROP SEQUENCE";
      case StatementKind::CreateView: return "CREATE VIEW";
      case StatementKind::DropIndex: return "DROP INDEX";
      case StatementKind::DropTable: return "DROP TABLE";
      case StatementKind::DropView: return "DROP VIEW";
      case StatementKind::RenameIndex: return "ALTER INDEX";
      case StatementKind::RenameTable: return "ALTER TABLE";
      case StatementKind::RenameView: return "ALTER VIEW";
      default: return nullptr;
   }
}

// fetch_add returns the value before the addition, so the first id is 1, and concurrent callers
// get different ones.
uint64_t Statement::reserveId() noexcept { return statementCounter.fetch_add(1) + 1; }

Statement::Statement() : id(reserveId()) {}

Statement::~Statement() = default;

std::unique_ptr<ObjectLatches> Statement::latchObjects(TransactionBase&) const { return nullptr; }

bool Statement::canRunInSession(const Session&) const { return true; }

// Decided by the kind alone; acquireLatches uses the answer to refuse the statement with 25006 on
// a read-only connection.
bool Statement::writesData() const { return changesCatalog(getKindCode()); }

Statement::ExecutionResult Statement::acquireLatches(TransactionBase& transaction, ExecutionInputInfo& input) {
   // A node whose cluster lease ran out may no longer serve; nothing has happened yet.
   if (Session* session = transaction.tryGetSession(); session && !session->getGlobalInfrastructure().isClusterLeaseValid())
      throw RuntimeException(makeSqlstate("57P03"), LocalizedString(modulePath, "Cluster Lease has expired"));
   if (transaction.readOnly && writesData())
      throw RuntimeException(makeSqlstate("25006"),
         LocalizedString(modulePath, "cannot execute this statement in a read-only connection"));
   // Opened before anything is latched: it prunes, which latches tables and waits for other
   // passes. It ends last, on every path, so that the records see the catalog as it is now.
   auto* ddl = changesCatalog(getKindCode()) ? dynamic_cast<Transaction*>(&transaction) : nullptr;
   // Also taken by a catalog change whose transaction is not a Transaction. afterExecution is
   // called on this path only, after the latches are released, and not when the statement throws.
   if (!ddl) {
      ExecutionResult result = runLatched(transaction, input);
      afterExecution(transaction, result);
      return result;
   }
   // The checks run at the snapshot the change starts from, so that what commits after it can be told apart.
   ddl->beginDdl(getChangedCatalog(), blockCatalogChangeName(getKindCode()));
   ExecutionResult result;
   try {
      // Inside the try, so that a failed check also closes the change with endDdl(false).
      beforeCatalogChange(*ddl);
      result = runLatched(transaction, input);
   } catch (...) {
      ddl->endDdl(false);
      throw;
   }
   // Outside the try: an exception from this call must not lead to a second endDdl for the same
   // change.
   ddl->endDdl(true);
   return result;
}

void Statement::afterExecution(TransactionBase&, const ExecutionResult&) {}

void Statement::beforeCatalogChange(Transaction&) {}

const DatabaseCatalog* Statement::getChangedCatalog() const { return nullptr; }

Statement::ExecutionResult Statement::runLatched(TransactionBase& transaction, ExecutionInputInfo& input) {
   // Locals are destroyed in reverse order: object latches go first, then database latches, and
   // the current transaction scope last.
   CurrentTransactionScope current(transaction);
   ExecutionResult result;
   Timestamp databaseStart = Timestamp::now();
   DatabaseLatches databases(getLatchRequirements().mode, id);
   // Without a session there is no list of attached databases, so no database latch is taken.
   if (const Session* session = transaction.tryGetSession()) databases.take(*session);
   result.databaseLatchWait = millisecondsSince(databaseStart);
   Timestamp objectStart = Timestamp::now();
   std::unique_ptr<ObjectLatches> objects = latchObjects(transaction);
   result.objectLatchWait = millisecondsSince(objectStart);
   if (logsLatches()) logObjectLatches(id, objects.get());
   // The latches stay held until this method returns; an exception from execute releases them too.
   result.rowCount = execute(transaction, input);
   return result;
}

}
