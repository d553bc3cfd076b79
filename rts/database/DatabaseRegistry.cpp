// The database registry's table: requests, loading, references, release with save and close, storage resolution and teardown.
#include "rts/database/DatabaseRegistry.hpp"

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseRegistryRecords.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/runtime/session/Session.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

namespace norda {

using registry::modulePath;

namespace registry {

RuntimeException unloadedError(const DatabaseId& id) {
   return RuntimeException(makeSqlstate("55000"),
      LocalizedString(modulePath, "The database {0} cannot be accessed, as it has been unloaded.", id.toString()));
}

RuntimeException incompatibleModeError(DatabaseAccessMode requested, DatabaseAccessMode loaded) {
   return RuntimeException(makeSqlstate("55000"),
      LocalizedString(modulePath,
         "The database cannot be requested with access mode `{0}`, as it is already loaded with the incompatible mode `{1}`.",
         toString(requested), toString(loaded)));
}

// The exchange returns the old value, so 0 means this thread has just taken the flag and 1 means
// another holder still has it. The attempt number is handed to the yield on each failed round. The
// acquire order makes what the previous holder wrote under the flag visible here.
SpinFlagGuard::SpinFlagGuard(std::atomic<uint32_t>& flag) : flag(flag) {
   for (uint32_t attempt = 0; flag.exchange(1, std::memory_order_acquire) != 0; ++attempt) Thread::yield(attempt);
}

}

RuntimeException databaseDoesNotExist(const DatabaseId& id) {
   return RuntimeException(makeSqlstate("58S01"),
      LocalizedString(modulePath, "The database {0} does not exist.", id.toString()));
}

namespace {

// Keeps the SQLSTATE of the cause and only wraps its message, so a caller can still tell a missing
// database from a storage failure. The loading thread and the requesters that find the entry in
// LoadFailed both get their error from here.
RuntimeException loadFailure(const DatabaseId& id, const RuntimeException& error) {
   return RuntimeException(error.state,
      LocalizedString(modulePath, "There was an error during loading database {0}: {1}", id.toString(), error.message));
}

// These are the states in which another thread works on the entry and will change its state again.
// Loaded, LoadFailed, Reopenable and Unloaded end a wait.
bool isWaitingState(DatabaseRegistry::EntryState state) {
   using State = DatabaseRegistry::EntryState;
   return state == State::Loading || state == State::Busy || state == State::Dropping;
}

AccessMode storageOpenMode(DatabaseAccessMode mode) {
   return mode == DatabaseAccessMode::ReadOnly ? AccessMode::ReadOnly : AccessMode::ReadWrite;
}

}

DatabaseRegistry::Entry::Entry(DatabaseId id) : id(std::move(id)) {}

// Defaulted here because the header only forward-declares Database, and destroying the unique_ptr
// needs the complete type.
DatabaseRegistry::Entry::~Entry() = default;

// ----- references -----

DatabaseRegistry::Reference::Reference(Reference&& other) noexcept
   : registry(std::exchange(other.registry, nullptr)), entry(std::exchange(other.entry, nullptr)),
     notificationId(std::exchange(other.notificationId, -1)), logContext(std::move(other.logContext)) {}

// Without the self check, release would give the hold back and the exchanges would then leave the
// reference empty. The held entry is given back before the new one is taken over, so a save and
// close may run inside this assignment.
DatabaseRegistry::Reference& DatabaseRegistry::Reference::operator=(Reference&& other) noexcept {
   if (this == &other) return *this;
   release();
   registry = std::exchange(other.registry, nullptr);
   entry = std::exchange(other.entry, nullptr);
   notificationId = std::exchange(other.notificationId, -1);
   logContext = std::move(other.logContext);
   return *this;
}

DatabaseRegistry::Reference::~Reference() { release(); }

// The notification goes first, as unregistering needs the entry pointer. Both pointers are cleared
// before the entry is released, because releaseEntry may destroy the entry. The registry mutex
// must not be held by the caller: releaseEntry takes it, and it is not recursive.
void DatabaseRegistry::Reference::release() noexcept {
   if (!entry) return;
   unregisterNotification();
   Entry* held = std::exchange(entry, nullptr);
   DatabaseRegistry* owner = std::exchange(registry, nullptr);
   owner->releaseEntry(*held, logContext);
}

// An id of -1 means that no function was registered, so a second call does nothing. Only the
// entry's own spin flag is taken, not the registry mutex.
void DatabaseRegistry::Reference::unregisterNotification() {
   if (notificationId == -1 || !entry) return;
   registry::SpinFlagGuard guard(entry->notificationLock);
   entry->notificationFunctions.erase(static_cast<uint64_t>(notificationId));
   notificationId = -1;
}

Database* DatabaseRegistry::Reference::getDatabase() const { return entry ? entry->database.get() : nullptr; }

const RoleCatalog* DatabaseRegistry::Reference::getCatalog() const {
   Database* database = getDatabase();
   return database ? &database->getCatalog() : nullptr;
}

uint32_t DatabaseRegistry::Reference::getReferenceCount() const {
   return entry ? entry->referenceCount.load(std::memory_order_acquire) : 0;
}

bool DatabaseRegistry::Reference::isReadOnly() const {
   return entry && entry->accessMode == DatabaseAccessMode::ReadOnly;
}

std::string DatabaseRegistry::Reference::getStoragePath() const {
   Database* database = getDatabase();
   return database ? database->getStorageIdentifier().path : std::string();
}

// Adopts a count and does not add one: the caller must have raised referenceCount under the mutex
// already, since the reference gives one count back when it is released.
DatabaseRegistry::Reference DatabaseRegistry::makeReference(Entry& entry) { return Reference(*this, entry); }

// ----- construction and teardown -----

DatabaseRegistry::DatabaseRegistry(Scheduler& scheduler, StorageProviders& storageProviders,
   ClusterLockRegistry& clusterLockRegistry, DatabaseDirectory& databaseDirectory, LimitingTracker& memoryTracker)
   : scheduler(scheduler), storageProviders(storageProviders), clusterLockRegistry(clusterLockRegistry),
     databaseDirectory(databaseDirectory), mappingRules(databaseDirectoryMappingRules.get()),
     memoryTracker(memoryTracker) {}

DatabaseRegistry::~DatabaseRegistry() {
   // An exception here ends the process: the destructor is noexcept.
   { logging::Log begin(logging::Level::info, "database-registry-shutdown-begin"); }
   {
      logging::TimedLog end(logging::Level::info, "database-registry-shutdown-end");
      // Does the steps of Reference::release by hand. The entry pointer is taken out first, so
      // that resetting mainReference afterwards finds it empty and does not release the entry a
      // second time.
      if (mainReference && !mainReference->empty()) {
         mainReference->unregisterNotification();
         Entry& main = *std::exchange(mainReference->entry, nullptr);
         mainReference->registry = nullptr;
         releaseEntry(main, mainReference->logContext);
      }
   }
   // The release above may already have removed the main entry, in which case resetting mainEntry
   // does nothing. Entries still in the table are destroyed without passing through releaseEntry,
   // hence without a save.
   mainReference.reset();
   mainEntry.reset();
   entries.clear();
}

std::unique_ptr<Database> DatabaseRegistry::makeDatabase(DatabaseAccessMode mode, const std::string& initialUserName,
   bool noRedoLog, uint32_t partitionCount) {
   return std::make_unique<Database>(memoryTracker, initialUserName, mode, noRedoLog || !redoLogFeature.get(),
      partitionCount);
}

DatabaseRegistry::EntryState DatabaseRegistry::waitForEntryChange(Entry& entry, std::unique_lock<std::mutex>& lock) {
   // The wait gives up the mutex while it sleeps and tests the state before sleeping, so a change
   // made earlier is not missed. The caller must already have counted itself on the entry: that
   // count keeps closeEntry from removing the entry under the waiter.
   entry.stateChanged.wait(lock, [&] { return !isWaitingState(entry.state); });
   return entry.state;
}

// ----- requests -----

DatabaseRegistry::Reference DatabaseRegistry::requestDatabase(const DatabaseId& id, const logging::LogContext& context,
   NotificationFunction notify, DatabaseAccessMode mode, const SecureCharVector& key) {
   if (registry::isMainDatabaseId(id)) return requestMainDatabase(context, mode);
   std::chrono::milliseconds threshold = Session::getDurationSetting(Session::tryGetCurrent(), requestDatabaseThreshold);
   logging::Log slow(logging::Level::warning, "request-database-slow");
   Reference result;
   {
      logging::LogThresholdTimer timer(slow, threshold);
      // Declared before the lock so that it is destroyed after it. If the check below throws, the
      // mutex is unlocked first, and only then does the reference give its count back, which takes
      // the mutex again.
      Reference local;
      loadDatabase(id, context, mode, key, local);
      timer.endPhase("load-database", threshold);
      std::unique_lock lock(mutex);
      // loadDatabase has given up the mutex by now, so an unload may have barred the database in
      // between. The state is therefore read again under the mutex before the reference is handed
      // out.
      if (local.entry->state == EntryState::Unloaded) throw registry::unloadedError(id);
      timer.endPhase("verify-unload", threshold);
      local.notificationId = registerNotification(*local.entry, std::move(notify));
      result = std::move(local);
   }
   return result;
}

// Ids count up from 0 for each entry and are not reused, so -1 is free to stand for "nothing
// registered". The id is what unregisterNotification later erases by.
int64_t DatabaseRegistry::registerNotification(Entry& entry, NotificationFunction notify) {
   if (!notify) return -1;
   registry::SpinFlagGuard guard(entry.notificationLock);
   uint64_t id = entry.nextNotificationId++;
   entry.notificationFunctions.emplace(id, std::move(notify));
   return static_cast<int64_t>(id);
}

// Needs an entry whose database is loaded, and a caller whose reference or mutex keeps it so, as
// the database is dereferenced unchecked once the record is active. The 36 UUID characters have no
// terminator, which is why the view is built with an explicit size.
void DatabaseRegistry::writeLoadedFields(logging::Log& record, const Entry& entry) {
   if (!record.active) return;
   char uuid[36];
   formatUUID(entry.database->getUUID(), uuid);
   writeEntry(record, "database-uuid", std::string_view(uuid, sizeof(uuid)));
   StorageResource* resource = entry.database->getStorageResource();
   writeEntry(record, "size", resource ? resource->getSize() : 0);
   // The object store encrypts nothing yet.
   writeEntry(record, "encryption", "none");
}

void DatabaseRegistry::loadDatabase(const DatabaseId& id, const logging::LogContext& context, DatabaseAccessMode mode,
   const SecureCharVector& key, Reference& out) {
   // A reference still held in the output is given back before the mutex is taken, since releasing
   // it locks the same mutex.
   out.release();
   logging::Log record(logging::Level::info, "dbregistry-load", std::nullopt, &context);
   logging::LogTimer timer(record);
   writeEntry(record, "access-mode", toString(mode));
   registry::writeId(record, id);
   // Another spelling of a loaded file's path (a "." component, a relative name, a link) is that
   // database: opening the file again would find it locked by this very process.
   std::string realFile;
   // Runs before the mutex is taken, so other requests are not held up while the directory, the
   // providers and the file system are asked. A failure leaves realFile empty, which turns off the
   // search by file below.
   try {
      realFile = realFileOf(resolveStoragePath(id));
   } catch (const RuntimeException&) {
      // Resolving it again while loading reports the failure as the load's.
   }
   std::unique_lock lock(mutex);
   auto place = entries.find(id);
   // The exact identifier wins; the scan over the table runs only when it has no entry. If two
   // spellings both resolve to /data/a.db and the first is Loaded, the second finds the first
   // one's entry and shares its database and count. Entries in other states do not match by file.
   if (place == entries.end() && !realFile.empty())
      place = std::find_if(entries.begin(), entries.end(), [&](const auto& candidate) {
         return candidate.second.state == EntryState::Loaded && candidate.second.realFile == realFile;
      });
   bool inserted = place == entries.end();
   // The identifier is passed twice, as the key and as the constructor argument; removeEntry
   // relies on the two being equal. The entry is built in place, as it cannot be copied or moved,
   // and the table keeps its address stable when it grows, so references may hold plain pointers.
   if (inserted) place = entries.try_emplace(id, id).first;
   Entry& entry = place->second;
   if (!inserted) {
      // Both refusals come before the count is raised, so a refused request leaves the entry as it
      // was.
      if (entry.state == EntryState::Unloaded) throw registry::unloadedError(id);
      if (entry.state == EntryState::Dropping) throw databaseDoesNotExist(id);
   } else {
      // Set before the mutex is given up, so that requesters who wait for this load compare their
      // own mode with it afterwards.
      entry.accessMode = mode;
   }
   // Counting comes before any wait: a thread closing the entry then sees a count of 2 and keeps
   // the entry instead of removing it. Once the reference is in the output, each later throw
   // leaves it to the caller's reference to give the count back.
   ++entry.referenceCount;
   out = makeReference(entry);
   writeEntry(record, "already-loaded", !inserted);
   writeEntry(record, "new-ref-count", entry.referenceCount.load());
   if (inserted) {
      entry.oid = nextOid++;
   } else {
      EntryState state = isWaitingState(entry.state) ? waitForEntryChange(entry, lock) : entry.state;
      switch (state) {
         case EntryState::Loaded:
            // A loaded database is shared only in the mode it was loaded with; a read-only request
            // does not join a read-write database.
            if (entry.accessMode != mode) throw registry::incompatibleModeError(mode, entry.accessMode);
            lock.unlock();
            writeEntry(record, "success", true);
            writeLoadedFields(record, entry);
            return;
         // The waiters of a failed load fail with the same cause, and no second attempt is made on
         // this entry. It leaves the table with its last reference, and the next request after
         // that starts afresh.
         case EntryState::LoadFailed: throw loadFailure(id, *entry.loadError);
         case EntryState::Unloaded: throw registry::unloadedError(id);
         // The first requester to get the mutex claims the load by setting Loading before
         // unlocking. Others woken by the same notification see Loading and go back to waiting, so
         // one thread loads.
         case EntryState::Reopenable:
            writeEntry(record, "reopen", true);
            writeEntry(record, "old-access-mode", toString(entry.accessMode));
            writeEntry(record, "new-access-mode", toString(mode));
            entry.state = EntryState::Loading;
            entry.accessMode = mode;
            break;
         // These states cannot come out of the wait above; reaching them would mean that two
         // threads work on the entry, so the process ends.
         case EntryState::Loading:
         case EntryState::Busy:
         case EntryState::Dropping: std::terminate();
      }
   }
   // The load runs without the mutex, so requests for other databases go on meanwhile. State
   // Loading keeps other requesters away from the entry's database.
   lock.unlock();
   loadEntry(entry, mode, key, record, timer);
}

void DatabaseRegistry::loadEntry(Entry& entry, DatabaseAccessMode mode, const SecureCharVector& key,
   logging::Log& record, logging::LogTimer& timer) {
   // The inner block turns system errors and failed allocations into RuntimeException, so that the
   // outer handler has one kind to record, store for the waiters and wrap.
   try {
      try {
         timer.endPhase("elapsed-registry-insert");
         // The cluster access is obtained before the storage is resolved and opened, and opening
         // the storage is given a pointer to it. Read-write asks for exclusive access, read-only
         // for shared.
         entry.clusterAccess = requestClusterAccess(entry.id, mode == DatabaseAccessMode::ReadWrite);
         CanonicalStoragePath path = resolveStoragePath(entry.id);
         if (!path.provider) throw databaseDoesNotExist(entry.id);
         if (record.active) {
            record.writer().objectEntry("canonical-path");
            writeCanonicalStoragePath(record, path);
         }
         StorageProviderType type = path.provider->getType();
         // Databases on these two provider types run without a redo log, whatever the feature
         // setting says.
         bool noRedoLog = type == StorageProviderType::TransientFile || type == StorageProviderType::S3SingleFile;
         entry.database = makeDatabase(mode, std::string(), noRedoLog, Database::getDefaultPartitionCount());
         std::shared_ptr<StorageResource> resource = path.open(storageOpenMode(mode), false, &entry.clusterAccess);
         entry.database->load(std::move(resource), path.getRedoLogPath(), key);
         // Kept for the release, which hands the closed storage resource back through this path.
         entry.storagePath = path;
         // The file system is asked before the mutex is taken. The result is stored under it
         // because other requesters read this field while scanning the table.
         std::string realFile = realFileOf(path);
         std::lock_guard lock(mutex);
         entry.realFile = std::move(realFile);
      } catch (const std::system_error& error) {
         throw RuntimeException::fromSystemError(error, makeSqlstate("58000"));
      } catch (const std::bad_alloc&) {
         throw RuntimeException::makeUnableToAllocateMemoryException();
      }
   } catch (const RuntimeException& error) {
      {
         // State and error change together under the mutex, so a requester that sees LoadFailed
         // can dereference loadError. The entry stays valid for the lines below because this
         // thread's reference still counts on it.
         std::lock_guard lock(mutex);
         entry.state = EntryState::LoadFailed;
         entry.loadError.emplace(error);
         entry.stateChanged.notify_all();
      }
      writeEntry(record, "error", error.message.original());
      writeEntry(record, "success", false);
      throw loadFailure(entry.id, error);
   }
   {
      std::lock_guard lock(mutex);
      entry.state = EntryState::Loaded;
      entry.loadError.reset();
      timer.endPhase("elapsed-load");
      entry.stateChanged.notify_all();
   }
   writeEntry(record, "success", true);
   writeLoadedFields(record, entry);
}

std::string DatabaseRegistry::realFileOf(const CanonicalStoragePath& path) {
   if (!path.provider || path.provider->getType() != StorageProviderType::SingleFile) return {};
   // The overload with an error code reports a missing or unreadable file without throwing. The
   // empty result then means that the database is found by its identifier alone.
   boost::system::error_code error;
   boost::filesystem::path real = boost::filesystem::canonical(osdep::toPath(path.path), error);
   return error ? std::string() : real.string();
}

// Three cases: a database that is not owned needs no cluster lock; an owned one outside a
// workspace is locked under its name; one in a workspace uses the handle of the current session's
// workspace, or an empty handle when there is no session.
ClusterLockRegistry::Handle DatabaseRegistry::requestClusterAccess(const DatabaseId& id, bool exclusive) {
   if (id.getOwnership() != DatabaseId::Ownership::Owned) return {};
   if (!id.getWorkspace())
      return clusterLockRegistry.request(id.getName(),
         exclusive ? ClusterLockDirectory::AccessMode::Exclusive : ClusterLockDirectory::AccessMode::Shared);
   Session* session = Session::tryGetCurrent();
   return session ? session->getWorkspace() : ClusterLockRegistry::Handle();
}

DatabaseRegistry::Reference DatabaseRegistry::tryRequestLoadedDatabase(const DatabaseId& id,
   const logging::LogContext& context, NotificationFunction notify, DatabaseAccessMode mode) {
   if (registry::isMainDatabaseId(id)) return requestMainDatabase(context, mode);
   std::lock_guard lock(mutex);
   // Looks up the identifier only. Another spelling of a loaded file's path gives an empty
   // reference here, because recognizing it would mean asking the storage. An entry still being
   // loaded or closed also gives an empty reference instead of a wait.
   auto found = entries.find(id);
   if (found == entries.end() || found->second.state != EntryState::Loaded || found->second.accessMode != mode)
      return {};
   Entry& entry = found->second;
   ++entry.referenceCount;
   {
      logging::TimedLog record(logging::Level::info, "dbregistry-load", std::nullopt, &context);
      registry::writeId(record, id);
      writeEntry(record, "success", true);
      writeEntry(record, "new-ref-count", entry.referenceCount.load());
      writeEntry(record, "already-loaded", true);
      writeLoadedFields(record, entry);
   }
   Reference reference = makeReference(entry);
   reference.notificationId = registerNotification(entry, std::move(notify));
   return reference;
}

std::optional<DatabaseAccessMode> DatabaseRegistry::getLoadedAccessMode(const DatabaseId& id) const {
   std::lock_guard lock(mutex);
   // The main database is answered from the reference the registry keeps, not from a table lookup.
   if (registry::isMainDatabaseId(id)) {
      if (!mainReference || !mainReference->entry) return std::nullopt;
      return mainReference->entry->accessMode;
   }
   auto found = entries.find(id);
   if (found == entries.end() || found->second.state != EntryState::Loaded) return std::nullopt;
   return found->second.accessMode;
}

// Each returned reference counts, so none of these databases is closed before the caller gives it
// back. A transient main database is held in mainEntry outside the table and is therefore not
// among them.
std::vector<DatabaseRegistry::Reference> DatabaseRegistry::getLoadedDatabases() {
   std::vector<Reference> references;
   std::unique_lock lock(mutex);
   try {
      for (auto& [id, entry] : entries) {
         if (entry.state != EntryState::Loaded) continue;
         ++entry.referenceCount;
         references.push_back(makeReference(entry));
      }
   } catch (...) {
      // Giving the references back takes the mutex.
      lock.unlock();
      throw;
   }
   return references;
}

uint64_t DatabaseRegistry::countLoadedDatabases() const {
   std::lock_guard lock(mutex);
   uint64_t count = 0;
   for (const auto& [id, entry] : entries)
      if (entry.state == EntryState::Loaded) ++count;
   return count;
}

// ----- release -----

void DatabaseRegistry::removeEntry(Entry& entry) {
   // Destroys the entry in both cases, so callers must not touch it afterwards. The table lookup
   // must succeed, which it does because an entry's id equals its key.
   if (&entry == mainEntry.get()) {
      mainEntry.reset();
      return;
   }
   entries.erase(entries.find(entry.id));
}

void DatabaseRegistry::releaseEntry(Entry& entry, const logging::LogContext& context) {
   logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-release", std::nullopt, &context);
   logging::LogTimer timer(record);
   registry::writeId(record, entry.id);
   std::unique_lock lock(mutex);
   // A count of 1 means that the caller's reference is the last. It is not lowered before the save
   // and close: a requester arriving meanwhile raises it to 2, and that is how closeEntry learns
   // that somebody waits.
   if (entry.referenceCount < 2) {
      EntryState state = entry.state;
      if (state == EntryState::LoadFailed || state == EntryState::Dropping || state == EntryState::Unloaded) {
         // Error and database are moved into locals so that they outlive the entry. The database
         // is then destroyed after the unlock, not under the registry mutex. Nothing is saved in
         // these three states.
         std::optional<RuntimeException> error = std::move(entry.loadError);
         std::unique_ptr<Database> database = std::move(entry.database);
         if (state == EntryState::Dropping) writeEntry(record, "was-dropped", true);
         if (state == EntryState::LoadFailed) {
            writeEntry(record, "saved", false);
            writeEntry(record, "failed-on-load", true);
            if (error) writeEntry(record, "error", error->message.original());
         }
         if (state == EntryState::Unloaded) writeEntry(record, "was-unloaded", true);
         removeEntry(entry);
         lock.unlock();
         return;
      }
      // Busy makes new requesters wait, so the save and close can run without the mutex.
      entry.state = EntryState::Busy;
      lock.unlock();
      bool saved = false;
      // A main database still held in mainEntry is transient and is not saved. When a save fails
      // and terminateIfUnrecoverable returns, the release goes on and records "saved" as false. A
      // reserved entry may have no database at all.
      if (&entry != mainEntry.get() && entry.database) {
         try {
            entry.database->save();
            saved = true;
         } catch (const RuntimeException& error) {
            entry.database->terminateIfUnrecoverable(error.message, entry.id);
         }
      }
      if (entry.database) {
         try {
            // The storage goes back through the path it was opened with, and only when there is
            // both a resource and a provider. A failure here is recorded and does not stop the
            // release.
            std::shared_ptr<StorageResource> resource = entry.database->close();
            if (resource && entry.storagePath.provider) entry.storagePath.relinquish(resource);
         } catch (const RuntimeException& error) {
            writeEntry(record, "relinquish-error", error.message.original());
         }
      }
      timer.endPhase("elapsed-save");
      // Destroyed before closeEntry gives up the cluster access and wakes requesters, so the next
      // loader does not meet the old database.
      entry.database.reset();
      writeEntry(record, "saved", saved);
      closeEntry(record, timer, entry);
      return;
   }
   --entry.referenceCount;
   writeEntry(record, "saved", false);
   writeEntry(record, "new-ref-count", entry.referenceCount.load());
   // The count just lowered belonged to the reservation, so those left are requesters waiting in
   // loadDatabase. The cluster access is taken out of the entry because the requester that loads
   // asks for its own, in its own mode.
   if (entry.reserved && entry.state == EntryState::Busy) {
      // Requesters wait on the reserved entry: the first of them loads the database.
      entry.reserved = false;
      entry.state = EntryState::Reopenable;
      ClusterLockRegistry::Handle access = std::move(entry.clusterAccess);
      entry.stateChanged.notify_all();
      lock.unlock();
      return;
   }
   // The count left over is that of the unload's requester. The thread giving back the last other
   // reference finishes the unload itself, after unlocking the mutex.
   if (entry.state == EntryState::Unloaded && entry.referenceCount == 1 && entry.unloadCompletion) {
      lock.unlock();
      finishUnloadDatabase(entry, context);
   }
}

void DatabaseRegistry::closeEntry(logging::Log& record, logging::LogTimer& timer, Entry& entry) {
   // Given back before the entry is removed or made Reopenable, so that a following load can ask
   // for the access anew.
   entry.clusterAccess.release();
   {
      std::lock_guard lock(mutex);
      // The count is read again under the mutex, as requesters may have come during the save. With
      // one waiter it is 2: it drops to 1, the entry becomes Reopenable, and the waiter loads the
      // database into the same entry. With none it is still 1 and the entry goes.
      if (entry.referenceCount < 2) {
         writeEntry(record, "closed", true);
         removeEntry(entry);
      } else {
         --entry.referenceCount;
         entry.state = EntryState::Reopenable;
         writeEntry(record, "closed", false);
         writeEntry(record, "new-ref-count", entry.referenceCount.load());
         // Under the mutex: a woken requester may otherwise give the entry back and remove it first.
         entry.stateChanged.notify_all();
      }
   }
   timer.endPhase("elapsed-registry-close");
}

// ----- storage resolution -----

CanonicalStoragePath DatabaseRegistry::resolveStoragePath(const DatabaseId& id) {
   StorageTarget target;
   bool ownedName = id.getOwnership() == DatabaseId::Ownership::Owned && !id.getWorkspace();
   // A workspace decides first, owned or not: name "db" in workspace "w1" becomes "w1:db" on the
   // default transient target. Owned names outside a workspace are looked up in the directory, and
   // only the remaining identifiers go through the mapping rules.
   if (id.getWorkspace()) {
      target = StorageTarget{StorageTarget::Kind::DefaultTransient, {*id.getWorkspace() + ":" + id.getName(), {}}};
   } else if (ownedName) {
      StorageIdentifier storage = databaseDirectory.resolveOwnedDatabase(id);
      // When the directory gives neither a provider nor a path, the target stays as it was
      // constructed.
      if (!storage.providerName.empty() || !storage.path.empty())
         target = StorageTarget{StorageTarget::Kind::Explicit, std::move(storage)};
   } else {
      target = mappingRules.map(id);
   }
   if (target.kind == StorageTarget::Kind::Unresolved) return {};
   CanonicalStoragePath path = storageProviders.getCanonicalPath(target);
   if (!path.provider) return {};
   using Existence = CanonicalStoragePath::Existence;
   // A name the directory resolved counts as found without asking the storage, so a missing file
   // shows up only when it is opened. For the others the provider is asked only when the path's
   // existence is Unknown; a path known not to exist gives the empty result at once.
   bool found = ownedName || path.existence == Existence::Exists ||
                (path.existence == Existence::Unknown && path.provider->exists(path));
   return found ? path : CanonicalStoragePath();
}

}
