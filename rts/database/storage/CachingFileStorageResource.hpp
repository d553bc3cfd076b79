// The storage resource of one file of the database cache: a mapped scratch database in a temporary file that the cache keeps, hands out and evicts.
#pragma once

#include "infra/util/Cache.hpp"
#include "rts/database/storage/DatabaseCacheManager.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"

#include <cstdint>
#include <memory>

namespace norda {

// Its own location is the path of its temporary file with no provider; the file vanishes when
// the resource closes. One owner uses it at a time: the cache, or the object store that took
// it out; both share one ownership count.
class CachingFileStorageResource final : public MmapStorageResource, public CacheableData {
   public:
   // Over an open temporary file; the manager must outlive the resource. Only the cache
   // manager makes one.
   CachingFileStorageResource(DatabaseCacheManager::Impl& manager, StorageIdentifier databaseLocation,
      const DatabaseFileInfo& rootInfo, GrowableFile&& file, StorageIdentifier ownLocation);
   // When still open: tells the manager and closes.
   ~CachingFileStorageResource() override;

   // When open: tells the manager, then closes (the file is deleted); a closed file is left alone.
   void close() override;
   // Also adds the time and size to the current transaction's storage-cache writes.
   std::unique_ptr<WriteHandle> allocate(uint64_t bytes) override;
   // The file size.
   uint64_t estimateSize() const override { return getSize(); }

   // The database this file belongs to.
   const StorageIdentifier& getDatabaseLocation() const noexcept { return databaseLocation; }
   // That database's root record when the file was created or last put back.
   const DatabaseFileInfo& getRootInfo() const noexcept { return rootInfo; }
   void setRootInfo(const DatabaseFileInfo& info) { rootInfo = info; }
   // How often the cache handed the file out again; only its one owner counts.
   uint64_t getHitCount() const noexcept { return hitCount; }
   void countHit() noexcept { ++hitCount; }

   private:
   DatabaseCacheManager::Impl* manager;
   uint64_t hitCount = 0;
   StorageIdentifier databaseLocation;
   DatabaseFileInfo rootInfo;
};

}
