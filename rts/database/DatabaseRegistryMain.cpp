// The main database of the registry: constructed transient or from a file, requested under ":main", persisted once.
#include "rts/database/DatabaseRegistry.hpp"

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/DatabaseRegistryRecords.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"

namespace norda {

using registry::modulePath;

// Sets up mainReference in one of two ways. ":main" builds a transient entry that mainEntry owns
// outside the entries map, and any other path goes through requestDatabase like a regular
// database. The key matters only for a path, and initialUser only for the transient case.
Database& DatabaseRegistry::constructMainDatabase(const std::string& path, DatabaseAccessMode mode,
   const SecureCharVector& key, const std::optional<std::string>& initialUser) {
   if (path == ":main") {
      auto entry = std::make_unique<Entry>(DatabaseId(":main", std::nullopt));
      entry->state = EntryState::Loaded;
      entry->accessMode = mode;
      CanonicalStoragePath storage = storageProviders.getTransientCanonicalPath("mainDB");
      // Opening the storage comes before mainReference and mainEntry are touched, so a throw up to
      // that point leaves the earlier main database in place.
      std::shared_ptr<StorageResource> resource = storage.create(false, false, DatabaseInfo::getVersionForNewDatabases());
      // The transient provider keeps no redo log.
      entry->database = makeDatabase(mode, initialUser.value_or("postgres"), true, Database::getDefaultPartitionCount());
      entry->database->getObjectStore().open(std::move(resource));
      // The earlier main reference may be to the earlier main entry.
      mainReference.reset();
      mainEntry = std::move(entry);
      // The count goes up before makeReference, as in requestMainDatabase. This one count belongs
      // to mainReference itself and is the 1 that persistMainDatabase accepts as "not in use".
      ++mainEntry->referenceCount;
      mainReference = std::make_unique<Reference>(makeReference(*mainEntry));
      logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-construct");
      writeEntry(record, "persisted", false);
   } else {
      Reference reference = requestDatabase(DatabaseId(path, std::nullopt), logging::LogContext(), {}, mode, key);
      mainReference = std::make_unique<Reference>(std::move(reference));
      logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-construct");
      writeEntry(record, "persisted", true);
      writeEntry(record, "main-db-path", path);
   }
   return *mainReference->entry->database;
}

// Returns a borrowed pointer, or null without a main database. No count is raised and the lock
// ends with the call, so the caller needs something else that keeps the database alive.
Database* DatabaseRegistry::getMainDatabase() const {
   std::lock_guard lock(mutex);
   return mainReference && mainReference->entry ? mainReference->entry->database.get() : nullptr;
}

DatabaseRegistry::Reference DatabaseRegistry::requestMainDatabase(const logging::LogContext& context,
   DatabaseAccessMode mode) {
   std::lock_guard lock(mutex);
   if (!mainReference || !mainReference->entry)
      throw RuntimeException(makeSqlstate("58S01"), LocalizedString(modulePath, "The main database is not available."));
   Entry& main = *mainReference->entry;
   // The modes must be equal; no mode stands in for another.
   if (main.accessMode != mode) throw registry::incompatibleModeError(mode, main.accessMode);
   {
      logging::TimedLog record(logging::Level::info, "dbregistry-load", std::nullopt, &context);
      // The record is written before the count changes, hence the + 1: with only mainReference
      // holding the entry, the count is 1, the record says 2 and already-loaded is true.
      writeEntry(record, "new-ref-count", main.referenceCount + 1);
      writeEntry(record, "already-loaded", main.referenceCount != 0);
      if (record.active) {
         // The text form of a UUID has 32 hex digits and 4 hyphens, which fills the array without
         // a terminator, so the length is passed explicitly.
         char uuid[36];
         formatUUID(main.database->getUUID(), uuid);
         writeEntry(record, "database-uuid", std::string_view(uuid, sizeof(uuid)));
      }
      writeEntry(record, "encryption", "none");
   }
   // Raised only after logging, so an exception from the record cannot leave a count that no
   // reference gives back.
   ++main.referenceCount;
   return makeReference(main);
}

// Moves the running main database onto the target's storage and into the entries map. The mutex is
// held throughout, so no request can take a reference between the count check and the move.
void DatabaseRegistry::persistMainDatabase(const DatabaseId& target, uint16_t version, uint8_t compression,
   const EncryptionParameter& encryption) {
   std::lock_guard lock(mutex);
   if (!mainReference || !mainReference->entry)
      throw RuntimeException(makeSqlstate("58S01"), LocalizedString(modulePath, "The main database is not available."));
   Entry& main = *mainReference->entry;
   StorageResource* current = main.database->getStorageResource();
   if (!current || !current->isTemporary())
      throw RuntimeException(makeSqlstate("55000"),
         LocalizedString(modulePath, "The database cannot be persisted to {0}, as it is already persisted.",
            target.toString()));
   CanonicalStoragePath path = resolveMappedStoragePath(target);
   // An entry in whatever state blocks the target, even one that is merely reserved or being
   // dropped. The try_emplace further down relies on this to get a fresh entry.
   if (entries.count(target))
      throw RuntimeException(makeSqlstate("55006"),
         LocalizedString(modulePath,
            "The database {0} cannot be requested as the main database, as it is already loaded as a regular database.",
            target.toString()));
   // One outstanding reference from requestMainDatabase makes the count 2 and is enough to refuse.
   if (main.referenceCount != 1)
      throw RuntimeException(makeSqlstate("55006"),
         LocalizedString(modulePath, "The database cannot be persisted to {0}, as it is still in use.", target.toString()));
   main.database->getCatalog().setStorageCompression(compression);
   // Creation stands outside the try block: if it fails, the handler must not remove a storage
   // that this call did not create.
   std::shared_ptr<StorageResource> resource = path.create(false, encryption.method != EncryptionMethod::None, version);
   try {
      main.database->bindToStorageResource(std::move(resource), path.getRedoLogPath(), encryption);
   } catch (...) {
      // A file without header and catalog would pass for an existing database later on.
      main.database->close().reset();
      path.provider->remove(path);
      throw;
   }
   Entry& persisted = entries.try_emplace(target, target).first->second;
   persisted.state = EntryState::Loaded;
   persisted.accessMode = main.accessMode;
   // Only ownership moves; the Database object keeps its address, so pointers to it stay valid.
   persisted.database = std::move(main.database);
   persisted.storagePath = path;
   persisted.referenceCount = 1;
   // The reference is redirected before mainEntry is destroyed, and the referenceCount of 1 set
   // above is the count it now stands for.
   mainReference->entry = &persisted;
   mainEntry.reset();
}

// Throws when the mapping rules yield no target, so persistMainDatabase fails here before it has
// created any storage.
CanonicalStoragePath DatabaseRegistry::resolveMappedStoragePath(const DatabaseId& id) {
   StorageTarget target = mappingRules.map(id);
   if (target.kind == StorageTarget::Kind::Unresolved)
      throw RuntimeException(makeSqlstate("58S01"),
         LocalizedString(modulePath, "Norda was unable to resolve the storage identifier for database {0}.",
            id.toString()));
   return storageProviders.getCanonicalPath(target);
}

}
