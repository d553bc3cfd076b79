// Test support for the object store: a database file of the test, a database cache manager for shadow resources, stores over both file resource kinds.
#pragma once

#include "test/rts/database/storage/DatabaseCacheTestSupport.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/ExplicitIoStorageResource.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::test {

inline ObjectStoreId blockId(uint32_t n) { return ObjectStoreId::make(ObjectStoreId::RelationDataBlock, 3, 1, 0, n); }

// Bytes that compress well, and bytes that do not compress at all.
inline std::string repetitive(size_t size) {
   std::string bytes(size, 'a');
   for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i / 64) % 3);
   return bytes;
}

inline std::string noise(size_t size, uint32_t seed = 1) {
   std::string bytes(size, '\0');
   uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
   for (auto& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      byte = static_cast<char>(state);
   }
   return bytes;
}

inline SecureCharVector keyText(const std::string& text) { return SecureCharVector(std::string_view(text)); }

// A 32-byte raw key text, usable with either derivation.
inline const std::string rawKey = "plain:0123456789abcdef0123456789abcdef";

// Shadow resources as new mapped database files in a directory of the test.
class MappedNewDatabases final : public NewDatabaseSource {
   public:
   explicit MappedNewDatabases(boost::filesystem::path directory) : directory(std::move(directory)) {}

   uint16_t versionForNewDatabases() const override { return 1; }
   std::shared_ptr<StorageResource> createTransientDatabase(const std::string& name) override {
      StorageIdentifier identifier{(directory / (name + std::to_string(++count))).string(), "transient"};
      return createFileStorageResource<MmapStorageResource>(std::move(identifier), 1, true, false, hook);
   }

   private:
   boost::filesystem::path directory;
   RecordingHook hook;
   int count = 0;
};

class ObjectStoreTest : public ::testing::Test {
   protected:
   // Keys live in secure memory.
   static void SetUpTestSuite() { previousPool = SecureMemoryPool::setGlobal(&pool()); }
   static void TearDownTestSuite() { SecureMemoryPool::setGlobal(previousPool); }
   static SecureMemoryPool& pool() {
      static SecureMemoryPool instance;
      return instance;
   }
   static inline SecureMemoryPool* previousPool = nullptr;

   ~ObjectStoreTest() override {
      stores.clear();
      manager.reset();
   }

   StorageIdentifier identifier() const { return {(databaseDirectory.path / "db.norda").string(), "file"}; }

   // A new database file, committed once.
   std::shared_ptr<StorageResource> createFile(bool mapped = true, uint16_t version = 1) {
      std::shared_ptr<FileStorageResource> resource = makeResource(mapped, AccessMode::ReadWrite);
      resource->create(version, true, false, false, hook);
      return resource;
   }

   std::shared_ptr<StorageResource> openFile(bool mapped = true, AccessMode mode = AccessMode::ReadWrite) {
      std::shared_ptr<FileStorageResource> resource = makeResource(mapped, mode);
      resource->open(false, hook);
      return resource;
   }

   std::shared_ptr<FileStorageResource> makeResource(bool mapped, AccessMode mode) const {
      if (mapped) return std::make_shared<MmapStorageResource>(mode, identifier());
      return std::make_shared<ExplicitIoStorageResource>(mode, identifier());
   }

   // A store of the test over the resource, with the test's cache manager (the database cache
   // is off).
   ObjectStore& openStore(std::shared_ptr<StorageResource> resource) {
      if (!manager) manager.emplace(volumes, newDatabases, multiplexer);
      stores.push_back(std::make_unique<ObjectStore>(tracker, &*manager));
      stores.back()->open(std::move(resource));
      return *stores.back();
   }

   // Closes the store and the resource without committing.
   static void closeAll(ObjectStore& store) {
      if (auto resource = store.close()) resource->close();
   }

   static std::string contentOf(ObjectStore& store, const ObjectStoreId& id) {
      uint64_t size = 0;
      const void* data = store.access(id, size);
      return std::string(static_cast<const char*>(data), size);
   }

   static std::optional<ObjectStoreIdMapEntry> entryOf(const StorageResource& resource, const ObjectStoreId& id) {
      auto slot = resource.getObjectMap().findUsed(id);
      if (!slot) return std::nullopt;
      return resource.getObjectMap().entry(*slot);
   }

   TemporaryDirectory databaseDirectory;
   TemporaryDirectory shadowDirectory;
   RecordingHook hook;
   LimitingTracker diskCacheTracker{"global_disk_cache", 0, nullptr};
   FakeVolumeManager volumes{diskCacheTracker};
   MappedNewDatabases newDatabases{shadowDirectory.path};
   Multiplexer multiplexer;
   LimitingTracker tracker{"objectstore_test", 0, nullptr};
   std::optional<DatabaseCacheManager> manager;
   std::vector<std::unique_ptr<ObjectStore>> stores;
};

}
