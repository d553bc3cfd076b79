// Operations on a whole database file with a private object store: changing its encryption key and validating every object.
#include "rts/database/Database.hpp"

#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseHeader.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/log/RedoLog.hpp"

#include <optional>
#include <string>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/database/Database";

// One line per damaged object, naming the table behind a table object when the file's catalog can be read.
LocalizedString describeDamage(ObjectStore& store, const std::vector<ObjectStore::DamagedObject>& damaged) {
   std::unique_ptr<DatabaseCatalog> catalog;
   try {
      catalog = DatabaseCatalog::make(DatabaseCatalog::Kind::Persisted, "validate");
      if (!catalog->readDocument(store)) catalog.reset();
   } catch (const RuntimeException&) {
      // A damaged catalog is listed among the objects; the others are named by their ids alone.
      catalog.reset();
   }
   std::string text = damaged.size() == 1 ? "" : std::to_string(damaged.size()) + " damaged objects:";
   for (const ObjectStore::DamagedObject& object : damaged) {
      std::optional<std::pair<std::string, std::string>> table;
      if (catalog && object.id.isTableObject()) table = catalog->findTableName(object.id.part3());
      LocalizedString line = table ? LocalizedString(modulePath, "object \"{0}\" of table \"{1}.{2}\": {3}",
                                        object.id.to_string(), table->first, table->second, object.reason.original())
                                   : LocalizedString(modulePath, "object \"{0}\": {1}", object.id.to_string(),
                                        object.reason.original());
      if (!text.empty()) text += "\n";
      text += line.original();
   }
   return LocalizedString::fromText(std::move(text));
}

}

void Database::alter(LimitingTracker& tracker, std::shared_ptr<StorageResource> resource,
   const SecureCharVector& currentKeyText, const SecureCharVector& newKeyText) {
   ObjectStore store(tracker, nullptr);
   logging::TimedLog record(logDatabase.get(), logging::Level::info, "db-alter");
   store.open(std::move(resource));
   if (record.active) record.timer.endPhase("objstore-open");
   std::unique_ptr<WriteHandle> replaced =
      store.changeEncryptionKey(ObjectStoreId::databaseEncryptionSchemeId, currentKeyText, newKeyText);
   store.commit();
   // The old wrapping goes only once the new one is durable.
   store.wipe(*replaced);
   store.commit();
   store.close().reset();
}

std::pair<bool, LocalizedString> Database::validate(CanonicalStoragePath& path, UUID& uuid, LimitingTracker& tracker,
   DatabaseCacheManager* cacheManager, const ClusterLockHandle* lockHandle) {
   ObjectStore store(tracker, cacheManager);
   std::pair<bool, LocalizedString> result;
   try {
      store.open(path.open(AccessMode::ReadOnly, false, lockHandle));
      // A header that fails its checksum is one damaged object among those listed below.
      std::optional<LocalizedString> headerDamage;
      try {
         uuid = readHeader(store).getUUID();
      } catch (const RuntimeException& e) {
         if (e.state != makeSqlstate("XX001")) throw;
         headerDamage = e.message;
      }
      result = store.validateAllObjects();
      if (headerDamage && result.first) result = {false, *headerDamage};
      if (!result.first) {
         // Every damaged object is listed, after what the root records lost.
         std::vector<ObjectStore::DamagedObject> damaged = store.findDamagedObjects();
         if (!damaged.empty()) {
            std::string first = result.second.original();
            std::string lost = first == damaged.front().reason.original() ? "" : first + "\n";
            result.second = LocalizedString::fromText(lost + describeDamage(store, damaged).original());
         }
      }
      // A database is only as good as the log its next start replays.
      if (result.first)
         RedoLog::check(path.getRedoLogPath().string(), uuid,
            store.getStorageResource()->getFileInfo().redoFileSequenceNumber);
   } catch (const RuntimeException& e) {
      return {false, e.message};
   }
   std::shared_ptr<StorageResource> resource = store.close();
   path.relinquish(resource);
   return result;
}

}
