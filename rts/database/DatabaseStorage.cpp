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
#include "rts/database/ObjectStore.hpp"
#include "rts/database/TransactionManager.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <exception>
#include <mutex>
#include <system_error>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/database/Database";

void failRecoveryTest() {
   throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "recovery test"));
}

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

bool Database::isPersisted() const {
   StorageResource* resource = getStorageResource();
   return resource && resource->isOpen();
}

StorageIdentifier Database::getStorageIdentifier() const {
   StorageResource* resource = getStorageResource();
   return resource ? resource->getStorageIdentifier() : StorageIdentifier{};
}

void Database::load(std::shared_ptr<StorageResource> resource, const boost::filesystem::path&, const SecureCharVector&) {
   transactionManager->clearTransactions();
   if (resource) objectStore->open(std::move(resource));
}

void Database::save(int flags) {
   try {
      if (flags & 2) failRecoveryTest();
      {
         SharedMutex::lock(getLatch());
         std::unique_lock latch(getLatch(), std::adopt_lock);
         logging::LogContext noContext;
         transactionManager->pruneCommittedTransactions(&noContext, TransactionManager::PruneMode::Synchronous);
      }
      transactionManager->clearTransactions();
      if (accessMode == DatabaseAccessMode::ReadOnly) return;
      if (!isPersisted())
         throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "no database specified"));
      if (flags & 4) failRecoveryTest();
      getStorageResource()->commit();
      if (flags & 8) failRecoveryTest();
      if (flags & 16) failRecoveryTest();
   } catch (const RuntimeException& e) {
      throw RuntimeException(e.state, LocalizedString(modulePath, "unable to save database: {0}", e.message));
   }
}

std::shared_ptr<StorageResource> Database::close() { return objectStore->close(); }

void Database::bindToStorageResource(std::shared_ptr<StorageResource> resource, const boost::filesystem::path&,
   const EncryptionParameter&) {
   if (isPersisted()) {
      if (!getStorageResource()->isTemporary())
         throw RuntimeException(makeSqlstate("55000"),
            LocalizedString(modulePath, "The database cannot be bound to {0}, as it is already bound to {1}.",
               resource->getStorageIdentifier().toString(), getStorageResource()->getStorageIdentifier().toString()));
      // The last holder of a transient resource closes it, which removes its file.
      objectStore->close();
   }
   try {
      uuid = generateUUID();
   } catch (const std::system_error& e) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "`generateUUIDv4()` failed."), e);
   }
   objectStore->open(std::move(resource));
   headerDirty = true;
}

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
   logging::flushLogger(std::chrono::milliseconds(5000));
   std::terminate();
}

}
