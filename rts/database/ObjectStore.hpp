// The keyed object storage of one database over its main storage resource: compression, encryption and checksums of objects, the shadow object store, the data key and access statistics.
#pragma once

#include "infra/util/Compressor.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/SharedSpinlock.hpp"
#include "rts/database/storage/DatabaseFileInfo.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/database/storage/StorageBuffer.hpp"
#include "rts/partition/PartitionObjectStore.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

class DatabaseCacheManager;
class GlobalInfrastructure;
class LimitingTracker;
class StorageResource;
struct StorageIdentifier;
template <class T>
class Setting;

extern Setting<std::chrono::milliseconds> objectstoreBackingResourceSlowThreshold; // objectstore_backing_resource_slow_threshold
extern Setting<bool> forceShadowObjectstore;                 // force_shadow_objectstore
extern Setting<bool> objectstoreValidateChecksums;           // objectstore_validate_checksums
extern Setting<bool> objectstoreLogValidateChecksums;        // objectstore_log_validate_checksums
extern Setting<bool> objectstoreCacheEncryptedResources;     // objectstore_cache_encrypted_resources
extern Setting<bool> objectstoreMarkUnneededAfterRead;       // objectstore_mark_unneeded_after_read
extern Setting<double> tentativeCompressionThreshold;        // tentative_compression_threshold

// The key bytes of a "provider:data" key text. 22023 for an empty text, a text without a colon,
// an unknown provider and data that gives no key bytes.
SecureCharVector parseEncryptionKey(const SecureCharVector& keyText);

// Object operations run on many threads at once; open, close, the key operations, commit,
// wipe and destruction are called by the owner while none runs. Errors are
// norda::RuntimeException of the module rts/database/ObjectStore.
class ObjectStore final : public PartitionObjectStore {
   public:
   // The id of the record of key id keyId.
   static ObjectStoreId keyRecordId(uint8_t keyId) noexcept;

   // Without a cache manager there is no database cache and no shadow object store: objects
   // that cannot be used in place in the main resource cannot be accessed then.
   ObjectStore(LimitingTracker& tracker, DatabaseCacheManager* cacheManager);
   ObjectStore(const ObjectStore&) = delete;
   ObjectStore& operator=(const ObjectStore&) = delete;
   ~ObjectStore();

   // ----- life cycle -----
   // Binds the resource as the main resource (releasing one bound before) and obtains the
   // shadow object store unless the resource is transient.
   void open(std::shared_ptr<StorageResource> resource);
   // Logs "objstore-close", drops the data key, hands the shadow resource to the database
   // cache when that is allowed, and returns the main resource (empty when none was bound).
   // Does not commit.
   std::shared_ptr<StorageResource> close();
   bool isBound() const override { return mainResource != nullptr; }
   // Who names the table behind a table object: the database installs its catalog's lookup.
   using TableNamer = std::function<std::pair<std::string, std::string>(const ObjectStoreId&)>;
   void setTableNamer(TableNamer namer) { tableNamer = std::move(namer); }
   std::pair<std::string, std::string> findOwningTable(const ObjectStoreId& id) const override {
      return tableNamer ? tableNamer(id) : std::pair<std::string, std::string>();
   }
   // Null when none is bound.
   StorageResource* getStorageResource() const { return mainResource.get(); }

   // ----- the main resource's header -----
   uint16_t getVersion() const;
   NordaVersion::VersionNumber getCreationNordaVersion() const;
   NordaVersion::VersionNumber getLastModifiedNordaVersion() const;
   uint64_t getLastWrite() const;
   // The sequence number of the redo file that belongs to this database state.
   void setRedoFileSequenceNumber(uint64_t number);
   // An empty identifier while no resource is bound.
   const StorageIdentifier& getStorageIdentifier() const;
   // The process's global infrastructure; XX000 when none exists.
   GlobalInfrastructure& getGlobals() const override;

   // ----- writing -----
   // Erases an object of the id, then hands out a writer of exactly size bytes; the object is
   // stored and becomes visible when the writer is finished.
   ObjectStoreWriter insertBounded(const ObjectStoreId& id, uint64_t size, Compressor::Compression compression,
      uint8_t encryptionSchemeId) override;
   void insert(ObjectStoreId id, const void* data, uint64_t size, Compressor::Compression compression,
      uint8_t encryptionSchemeId) override;
   // Stores the plain bytes of the other store's object under the same id, by this store's rules.
   void copyFrom(const ObjectStore& other, const ObjectStoreId& id, Compressor::Compression compression,
      uint8_t encryptionSchemeId);
   void erase(ObjectStoreId id) override;
   // Moves the object to the destination id; nothing happens when the source has none.
   void rename(ObjectStoreId source, ObjectStoreId destination);
   // Zeroes the range of the handle in the main resource; the caller owns the range.
   void wipe(WriteHandle& handle);
   void commit();
   void reclaim();

   // ----- reading -----
   // The object's plain bytes; they stay valid while the object keeps its id and the store
   // stays open. XX001 when there is no object of the id.
   const void* access(const ObjectStoreId& id, uint64_t& size) override;
   // As access, but null when there is no object of the id.
   const void* accessUnchecked(const ObjectStoreId& id, uint64_t& size);
   ObjectStoreReader read(const ObjectStoreId& id) override;
   std::vector<ObjectStoreId> getValidIds() const;
   void hintDontNeedEntry(const ObjectStoreId& id) const;
   // (valid, the stored checksum) of a stored payload followed by its checksum; allZero, when
   // given, tells whether a payload whose computed checksum is 0 is all zero.
   std::pair<bool, uint32_t> validate(const void* payload, uint64_t size, bool* allZero) const;
   // When objectstore_validate_checksums is on: XX001 with the checksum message for a bad object.
   void validateIfRequested(const ObjectStoreId& id, const void* payload, uint64_t size) const;
   // Checks the checksum of every object; (true, empty) when all are valid.
   std::pair<bool, LocalizedString> validateAllObjects();
   // One object whose stored bytes fail their check, and what is wrong with it.
   struct DamagedObject {
      ObjectStoreId id;
      LocalizedString reason;
   };
   // Checks every object and lists each damaged one, in id-map slot order; the root records are not
   // looked at.
   std::vector<DamagedObject> findDamagedObjects();
   LocalizedString invalidChecksumMessage(const ObjectStoreId& id, uint32_t expected, bool allZero) const;

   // ----- keys -----
   // 1 when a key was created, 0 when the parameter asks for no encryption and has no key text.
   uint8_t createKey(const EncryptionParameter& parameter);
   // Loads the data key with the key text; a database without key record needs none.
   void unlock(uint8_t keyId, const SecureCharVector& keyText);
   // Wraps the data key under the new key text and returns a handle over the replaced record,
   // which the caller wipes after committing.
   std::unique_ptr<WriteHandle> changeEncryptionKey(uint8_t keyId, const SecureCharVector& currentKeyText,
      const SecureCharVector& newKeyText);
   // The method of the scheme: the data key's for the database scheme once a key is loaded, else none.
   EncryptionMethod getEncryptionMethod(uint8_t encryptionSchemeId) const;
   // Seals bytes kept outside the store, such as the redo log's runs, with the data key; the
   // additional data is authenticated, not stored. XX000 without a data key.
   std::vector<std::byte> encryptWithDataKey(const void* data, uint64_t size, const void* additionalData,
      uint64_t additionalDataSize) const;
   // The bytes encryptWithDataKey sealed; std::system_error when they were not sealed with this
   // key and additional data.
   std::vector<std::byte> decryptWithDataKey(const void* sealed, uint64_t size, const void* additionalData,
      uint64_t additionalDataSize) const;

   protected:
   uint32_t getCRCSeed() const;
   // Null when there is no object of the id; sets size and the length of the range holding it.
   const void* accessUncheckedImpl(const ObjectStoreId& id, uint64_t& size, uint64_t& length);
   // The plain bytes read from the main resource, without the shadow object store.
   std::unique_ptr<StorageBuffer> getStorageBuffer(ObjectStoreId id) const;
   // The decrypted bytes, or the given buffer when the entry is not encrypted; method is set
   // to the method used.
   std::unique_ptr<StorageBuffer> decryptObjectIfNecessary(const ObjectStoreIdMapEntry& entry,
      std::unique_ptr<StorageBuffer> buffer, uint64_t size, EncryptionMethod& method) const;

   private:
   TableNamer tableNamer;
   struct IoFrame;
   struct IdHash {
      size_t operator()(const ObjectStoreId& id) const noexcept { return id.hash(); }
   };
   using ExclusiveLock = std::unique_lock<SharedSpinlock>;

   void createCacheStorageResource();
   // Erases the object of the id; none when there is none, else whether its range stays
   // allocated until the next commit.
   std::optional<bool> eraseObject(ObjectStoreId id);
   LocalizedString invalidObjectSizeMessage(const ObjectStoreId& id) const;
   std::vector<DamagedObject> findDamagedObjects(const std::shared_lock<SharedSpinlock>& held);
   // Adds a stored object to the statistics, and to the current transaction's writes.
   void countWrite(uint64_t storedSize, std::chrono::steady_clock::time_point start);
   uint64_t writeToMainResource(const void* data, uint64_t size, ObjectStoreId id,
      Compressor::Compression compression, uint8_t encryptionSchemeId);
   const void* readFromMainResource(ObjectStoreId id, uint64_t& size, uint64_t& length);
   ObjectStoreIdMapEntry queueOnIoFrame(ExclusiveLock& lock, ObjectStoreId id);
   void copyStoredRange(IoFrame& frame);
   void copyTransformed(IoFrame& frame, std::unique_ptr<StorageBuffer> stored);
   void completeFrame(IoFrame& frame, uint64_t size);
   void decompressObject(const ObjectStoreId& id, const ObjectStoreIdMapEntry& entry, const void* source,
      uint64_t sourceSize, void* destination, uint64_t destinationSize) const;
   uint64_t uncompressedSize(const ObjectStoreIdMapEntry& entry, const void* plain, uint64_t size) const;
   // The main entry of the id when it is valid.
   std::optional<ObjectStoreIdMapEntry> findMainEntry(const ObjectStoreId& id) const;
   void installDataKey(EncryptionMethod method, SecureCharVector&& key);

   std::unordered_map<ObjectStoreId, std::shared_ptr<IoFrame>, IdHash> readFrames;
   mutable SharedSpinlock lock;
   bool forceShadow = false;
   std::shared_ptr<StorageResource> mainResource;
   std::shared_ptr<StorageResource> cacheResource;
   bool hadCacheHit = false;
   EncryptionMethod encryptionMethod = EncryptionMethod::None;
   std::optional<SecureCharVector> dataKey;
   LimitingTracker& tracker;
   DatabaseCacheManager* cacheManager;
   std::atomic<uint64_t> directAccessedBytes{0};
   std::atomic<uint64_t> writtenBytes{0};
   std::atomic<uint64_t> indirectAccessedBytes{0};
   std::atomic<uint64_t> cacheWriteBytes{0};
   std::atomic<uint64_t> cacheReadBytes{0};
};

}
