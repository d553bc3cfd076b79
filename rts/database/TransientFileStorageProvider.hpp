// The storage provider of transient databases: memory-mapped databases in temporary files that are never committed, optionally kept in a cache after use.
#pragma once

#include "infra/osdep/MountId.hpp"
#include "infra/util/Cache.hpp"
#include "rts/database/StorageProvider.hpp"
#include "rts/database/StorageProvidersConfig.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"

#include <chrono>
#include <memory>

namespace norda {

class LimitingTracker;
class Multiplexer;
class TempDiskSpaceManager;
class TransientFileStorageProvider;

// One transient database; its file vanishes when it is closed.
class TransientFileStorageResource final : public MmapStorageResource, public CacheableData {
   public:
   // Adopts the new temporary file; identifier is the database's name with the provider's.
   TransientFileStorageResource(GrowableFile&& file, StorageIdentifier identifier,
      const TransientFileStorageProvider& provider, ClusterLockHandle clusterHandle);
   ~TransientFileStorageResource() override;

   // A transient database never writes its directory or root record.
   void commit() override {}
   // Logs "transient-resource-close"; never throws (a failing record ends the process).
   void close() noexcept override;
   bool isTemporary() const override { return true; }
   // With the provider's cache enabled, a volume over its limit refuses the allocation (and
   // gives the range back).
   std::unique_ptr<WriteHandle> allocate(uint64_t bytes) override;
   uint64_t estimateSize() const override { return getSize(); }

   const ClusterLockHandle& getClusterHandle() const noexcept { return clusterHandle; }

   private:
   ClusterLockHandle clusterHandle;
   const TransientFileStorageProvider* provider;
};

// Shared by all sessions; the cache serialises itself, the provider adds no lock.
class TransientFileStorageProvider final : public StorageProvider {
   public:
   // The cache is enabled when the size limit, the entry limit and the lifetime are all set;
   // then a "DbCacheEvictionTask" on the multiplexer evicts expired entries every half lifetime,
   // and the multiplexer must be stopped and joined before the provider goes. 58030 when the
   // configured temporary directory is not a directory.
   TransientFileStorageProvider(const TransientFileStorageProviderConfig& config,
      TempDiskSpaceManager& tempDiskSpaceManager, Multiplexer& multiplexer);
   ~TransientFileStorageProvider() override;

   // The name as it is, existence unknown; the file system is not touched.
   CanonicalStoragePath canonicalizePath(const std::string& path) const override;
   // Whether the cache keeps a database of the name.
   bool exists(const CanonicalStoragePath& path) const override;
   // Drops a kept database; a database in use is not affected.
   bool remove(const CanonicalStoragePath& path) const override;
   // Takes a kept database out of the cache, mapped again in the mode. 58030 when none is kept
   // or when it was created under another cluster lock (it is closed then).
   std::shared_ptr<StorageResource> open(AccessMode mode, bool skipValidation, const CanonicalStoragePath& path,
      const ClusterLockHandle& lock) const override;
   // Keeps the database, unmapped and shrunk, when the cache admits it; closes it otherwise.
   void relinquish(std::shared_ptr<StorageResource>& resource) const override;
   void checkAccess(AccessMode, const CanonicalStoragePath&) const override {}
   // A new database in a new temporary file, owned by the caller alone.
   std::shared_ptr<StorageResource> create(bool failIfExists, bool encrypted, uint16_t fileVersion,
      const CanonicalStoragePath& path, const ClusterLockHandle& lock) const override;
   StorageProviderType getType() const override { return StorageProviderType::TransientFile; }

   bool isCacheEnabled() const noexcept { return cache != nullptr; }
   // Null while the cache is disabled.
   const LimitingTracker* getDiskTracker() const noexcept { return diskTracker.get(); }
   const boost::filesystem::path& getTempDirectory() const noexcept { return tempDirectory; }
   uint64_t getSizeLimit() const noexcept { return sizeLimit; }

   private:
   friend class TransientFileStorageResource;

   std::unique_ptr<LimitingTracker> diskTracker;
   MountId mount;
   TempDiskSpaceManager* tempDiskSpaceManager;
   std::unique_ptr<Cache<1>> cache;
   boost::filesystem::path tempDirectory;
   uint64_t entryLimit;
   uint64_t sizeLimit;
   std::chrono::milliseconds entryLifetime;
};

}
