// Creating, keeping, finding again and dropping transient databases, and the close and allocation of their resources.
#include "rts/database/TransientFileStorageProvider.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/storage/EvictionTask.hpp"
#include "infra/util/LogEntries.hpp"
#include "rts/resgov/TempDiskSpaceManager.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/database/storage/TransientFileStorageProvider";
constexpr const char* filePrefix = "norda_transient";
namespace fs = boost::filesystem;

// Opens the key and then lets writeStorageIdentifier supply its value, so nothing may be written
// between the two. Callers test that the log is active first.
void writeIdentifier(logging::Log& log, const StorageIdentifier& identifier) {
   log.writer().objectEntry("storage-id");
   writeStorageIdentifier(log, identifier);
}

// Without a configured directory the system's temporary one is used. A relative path is resolved
// against the current working directory, and anything that is not a directory is refused with
// 58030, while file system errors surface as 58000.
fs::path resolveTempDirectory(const std::optional<fs::path>& configured) {
   try {
      if (!configured) return filesystem::tempDirectory();
      fs::path directory = fs::absolute(*configured, filesystem::current_path());
      if (filesystem::status(directory).type() != fs::directory_file)
         throw RuntimeException(makeSqlstate("58030"),
            LocalizedString(modulePath, "Provided temp directory is not a directory: {0}", toQuotedString(*configured)));
      return filesystem::canonicalizeWithFallback(directory, {}, filesystem::current_path());
   } catch (const std::system_error& e) {
      throw RuntimeException::fromSystemError(e, makeSqlstate("58000"));
   }
}

// A relative limit is resolved against the total capacity of the volume that holds the directory,
// not its free space, so how full the disk is at startup does not change it. An absolute limit
// needs no base, hence the 0, and the volume is not queried.
uint64_t resolveSizeLimit(const MemoryLimit& limit, const fs::path& directory) {
   if (!limit.isRelative()) return limit.resolve(0);
   try {
      return limit.resolve(filesystem::space(directory).capacity);
   } catch (const std::system_error& e) {
      throw RuntimeException::fromSystemError(e, makeSqlstate("58000"));
   }
}

}

// Only a plain pointer to the provider is kept, so the provider must outlive each resource it
// creates; close and allocate both go through it.
TransientFileStorageResource::TransientFileStorageResource(GrowableFile&& file, StorageIdentifier identifier,
   const TransientFileStorageProvider& provider, ClusterLockHandle clusterHandle)
   : MmapStorageResource(std::move(file), std::move(identifier)), clusterHandle(std::move(clusterHandle)),
     provider(&provider) {}

// Closing here, while this class's own members still exist, lets close read the provider and the
// eviction reason for its log entry.
TransientFileStorageResource::~TransientFileStorageResource() { close(); }

// Does nothing on a resource that is not open, so an explicit close followed by the destructor is
// fine. Any exception, even one from logging, ends the process.
void TransientFileStorageResource::close() noexcept {
   if (!isOpen()) return;
   // Read before the close, because the log entry below needs the size the file had while it was
   // open.
   uint64_t size = getSize();
   try {
      MmapStorageResource::close();
      logging::Log log(logging::Level::trace, "transient-resource-close");
      if (!log.active) return;
      writeIdentifier(log, getStorageIdentifier());
      writeEntry(log, "reason", CacheableData::evictionReasonName(evictionReason));
      // The tracker exists only when the provider keeps a cache. The old size is computed, not
      // measured: with 300 bytes tracked now and a file of 100, it logs 300 as new and 400 as old.
      if (const LimitingTracker* tracker = provider->getDiskTracker()) {
         uint64_t cached = tracker->current.load();
         writeEntry(log, "size", size);
         writeEntry(log, "new-cache-size", cached);
         writeEntry(log, "old-cache-size", cached + size);
      }
   } catch (...) {
      std::terminate();
   }
}

// Allocates first and checks the usage of the mount afterwards, and only when the provider has a
// cache. A failed check fails the allocation.
std::unique_ptr<WriteHandle> TransientFileStorageResource::allocate(uint64_t bytes) {
   std::unique_ptr<WriteHandle> handle = FileStorageResource::allocate(bytes);
   if (!provider->isCacheEnabled()) return handle;
   try {
      provider->tempDiskSpaceManager->checkMountUsage(provider->mount);
   } catch (...) {
      // The block has already been taken from the file, so it is given back before the error goes
      // on; otherwise its space would stay marked as used with nobody holding it.
      markFree({handle->offset, handle->allocationSize});
      throw;
   }
   return handle;
}

// The size limit is resolved against tempDirectory, and members are initialized in the order of
// their declaration, so tempDirectory must stay declared before sizeLimit.
TransientFileStorageProvider::TransientFileStorageProvider(const TransientFileStorageProviderConfig& config,
   TempDiskSpaceManager& tempDiskSpaceManager, Multiplexer& multiplexer)
   : StorageProvider(config.name), tempDiskSpaceManager(&tempDiskSpaceManager),
     tempDirectory(resolveTempDirectory(config.tempDirectory)), entryLimit(config.entryLimit),
     sizeLimit(resolveSizeLimit(config.sizeLimit, tempDirectory)), entryLifetime(config.entryLifetime) {
   logging::Log log(logging::Level::trace, "transient-provider-init");
   TempDiskSpaceManager::Volume volume = tempDiskSpaceManager.getVolume(tempDirectory);
   mount = volume.mount;

   // Combines limits on total size, number of entries and age. The age limit is two thirds of the
   // configured lifetime: 600000 ms gives 400000 ms. The multiplication comes first because 2 / 3
   // alone would be 0 in integers.
   auto policy = std::make_unique<Cache<1>::CombinedEvictionPolicy>();
   policy->add(std::make_unique<Cache<1>::LimitCacheSizePolicy>(sizeLimit));
   policy->add(std::make_unique<Cache<1>::KeepNEntriesPolicy>(static_cast<int64_t>(entryLimit)));
   policy->add(std::make_unique<TimeLimitEvictionPolicy>(
      std::chrono::nanoseconds(std::chrono::milliseconds(entryLifetime.count() * 2 / 3))));
   // Asked before the policy is moved into the cache. When it is disabled, cache and diskTracker
   // stay null, which is what the other methods test to learn that nothing is kept.
   bool enabled = !policy->isDisabled();
   if (log.active) writeEntry(log, "cache-enabled", enabled);
   if (enabled) {
      // The cache holds a plain pointer to this tracker, so the tracker is created first and must
      // live until the cache is gone.
      diskTracker = std::make_unique<LimitingTracker>("transient_provider_disk_tracker", 0, volume.tracker);
      cache = std::make_unique<Cache<1>>("Cache", std::move(policy), diskTracker.get(), false);
      if (log.active) {
         writeEntry(log, "entry-limit", entryLimit);
         log.writer().objectEntry("entry-lifetime");
         // The lifetime is counted in milliseconds and logged in seconds, so 1500 appears as 1.5.
         log.writer().doubleValue(static_cast<double>(entryLifetime.count()) / 1000.0);
         writeEntry(log, "size-limit-mb", sizeLimit >> 20);
         writeEntry(log, "size-limit-type", config.sizeLimit.isRelative() ? "relative" : "absolute");
      }
      // The multiplexer is stopped and joined before the providers go, so the task never outlives the cache.
      multiplexer.addTask(std::make_unique<EvictionTask>(*cache, entryLifetime / 2, "DbCacheEvictionTask"),
         std::chrono::milliseconds(0));
      tempDiskSpaceManager.registerCache(*cache, *diskTracker, volume);
   }
   if (log.active) {
      log.writer().objectEntry("path");
      log << tempDirectory;
   }
}

TransientFileStorageProvider::~TransientFileStorageProvider() {
   // Kept databases close while the provider they report to still exists.
   cache.reset();
}

// The cache is not consulted here, so the existence is left unknown; exists answers that question.
CanonicalStoragePath TransientFileStorageProvider::canonicalizePath(const std::string& path) const {
   return CanonicalStoragePath(path, *this, CanonicalStoragePath::Existence::Unknown);
}

// Finds only databases that were relinquished and are still kept. One that is in use has left the
// cache, and without a cache the answer is false. A true answer can be outdated by an eviction
// before open is called.
bool TransientFileStorageProvider::exists(const CanonicalStoragePath& path) const {
   return cache && cache->contains(Cache<1>::Key(path.getStorageIdentifier().toString()));
}

// Drops a kept database only; one that is currently open is not in the cache and stays untouched.
// Returns false when there is no cache or no such entry.
bool TransientFileStorageProvider::remove(const CanonicalStoragePath& path) const {
   logging::Log log(logging::Level::trace, "transient-provider-remove");
   if (log.active) writeIdentifier(log, path.getStorageIdentifier());
   bool removed = cache && cache->remove(Cache<1>::Key(path.getStorageIdentifier().toString()),
                              CacheableData::EvictionReason::EntryDropped);
   if (log.active) writeEntry(log, "removed", removed);
   return removed;
}

// Hands a kept database back to a caller by taking it out of the cache, under the same identifier
// string that relinquish stored it with. A database that was evicted, or never kept, fails with
// 58030.
std::shared_ptr<StorageResource> TransientFileStorageProvider::open(AccessMode mode, bool,
   const CanonicalStoragePath& path, const ClusterLockHandle& lock) const {
   logging::Log log(logging::Level::trace, "transient-provider-open");
   StorageIdentifier identifier = path.getStorageIdentifier();
   if (log.active) writeIdentifier(log, identifier);
   Cache<1>::Key key(identifier.toString());
   std::shared_ptr<CacheableData> kept = cache ? cache->get(key) : nullptr;
   if (!kept) {
      // True: the cache was asked and had nothing; false: there is no cache to ask.
      if (log.active) writeEntry(log, "success", cache != nullptr);
      throw RuntimeException(makeSqlstate("58030"),
         LocalizedString(modulePath, "Transient Database does not exist. It may have been evicted."));
   }
   // The unchecked cast relies on relinquish being the place that fills the cache, with resources
   // of this type.
   auto resource = std::static_pointer_cast<TransientFileStorageResource>(kept);
   kept.reset();
   // Relinquish unmapped the file, so it has to be mapped again before use. This comes before the
   // removal, so that a failure to map leaves the entry in the cache.
   resource->mapWithMode(mode);
   if (log.active) writeEntry(log, "entry-count", static_cast<uint64_t>(cache->getEntryCount()));
   // From here on the caller owns the database: the eviction policies no longer see it, and a
   // second open of the same path fails until it is relinquished again.
   cache->remove(key, CacheableData::EvictionReason::EntryDropped);
   if (!(resource->getClusterHandle() == lock))
      throw RuntimeException(makeSqlstate("58030"),
         LocalizedString(modulePath, "Invalid Cluster state directory handle."));
   return resource;
}

// The counterpart of open and create: with a cache the database is unmapped, shrunk and kept for a
// later open, without one it is closed at once. Either way the caller must not go on using the
// resource. It must have come from this provider, since the cast is unchecked.
void TransientFileStorageProvider::relinquish(std::shared_ptr<StorageResource>& resource) const {
   logging::Log log(logging::Level::trace, "transient-provider-relinquish");
   if (cache) {
      auto transient = std::static_pointer_cast<TransientFileStorageResource>(std::move(resource));
      uint64_t size = transient->unmapAndShrink();
      // Copied out before the insert, whose arguments need both the identifier and the moved
      // pointer.
      StorageIdentifier identifier = transient->getStorageIdentifier();
      if (log.active) {
         writeIdentifier(log, identifier);
         log.writer().objectEntry("size-mb");
         log.writer().doubleValue(static_cast<double>(size) / 1048576.0);
      }
      bool cached = cache->insert(Cache<1>::Key(identifier.toString()), std::move(transient), true);
      if (log.active) writeEntry(log, "cached", cached);
      // Checked after the insert, once the database counts among the kept ones. The check can
      // throw, and the entry is then already in place.
      tempDiskSpaceManager->checkMountUsage(mount);
   } else {
      resource->close();
   }
   if (log.active) writeEntry(log, "cache-enabled", cache != nullptr);
}

// Creates the backing file in the temporary directory and leaves the cache alone: the new database
// enters it only through relinquish, so the logged entry count does not include it. The unnamed
// parameters have no effect.
std::shared_ptr<StorageResource> TransientFileStorageProvider::create(bool, bool, uint16_t,
   const CanonicalStoragePath& path, const ClusterLockHandle& lock) const {
   logging::Log outer(logging::Level::trace, "transient-provider-create");
   StorageIdentifier identifier = path.getStorageIdentifier();
   std::shared_ptr<TransientFileStorageResource> resource;
   {
      logging::Log inner(logging::Level::trace, "transient-resource-create");
      logging::LogTimer timer(inner);
      auto& hook = tempDiskSpaceManager->getReclaimOnAllocate();
      try {
         GrowableFile file = GrowableFile::openInDirectory(filePrefix, tempDirectory, hook, 0);
         if (inner.active) {
            inner.writer().objectEntry("temp-path");
            inner << file.getPath();
         }
         resource = std::make_shared<TransientFileStorageResource>(std::move(file), identifier, *this, lock);
         resource->create(DatabaseInfo::getVersionForNewDatabases(), true, false, true, hook);
      } catch (const std::system_error& e) {
         if (inner.active) writeEntry(inner, "error", e.what());
         // The SQLSTATE is derived from the system error code, with 58000 as the fallback.
         RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
            LocalizedString(modulePath, "The transient database could not be created: {0}", std::string(e.what())), e);
      }
      if (inner.active) writeIdentifier(inner, identifier);
   }
   if (outer.active) {
      writeIdentifier(outer, identifier);
      writeEntry(outer, "entry-count", cache ? static_cast<uint64_t>(cache->getEntryCount()) : 0);
   }
   return resource;
}

}
