// Loading, saving, closing and binding a database on its storage resource, and the report of a failed save.
#include "rts/database/Database.hpp"

#include "infra/util/Encryption.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SharedMutex.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseHeader.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/TransactionManager.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <system_error>

namespace norda {

namespace {

// Moves a database between memory and its storage resource. Loading opens the object store, reads
// the header, unlocks the store and rebuilds partitions, catalog and tables before it turns to the
// redo log. Saving shuts out catalog changes and commits, writes header, catalog and tables in one
// commit, and only then resets the log. Binding attaches a new file and marks the header dirty, so
// that the next save writes it.
constexpr const char* modulePath = "norda/rts/database/Database";

void writePersistingRecord(logging::Level level, const char* key, const char* text, const LocalizedString& message,
   const DatabaseId& id) {
   logging::Log log(level, key);
   if (!log.active) return;
   log.writer().objectEntry("msg");
   log.writer().stringValue(text);
   log.writer().objectEntry("exception");
   log.writer().stringValue(message.original());
   log.writer().objectEntry("id");
   id.writeTo(log);
}

}

StorageResource* Database::getStorageResource() const { return objectStore->getStorageResource(); }

// An open temporary resource counts as persisted too, which is why binding also asks isTemporary
// before it refuses.
bool Database::isPersisted() const {
   StorageResource* resource = getStorageResource();
   return resource && resource->isOpen();
}

StorageIdentifier Database::getStorageIdentifier() const {
   StorageResource* resource = getStorageResource();
   return resource ? resource->getStorageIdentifier() : StorageIdentifier{};
}

// With a null resource the object store must already be open: opening it and reading the catalog
// are skipped, while header, partitions, generated code and table data are still set up anew.
void Database::load(std::shared_ptr<StorageResource> resource, const boost::filesystem::path& redoLogPath,
   const SecureCharVector& key) {
   transactionManager->clearTransactions();
   // Noted now because the resource is moved away below and would then test as null.
   bool fromResource = resource != nullptr;
   {
      logging::Log record(logging::Level::trace, "database-load");
      std::optional<logging::LogThresholdTimer> timer;
      if (record.active) timer.emplace(record, loadDatabaseThreshold.get());
      auto phase = [&](const char* name) {
         if (timer) timer->endPhase(name);
      };
      if (fromResource) {
         objectStore->open(std::move(resource));
         phase("objstore-open");
      }
      // The header supplies the uuid and the partition count that the steps below need. It is read
      // before the store is unlocked, so it has to be readable without the key.
      DatabaseHeader header = readHeader(*objectStore);
      uuid = header.getUUID();
      redoFileSequenceNumber = getStorageResource()->getFileInfo().redoFileSequenceNumber;
      objectStore->unlock(ObjectStoreId::databaseEncryptionSchemeId, key);
      phase("objstore-unlock");
      destroyPartitions();
      setPartitionCount(header.getPartitionCount());
      createPartitions(header.getPartitionCount());
      phase("create-partitions");
      if (fromResource) {
         if (!catalog->readFromDatabase(*this))
            throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "database schema could not be read"));
         phase("read-schema");
      }
      // The order matters from here: the partition slots are sized by the catalog's tables, the
      // partition objects are then created in those slots, and only after that can their data be
      // read.
      generateRelationCode();
      phase("generate-code");
      allocatePartitions();
      initRelations();
      readRelations();
      phase("init-partitions");
      catalog->finishReadFromDatabase(*this);
      phase("finish-read");
      catalog->refreshTableSamples(*this, {});
      phase("sample-refresh");
      objectStore->reclaim();
      // The header in memory has just come from the store, so the next save need not write it
      // again.
      headerDirty = false;
   }
   // Done once the tables are complete, and outside the block above, so the time spent on the log
   // is not part of the load record.
   openOrCreateRedoLog(redoLogPath.string(), accessMode == DatabaseAccessMode::ReadOnly, uuid);
}

void Database::writeDatabaseHeaderIfNecessary() {
   if (headerDirty) writeHeader(*objectStore, DatabaseHeader::make(uuid, partitionCount));
}

// Everything goes into a single commit. The dirty flag is cleared only after it, so if a step
// throws, the next save writes the header again.
void Database::writeAndCommit(uint64_t redoNumber) {
   if (!isPersisted())
      throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "no database specified"));
   writeDatabaseHeaderIfNecessary();
   catalog->writeToDatabase(*this);
   writeRelations();
   objectStore->setRedoFileSequenceNumber(redoNumber);
   objectStore->commit();
   headerDirty = false;
}

// The change gate is taken before the latch, and both are held until the log is reset. A read-only
// database is pruned and its transactions are cleared, but nothing is written.
void Database::save(SaveOptions options) {
   try {
      {
         // A block's pending catalog entries never reach the file: the save waits for the block to end.
         SharedMutex::lock_shared(getCatalog().getChangeGate());
         std::shared_lock gate(getCatalog().getChangeGate(), std::adopt_lock);
         SharedMutex::lock(getLatch());
         std::unique_lock latch(getLatch(), std::adopt_lock);
         logging::LogContext noContext;
         transactionManager->pruneCommittedTransactions(&noContext, TransactionManager::PruneMode::Synchronous);
         if (accessMode != DatabaseAccessMode::ReadOnly) {
            // Commits hold the latch shared while they write their runs, so the saved state holds
            // every run of the open log; once the file records the log's number, the log is stale.
            bool resetLog = redoLog && !options.keepRedoLog && (redoLog->isOpen() || redoLog->isReplaying());
            // If the file records 6 and the open log has number 7, the save records 7 and so marks
            // that log as stale. With keepRedoLog it records 6 again and the log stays valid for
            // replay.
            uint64_t recorded = resetLog ? redoLog->getSequenceNumber() : redoFileSequenceNumber;
            writeAndCommit(recorded);
            redoFileSequenceNumber = recorded;
            // Reset only after the commit has succeeded; if the write throws, the log still holds
            // the changes that did not reach the file.
            if (resetLog) redoLog->reset();
         }
      }
      // Outside the latch: a prune job that the clearing waits for takes it shared.
      transactionManager->clearTransactions();
   } catch (const RuntimeException& e) {
      throw RuntimeException(e.state, LocalizedString(modulePath, "unable to save database: {0}", e.message));
   }
}

// The resource is handed to the caller, who decides how long it lives; saveAndClose simply drops
// its reference.
std::shared_ptr<StorageResource> Database::close() {
   std::shared_ptr<StorageResource> resource = objectStore->close();
   if (redoLog) redoLog->close();
   return resource;
}

void Database::saveAndClose() {
   save();
   close().reset();
}

// A database without an open resource, or with a temporary one, can be bound. One that already has
// a permanent file throws 55000 before anything is changed.
void Database::bindToStorageResource(std::shared_ptr<StorageResource> resource, const boost::filesystem::path& redoLogPath,
   const EncryptionParameter& encryption) {
   if (isPersisted()) {
      if (!getStorageResource()->isTemporary())
         throw RuntimeException(makeSqlstate("55000"),
            LocalizedString(modulePath, "The database cannot be bound to {0}, as it is already bound to {1}.",
               resource->getStorageIdentifier().toString(), getStorageResource()->getStorageIdentifier().toString()));
      // The last holder of a transient resource closes it, which removes its file.
      objectStore->close();
   }
   // The catalog and every object written from now on use the new file's key.
   catalog->setStorageEncryption(initializeObjectStore(std::move(resource), encryption));
   // The new file has no header from this database yet, so the first save has to write one.
   headerDirty = true;
   createRedoLog(redoLogPath.string(), uuid);
}

// The cases are tested from harmless to fatal: a read-only database has no changes to lose, one
// with a redo log can be recovered from it, and only without either does the process end.
void Database::terminateIfUnrecoverable(const LocalizedString& message, const DatabaseId& id) const {
   if (accessMode == DatabaseAccessMode::ReadOnly) {
      writePersistingRecord(logging::Level::warning, "db-persisting-warning", "Could not close read-only database.",
         message, id);
      return;
   }
   if (redoLog) {
      writePersistingRecord(logging::Level::warning, "db-persisting-warning",
         "Could not write database. Database should be recovered with the Redo log.", message, id);
      return;
   }
   writePersistingRecord(logging::Level::fatal, "db-persisting-error",
      "Fatal error during database release. Database is most likely lost. Recovery not possible. Norda is going down now.",
      message, id);
   // std::terminate does not unwind the stack, so the fatal record is flushed first or it could be
   // lost.
   logging::flushLogger(std::chrono::milliseconds(5000));
   std::terminate();
}

}
