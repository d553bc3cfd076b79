// Test support for the database cache: its settings, a stand-in for transient databases, databases to cache files for.
#pragma once

#include "StorageTestSupport.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/Cache.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/database/storage/CachingFileStorageResource.hpp"
#include "rts/database/storage/DatabaseCacheManager.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"
#include "rts/resgov/TempDiskSpaceManager.hpp"
#include "test/rts/resgov/TempDiskSpaceTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::test {

// Transient databases as mapped temporary files named by the name they are asked for.
class FakeNewDatabases final : public NewDatabaseSource {
   public:
   explicit FakeNewDatabases(boost::filesystem::path directory) : directory(std::move(directory)) {}

   uint16_t versionForNewDatabases() const override { return 1; }
   std::shared_ptr<StorageResource> createTransientDatabase(const std::string& name) override {
      names.push_back(name);
      return std::make_shared<MmapStorageResource>(
         GrowableFile::openInDirectory(name, directory, GrowableFile::noopOnAllocate(), 0), StorageIdentifier{name, "transient"});
   }

   std::vector<std::string> names;

   private:
   boost::filesystem::path directory;
};

// The settings of one manager, applied before it is built and reset afterwards.
struct DatabaseCacheSettings {
   std::optional<MemoryLimit> diskLimit;
   std::optional<unsigned> entryLimit;
   std::optional<std::chrono::milliseconds> lifetime;
   std::optional<boost::filesystem::path> directory;
};

class DatabaseCacheTest : public ::testing::Test {
   protected:
   // An enabled cache with room for everything the tests put, in a directory of the test.
   DatabaseCacheSettings enabledSettings() const {
      return {MemoryLimit(BoundedQuantity::absolute(GiB)), std::nullopt, std::nullopt, cacheDirectory.path};
   }

   DatabaseCacheManager& makeManager(const DatabaseCacheSettings& settings) {
      if (settings.diskLimit) diskLimit.emplace(dbcacheDiskLimit, *settings.diskLimit);
      if (settings.entryLimit) entryLimit.emplace(dbcacheEntryLimit, *settings.entryLimit);
      if (settings.lifetime) lifetime.emplace(dbcacheEntryLifetime, *settings.lifetime);
      if (settings.directory) directory.emplace(dbcacheDirectory, *settings.directory);
      manager.emplace(volumes, newDatabases, multiplexer);
      return *manager;
   }

   // A new database file of the test.
   std::unique_ptr<MmapStorageResource> makeDatabase(const std::string& name) {
      return createFileStorageResource<MmapStorageResource>(
         StorageIdentifier{(databaseDirectory.path / name).string(), "file"}, 1, true, false, hook);
   }

   // Writes an object of the size into the resource; its bytes are all value.
   static ObjectStoreIdMapEntry writeObject(StorageResource& resource, uint32_t n, uint64_t size, char value) {
      auto handle = resource.allocate(size);
      std::memset(handle->memory, value, size);
      resource.writeBack(*handle);
      resource.markUncommittedChanges();
      return resource.registerObject(ObjectStoreId::make(ObjectStoreId::Index, 2, 0, 0, n), *handle, size, 0, 0);
   }

   // A new cache file for the database, filled with one object.
   std::shared_ptr<CachingFileStorageResource> makeFile(const StorageResource& database, uint32_t n = 1) {
      auto file = std::dynamic_pointer_cast<CachingFileStorageResource>(manager->create(database));
      EXPECT_TRUE(file);
      if (file) writeObject(*file, n, 1000, 'c');
      return file;
   }

   // The cache the manager registered with the disk space manager.
   Cache<1>& cache() { return *volumes.getRegisteredCaches().at(0).cache; }
   LimitingTracker& cacheTracker() { return *volumes.getRegisteredCaches().at(0).tracker; }

   // The reasons of the "dbcache-evict" records so far, in order.
   std::vector<std::string> evictionReasons() const {
      std::vector<std::string> reasons;
      for (auto& record : capture.records("dbcache-evict")) reasons.push_back(record->findChild("v").findChild("reason").readString());
      return reasons;
   }

   LogCapture capture;
   TemporaryDirectory cacheDirectory;
   TemporaryDirectory databaseDirectory;
   RecordingHook hook;
   LimitingTracker diskCacheTracker{"global_disk_cache", 0, nullptr};
   FakeVolumeManager volumes{diskCacheTracker};
   FakeNewDatabases newDatabases{databaseDirectory.path};
   Multiplexer multiplexer;
   std::optional<ScopedSetting<MemoryLimit>> diskLimit;
   std::optional<ScopedSetting<unsigned>> entryLimit;
   std::optional<ScopedSetting<std::chrono::milliseconds>> lifetime;
   std::optional<ScopedSetting<boost::filesystem::path>> directory;
   // Goes before the settings are reset and before the multiplexer and the disk space manager.
   std::optional<DatabaseCacheManager> manager;
};

}
