// The database cache manager: its settings, the cache directory and limits, and the create, request, put and clear of cache files.
#include "rts/database/storage/DatabaseCacheManager.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/CachingFileStorageResource.hpp"
#include "rts/database/storage/DatabaseCacheManagerImpl.hpp"
#include "rts/database/storage/EvictionTask.hpp"
#include "rts/resgov/TempDiskSpaceManager.hpp"

#include <boost/filesystem/operations.hpp>

#include <string>
#include <system_error>
#include <utility>

namespace norda {

// Keeps scratch files of databases for reuse, keyed by the database's location and checked against
// its root record. The constructor turns the settings into a directory, limits and an eviction
// policy; with the default disk limit of 0 there is no cache, and create falls back to a plain
// transient database. Otherwise a file made by create enters the cache through put, and request
// takes it out again, so that it has one user at a time. Each file reports back through onEvicted
// when it closes, which is why the manager has to outlive its files.
Setting<MemoryLimit> dbcacheDiskLimit(SettingOptions::Public, "dbcache_disk_limit",
   "The disk usage limit of the database cache in bytes or percent of directory capacity. A value of 0 disables the "
   "cache",
   MemoryLimit(BoundedQuantity::absolute(0)), std::make_unique<MemoryLimitSettingInterpreter>(true));
// The default is the largest 32-bit unsigned value, in practice no limit on the number of entries.
Setting<unsigned> dbcacheEntryLimit(SettingOptions::Public, "dbcache_entry_limit",
   "The entry limit of the database cache. A value of 0 disables the cache ", 4294967295u);
// The default is seven days: 7 * 24 * 3600 * 1000 = 604800000 milliseconds.
Setting<std::chrono::milliseconds> dbcacheEntryLifetime(SettingOptions::Public, "dbcache_entry_lifetime",
   "The duration after witch a cache entry expires, A value of 0 disables the cache",
   std::chrono::milliseconds(604800000));
Setting<boost::filesystem::path> dbcacheDirectory(SettingOptions::Public, "dbcache_directory",
   "The directory where the cache files should be placed. If an empty directory is provided, it will fall back to the "
   "temp directory",
   boost::filesystem::path());

namespace {

constexpr const char* modulePath = "rts/database/storage/DatabaseCacheManager";
constexpr const char* filePrefix = "norda_dbcache";

void pathEntry(logging::Log& log, const char* key, const boost::filesystem::path& path) {
   log.writer().objectEntry(key);
   log << path;
}

void locationEntry(logging::Log& log, const char* key, const StorageIdentifier& location) {
   log.writer().objectEntry(key);
   writeStorageIdentifier(log, location);
}

// Fingerprints are 64-bit hashes, written in decimal.
void fingerprintEntry(logging::Log& log, const char* key, const DatabaseFileInfo& info) {
   // Passed as a string, a hash above 2^53 keeps all its digits even in JSON readers that hold
   // numbers as doubles.
   writeEntry(log, key, std::string_view(std::to_string(info.hash())));
}

void metadataEntry(logging::Log& log, const char* key, const DatabaseFileInfo& info) {
   log.writer().objectEntry(key);
   // writeLog gets the bare writer, so the object around its entries is opened and closed here.
   logging::beginObject(log);
   info.writeLog(log.writer());
   logging::endObject(log);
}

// The division is done in floating point to keep fractions: 1572864 bytes give 1.5.
double mebibytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}

// Limits and lifetime are read from the settings here and kept in members. Entries get two thirds
// of the configured lifetime: the default of 604800000 ms becomes 403200000 ms, which is 4 days
// and 16 hours.
DatabaseCacheManager::Impl::Impl(TempDiskSpaceManager& tempDiskSpaceManager, NewDatabaseSource& newDatabases,
   Multiplexer& multiplexer)
   : tempDiskSpaceManager(&tempDiskSpaceManager), newDatabases(&newDatabases), entryLimit(dbcacheEntryLimit.get()),
     entryLifetimeMs(dbcacheEntryLifetime.get().count() * 2 / 3) {
   logging::TimedLog log(logging::Level::trace, "dbcache-init");
   // Declared outside the try block because its mount and tracker are needed after it.
   TempDiskSpaceManager::Volume volume;
   try {
      cacheDirectory = resolveDirectory(log);
      // A relative limit is taken from the total capacity, not the free space: 10 percent of a 500
      // GB volume is 50 GB however full it is.
      uint64_t capacity = filesystem::space(cacheDirectory).capacity;
      if (log.active) writeEntry(log, "cache-directory-capacity", capacity);
      MemoryLimit limit = dbcacheDiskLimit.get();
      if (limit.isRelative()) {
         sizeLimit = limit.resolve(capacity);
         if (log.active) writeEntry(log, "size-limit-isRelative", true);
      } else {
         sizeLimit = limit.getAmount();
         if (log.active) writeEntry(log, "size-limit-isAbsolute", true);
      }
      if (log.active) writeEntry(log, "size-limit", sizeLimit);
      volume = tempDiskSpaceManager.getVolume(cacheDirectory);
   } catch (const std::system_error& e) {
      if (log.active) {
         writeEntry(log, "error-msg", std::string_view(e.what()));
         log.writer().objectEntry("error-code");
         log.writer().intValue(e.code().value());
      }
      // The message names the directory as it was configured, which may be empty when the temp
      // directory was used instead.
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Processing the `dbcache_directory` path {0} failed with a system error.",
            toQuotedString(dbcacheDirectory.get())),
         e);
   }
   // Remembered so that put can have the usage of this mount checked.
   mount = volume.mount;

   auto policy = std::make_unique<Cache<1>::CombinedEvictionPolicy>();
   policy->add(std::make_unique<Cache<1>::LimitCacheSizePolicy>(sizeLimit));
   policy->add(std::make_unique<Cache<1>::KeepNEntriesPolicy>(static_cast<int64_t>(entryLimit)));
   policy->add(std::make_unique<TimeLimitEvictionPolicy>(std::chrono::milliseconds(entryLifetimeMs)));
   // The combined policy decides from all three limits whether there is a cache at all.
   enabled = !policy->isDisabled();
   if (log.active) writeEntry(log, "enabled", enabled);
   // From here on a disabled manager has neither cache nor tracker, so the other methods test
   // enabled before they touch either.
   if (!enabled) return;

   // The tracker is made before the cache, which charges its entries to it through a plain
   // pointer. Its parent is the volume's tracker.
   diskTracker = std::make_unique<LimitingTracker>("database_cache_disk_tracker", 0, volume.tracker);
   cache = std::make_unique<Cache<1>>("Cache", std::move(policy), diskTracker.get(), false);
   tempDiskSpaceManager.registerCache(*cache, *diskTracker, volume);
   // The task works on this manager's cache, so the multiplexer must no longer run it once the
   // manager is destroyed. It is given half the full configured lifetime, by default 302400000 ms
   // or three and a half days, not half of the shortened one.
   multiplexer.addTask(
      std::make_unique<EvictionTask>(*cache, dbcacheEntryLifetime.get() / 2, "DbCacheEvictionTask"), std::chrono::milliseconds(0));
   if (log.active) {
      pathEntry(log, "cache-path", cacheDirectory);
      writeEntry(log, "entry-limit", entryLimit);
      writeEntry(log, "entry-duration", static_cast<double>(entryLifetimeMs) / 1000.0);
   }
}

// Files still in the cache call onEvicted as they close, so the manager's members must be usable
// until the cache is gone.
DatabaseCacheManager::Impl::~Impl() {
   try {
      clear();
   } catch (...) {
      // Logging the clear may fail; the files go with the cache all the same.
   }
   // The cache goes before the tracker: closing files read the tracker through cacheSize when they
   // log their eviction.
   cache.reset();
   diskTracker.reset();
}

// Gives the temp directory unless a path was set explicitly and is not empty. A failure to
// canonicalize is only logged and the fallback path is used, while a path that is not a directory
// ends in 42809.
boost::filesystem::path DatabaseCacheManager::Impl::resolveDirectory(logging::Log& log) {
   boost::filesystem::path provided = dbcacheDirectory.get();
   if (!dbcacheDirectory.isExplicitlySet() || provided.empty()) return filesystem::tempDirectory();
   if (log.active) pathEntry(log, "provided-path", provided);
   auto onError = [&](const std::system_error& error) {
      logging::Log failure(logging::Level::info, "canonicalization-error");
      if (!failure.active) return;
      writeEntry(failure, "msg", std::string_view("Unable to obtain canonical path; retried without resolving symlinks"));
      pathEntry(failure, "path", provided);
      writeEntry(failure, "reason", std::string_view(error.what()));
   };
   // The current directory is passed as the base for a relative path.
   boost::filesystem::path directory = filesystem::canonicalizeWithFallback(provided, onError, filesystem::current_path());
   if (filesystem::status(directory).type() != boost::filesystem::directory_file)
      throw RuntimeException(makeSqlstate("42809"),
         LocalizedString(modulePath, "The specified `dbcache_directory` path {0} is not a directory.",
            toQuotedString(provided)));
   return directory;
}

// Only valid with the cache enabled, as the tracker is null otherwise.
uint64_t DatabaseCacheManager::Impl::cacheSize() const { return diskTracker->current.load(); }

// The new file is not in the cache yet: the caller owns it alone until it hands it to put. Its
// root info is a copy of the database's record at this moment.
std::shared_ptr<StorageResource> DatabaseCacheManager::Impl::create(const StorageResource& database) {
   if (!enabled) return newDatabases->createTransientDatabase(filePrefix);
   logging::TimedLog log(logging::Level::trace, "dbcache-create");
   const StorageIdentifier& location = database.getStorageIdentifier();
   if (log.active) {
      locationEntry(log, "database-path", location);
      writeEntry(log, "entry-limit", entryLimit);
      fingerprintEntry(log, "fingerprint", database.getFileInfo());
      writeEntry(log, "entries", static_cast<uint64_t>(cache->getEntryCount()));
   }
   GrowableFile::OnAllocate& hook = tempDiskSpaceManager->getReclaimOnAllocate();
   // Starts out without a file, so that the opened one can be moved in from the try block and
   // still be there after it.
   GrowableFile file(hook);
   StorageIdentifier ownLocation;
   try {
      file = GrowableFile::openInDirectory(filePrefix, cacheDirectory, hook, 0);
      // Only the path is set; the provider stays empty, as the file belongs to no storage
      // provider.
      ownLocation.path = osdep::pathToUTF8(file.getPath());
   } catch (const std::system_error& e) {
      throw RuntimeException::fromSystemError(e, makeSqlstate("58000"));
   }
   auto resource = std::make_shared<CachingFileStorageResource>(*this, location, database.getFileInfo(), std::move(file),
      std::move(ownLocation));
   // The same allocation hook that opened the file is passed on to the creation of the database in
   // it.
   resource->create(newDatabases->versionForNewDatabases(), true, false, true, hook);
   log.timer.endPhase("file-create");
   if (log.active) writeEntry(log, "cache-path", std::string_view(resource->getStorageIdentifier().path));
   return resource;
}

// Returns null for a disabled cache, a miss, a lost race or a stale file, and the caller need not
// tell them apart. A returned file is mapped and out of the cache until put brings it back.
std::shared_ptr<CachingFileStorageResource> DatabaseCacheManager::Impl::request(const StorageResource& database) {
   if (!enabled) return nullptr;
   const StorageIdentifier& location = database.getStorageIdentifier();
   // The key is the location alone, without the fingerprint, so a changed database still finds its
   // old file, which is then dropped below.
   Cache<1>::Key key(location.toString());
   std::shared_ptr<CacheableData> found = cache->get(key);
   logging::TimedLog log(logging::Level::trace, "dbcache-request");
   if (log.active) {
      locationEntry(log, "database-path", location);
      fingerprintEntry(log, "fingerprint", database.getFileInfo());
   }
   std::shared_ptr<CachingFileStorageResource> file;
   // Taking the entry out first makes this request its only owner: a concurrent request of the
   // same database that also saw it finds nothing to remove and misses.
   if (found && cache->remove(key, CacheableData::EvictionReason::EntryDropped)) {
      // The cast relies on put, which inserts nothing but files of this type.
      file = std::static_pointer_cast<CachingFileStorageResource>(std::move(found));
      // Counted before the fingerprints are compared, so a file that turns out stale has this hit
      // in its eviction record's history too.
      file->countHit();
      if (log.active) {
         writeEntry(log, "hit-count", file->getHitCount());
         writeEntry(log, "cache-path", std::string_view(file->getStorageIdentifier().path));
      }
      if (file->getRootInfo() == database.getFileInfo()) {
         // put unmapped the file before caching it, so it has to be mapped again before use.
         file->mapWithMode();
      } else {
         logging::Log mismatch(logging::Level::info, "dbcache-fingerprint-mismatch");
         if (mismatch.active) {
            locationEntry(mismatch, "database-path", location);
            fingerprintEntry(mismatch, "requested-fingerprint", database.getFileInfo());
            fingerprintEntry(mismatch, "cached-fingerprint", file->getRootInfo());
            metadataEntry(mismatch, "requested-metadata", database.getFileInfo());
            metadataEntry(mismatch, "cached-metadata", file->getRootInfo());
         }
         // The entry has already left the cache, so letting go of the pointer closes the file once
         // no other request still holds it.
         file.reset();
      }
   }
   if (log.active) writeEntry(log, "found", file != nullptr);
   return file;
}

// When the cache is disabled the caller's pointer is left untouched; otherwise ownership moves
// here at once and the caller's pointer is empty afterwards.
void DatabaseCacheManager::Impl::put(const StorageResource& database, std::shared_ptr<CachingFileStorageResource>&& file) {
   if (!enabled) return;
   std::shared_ptr<CachingFileStorageResource> kept = std::move(file);
   // Done before the insert, so that the cache sees the shrunk file's size through estimateSize.
   uint64_t size = kept->unmapAndShrink();
   {
      logging::TimedLog log(logging::Level::trace, "dbcache-put");
      if (log.active) {
         locationEntry(log, "database-path", kept->getDatabaseLocation());
         writeEntry(log, "size-mb", mebibytes(size));
         writeEntry(log, "hit-count", kept->getHitCount());
         writeEntry(log, "cache-path", std::string_view(kept->getStorageIdentifier().path));
         fingerprintEntry(log, "old-fingerprint", kept->getRootInfo());
         fingerprintEntry(log, "new-fingerprint", database.getFileInfo());
      }
      // The file now stands for the database's present state. Without this update, the next
      // request after a change would find the old record and throw the file away.
      kept->setRootInfo(database.getFileInfo());
      // Built before the insert, whose arguments move the pointer away. It uses the file's own
      // database location, the same form of key that request looks up.
      Cache<1>::Key key(kept->getDatabaseLocation().toString());
      // A file the cache does not admit is closed as the last owner lets it go.
      cache->insert(std::move(key), std::move(kept), true);
   }
   // Comes after the block, when the file has been admitted or closed and the put's log record has
   // ended.
   tempDiskSpaceManager->checkMountUsage(mount);
}

// Reaches only files that are in the cache; those taken out by request or not yet put stay with
// their owners.
void DatabaseCacheManager::Impl::clear() {
   if (!enabled || cache->getEntryCount() == 0) return;
   logging::TimedLog log(logging::Level::trace, "dbcache-clear");
   if (log.active) writeEntry(log, "initial-size", cacheSize());
   cache->clear();
   if (log.active) writeEntry(log, "final-size", cacheSize());
}

// Only logs, and removes nothing itself. It runs for any closing cache file, including one that
// was never put or was refused by the cache.
void DatabaseCacheManager::Impl::onEvicted(const CachingFileStorageResource& file) {
   logging::TimedLog log(logging::Level::trace, "dbcache-evict");
   if (!log.active) return;
   locationEntry(log, "database-path", file.getDatabaseLocation());
   writeEntry(log, "reason", std::string_view(CacheableData::evictionReasonName(file.evictionReason)));
   fingerprintEntry(log, "fingerprint", file.getRootInfo());
   writeEntry(log, "size-mb", mebibytes(file.getSize()));
   writeEntry(log, "new-cache-size", cacheSize());
   // Derived rather than remembered: with the tracker at 300 bytes and a file of 100, the record
   // shows a new size of 300 and an old one of 400.
   writeEntry(log, "old-cache-size", cacheSize() + file.getSize());
}

DatabaseCacheManager::DatabaseCacheManager(TempDiskSpaceManager& tempDiskSpaceManager, NewDatabaseSource& newDatabases,
   Multiplexer& multiplexer)
   : impl(std::make_unique<Impl>(tempDiskSpaceManager, newDatabases, multiplexer)) {}

// Defined here, where Impl is a complete type, as the owning pointer needs that to delete it.
DatabaseCacheManager::~DatabaseCacheManager() = default;

bool DatabaseCacheManager::isEnabled() const { return impl->isEnabled(); }

std::shared_ptr<StorageResource> DatabaseCacheManager::create(const StorageResource& database) {
   return impl->create(database);
}

std::shared_ptr<CachingFileStorageResource> DatabaseCacheManager::request(const StorageResource& database) {
   return impl->request(database);
}

void DatabaseCacheManager::put(const StorageResource& database, std::shared_ptr<CachingFileStorageResource>&& file) {
   impl->put(database, std::move(file));
}

void DatabaseCacheManager::clear() { impl->clear(); }

}
