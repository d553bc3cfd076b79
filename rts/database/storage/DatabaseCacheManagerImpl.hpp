// The state of the database cache manager, shared with the cache files that report their closing to it.
#pragma once

#include "infra/osdep/MountId.hpp"
#include "infra/util/Cache.hpp"
#include "rts/database/storage/DatabaseCacheManager.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>

namespace norda {

class LimitingTracker;
namespace logging {
class Log;
}

class DatabaseCacheManager::Impl {
   public:
   Impl(TempDiskSpaceManager& tempDiskSpaceManager, NewDatabaseSource& newDatabases, Multiplexer& multiplexer);
   Impl(const Impl&) = delete;
   Impl& operator=(const Impl&) = delete;
   ~Impl();

   std::shared_ptr<StorageResource> create(const StorageResource& database);
   std::shared_ptr<CachingFileStorageResource> request(const StorageResource& database);
   void put(const StorageResource& database, std::shared_ptr<CachingFileStorageResource>&& file);
   void clear();
   // Called by a cache file when it is closed, also while the cache evicts it under its lock:
   // only logs.
   void onEvicted(const CachingFileStorageResource& file);

   bool isEnabled() const { return enabled; }

   private:
   // The cache directory: dbcache_directory when it is set and not empty, else the temporary
   // directory. The init record gets what was provided.
   static boost::filesystem::path resolveDirectory(logging::Log& log);
   // The bytes the cache holds now.
   uint64_t cacheSize() const;

   // The bytes of the files in the cache; present while enabled.
   std::unique_ptr<LimitingTracker> diskTracker;
   MountId mount;
   TempDiskSpaceManager* tempDiskSpaceManager;
   NewDatabaseSource* newDatabases;
   boost::filesystem::path cacheDirectory;
   uint64_t entryLimit = 0;
   uint64_t sizeLimit = 0;
   // Two thirds of dbcache_entry_lifetime: the age at which an entry expires.
   int64_t entryLifetimeMs = 0;
   bool enabled = false;
   // Keyed by the text form of a database's location; present while enabled.
   std::unique_ptr<Cache<1>> cache;
};

}
