// Creating, attaching, detaching and dropping databases: the registry does the storage work,
// these statements check who may ask, keep the session and the transaction in step, and undo a
// creation that did not finish.
#include "rts/statement/DatabaseStatements.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/DatabaseRegistryRecords.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/DatabaseStatementSupport.hpp"
#include "rts/statement/DatabaseStreams.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/ExternalSourceReader.hpp"
#include "rts/statement/ExternalTargetWriter.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

namespace norda {

// Each statement gets its session and the running registry, then changes registry, session and
// transaction in an order that can be undone. A creation reserves the identifier, makes storage
// and database through a Creator, enters owned names in the directory and only then calls finish;
// an exception before that removes the storage again. A copy also attaches source and target for
// its duration, and either end may be a temporary file streamed from or to the client. Attaching
// works on the session first and the transaction second, detaching the other way round.
Setting<bool> logCreateDatabase(SettingOptions::Public | SettingOptions::Mutable, "log_createdb",
   "Log the create database statement?", true);

namespace {

constexpr const char* createModule = "rts/statement/CreateDatabase";


// Identifiers of this kind have their existing storage checked before IF NOT EXISTS accepts it.
bool isLocalOrFile(const DatabaseId& id) {
   return id.isLocal() || id.getOwnership() == DatabaseId::Ownership::Unowned;
}

// These names get their storage from the directory's default provider and are registered there
// once created; the creation paths must agree on this test, or a database would be stored without
// being registered.
bool isDirectoryName(const DatabaseId& id) {
   return id.getOwnership() == DatabaseId::Ownership::Owned && !id.isLocal();
}

}

// The creation of one new database in progress: until finish, destroying it destroys the new
// database unsaved, removes the storage it made and gives the reservation back.
class CreateDatabase::Creator {
   public:
   // Takes over the reservation and the path. The registry and the log are only referenced and
   // must outlive the creator, whose destructor still writes to the log.
   Creator(DatabaseRegistry& registry, DatabaseRegistry::Reference reservation, CanonicalStoragePath path,
      logging::Log& log)
      : registry(registry), reservation(std::move(reservation)), path(std::move(path)), log(log) {}
   // A copy would run the undo a second time.
   Creator(const Creator&) = delete;
   Creator& operator=(const Creator&) = delete;
   ~Creator() {
      if (!active) return;
      // The database goes first, as it holds the storage resource that is about to be removed.
      reservation.getEntry()->database.reset();
      // Stays false when the creation failed before any storage was made, and the log entry below
      // then says so.
      bool removed = false;
      if (storageCreated) {
         // Failures are logged rather than thrown, since an exception leaving a destructor ends
         // the process. The redo log has its own try block, so it is deleted even when removing
         // the storage failed.
         try {
            removed = path.provider->remove(path);
         } catch (const RuntimeException& error) {
            writeEntry(log, "storage-removal-error", error.message.original());
         } catch (const std::system_error& error) {
            writeEntry(log, "storage-removal-error", error.what());
         }
         try {
            filesystem::remove(path.getRedoLogPath());
         } catch (const std::system_error&) {
            writeEntry(log, "delete-redolog-failed", path.getRedoLogPath().string());
         }
      }
      writeEntry(log, "storage-resource-cleaned-up", removed);
   }

   // The new database object, bound to new storage at the path, in the reserved entry.
   void create(const DatabaseOptions& options, const std::string& userName, uint32_t partitionCount,
      logging::LogTimer& timer) {
      DatabaseRegistry::Entry& entry = *reservation.getEntry();
      StorageProviderType type = path.provider->getType();
      // For these two storage types the database is made to run without a redo log.
      bool noRedoLog = type == StorageProviderType::TransientFile || type == StorageProviderType::S3SingleFile;
      // Held locally until it is bound, so a failure on the way leaves no half-made database in
      // the registry entry.
      std::unique_ptr<Database> database = registry.makeNewDatabase(userName, noRedoLog, partitionCount);
      timer.endPhase("elapsed-init-db-object");
      database->getCatalog().setStorageCompression(static_cast<uint8_t>(options.compression));
      // The storage is only told whether it will be encrypted; the method and key themselves
      // follow with the binding.
      std::shared_ptr<StorageResource> resource =
         path.create(true, options.encryption.method != EncryptionMethod::None, options.version, &entry.clusterAccess);
      // Set as soon as the storage exists, so that a failing bind also removes it. When the
      // creation of the storage throws, the flag is still false and nothing is removed.
      storageCreated = true;
      database->bindToStorageResource(std::move(resource), path.getRedoLogPath(), options.encryption);
      entry.database = std::move(database);
      entry.storagePath = path;
      if (log.active) {
         // The text form has 32 hex digits and 4 hyphens, which leaves no room for a terminating
         // zero; the view is therefore given its length.
         char uuid[36];
         formatUUID(entry.database->getUUID(), uuid);
         writeEntry(log, "database-uuid", std::string_view(uuid, sizeof(uuid)));
      }
   }
   // Keeps what was created; giving the reservation back saves and closes the new database.
   void finish() { active = false; }
   // Valid only after create has filled the entry.
   Database& getDatabase() const { return *reservation.getEntry()->database; }
   DatabaseRegistry::Reference& getReservation() { return reservation; }
   const CanonicalStoragePath& getPath() const { return path; }

   private:
   DatabaseRegistry& registry;
   // Released after the undo, as the last member.
   DatabaseRegistry::Reference reservation;
   CanonicalStoragePath path;
   logging::Log& log;
   // Cleared by finish alone; while it is set, the destructor undoes the creation.
   bool active = true;
   bool storageCreated = false;
};

// Returns null when the database exists already and IF NOT EXISTS allows that; callers then have
// nothing to create. Existence is looked for twice, among the registry's entries and in the
// storage, because a database may have a file without having an entry.
std::unique_ptr<CreateDatabase::Creator> CreateDatabase::reserveAndCreate(Session& session, logging::Log& record,
   logging::LogTimer& timer, uint32_t partitionCount) {
   const DatabaseId& id = target.database;
   DatabaseRegistry& registry = runningDatabaseRegistry();
   // An entry of the identifier: an existing database is fine with IF NOT EXISTS (no reservation).
   DatabaseRegistry::Reference reservation = registry.reserveDatabase(
      id, record, timer,
      [&] { return LocalizedString(createModule, "The database {0} could not be created.", id.toString()); },
      [&](bool exists) {
         // An entry that is no existing database is refused even with IF NOT EXISTS, as the
         // statement could not promise that the database is there afterwards.
         if (!exists) DatabaseRegistry::throwDatabaseInUse(id);
         if (!ifNotExists) DatabaseRegistry::throwDatabaseExists(id);
      });
   if (reservation.empty()) return nullptr;
   // From here on the reservation is held, and each early return or exception gives it back
   // through its destructor.
   if (CanonicalStoragePath existing = registry.resolveStoragePath(id); existing.provider) {
      if (!ifNotExists) DatabaseRegistry::throwDatabaseExists(id);
      if (isLocalOrFile(id)) DatabaseRegistry::checkNordaDatabase(id, existing);
      return nullptr;
   }
   CanonicalStoragePath path;
   if (id.isLocal()) {
      // Local databases exist as transient ones only, so any other persistence is refused before a
      // path is built.
      if (target.persistence != DatabaseOptions::Transient)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(createModule,
            "Cannot create database with identifier {0}. Local persisted databases are not supported.", id.toString()));
      // The workspace becomes part of the name: database d in workspace w is stored as "w:d", so
      // equal names in different workspaces do not meet.
      path = ServerInfrastructure::get()->getStorageProviders().getTransientCanonicalPath(
         *id.getWorkspace() + ":" + id.getName());
   } else if (isDirectoryName(id)) {
      // An owned name says nothing about where it is stored, so it depends on a default provider
      // being configured.
      if (registry.getDatabaseDirectory().getDefaultOwnedDatabaseStorageProvider().empty())
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(createModule,
            "Cannot create database with identifier {0}. Owned databases are not supported.", id.toString()));
      path = ServerInfrastructure::get()->getStorageProviders().getCanonicalPath(
         StorageIdentifier{id.getName(), registry.getDatabaseDirectory().getDefaultOwnedDatabaseStorageProvider()});
   } else {
      path = registry.resolveMappedStoragePath(id);
   }
   // Covers all three branches. The creator calls the provider without checking it, so a path
   // without one must not get past this point.
   if (!path.provider)
      throw RuntimeException(makeSqlstate("58S01"), LocalizedString(createModule,
         "Cannot create database with identifier {0}. No storage backend configured.", id.toString()));
   if (record.active) {
      record.writer().objectEntry("storage-id");
      writeCanonicalStoragePath(record, path);
   }
   // The creator has to own the reservation before create runs: when create throws, unwinding
   // destroys the creator and thereby undoes what was done so far.
   auto creator = std::make_unique<Creator>(registry, std::move(reservation), std::move(path), record);
   creator->create(target, session.getAuthenticatedUser().name, partitionCount, timer);
   return creator;
}

void CreateDatabase::create(Session& session) {
   logging::TimedLog record(logCreateDatabase.get(), logging::Level::info, "dbregistry-create", std::nullopt,
      &session.getLogContext());
   // Remains false when IF NOT EXISTS met an existing database, which is no error but creates
   // nothing.
   bool success = false;
   {
      // The creator lives in a block of its own, so that the new database is saved and closed
      // before the success entry is written and the time for it counts in the record.
      std::unique_ptr<Creator> creator =
         reserveAndCreate(session, record, record.timer, Database::getDefaultPartitionCount());
      if (creator) {
         // Registered before finish, so that a failing registration still removes the new storage.
         if (isDirectoryName(target.database))
            runningDatabaseRegistry().getDatabaseDirectory().registerDatabase(target.database,
               creator->getPath().getStorageIdentifier());
         creator->finish();
         success = true;
      }
   }
   writeEntry(record, "success", success);
}

namespace {

// One database attached to the session and to the transaction for the time of a copy; the
// transaction's changes are rolled back first when the copy did not end them. A database the
// session has attached already is used as it is.
class CopyAttachment {
   public:
   CopyAttachment(Session& session, Transaction& transaction, Database& database, const char* base)
      : session(session), transaction(transaction), database(database) {
      // Returning here leaves the alias empty, which tells the destructor that the attachment
      // belongs to the session and has to stay.
      for (const DatabaseAttachment& attachment : session.getAttachedDatabases())
         if (attachment.database == &database) return;
      DatabaseAttachment& attached =
         session.attachDatabase(DatabaseAttachment(session.makeUniqueAlias(base), database, database.getCatalog()));
      // The destructor does not run for an object whose constructor threw, so the session's
      // attachment is taken back by hand.
      try {
         transaction.attach(database);
      } catch (...) {
         session.detachDatabase(attached);
         throw;
      }
      // Set last, as it marks both attachments as made here.
      alias = attached.alias;
   }
   CopyAttachment(const CopyAttachment&) = delete;
   CopyAttachment& operator=(const CopyAttachment&) = delete;
   ~CopyAttachment() {
      // Comes before the alias test, so an unfinished copy is rolled back even when the session
      // had the database attached already. With two attachments the one made last is destroyed
      // first and does the rollback; the other then finds the transaction clean.
      if (transaction.dirty()) transaction.rollback();
      if (alias.empty()) return;
      transaction.detach(database);
      // The attachment is looked up afresh instead of through a kept pointer, so one that has gone
      // meanwhile is simply passed over.
      if (DatabaseAttachment* attached = session.findAttachmentByAlias(alias)) session.detachDatabase(*attached);
   }

   private:
   Session& session;
   Transaction& transaction;
   Database& database;
   std::string alias;
};

}

namespace {

// A new database of the statement's own loaded from the file the client sends.
std::unique_ptr<Database> loadStreamedSource(DatabaseRegistry& registry, Session& session, ExecutionInputInfo& input,
   const SecureCharVector& key, logging::TimedLog& record) {
   std::unique_ptr<Database> database =
      registry.makeNewDatabase(session.getAuthenticatedUser().name, true, Database::getDefaultPartitionCount());
   std::shared_ptr<StreamedStorageResource> file;
   {
      // The reader is closed at the end of this block, once the file has been received completely
      // and before the database is loaded from it.
      std::unique_ptr<ExternalSourceReader> reader = input.createStdinReader(0, true);
      file = receiveDatabaseFile(session, *reader, record, record.timer);
   }
   database->load(std::move(file), {}, key);
   return database;
}

// Binds the new database to a new file of its own in a temporary file, made as the options ask.
std::shared_ptr<StreamedStorageResource> bindToStreamedFile(Database& database, Session& session,
   const DatabaseOptions& options) {
   database.getCatalog().setStorageCompression(static_cast<uint8_t>(options.compression));
   std::shared_ptr<StreamedStorageResource> file =
      createStreamedDatabaseFile(session, options.version, options.encryption.method != EncryptionMethod::None);
   // The empty argument stands where a kept database passes its redo log path. The file is shared
   // with the caller, who still needs it after the database has been closed.
   database.bindToStorageResource(file, {}, options.encryption);
   return file;
}

// Saves and closes the database bound to the file, then sends the file to the client.
void sendStreamTarget(Database& database, StreamedStorageResource& file, ExecutionInputInfo& input,
   logging::TimedLog& record) {
   // The order matters: the file is complete only after save and close, so its size is taken and
   // its content sent after both.
   database.save();
   record.timer.endPhase("elapsed-save");
   database.close();
   writeEntry(record, "stream-size", file.getSize());
   file.sendTo(*input.createStdoutWriter(0, true));
}

}

// Opens or receives the source, prepares the target, copies with both attached to the transaction,
// and then sends or registers the result. The source is declared before the target and so outlives
// it, whichever way the block is left.
void CreateDatabase::createFrom(Session& session, Transaction& transaction, ExecutionInputInfo& input) {
   // The copy commits the transaction; changes made before it would be committed with it.
   if (transaction.dirty()) {
      RuntimeException error(makeSqlstate("25000"), LocalizedString(createModule,
         "CREATE DATABASE ... FROM cannot run while the active transaction has uncommitted changes."));
      error.hint = LocalizedString(createModule, "Please execute COMMIT or ROLLBACK.");
      throw error;
   }
   logging::TimedLog record(logCreateDatabase.get(), logging::Level::info, "dbregistry-create-from", std::nullopt,
      &session.getLogContext());
   bool success = false;
   {
      DatabaseRegistry& registry = runningDatabaseRegistry();
      const std::string& userName = session.getAuthenticatedUser().name;
      const DatabaseId& sourceId = source->database;
      DatabaseRegistry::Reference sourceReference;
      // A streamed source is the statement's own; it goes with its temporary file.
      std::unique_ptr<Database> streamedSource;
      // Its total goes into the record's "source-db" object.
      std::optional<logging::LogTimer> sourceTimer(std::in_place, record);
      if (source->streamed) {
         streamedSource = loadStreamedSource(registry, session, input, source->key, record);
      } else {
         try {
            // The copy reads the source's file: a source open for writing may have changes its file
            // does not hold yet, so it is refused (55000), and nobody opens it for writing meanwhile.
            sourceReference =
               registry.requestDatabase(sourceId, session.getLogContext(), {}, DatabaseAccessMode::ReadOnly, source->key);
         } catch (const RuntimeException& error) {
            throw RuntimeException(error.state, LocalizedString(createModule, "unable to load source database {0}: {1}",
               sourceId.toString(), error.message));
         } catch (const std::system_error& error) {
            // A system error has no SQLSTATE, so it is turned into a runtime error with 58000
            // given as its state. This also lets execute wrap it, as that catches runtime errors
            // only.
            RuntimeException cause = RuntimeException::fromSystemError(error, makeSqlstate("58000"));
            throw RuntimeException(cause.state, LocalizedString(createModule,
               "The source database {0} could not be accessed: {1}", sourceId.toString(), cause.message));
         }
      }
      if (record.active) {
         record.writer().objectEntry("source-db");
         logging::beginObject(record);
         writeEntry(record, "streamed", source->streamed);
         // Destroying the timer writes its total, so this has to happen while the "source-db"
         // object is open.
         sourceTimer.reset();
         logging::endObject(record);
      }
      record.timer.endPhase("elapsed-open-source");
      writeEntry(record, "stream-target", target.streamTarget);
      // Exactly one of the two is set: the streamed database is the statement's own, the other
      // belongs to the registry and is held open by the reference.
      Database& sourceDatabase = streamedSource ? *streamedSource : *sourceReference.getDatabase();
      // A stream target is the statement's own as well, in a temporary file; any other is reserved in the registry.
      std::unique_ptr<Database> streamTarget;
      std::shared_ptr<StreamedStorageResource> streamTargetFile;
      std::unique_ptr<Creator> creator;
      if (target.streamTarget) {
         // With the source's partition count, as a copy of its objects needs.
         streamTarget = registry.makeNewDatabase(userName, true, sourceDatabase.getPartitionCount());
         streamTargetFile = bindToStreamedFile(*streamTarget, session, target);
      } else {
         // Null when the target exists and IF NOT EXISTS was given. The copy is then skipped and
         // success stays false, though the source has been opened by then.
         creator = reserveAndCreate(session, record, record.timer, sourceDatabase.getPartitionCount());
      }
      if (streamTarget || creator) {
         Database& targetDatabase = streamTarget ? *streamTarget : creator->getDatabase();
         {
            // The attachments end with this block, before the target is sent or finished, so that
            // neither session nor transaction still refers to it when it is closed.
            CopyAttachment sourceAttachment(session, transaction, sourceDatabase, "source");
            CopyAttachment targetAttachment(session, transaction, targetDatabase, "target");
            targetDatabase.createFrom(transaction, sourceDatabase);
            record.timer.endPhase("elapsed-copy");
            // The commit has to come inside the block, since the attachments' destructors would
            // roll back a transaction that is still dirty.
            if (transaction.dirty()) transaction.commit();
         }
         if (streamTarget) {
            sendStreamTarget(*streamTarget, *streamTargetFile, input, record);
         } else {
            // The copy is committed by now but the creator is still active, so a failing
            // registration removes the new database with its content.
            if (isDirectoryName(target.database))
               registry.getDatabaseDirectory().registerDatabase(target.database,
                  creator->getPath().getStorageIdentifier());
            creator->finish();
         }
         success = true;
      }
   }
   writeEntry(record, "success", success);
}

uint64_t AttachDatabase::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   Session& session = requireSession(transaction);
   Transaction& sessionTransaction = requireSessionTransaction(transaction);
   DatabaseRegistry& registry = runningDatabaseRegistry();
   // A path names a file of the server: only a superuser may open any, others only where the
   // storage provider confines paths to the places it allows.
   if (database.getOwnership() == DatabaseId::Ownership::Unowned && !session.actsAsSuperuser()) {
      CanonicalStoragePath path = registry.resolveMappedStoragePath(database);
      // A path that leads to no provider is refused with the same error as one whose provider does
      // not confine it.
      if (!path.provider || !path.provider->confinesPaths())
         throw RuntimeException(makeSqlstate("42501"),
            LocalizedString("rts/statement/AttachDatabase", "permission denied to attach database {0}",
               database.toString()));
   }
   // The notification is moved out and an empty one left behind, so it is handed over at most
   // once.
   DatabaseRegistry::Reference reference = registry.requestDatabase(database, session.getLogContext(),
      std::exchange(notification, {}), options.accessMode, options.key);
   // Taken before the reference moves into the attachment, after which the local one can no longer
   // be asked. The attachment keeps the database open.
   Database* opened = reference.getDatabase();
   DatabaseAttachment& attached = session.attachDatabase(
      DatabaseAttachment(alias, std::make_unique<DatabaseRegistry::Reference>(std::move(reference))));
   try {
      sessionTransaction.attach(*opened);
   } catch (const RuntimeException&) {
      // The session must not list a database its transaction does not know. Detaching also gives
      // the registry reference back.
      session.detachDatabase(attached);
      throw;
   }
   return 0;
}

DetachDatabase::DetachDatabase(std::vector<std::string> aliases) : aliases(std::move(aliases)) {
   // Sorting comes first because std::unique drops only neighbouring duplicates: b, a, b becomes
   // a, b, b and then a, b. A repeated alias would otherwise have its attachment detached twice.
   // The member is named through this because the parameter of the same name has been moved from.
   std::sort(this->aliases.begin(), this->aliases.end());
   this->aliases.erase(std::unique(this->aliases.begin(), this->aliases.end()), this->aliases.end());
}

uint64_t DetachDatabase::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   Session& session = requireSession(transaction);
   Transaction& sessionTransaction = requireSessionTransaction(transaction);
   if (sessionTransaction.dirty()) {
      RuntimeException error(makeSqlstate("25000"), LocalizedString("rts/statement/DetachDatabase",
         "The database cannot be detached, as the active transaction has uncommitted changes."));
      error.hint = LocalizedString("rts/statement/DetachDatabase", "Please execute COMMIT or ROLLBACK.");
      throw error;
   }
   // The attachments are collected before any is detached. An unknown alias therefore throws while
   // everything is still attached, and the session's list is not changed while it is being walked.
   std::vector<DatabaseAttachment*> detached;
   // Without aliases the statement detaches every database of the session. The lookup by alias
   // turns the list's const entries into pointers that can be detached.
   if (aliases.empty()) {
      for (const DatabaseAttachment& attachment : session.getAttachedDatabases())
         detached.push_back(session.findAttachmentByAlias(attachment.alias));
   } else {
      for (const std::string& alias : aliases) {
         DatabaseAttachment* attachment = session.findAttachmentByAlias(alias);
         if (!attachment) RuntimeException::throwDatabaseNotAttachedError(alias);
         detached.push_back(attachment);
      }
   }
   for (DatabaseAttachment* attachment : detached) {
      // The transaction lets go first, while the database is still held open by the attachment. An
      // unloaded attachment or one without a database has nothing for the transaction to release.
      if (!attachment->unloaded && attachment->database) sessionTransaction.detach(*attachment->database);
      // Destroying the taken attachment gives its registry reference back.
      session.detachDatabase(*attachment);
   }
   return 0;
}

uint64_t DropDatabase::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   if (!actsAsSuperuser(transaction))
      throw RuntimeException(makeSqlstate("42501"), LocalizedString("rts/statement/DropDatabase",
         "permission denied to drop database {0}", database.toString()));
   // False means that there was no such database and IF EXISTS was given, so the client gets a
   // notice instead of an error.
   if (!runningDatabaseRegistry().dropDatabase(database, ifExists))
      requireSessionTransaction(transaction).addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("00000"),
         LocalizedString("rts/statement/DropDatabase", "database \"{0}\" does not exist, skipping", database.getName()));
   return 0;
}

uint64_t CreateDatabase::execute(TransactionBase& transaction, ExecutionInputInfo& input) {
   if (!actsAsSuperuser(transaction)) {
      // The message for a copy names the source as well; both cases use 42501.
      if (source)
         throw RuntimeException(makeSqlstate("42501"), LocalizedString(createModule,
            "permission denied to create database {0} from database {1}", target.database.toString(),
            source->database.toString()));
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(createModule, "permission denied to create database {0}", target.database.toString()));
   }
   Session& session = requireSession(transaction);
   if (session.hasDerirudIroRestrictions()) {
      const std::string& name = target.database.getName();
      // With this restriction "sales.norda" is accepted, while "sales.db" raises 22023 before
      // anything is reserved.
      if (name.size() < 6 || !name.ends_with(".norda"))
         throw RuntimeException(makeSqlstate("22023"),
            LocalizedString(createModule, "Norda files must use the file extension `.norda`"));
   }
   // Errors from either path keep their SQLSTATE and get the name of the target in front of their
   // message. The permission and file name errors above are thrown outside the block and reach the
   // client unwrapped.
   try {
      if (source)
         createFrom(session, requireSessionTransaction(transaction), input);
      else
         create(session);
   } catch (const RuntimeException& error) {
      throw RuntimeException(error.state, LocalizedString(createModule, "The database {0} could not be created. {1}",
         target.database.toString(), error.message));
   }
   return 0;
}

}
