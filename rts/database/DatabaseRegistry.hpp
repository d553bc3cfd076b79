// The process-wide table of open databases: loading on first request, sharing by reference count, saving and closing on the last release, the main database, unloading, and reservations for create, alter, validate and drop.
#pragma once

#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/cluster/ClusterLockRegistry.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/AccessMode.hpp"
#include "rts/database/DatabaseMapping.hpp"
#include "rts/database/StorageProvider.hpp"
#include "rts/runtime/session/DatabaseReference.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

class Database;
class DatabaseDirectory;
struct EncryptionParameter;
class LimitingTracker;
class Scheduler;
class SecureCharVector;
class StorageProviders;

namespace logging {
class LogTimer;
}

// Every operation may be called from any thread; tryRequestLoadedDatabase alone never waits
// and is the one for network threads.
class DatabaseRegistry {
   public:
   enum class EntryState : uint32_t {
      // A requester loads the database; others wait.
      Loading = 0,
      Loaded = 1,
      // The last load failed; requesters fail with its error.
      LoadFailed = 2,
      // Saved and closed by its last holder, or reserved by create, alter or validate; others wait.
      Busy = 3,
      // Closed while requesters waited: the first woken one loads it again.
      Reopenable = 4,
      // Reserved by a drop.
      Dropping = 5,
      // Unloaded, or being unloaded.
      Unloaded = 6,
   };

   enum class NotificationEvent : uint32_t { UnloadRequested = 0 };
   using NotificationFunction = std::function<void(NotificationEvent)>;
   using UnloadCompletion = std::function<void(std::unique_ptr<RuntimeException>&&)>;

   enum class UnloadDatabaseMode : uint32_t {
      // The holders' notification functions ask them to give their references back.
      NotifyHolders = 0,
      // The unload waits until the holders give their references back on their own.
      WaitForHolders = 1,
   };

   // One database known to the registry. The fields the registry mutex guards are marked.
   struct Entry {
      explicit Entry(DatabaseId id);
      // Releases the cluster access and destroys the database unsaved.
      ~Entry();
      Entry(const Entry&) = delete;
      Entry& operator=(const Entry&) = delete;

      ClusterLockRegistry::Handle clusterAccess;
      EntryState state = EntryState::Loading;                 // mutex
      std::optional<RuntimeException> loadError;              // mutex
      std::condition_variable stateChanged;
      std::unique_ptr<Database> database;
      CanonicalStoragePath storagePath;
      // The real path (links and "." resolved) of a loaded local database file; empty otherwise.
      std::string realFile;                                   // mutex
      const DatabaseId id;
      uint32_t oid = 10000;                                   // mutex
      std::atomic<uint32_t> referenceCount{0};                // mutex for changes
      DatabaseAccessMode accessMode = DatabaseAccessMode::ReadWrite; // mutex
      std::atomic<uint32_t> notificationLock{0};
      std::unordered_map<uint64_t, NotificationFunction> notificationFunctions; // notificationLock
      uint64_t nextNotificationId = 0;                        // notificationLock
      UnloadCompletion unloadCompletion;                      // mutex
      // Held by create, alter or validate: giving the reservation back hands the entry to the
      // requesters that came meanwhile.
      bool reserved = false;                                  // mutex
      logging::LogContext unloadRequestorContext;             // mutex
   };

   // A counted, move-only hold on one entry; giving it back (release or destruction) counts as
   // one release of the entry.
   class Reference final : public DatabaseReference {
      public:
      Reference() = default;
      Reference(Reference&& other) noexcept;
      // Gives the held reference back first.
      Reference& operator=(Reference&& other) noexcept;
      ~Reference() override;

      // An escaping failure of the save and close ends the process.
      void release() noexcept;
      bool empty() const { return entry == nullptr; }

      Database* getDatabase() const override;
      const RoleCatalog* getCatalog() const override;
      const DatabaseId& getDatabaseId() const override { return entry->id; }
      uint32_t getReferenceCount() const override;
      bool isReadOnly() const override;
      std::string getStoragePath() const override;
      // The object store encrypts nothing yet.
      bool isEncrypted() const override { return false; }
      void unregisterNotification() override;

      Entry* getEntry() const { return entry; }
      DatabaseRegistry* getRegistry() const { return registry; }
      int64_t getNotificationId() const { return notificationId; }
      // Attached to the release record.
      void setLogContext(logging::LogContext context) { logContext = std::move(context); }

      private:
      friend class DatabaseRegistry;
      Reference(DatabaseRegistry& registry, Entry& entry) : registry(&registry), entry(&entry) {}

      DatabaseRegistry* registry = nullptr;
      Entry* entry = nullptr;
      int64_t notificationId = -1;
      logging::LogContext logContext;
   };

   // Made by prepareUnloadDatabase, consumed by unloadDatabase.
   class UnloadDatabaseTicket {
      public:
      UnloadDatabaseTicket(UnloadDatabaseTicket&& other) noexcept : entry(std::exchange(other.entry, nullptr)) {}
      UnloadDatabaseTicket& operator=(UnloadDatabaseTicket&& other) noexcept {
         entry = std::exchange(other.entry, nullptr);
         return *this;
      }
      bool empty() const { return entry == nullptr; }

      private:
      friend class DatabaseRegistry;
      explicit UnloadDatabaseTicket(Entry& entry) : entry(&entry) {}
      Entry* entry = nullptr;
   };

   // Takes the rules of database_directory_mapping_rules as they are now.
   DatabaseRegistry(Scheduler& scheduler, StorageProviders& storageProviders, ClusterLockRegistry& clusterLockRegistry,
      DatabaseDirectory& databaseDirectory, LimitingTracker& memoryTracker);
   DatabaseRegistry(const DatabaseRegistry&) = delete;
   DatabaseRegistry& operator=(const DatabaseRegistry&) = delete;
   // Gives the main reference back (a persisted main database is saved), then destroys every
   // remaining database unsaved. A failure ends the process.
   virtual ~DatabaseRegistry();

   // ----- requests -----
   // The loaded database, loading it first when needed and waiting while another thread loads,
   // closes, reserves or drops it. The notification function, when given, stays registered
   // until the reference is given back. ":main" without workspace is the main database.
   // Errors: 55000 for an unloaded database or a conflicting access mode; "There was an error
   // during loading database {0}: {1}" with the load error's state; 58S01 while it is dropped.
   Reference requestDatabase(const DatabaseId& id, const logging::LogContext& context, NotificationFunction notify,
      DatabaseAccessMode mode, const SecureCharVector& key);
   // The database when it is loaded in that mode, else an empty reference; never loads or waits.
   Reference tryRequestLoadedDatabase(const DatabaseId& id, const logging::LogContext& context,
      NotificationFunction notify, DatabaseAccessMode mode);
   // The storage path of an existing database; empty (no provider) when the identifier does not
   // resolve or its storage does not exist. Errors of the directory and providers propagate.
   CanonicalStoragePath resolveStoragePath(const DatabaseId& id);
   // The real path of the existing local database file the identifier names; empty for any other.
   static std::string realFileOf(const CanonicalStoragePath& path);
   // A reference to every loaded database, in table order.
   std::vector<Reference> getLoadedDatabases();
   uint64_t countLoadedDatabases() const;

   // ----- the main database -----
   // ":main" makes a transient main database (initial user "postgres" unless given); any other
   // path requests that database. Returns the main database, which the registry keeps.
   Database& constructMainDatabase(const std::string& path, DatabaseAccessMode mode, const SecureCharVector& key,
      const std::optional<std::string>& initialUser);
   // Null before constructMainDatabase.
   Database* getMainDatabase() const;
   // The access mode the database is loaded with; none while it is not loaded.
   std::optional<DatabaseAccessMode> getLoadedAccessMode(const DatabaseId& id) const;
   // 58S01 before constructMainDatabase, 55000 for the other access mode.
   Reference requestMainDatabase(const logging::LogContext& context, DatabaseAccessMode mode);
   // Moves the transient main database into new storage at the target. 55000 when already
   // persisted; 55006 when the target is loaded as a regular database or when anybody besides
   // the registry holds the main database; 58S01 when the rules do not resolve the target.
   void persistMainDatabase(const DatabaseId& target, uint16_t version, uint8_t compression,
      const EncryptionParameter& encryption);
   // What the mapping rules and providers give for the identifier, existing or not. 58S01 when
   // no rule applies.
   CanonicalStoragePath resolveMappedStoragePath(const DatabaseId& id);

   // ----- unloading -----
   // Bars new requests of a persisted database at once. 0A000 for ":main", 58S01 when it is not
   // in the table or being dropped, 55000 when it is unloaded or not persisted.
   UnloadDatabaseTicket prepareUnloadDatabase(const DatabaseId& id, const logging::LogContext& context);
   // Saves and closes the database once the requester's is the only reference left (at once on
   // a scheduler worker, or on the thread of the last other holder); the callback receives the
   // outcome exactly once, empty on success.
   void unloadDatabase(UnloadDatabaseTicket&& ticket, UnloadDatabaseMode mode, const logging::LogContext& context,
      UnloadCompletion&& completion);

   // ----- create, alter, validate and drop -----
   // Called under the registry mutex when the identifier already has an entry, with whether that
   // database exists; throws to refuse, returns to go on without reservation.
   using ExistenceFunction = std::function<void(bool exists)>;
   // Gives the context line added to a cluster lock error of the reservation.
   using ContextFunction = std::function<LocalizedString()>;
   // A reference to a new entry in state Busy held under the exclusive cluster lock, or an empty
   // reference when the identifier had an entry and the existence function returned. Writes "id",
   // "ref-count" and the phases "elapsed-registry-insert" and "cluster-access" into the record.
   Reference reserveDatabase(const DatabaseId& id, logging::Log& record, logging::LogTimer& timer,
      const ContextFunction& context, const ExistenceFunction& existence);
   // 42809 "The database {0} could not be accessed as a Norda database: {1}" when the storage
   // cannot be opened.
   static void checkNordaDatabase(const DatabaseId& id, const CanonicalStoragePath& path);
   // Re-keys the database's storage under a reservation. 55006 when the database has an entry,
   // 58S01 when its storage path does not resolve.
   void alterDatabase(const DatabaseId& id, const SecureCharVector& existingKey, const SecureCharVector& newKey);
   // Checks every object of the database's storage under a reservation: (true, empty) when all
   // are valid, else false with the reason. 55006 when the database has an entry, 58S01 when
   // its storage path does not resolve.
   std::pair<bool, LocalizedString> validateDatabase(const DatabaseId& id);
   // Deletes the database's storage and its redo-log file. Errors after the reservation are
   // "unable to drop database {0}: {1}" with the wrapped state; 55006 when it is in use. False when
   // ifExists found no database to drop.
   bool dropDatabase(const DatabaseId& id, bool ifExists);
   // A new read-write database without storage for a reserved entry, whose catalog holds the
   // default roles of the user; it keeps a redo log unless noRedoLog or experimental_redo_log
   // is off.
   std::unique_ptr<Database> makeNewDatabase(const std::string& initialUserName, bool noRedoLog,
      uint32_t partitionCount);
   DatabaseDirectory& getDatabaseDirectory() { return databaseDirectory; }
   // 42P04 "The database {0} already exists."
   [[noreturn]] static void throwDatabaseExists(const DatabaseId& id);
   // 55006 "The database {0} cannot be accessed, as it is still in use."
   [[noreturn]] static void throwDatabaseInUse(const DatabaseId& id);

   protected:
   // A new database for an entry; without redo log also when experimental_redo_log is off.
   virtual std::unique_ptr<Database> makeDatabase(DatabaseAccessMode mode, const std::string& initialUserName,
      bool noRedoLog, uint32_t partitionCount);
   // Waits while the entry is Loading, Busy or Dropping; returns the state that ended the wait.
   virtual EntryState waitForEntryChange(Entry& entry, std::unique_lock<std::mutex>& lock);

   private:
   using EntryTable = std::unordered_map<DatabaseId, Entry>;

   void loadDatabase(const DatabaseId& id, const logging::LogContext& context, DatabaseAccessMode mode,
      const SecureCharVector& key, Reference& out);
   // Loads into an entry this thread holds in state Loading; the record is the load record.
   void loadEntry(Entry& entry, DatabaseAccessMode mode, const SecureCharVector& key, logging::Log& record,
      logging::LogTimer& timer);
   void releaseEntry(Entry& entry, const logging::LogContext& context);
   void closeEntry(logging::Log& record, logging::LogTimer& timer, Entry& entry);
   void finishUnloadDatabase(Entry& entry, const logging::LogContext& context);
   // Registers the function under the entry's next notification id; -1 for an empty function.
   int64_t registerNotification(Entry& entry, NotificationFunction notify);
   // Removes the entry from the table, or the transient main entry; under the mutex.
   void removeEntry(Entry& entry);
   // The cluster lock an entry of the identifier is held under (empty for none).
   ClusterLockRegistry::Handle requestClusterAccess(const DatabaseId& id, bool exclusive);
   Reference makeReference(Entry& entry);
   void writeLoadedFields(logging::Log& record, const Entry& entry);

   Scheduler& scheduler;
   StorageProviders& storageProviders;
   ClusterLockRegistry& clusterLockRegistry;
   DatabaseDirectory& databaseDirectory;
   const DatabaseMapping mappingRules;
   LimitingTracker& memoryTracker;
   uint32_t nextOid = 10001;
   mutable std::mutex mutex;
   EntryTable entries;
   std::unique_ptr<Entry> mainEntry;
   std::unique_ptr<Reference> mainReference;
};

// "The database {0} does not exist." (58S01).
RuntimeException databaseDoesNotExist(const DatabaseId& id);

}
