// Operations on a whole database file with a private object store: changing its encryption key and validating every object.
#include "rts/database/Database.hpp"

#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/DatabaseHeader.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/log/RedoLog.hpp"

#include <optional>

namespace norda {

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
      uuid = readHeader(store).getUUID();
      result = store.validateAllObjects();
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
