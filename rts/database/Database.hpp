// One open database: its catalog, object store, transaction manager, redo log and partition table.
#pragma once

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/AccessMode.hpp"
#include "rts/database/PartitionTable.hpp"
#include "rts/database/StorageProvider.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"
#include "rts/log/RedoLog.hpp"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace norda {

class DatabaseCacheManager;
class DatabaseCatalog;
class DatabaseId;
struct EncryptionParameter;
class LocalizedString;
class SecureCharVector;
class StorageResource;
class GlobalInfrastructure;
struct SessionDatabase;
class LimitingTracker;
class ObjectStore;
class TemporaryDatabaseStorage;
class TransactionBase;
class TransactionManager;
class shared_timed_mutex;
class SecureCharVector;
class StorageResource;
struct EncryptionParameter;
struct SessionId;

extern Setting<unsigned> defaultPartitionCount;                  // default_partition_count
extern Setting<bool> logDatabase;                                // log_database
extern Setting<std::chrono::milliseconds> loadDatabaseThreshold; // load_database_threshold
extern Setting<bool> databasePrefetch;                           // database_prefetch

class Database {
   public:
   static constexpr uint32_t maxPartitionCount = 4096;

   // The temporary database "sessionDB_<session id>" of a session: a session catalog, new
   // storage from the transient provider, never a redo log. A failure to create or open its
   // storage raises "Cannot create temp database: {0}" with the caught SQL state.
   Database(LimitingTracker& tracker, TemporaryDatabaseStorage& storage, SessionId sessionId,
      DatabaseAccessMode accessMode);
   // A persistent database without storage yet, whose catalog holds the default roles of the
   // initial user. Partition count 0 takes default_partition_count. It has a redo log (without a
   // file) when it is read-write and noRedoLog is false.
   Database(LimitingTracker& tracker, const std::string& initialUserName, DatabaseAccessMode accessMode,
      bool noRedoLog, uint32_t partitionCount);
   Database(const Database&) = delete;
   Database& operator=(const Database&) = delete;
   // The temporary database of a session with its catalog, as the session holds it.
   static SessionDatabase makeSessionDatabase(LimitingTracker& tracker, TemporaryDatabaseStorage& storage,
      SessionId sessionId);
   // Destroys the partition objects, then the redo log, object store, transaction manager and
   // catalog; lets no exception escape.
   virtual ~Database();

   // The current value of default_partition_count.
   static uint32_t getDefaultPartitionCount();

   // ----- loading, saving and closing (DatabaseStorage.cpp) -----
   // Opens the object store on the resource (an empty resource keeps the store that is open),
   // reads the header (UUID, partition count) and the redo sequence number the file records,
   // unlocks the store with the key, reads the catalog (only from a resource), then opens the
   // redo log at the path, replaying it when the file lags behind it. 58030 "invalid partition
   // count", "database schema could not be read" and "database and redo log mismatch".
   virtual void load(std::shared_ptr<StorageResource> resource, const boost::filesystem::path& redoLogPath,
      const SecureCharVector& key);
   // What a save leaves as it was; {} leaves nothing (each flag false).
   struct SaveOptions {
      // The redo log keeps its runs, and the file records the number it recorded before, so
      // that the next load replays the log onto the saved state once more.
      bool keepRedoLog;
   };
   // Under the exclusive database latch, which keeps commits out until the log is reset: prunes
   // the old versions; a read-write database then writes the header (when dirty), the catalog
   // and the changed data with the open redo log's number recorded, commits the file and starts
   // a new redo log. The file records the open log's number, so that a crash before the reset
   // finds that log stale instead of replaying it a second time. Then the transaction manager is
   // cleared. Every failure is "unable to save database: {0}" with the caught SQL state; 58030
   // "no database specified" without an open storage resource.
   virtual void save(SaveOptions options = {});
   // Closes the object store and the redo log file; returns the storage resource (empty when
   // none was bound).
   std::shared_ptr<StorageResource> close();
   // save(), then closes and releases the storage resource.
   void saveAndClose();
   // Binds a database without storage, or with only a transient one (which is closed and
   // released), to the new resource under a new UUID. 55000 when it is bound to another storage.
   void bindToStorageResource(std::shared_ptr<StorageResource> resource, const boost::filesystem::path& redoLogPath,
      const EncryptionParameter& encryption);
   // The file-format version of the object store's file.
   uint16_t getVersion() const;
   // Fills this database, bound to its new file and still without tables, with the source's
   // catalog and every object but the source's header and key, written with this database's
   // compression and key; progress is called before each object (a throw stops the copy). The
   // header is written when it is dirty. 42P12 "Could not clone the schema of the source
   // database" when the source's catalog cannot be read.
   void createFromBinaryCompatible(Database& source, std::function<void()>&& progress);
   // Copies the source into this database: as createFromBinaryCompatible does when both files
   // have the same file-format version, checking the transaction for cancellation before each
   // object; otherwise the catalog is cloned, every table gets its code and partitions, and the
   // installed TableRowCopy copies the rows in the transaction, which holds both databases (0A000
   // when none is installed, before anything changes). Such a copy's header is written by its
   // next save.
   void createFrom(TransactionBase& transaction, Database& source);
   // Reports a failed save of the database: a warning when the data can still be recovered
   // (read-only, or from the redo log); otherwise a fatal record, and the process ends.
   void terminateIfUnrecoverable(const LocalizedString& message, const DatabaseId& id) const;
   // The object store's storage resource, or null.
   StorageResource* getStorageResource() const;
   // Backed by an open file (transient files included).
   bool isPersisted() const;
   // Empty path and provider without storage.
   StorageIdentifier getStorageIdentifier() const;

   uint32_t getPartitionCount() const { return partitionCount; }
   // The high bits of a 64-bit tuple id that select its partition: 0 for one partition, else
   // floor(log2(partitionCount - 1)) + 2.
   uint32_t getPartitionBits() const { return partitionBits; }
   // The object of the table (low 30 bits of its id) in the partition; the slot must exist and
   // hold one, nothing is verified.
   Partition& getPartition(uint64_t partition, uint32_t tableId) const;
   // The object of the table in the partition; null when the partition or the table's slot does
   // not exist or the slot is empty.
   Partition* findPartition(uint64_t partition, uint32_t tableId) const;
   // The address of a slot; the slot index is used unmasked.
   Partition** getPartitionSlot(uint32_t partition, uint32_t slotIndex);
   PartitionTable& getPartitions() { return partitions; }
   // Makes sure every partition has a slot for the table; called when a table is created.
   void initRelationData(uint32_t tableId);

   const UUID& getUUID() const { return uuid; }
   bool isHeaderDirty() const { return headerDirty; }
   DatabaseAccessMode getAccessMode() const { return accessMode; }
   DatabaseCatalog& getCatalog() const { return *catalog; }
   ObjectStore& getObjectStore() const { return *objectStore; }
   // Null when the database has no redo log.
   RedoLog* getRedoLog() { return redoLog ? &*redoLog : nullptr; }
   // Takes a new UUID, binds the object store to the new database's storage and creates its key
   // as asked; returns the key number (0 without encryption).
   uint8_t initializeObjectStore(std::shared_ptr<StorageResource> resource, const EncryptionParameter& parameter);
   // Binds the object store to the existing database's storage and unlocks it with the key
   // text, before anything of the database is read.
   void openObjectStore(std::shared_ptr<StorageResource> resource, const SecureCharVector& keyText);
   // Wraps the data key of the database in the resource under the new key text, commits and
   // wipes the old wrapping.
   static void alter(LimitingTracker& tracker, std::shared_ptr<StorageResource> resource,
      const SecureCharVector& currentKeyText, const SecureCharVector& newKeyText);
   // Checks the checksum of every stored object; (true, empty) when all are valid.
   std::pair<bool, LocalizedString> validate();
   // Opens the file at the path with a private object store, reads its header into uuid and
   // checks every object. Every norda::RuntimeException on the way becomes (false, its message).
   static std::pair<bool, LocalizedString> validate(CanonicalStoragePath& path, UUID& uuid, LimitingTracker& tracker,
      DatabaseCacheManager* cacheManager, const ClusterLockHandle* lockHandle);
   // The process's services, through the object store.
   GlobalInfrastructure& getGlobals() const;
   // The database latch inside the transaction manager.
   shared_timed_mutex& getLatch();
   TransactionManager& getTransactionManager() const { return *transactionManager; }
   // True for a session's temporary database, whose catalog is a session catalog.
   bool hasSessionCatalog() const { return sessionCatalog; }

   // ----- the redo log -----
   // The redo sequence number the database file records; 0 without a file.
   uint64_t getRedoFileSequenceNumber() const { return redoFileSequenceNumber; }
   void setRedoFileSequenceNumber(uint64_t number) { redoFileSequenceNumber = number; }
   // Without a redo log nothing; else any file at the path is replaced by a new log.
   void createRedoLog(const std::string& path, const UUID& uuid);
   // Without a redo log or with skip nothing; else replays or removes the log at the path as
   // its sequence number says and starts a new one. 58030 "database and redo log mismatch"
   // when the log belongs to another database; that log is left as it is.
   void openOrCreateRedoLog(const std::string& path, bool skip, const UUID& uuid);

   protected:
   // The work of a save between pruning and the reset of the redo log: writes the header (when
   // dirty), the catalog and the changed data into the file with the redo number recorded and
   // commits it; 58030 "no database specified" without an open storage resource. A derived
   // database may watch it or stop it where a crash would.
   virtual void writeAndCommit(uint64_t redoNumber);
   // Sets the partition count (0 takes default_partition_count), its bits, and resizes the
   // partition table to that many partitions.
   void createPartitions(uint32_t count);
   // Lets every table destroy its partition objects, then empties the partition table.
   void destroyPartitions();

   private:
   Database(LimitingTracker& tracker, std::unique_ptr<DatabaseCatalog> catalog, DatabaseAccessMode accessMode,
      uint32_t partitionCount);

   // norda::RuntimeException (58030) "invalid partition count" for 0 and above maxPartitionCount.
   void setPartitionCount(uint32_t count);
   void writeDatabaseHeaderIfNecessary();
   // ----- the passes over the catalog's tables, in slot order, dropped tables skipped -----
   // Generates and compiles every table's access code.
   void generateRelationCode();
   // Empties every partition's slots and gives it one slot per table slot of the catalog.
   void allocatePartitions();
   // The tables' code creates their partition objects: a table confined to one partition gets
   // one, in its home partition; any other one in every partition.
   void initRelations();
   // The tables' partition objects read their stored contents.
   void readRelations();
   // The partition objects of every table with generated code store their changed contents.
   void writeRelations();
   // How the redo log of this database reaches it.
   std::unique_ptr<RedoLogTarget> makeRedoLogTarget();
   // Reads the source's stored catalog into this catalog; 42P12 "Could not clone the schema of
   // the source database" when it cannot be read.
   void cloneCatalogOf(Database& source);
   // The copy from a file of another format: catalog clone, tables' code and partitions, rows.
   void createFromNonBinaryCompatible(TransactionBase& transaction, Database& source);

   bool headerDirty = true;
   bool sessionCatalog = false;
   UUID uuid;
   PartitionTable partitions;
   uint32_t partitionCount = 0;
   uint32_t partitionBits = 0;
   std::unique_ptr<DatabaseCatalog> catalog;
   std::unique_ptr<TransactionManager> transactionManager;
   std::unique_ptr<ObjectStore> objectStore;
   DatabaseAccessMode accessMode;
   std::optional<RedoLog> redoLog;
   uint64_t redoFileSequenceNumber = 0;
};

}
