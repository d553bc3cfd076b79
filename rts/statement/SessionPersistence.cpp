// Saving a session into a database file and loading it back: the session database, with the session
// state document in its one-row state table. Defined here rather than beside the rest of the session
// because it works on databases, storage and transactions, which lie above the session's library.
#include "rts/runtime/session/Session.hpp"

#include "infra/util/Encryption.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "infra/util/SqlQuoting.hpp"
#include "rts/statement/SessionSqlRunner.hpp"
#include "rts/transaction/Transaction.hpp"

#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace {

// Carries a session's state through a database file by way of SQL and whole-database copies.
// persistSession puts the state document into a temporary table of the session database, converts
// and saves that database, copies it to the target and then leaves the session without one.
// loadSession goes the other way: it loads the file, checks the user's role, converts the catalog,
// makes the database the session's own, and then reads, applies and drops the state table. Both
// need a running server and an installed SessionSqlRunner, and both detach or attach the
// transaction in step with the session database.
constexpr const char* modulePath = "norda/rts/runtime/Session";

using logging::Level;
using logging::Log;
using logging::TimedLog;

// A trace record under a step's key, written only while log_session_migration_steps is on; it is
// handed over when the object ends.
class StepRecord {
   public:
   // The setting is read anew for each record, so a change of it takes effect from the next step
   // on.
   StepRecord(const Session& session, const char* key)
      : log(Session::getBoolSetting(&session, logSessionMigrationSteps), Level::trace, key, std::nullopt,
           &session.getLogContext()) {}

   // Returning the object lets entries be chained onto a temporary. The temporary ends with its
   // full expression, so a step's record is handed over before the step's work begins.
   StepRecord& entry(const char* key, bool value) {
      writeEntry(log, key, value);
      return *this;
   }
   StepRecord& entry(const char* key, std::string_view value) {
      writeEntry(log, key, value);
      return *this;
   }

   private:
   Log log;
};

ServerInfrastructure& infrastructure() {
   ServerInfrastructure* running = ServerInfrastructure::get();
   if (!running)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "sessions are saved and loaded only inside a running server"));
   return *running;
}

// A read-write database keeps no redo log of its own: its file is written as a whole.
OwnedDatabase makePersistentDatabase(const std::string& initialUser, DatabaseAccessMode mode) {
   return OwnedDatabase(new Database(infrastructure().getRootMemoryTracker(), initialUser, mode, true,
                           Database::getDefaultPartitionCount()),
      [](Database* made) { delete made; });
}

// Turns a JSON failure into SQLSTATE 55000; other exceptions pass through unchanged.
std::string serializeState(Session& session) {
   try {
      return session.writeStateDocument();
   } catch (const JSONException& error) {
      throw RuntimeException(makeSqlstate("55000"),
         LocalizedString(modulePath, "Cannot serialize the session state: {0}", error.message));
   }
}

void applyState(Session& session, const std::string& text) {
   try {
      session.readStateDocument(text);
   } catch (const JSONException& error) {
      throw RuntimeException(makeSqlstate("22P02"),
         LocalizedString(modulePath, "Error parsing session state JSON: {0}", error.message));
   }
}

}

void Session::persistSession(std::shared_ptr<StorageResource> target, boost::filesystem::path redoLogPath,
   Transaction& transaction) {
   {
      // The inner block ends this record before the work starts, so it is separate from the timed
      // end record, which lives until the method returns or throws.
      Log start(Level::info, "persist-session-start", std::nullopt, &logContext);
      if (start.active) {
         start.writer().objectEntry("target");
         start.writer().stringValue(target->getStorageIdentifier().toString());
      }
   }
   TimedLog end(Level::info, "persist-session-end", std::nullopt, &logContext);

   StepRecord(*this, "persists-session-ensure-db");
   // This reference is used up to the copy below, so sessionDatabase must not be replaced before
   // then.
   Database& database = getSessionDatabase();

   StepRecord(*this, "persists-session-create-json");
   // The document is complete before any SQL runs: a state that cannot be serialized fails here,
   // before the state table is created.
   std::string document = serializeState(*this);

   SessionSqlRunner& runner = SessionSqlRunner::get();
   std::string table = quoteSqlIdentifier(stateTableName);
   StepRecord(*this, "persists-session-create-table");
   // As a temporary table it lies in the session's temporary namespace, which the conversion below
   // turns into "public".
   runner.run("CREATE TEMPORARY TABLE " + table + "(STATE JSON);", transaction, true);
   StepRecord(*this, "persists-session-store-json");
   // The document travels inside the SQL text, so it must be quoted: an apostrophe in a JSON
   // string, as in "it's", would otherwise end the literal early.
   runner.run("INSERT INTO " + table + " values(" + quoteSqlStringLiteral(document) + ")", transaction, true);

   StepRecord(*this, "persists-session-convert-schema");
   // Closes the time spent so far without a name, so that the next named phase covers the
   // conversion alone.
   end.timer.endPhase(nullptr);
   // Must follow the INSERT, which still needs the session form of the catalog. The owner role
   // given here carries the name that loadSession later looks up, so a user of another name finds
   // no matching role unless the catalog has one.
   runner.convertToPersistedCatalog(database.getCatalog(), authenticatedUser.name, temporaryNamespaceName);
   end.timer.endPhase("convert-session-database");

   // The transaction lets go of the database before it is saved and later destroyed; loadSession's
   // attach is the counterpart.
   transaction.detach(database);
   database.save();
   end.timer.endPhase("save-session-database");

   StepRecord(*this, "persists-session-copy-db");
   {
      // The block destroys the copy, already saved and closed, before the session gives up its own
      // database.
      OwnedDatabase copy = makePersistentDatabase(authenticatedUser.name, DatabaseAccessMode::ReadWrite);
      // The target is moved away here and must not be used afterwards.
      copy->bindToStorageResource(std::move(target), redoLogPath, EncryptionParameter());
      copy->createFromBinaryCompatible(database, [] {});
      copy->saveAndClose();
   }
   end.timer.endPhase("copy-session-database");
   // Reached only once the copy is saved and closed; if an earlier step throws, sessionDatabase
   // stays set. The reference taken above is no longer valid after this line.
   sessionDatabase = SessionDatabase();
}

void Session::loadSession(std::shared_ptr<StorageResource> source, boost::filesystem::path redoLogPath, bool copy,
   Transaction& transaction) {
   {
      Log start(Level::info, "load-session-start", std::nullopt, &logContext);
      if (start.active) {
         start.writer().objectEntry("source");
         start.writer().stringValue(source->getStorageIdentifier().toString());
         start.writer().objectEntry("source-size");
         start.writer().uintValue(source->getSize());
         writeEntry(start, "copy", copy);
      }
   }
   TimedLog end(Level::info, "load-session-end", std::nullopt, &logContext);
   const SecureCharVector noKey;

   StepRecord(*this, "load-session-create-db");
   // Both branches fill this one handle. Until the swap below it is local, so an exception
   // destroys it and leaves the session's database in place.
   OwnedDatabase loaded = makePersistentDatabase(authenticatedUser.name, DatabaseAccessMode::ReadWrite);
   // With copy the session works on a transient duplicate and the source is opened read-only;
   // without it the session's database is the source itself.
   if (copy) {
      StepRecord(*this, "load-session-load-db");
      OwnedDatabase original = makePersistentDatabase(authenticatedUser.name, DatabaseAccessMode::ReadOnly);
      end.timer.endPhase(nullptr);
      original->load(std::move(source), redoLogPath, noKey);
      end.timer.endPhase("load-source-db");

      StepRecord(*this, "load-session-bind-db").entry("direct", false);
      // The name comes from the session id, so session 42 gets "sessionDB_42" and two sessions
      // with different ids do not share a name.
      CanonicalStoragePath path =
         infrastructure().getStorageProviders().getTransientCanonicalPath("sessionDB_" + std::to_string(sessionId.value));
      loaded->bindToStorageResource(path.create(false, false, DatabaseInfo::getVersionForNewDatabases()),
         path.getRedoLogPath(), EncryptionParameter());

      StepRecord(*this, "load-session-copy-db");
      // The new file has the version for new databases, while the source keeps the one it was
      // written with. The copy below needs a compatible format, so any difference is refused
      // first.
      if (loaded->getVersion() != original->getVersion())
         throw RuntimeException(makeSqlstate("0AS01"),
            LocalizedString(modulePath, "Requested temp database is not binary compatible."));
      end.timer.endPhase(nullptr);
      loaded->createFromBinaryCompatible(*original, [] {});
      end.timer.endPhase("copy-source-db");

      StepRecord(*this, "load-session-open-db");
      // No resource is passed because the database was bound to its own above; the redo log path
      // is likewise the transient one, not the source's.
      loaded->load(nullptr, path.getRedoLogPath(), noKey);
      end.timer.endPhase("load-new-db");
   } else {
      StepRecord(*this, "load-session-load-db").entry("direct", true);
      end.timer.endPhase(nullptr);
      loaded->load(std::move(source), redoLogPath, noKey);
      end.timer.endPhase("load-new-db");
   }

   StepRecord(*this, "load-session-check-auth").entry("user", std::string_view(authenticatedUser.name));
   // The role is looked up in the loaded catalog, not the server's, and before the swap, so a
   // refused user keeps the present session database.
   if (loaded->getCatalog().findRoleId(authenticatedUser.name) == -1)
      throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "access denied"));
   end.timer.endPhase("check-authentication");

   SessionSqlRunner& runner = SessionSqlRunner::get();
   StepRecord(*this, "load-session-transform-schema").entry("user", std::string_view(authenticatedUser.name));
   runner.convertToSessionCatalog(loaded->getCatalog());
   end.timer.endPhase("convert");

   StepRecord(*this, "load-session-swap-session-db").entry("user", std::string_view(authenticatedUser.name));
   // Taken before the move: braces are evaluated left to right, so reading it from loaded inside
   // them would use an emptied handle. The database object itself stays where it is, so the
   // pointer remains valid.
   const RoleCatalog* catalog = &loaded->getCatalog();
   sessionDatabase = SessionDatabase{std::move(loaded), catalog};
   Database& database = *sessionDatabase.database;
   transaction.attach(database);

   bool found = runner.hasTable(database.getCatalog(), stateTableName);
   writeEntry(end, "json-table-found", found);
   if (!found) {
      // With the fallback the session keeps the loaded database but no state document is applied,
      // so its settings stay as they are.
      bool fallback = getBoolSetting(this, allowMigrationWithoutState);
      StepRecord(*this, "load-session-no-state").entry("default-fallback", fallback);
      if (fallback) return;
      // Detach first, or the transaction would still refer to a database that the next line
      // destroys. The session is then left without a database, since the swap already replaced the
      // earlier one.
      transaction.detach(database);
      sessionDatabase = SessionDatabase();
      throw RuntimeException(makeSqlstate("0AS01"),
         LocalizedString(modulePath,
            "Loading a session database without the session state table is not allowed (see "
            "allow_migration_without_state)."));
   }

   std::string table = quoteSqlIdentifier(stateTableName);
   StepRecord(*this, "load-session-read-json");
   end.timer.endPhase(nullptr);
   std::vector<std::string> rows = runner.query("SELECT state FROM " + table, transaction);
   // Zero rows leave nothing to apply, and with two there would be no telling which holds, so both
   // are refused.
   if (rows.size() != 1)
      throw RuntimeException(makeSqlstate("0AS01"),
         LocalizedString(modulePath, "The {0} table contains an unexpected amount of tuples. Expected 1, actual {1}.",
            std::string(stateTableName), std::to_string(rows.size())));
   end.timer.endPhase("read-json");

   StepRecord(*this, "load-session-apply-json").entry("json", std::string_view(rows.front()));
   applyState(*this, rows.front());
   end.timer.endPhase("deserialize-session-state");
   // Written after the document is applied, so it shows the request id the session has from then
   // on.
   if (end.active) {
      end.writer().objectEntry("read-req-id");
      end.writer().intValue(requestId);
   }

   StepRecord(*this, "load-session-drop-table");
   // The table served only the transfer. Dropping it also lets a later persistSession create one
   // of the same name.
   runner.run("DROP TABLE " + table, transaction, false);
   end.timer.endPhase("drop-table");
}

}
