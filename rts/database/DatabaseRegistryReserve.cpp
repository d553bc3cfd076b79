// Reservations of registry entries for work on a database's storage as a whole: creating, checking and dropping databases.
#include "rts/database/DatabaseRegistry.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistryRecords.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <system_error>

namespace norda {

using registry::modulePath;

namespace {

void writePath(logging::Log& record, const char* key, const CanonicalStoragePath& path) {
   // The key goes straight to the record's writer, so an inactive record has to be left alone
   // here.
   if (!record.active) return;
   record.writer().objectEntry(key);
   writeCanonicalStoragePath(record, path);
}

}

void DatabaseRegistry::throwDatabaseExists(const DatabaseId& id) {
   throw RuntimeException(makeSqlstate("42P04"),
      LocalizedString(modulePath, "The database {0} already exists.", id.toString()));
}

// Also serves alterDatabase and validateDatabase as their answer to an id that already has an
// entry.
void DatabaseRegistry::throwDatabaseInUse(const DatabaseId& id) {
   throw RuntimeException(makeSqlstate("55006"),
      LocalizedString(modulePath, "The database {0} cannot be accessed, as it is still in use.", id.toString()));
}

// Claims an id by inserting a Busy entry, then obtains cluster access for it. If the id already
// has an entry, the existence callback decides: it may throw, and if it returns, the caller gets
// an empty Reference and must not use its entry.
DatabaseRegistry::Reference DatabaseRegistry::reserveDatabase(const DatabaseId& id, logging::Log& record,
   logging::LogTimer& timer, const ContextFunction& context, const ExistenceFunction& existence) {
   Entry* reserved = nullptr;
   {
      std::lock_guard lock(mutex);
      // Lookup and insertion are one step under the mutex, so of two callers racing for the same
      // id just one gets the reservation.
      auto [place, inserted] = entries.try_emplace(id, id);
      Entry& entry = place->second;
      if (inserted) {
         entry.state = EntryState::Busy;
         entry.oid = nextOid++;
         entry.referenceCount = 1;
         entry.reserved = true;
         reserved = &entry;
      } else {
         // A loaded entry proves existence by itself; for other states the storage path is
         // resolved, and a null provider means there is no database. The callback runs with the
         // mutex held.
         existence(entry.state == EntryState::Loaded || resolveStoragePath(id).provider != nullptr);
      }
   }
   if (!reserved) return {};
   // From here the reservation's count belongs to the reference, so a failure to get cluster
   // access gives it up during unwinding. The mutex is already free while that access is
   // requested.
   Reference reference = makeReference(*reserved);
   registry::writeId(record, id);
   writeEntry(record, "ref-count", 1);
   timer.endPhase("elapsed-registry-insert");
   try {
      reserved->clusterAccess = requestClusterAccess(id, true);
   } catch (RuntimeException& error) {
      error.addContext(context());
      throw;
   } catch (const std::system_error& error) {
      // System errors become RuntimeExceptions with the same added context, so callers see which
      // operation failed in either case.
      RuntimeException converted = RuntimeException::fromSystemError(error, makeSqlstate("58000"));
      converted.addContext(context());
      throw converted;
   }
   timer.endPhase("cluster-access");
   return reference;
}

std::unique_ptr<Database> DatabaseRegistry::makeNewDatabase(const std::string& initialUserName, bool noRedoLog,
   uint32_t partitionCount) {
   return makeDatabase(DatabaseAccessMode::ReadWrite, initialUserName, noRedoLog, partitionCount);
}

// Tests validity by opening the storage read-only and closing it again. A RuntimeException from
// opening is reported as 42809 with its message embedded. No registry entry is reserved for the
// check.
void DatabaseRegistry::checkNordaDatabase(const DatabaseId& id, const CanonicalStoragePath& path) {
   logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-check-norda-database");
   logging::LogTimer timer(record);
   std::shared_ptr<StorageResource> resource;
   try {
      resource = path.open(AccessMode::ReadOnly, false);
   } catch (const RuntimeException& error) {
      writeEntry(record, "valid", false);
      throw RuntimeException(makeSqlstate("42809"),
         LocalizedString(modulePath, "The database {0} could not be accessed as a Norda database: {1}", id.toString(),
            error.message));
   }
   resource->close();
   resource.reset();
   timer.endPhase("elapsed-check-valid");
   writeEntry(record, "valid", true);
}

void DatabaseRegistry::alterDatabase(const DatabaseId& id, const SecureCharVector& existingKey,
   const SecureCharVector& newKey) {
   logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-alter");
   logging::LogTimer timer(record);
   bool success = false;
   // "success" is written however the alteration ends.
   struct WriteSuccess {
      logging::Log& record;
      const bool& success;
      // Reads success through a reference, so it logs the final value. Being declared after the
      // record, this object is destroyed while the record still exists.
      ~WriteSuccess() { writeEntry(record, "success", success); }
   } writeSuccess{record, success};
   // The callback throws for every existing entry, loaded or not, so the reservation is never
   // empty below and its entry can be used without a test.
   Reference reservation = reserveDatabase(
      id, record, timer,
      [&] { return LocalizedString(modulePath, "The database {0} could not be altered.", id.toString()); },
      [&](bool) { throwDatabaseInUse(id); });
   // Resolved only once the id is reserved. A null provider means that no such database exists,
   // and the throw also ends the reservation.
   CanonicalStoragePath path = resolveStoragePath(id);
   if (!path.provider) throw databaseDoesNotExist(id);
   std::shared_ptr<StorageResource> resource = path.open(AccessMode::ReadWrite, false, &reservation.entry->clusterAccess);
   Database::alter(memoryTracker, std::move(resource), existingKey, newKey);
   success = true;
}

std::pair<bool, LocalizedString> DatabaseRegistry::validateDatabase(const DatabaseId& id) {
   logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-validate");
   logging::LogTimer timer(record);
   Reference reservation = reserveDatabase(
      id, record, timer,
      [&] { return LocalizedString(modulePath, "The database {0} could not be validated.", id.toString()); },
      [&](bool) { throwDatabaseInUse(id); });
   CanonicalStoragePath path = resolveStoragePath(id);
   if (!path.provider) throw databaseDoesNotExist(id);
   UUID uuid;
   // The validation finishes before the reservation is destroyed, so the cluster access passed
   // here stays valid throughout. The uuid is not used afterwards.
   return Database::validate(path, uuid, memoryTracker, nullptr, &reservation.entry->clusterAccess);
}

// Marks the entry as Dropping under the mutex, removes the storage without holding it, and lets
// Finish settle the entry. False means that ifExists was set and there was nothing to drop.
bool DatabaseRegistry::dropDatabase(const DatabaseId& id, bool ifExists) {
   logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-drop");
   logging::LogTimer timer(record);
   Entry* entry = nullptr;
   {
      std::lock_guard lock(mutex);
      auto [place, inserted] = entries.try_emplace(id, id);
      entry = &place->second;
      if (inserted) {
         entry->state = EntryState::Dropping;
      } else if (entry->state == EntryState::Unloaded) {
         // An unloaded entry may still own its Database object; its storage must not be removed
         // until that is gone.
         if (entry->database)
            throw RuntimeException(makeSqlstate("55006"),
               LocalizedString(modulePath, "The database {0} cannot be dropped, as it has not been unloaded completely.",
                  id.toString()));
         entry->state = EntryState::Dropping;
      } else if (entry->state == EntryState::Dropping) {
         // A drop already under way counts as the database not existing.
         if (ifExists) return false;
         throw databaseDoesNotExist(id);
      } else {
         throw RuntimeException(makeSqlstate("55006"),
            LocalizedString(modulePath, "The database {0} cannot be dropped, as it is currently in use.", id.toString()));
      }
      // This count keeps the entry alive while the mutex is free. An unloaded entry held once
      // elsewhere goes from 1 to 2 here and back to 1 in Finish.
      ++entry->referenceCount;
      registry::writeId(record, id);
      writeEntry(record, "ref-count", entry->referenceCount.load());
   }
   bool success = false;
   // Gives the drop's count back however the drop ends; a failure here ends the process.
   struct Finish {
      DatabaseRegistry& registry;
      Entry& entry;
      logging::LogTimer& timer;
      const bool& success;
      ~Finish() {
         timer.endPhase(nullptr);
         std::lock_guard lock(registry.mutex);
         entry.clusterAccess.release();
         // A count of 1 is the drop's own, so the entry goes away whether or not the drop
         // succeeded, and it must not be touched afterwards. With other holders it stays, and
         // after a successful drop it remains Dropping.
         if (entry.referenceCount == 1) {
            registry.removeEntry(entry);
            timer.endPhase("elapsed-registry-release");
            return;
         }
         --entry.referenceCount;
         // A failed drop of an unloaded entry that others hold leaves it unloaded.
         if (!success) entry.state = EntryState::Unloaded;
      }
   } finish{*this, *entry, timer, success};
   try {
      entry->clusterAccess = requestClusterAccess(id, true);
      CanonicalStoragePath path = resolveStoragePath(id);
      if (!path.provider) {
         writeEntry(record, "database-exists", false);
         if (ifExists) return false;
         throw databaseDoesNotExist(id);
      }
      bool ownedName = id.getOwnership() == DatabaseId::Ownership::Owned && !id.getWorkspace();
      if (!ownedName) {
         // For a name that is not owned, opening comes first: storage that cannot be opened as a
         // database throws here and is not deleted. The resource is relinquished before the
         // removal.
         std::shared_ptr<StorageResource> resource = path.open(AccessMode::ReadOnly, false, &entry->clusterAccess);
         path.relinquish(resource);
         if (!path.provider->remove(path)) writePath(record, "storage-does-not-exist", path);
      } else {
         // Once the name is unregistered the database is gone for users, so a RuntimeException
         // while removing its storage is only logged. In the branch above, the same failure aborts
         // the drop.
         databaseDirectory.unregisterDatabase(id);
         try {
            if (!path.provider->remove(path)) writePath(record, "storage-does-not-exist", path);
         } catch (const RuntimeException&) {
            writePath(record, "delete-storage-failed", path);
         }
      }
      try {
         // The redo log goes last, and a system error here does not fail the drop.
         filesystem::remove(path.getRedoLogPath());
      } catch (const std::system_error&) {
         writeEntry(record, "delete-redolog-failed", path.getRedoLogPath().string());
      }
      writeEntry(record, "success", true);
      success = true;
   } catch (const RuntimeException& error) {
      writeEntry(record, "success", false);
      writeEntry(record, "error", error.message.original());
      // Keeps the SQLSTATE of the cause and puts the database's name in front of its message; this
      // includes the "does not exist" error thrown inside the try block.
      throw RuntimeException(error.state,
         LocalizedString(modulePath, "unable to drop database {0}: {1}", id.toString(), error.message));
   }
   return true;
}

}
