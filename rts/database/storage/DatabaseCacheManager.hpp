// The process's cache of scratch database files on local disk: the local file a database used the last time it was open, kept while the database stays unchanged, bounded by disk space, entry count and age.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace boost::filesystem {
class path;
}

namespace norda {

class CachingFileStorageResource;
class MemoryLimit;
class Multiplexer;
class StorageResource;
class TempDiskSpaceManager;
template <class T>
class Setting;

extern Setting<MemoryLimit> dbcacheDiskLimit;                        // dbcache_disk_limit
extern Setting<unsigned> dbcacheEntryLimit;                          // dbcache_entry_limit
extern Setting<std::chrono::milliseconds> dbcacheEntryLifetime;      // dbcache_entry_lifetime
extern Setting<boost::filesystem::path> dbcacheDirectory;            // dbcache_directory

// What the cache needs from the layers above storage, where the storage provider registry and
// the database file versions live.
class NewDatabaseSource {
   public:
   virtual ~NewDatabaseSource() = default;
   // The file-format version that databases created now get.
   virtual uint16_t versionForNewDatabases() const = 0;
   // A new transient database of the name on the default transient provider.
   virtual std::shared_ptr<StorageResource> createTransientDatabase(const std::string& name) = 0;
};

// One per process, shared by all sessions. The caller's protocol: on opening a database that
// is not transient, request its file; on a miss, create one and fill it; on closing the
// database, put the file back. The manager adds no lock: its cache serialises itself.
class DatabaseCacheManager {
   public:
   // Reads the four settings once; the cache is off unless dbcache_disk_limit, the entry limit
   // and two thirds of the entry lifetime are all above 0. Enabled, it registers its cache
   // with the disk space manager and a "DbCacheEvictionTask" with the multiplexer, which must
   // be stopped and joined before the manager goes. A dbcache_directory that is no directory is
   // 42809; a system error while resolving it is thrown with the state it maps to (58000 when
   // none).
   DatabaseCacheManager(TempDiskSpaceManager& tempDiskSpaceManager, NewDatabaseSource& newDatabases,
      Multiplexer& multiplexer);
   DatabaseCacheManager(const DatabaseCacheManager&) = delete;
   DatabaseCacheManager& operator=(const DatabaseCacheManager&) = delete;
   // Drops every kept file.
   ~DatabaseCacheManager();

   bool isEnabled() const;
   // A new, empty cache file for the database; disabled, a transient database "norda_dbcache".
   std::shared_ptr<StorageResource> create(const StorageResource& database);
   // The kept file of the database, mapped again and no longer in the cache, when its root
   // record is still the one the file was put back with; else empty (a stale file is dropped).
   std::shared_ptr<CachingFileStorageResource> request(const StorageResource& database);
   // Keeps the file under the database's current root record, unmapped and shrunk; may evict
   // older files. Disabled, it leaves the file to the caller.
   void put(const StorageResource& database, std::shared_ptr<CachingFileStorageResource>&& file);
   // Drops every kept file.
   void clear();

   class Impl;

   private:
   std::unique_ptr<Impl> impl;
};

}
