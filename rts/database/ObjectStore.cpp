// The object store's settings and life cycle: construction, open with its shadow object store, close with its statistics record, and the header accessors.
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ObjectStoreSupport.hpp"

#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/storage/CachingFileStorageResource.hpp"
#include "rts/database/storage/DatabaseCacheManager.hpp"
#include "rts/database/storage/StorageResource.hpp"

namespace norda {

using objectstore::modulePath;

// Binds an object store to a main storage resource and, unless that is temporary, to a shadow
// resource for copies of its objects. Opening asks the cache manager for a shadow kept from
// earlier and otherwise has a new one made. Closing logs the traffic, forgets the key, gives a
// still matching shadow back to the manager and returns the main resource to the caller. Most
// accessors read the main resource directly and so need a bound store.
Setting<std::chrono::milliseconds> objectstoreBackingResourceSlowThreshold(
   SettingOptions::Public | SettingOptions::Mutable, "objectstore_backing_resource_slow_threshold",
   "Threshold for logging when reading from the cache object store is slow", std::chrono::milliseconds(200));
Setting<bool> forceShadowObjectstore(SettingOptions::Public | SettingOptions::Mutable, "force_shadow_objectstore",
   "Always copy objects in the shadow objectstore", false);
Setting<bool> objectstoreValidateChecksums(SettingOptions::Public | SettingOptions::Mutable,
   "objectstore_validate_checksums", "Validate checksums for all objects on access?", true);
Setting<bool> objectstoreLogValidateChecksums(SettingOptions::Mutable, "objectstore_log_validate_checksums",
   "Log the validation result of individual blocks?", false);
// Read when a store is closed; there it decides whether the shadow of a database that had a data
// key may go back to the cache manager.
Setting<bool> objectstoreCacheEncryptedResources(SettingOptions::Public, "objectstore_cache_encrypted_resources",
   "Should encrypted storage resources be cached?", false);
Setting<bool> objectstoreMarkUnneededAfterRead(SettingOptions::Public | SettingOptions::Mutable,
   "objectstore_mark_unneeded_after_read",
   "Mark read objects as unneeded after the copying to the shadow object store. Allows the OS to track memory usage "
   "more precisely.",
   true);
// At 0.4 an object of 1000 bytes is kept compressed only if it shrinks to less than 400 bytes.
Setting<double> tentativeCompressionThreshold(SettingOptions::Mutable, "tentative_compression_threshold",
   "Only objects where the compressed size is smaller than this threshold compared to the uncompressed size will "
   "actually be stored compressed",
   0.4);

namespace {

// A resource that cannot tell its size reports this.
constexpr uint64_t unknownSize = 0xFFFFFFFF;

// getStorageIdentifier returns a reference, so the answer for an unbound store must be an object
// that outlives the call.
const StorageIdentifier emptyIdentifier;

}

// The key id fills the last part and the other numbers stay 0, so different key ids give different
// record ids.
ObjectStoreId ObjectStore::keyRecordId(uint8_t keyId) noexcept {
   return ObjectStoreId::make(ObjectStoreId::DatabaseEncryptionKey, 0, 0, 0, keyId);
}

ObjectStore::ObjectStore(LimitingTracker& tracker, DatabaseCacheManager* cacheManager)
   : tracker(tracker), cacheManager(cacheManager) {
   // An explicit setting wins, even when it is false. Otherwise copies are forced exactly when
   // there is a cache manager and it is enabled.
   forceShadow = forceShadowObjectstore.isExplicitlySet() ? forceShadowObjectstore.get()
                                                          : cacheManager && cacheManager->isEnabled();
}

ObjectStore::~ObjectStore() {
   try {
      // An exception that left the destructor would end the process, so errors from closing are
      // logged instead.
      close();
   } catch (const RuntimeException& e) {
      RuntimeException::logEx(e);
   } catch (const std::exception& e) {
      RuntimeException::logEx(makeSqlstate("XX000"), LocalizedString::fromText(e.what()), nullptr);
   }
   // Closing clears the key as well, but if it throws before that point the key must still go.
   dataKey.reset();
}

// The resource must not be null. The old shadow is dropped first, since its copies belong to the
// resource being replaced.
void ObjectStore::open(std::shared_ptr<StorageResource> resource) {
   cacheResource.reset();
   hadCacheHit = false;
   mainResource = std::move(resource);
   // Erasing an object written since the last commit may then free its range at once.
   mainResource->setAllocationTracking(1);
   if (mainResource->isTemporary()) {
      // A temporary resource gets no shadow, so forcing copies into one is switched off too.
      forceShadow = false;
      return;
   }
   createCacheStorageResource();
}

// Without a cache manager the store works with no shadow, and cacheResource stays null.
void ObjectStore::createCacheStorageResource() {
   if (!cacheManager) return;
   // On a hit the shadow may already hold copies from an earlier use, so it is taken as it is and
   // skips the setup that a new one gets below.
   if (std::shared_ptr<CachingFileStorageResource> cached = cacheManager->request(*mainResource)) {
      cacheResource = std::move(cached);
      hadCacheHit = true;
      return;
   }
   hadCacheHit = false;
   std::shared_ptr<StorageResource> shadow = cacheManager->create(*mainResource);
   // Copies are never committed, so their ranges are always reusable at once.
   shadow->setAllocationTracking(0);
   shadow->attachMemoryTracker(tracker);
   logging::Log log(logging::Level::info, "objstore-tmpmapping-created");
   if (log.active) {
      log.writer().objectEntry("database");
      writeStorageIdentifier(log, mainResource->getStorageIdentifier());
      log.writer().objectEntry("temp-mapping");
      writeStorageIdentifier(log, shadow->getStorageIdentifier());
   }
   cacheResource = std::move(shadow);
}

std::shared_ptr<StorageResource> ObjectStore::close() {
   // The record is written only for an open resource that saw some traffic, so opening and closing
   // a store without using it leaves no entry.
   if (mainResource && mainResource->isOpen() &&
       (directAccessedBytes.load() || writtenBytes.load() || indirectAccessedBytes.load() || cacheWriteBytes.load() ||
          cacheReadBytes.load())) {
      logging::TimedLog log(logging::Level::info, "objstore-close");
      if (log.active) {
         log.writer().objectEntry("path");
         writeStorageIdentifier(log, mainResource->getStorageIdentifier());
         writeEntry(log, "mode", accessModeName(mainResource->getAccessMode()));
         writeEntry(log, "had-cache-hit", hadCacheHit);
         if (uint64_t size = mainResource->getSize(); size != unknownSize)
            writeEntry(log, "main-resource-size-bytes", size);
         writeEntry(log, "written-bytes", writtenBytes.load());
         log.writer().objectEntry("accessed-bytes");
         logging::beginObject(log);
         writeEntry(log, "direct", directAccessedBytes.load());
         writeEntry(log, "indirect", indirectAccessedBytes.load());
         logging::endObject(log);
         writeEntry(log, "cache-read-bytes", cacheReadBytes.load());
         writeEntry(log, "cache-write-bytes", cacheWriteBytes.load());
         if (cacheResource)
            if (uint64_t size = cacheResource->getSize(); size != unknownSize)
               writeEntry(log, "cache-resource-size-bytes", size);
      }
   }
   directAccessedBytes.exchange(0);
   writtenBytes.exchange(0);
   indirectAccessedBytes.exchange(0);

   // Remembered before the key is cleared, because the decision on keeping the shadow below
   // depends on it.
   bool hadDataKey = dataKey.has_value();
   dataKey.reset();
   encryptionMethod = EncryptionMethod::None;

   if (cacheResource) {
      // Plain copies of an encrypted database stay in the process unless that is allowed, and
      // copies of a changed database would not match it any more.
      bool keep = !(hadDataKey && !objectstoreCacheEncryptedResources.get()) && mainResource &&
                  !mainResource->hasUncommittedChanges();
      // Only a caching file resource can be given to the manager; for any other kind the cast
      // yields null and the shadow is just released.
      auto caching = std::dynamic_pointer_cast<CachingFileStorageResource>(cacheResource);
      // With the member's reference gone, the local pointer is the one this store still has, and
      // the move below passes it on to the manager.
      cacheResource.reset();
      if (keep && caching && cacheManager) cacheManager->put(*mainResource, std::move(caching));
   }
   // The move leaves the member null, so closing again, as the destructor does, finds nothing to
   // log or keep and returns null.
   return std::move(mainResource);
}

uint16_t ObjectStore::getVersion() const {
   // A store bound to no file has no format version; asking for one is a caller's error, not a crash.
   if (!mainResource) RuntimeException::throwAssertionFailed("the format version of an object store bound to no file");
   return mainResource->getFileInfo().version;
}

// The store must be bound to a file, as the resource is used unchecked;
// Sampling::isSamplePotentiallyCorrupt tests isBound first for this reason.
NordaVersion::VersionNumber ObjectStore::getCreationNordaVersion() const {
   return mainResource->getFileInfo().creationVersion;
}

NordaVersion::VersionNumber ObjectStore::getLastModifiedNordaVersion() const {
   return mainResource->getFileInfo().lastModifiedVersion;
}

uint64_t ObjectStore::getLastWrite() const { return mainResource->getFileInfo().lastWrite; }

void ObjectStore::setRedoFileSequenceNumber(uint64_t number) {
   // A new number alone must reach the file, or a redo log it already holds would be replayed.
   if (mainResource->getFileInfo().redoFileSequenceNumber != number) mainResource->markUncommittedChanges();
   // Set after the comparison, which would otherwise find no difference. Going from 6 to 7 marks a
   // change, while setting 7 again does not.
   mainResource->setRedoFileSequenceNumber(number);
}

const StorageIdentifier& ObjectStore::getStorageIdentifier() const {
   return mainResource ? mainResource->getStorageIdentifier() : emptyIdentifier;
}

// Goes through getVersion, so an unbound store fails with its assertion here too.
uint32_t ObjectStore::getCRCSeed() const { return crcSeedForVersion(getVersion()); }

GlobalInfrastructure& ObjectStore::getGlobals() const {
   ServerInfrastructure* globals = ServerInfrastructure::get();
   if (!globals)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "the global infrastructure does not exist"));
   return *globals;
}

// The entry is returned by value, so later changes to the map do not affect it. Only the main
// resource's map is searched, not the shadow's.
std::optional<ObjectStoreIdMapEntry> ObjectStore::findMainEntry(const ObjectStoreId& id) const {
   const ObjectStoreIdMap& map = mainResource->getObjectMap();
   if (auto slot = map.findUsed(id)) return map.entry(*slot);
   return std::nullopt;
}

}
