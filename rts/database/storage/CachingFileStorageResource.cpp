// The cache file's report to its manager when it closes, and its timed allocations.
#include "rts/database/storage/CachingFileStorageResource.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/database/storage/DatabaseCacheManagerImpl.hpp"

namespace norda {

// Wraps a mapped database file so that its manager hears of the file's end exactly once, from
// close or from the destructor, whichever comes first while the file is open. Allocations pass
// through to the base class and are timed for the current transaction.
CachingFileStorageResource::CachingFileStorageResource(DatabaseCacheManager::Impl& manager,
   StorageIdentifier databaseLocation, const DatabaseFileInfo& rootInfo, GrowableFile&& file, StorageIdentifier ownLocation)
   : MmapStorageResource(std::move(file), std::move(ownLocation)), manager(&manager),
     databaseLocation(std::move(databaseLocation)), rootInfo(rootInfo) {}

CachingFileStorageResource::~CachingFileStorageResource() {
   if (!isOpen()) return;
   manager->onEvicted(*this);
   MmapStorageResource::close();
}

void CachingFileStorageResource::close() {
   if (!isOpen()) return;
   // onEvicted logs the file's size, so it runs while the file is still open.
   manager->onEvicted(*this);
   MmapStorageResource::close();
}

std::unique_ptr<WriteHandle> CachingFileStorageResource::allocate(uint64_t bytes) {
   Timestamp start = Timestamp::now();
   auto handle = MmapStorageResource::allocate(bytes);
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   // Without a transaction or its statistics nothing is counted; an allocation that throws never
   // gets here.
   if (transaction && transaction->ioStatistics)
      transaction->ioStatistics->storageCacheWrite.add(static_cast<uint64_t>((Timestamp::now() - start).count()), bytes);
   return handle;
}

}
