// A read-only database file kept as one object in S3-compatible storage: its root record and directory read at open, every object read as a ranged GET.
#pragma once

#include "rts/database/storage/StorageResource.hpp"

#include <string>

namespace norda {

class ClaimedRanges;

namespace s3 {
class S3Client;
}

// Nothing is ever written: the writing operations throw XX000, since only a resource opened for
// writing reaches them. Reads may run on several threads at once; the blocking ones and open
// wait for a network thread, so they must not run on one.
class S3SingleFileStorageResource final : public StorageResource {
   public:
   // The client must outlive the resource.
   S3SingleFileStorageResource(StorageIdentifier identifier, s3::S3Client& client, std::string objectKey);

   // Reads the root record and the directory; called once, right after construction.
   void open(bool skipValidation);

   const std::string& getObjectKey() const noexcept { return objectKey; }

   // The database's size recorded in its root record.
   uint64_t getSize() const override { return fileInfo.sizeAtCommit; }
   // Writes nothing but the record "objstore-commit".
   void commit() override;
   // Sends nothing; a closed resource still answers reads.
   void close() override { opened = false; }
   AccessMode getAccessMode() const override { return AccessMode::ReadOnly; }
   bool releaseObject(const ObjectStoreIdMapEntry& entry) override;
   std::unique_ptr<WriteHandle> getWriteHandle(const ObjectStoreIdMapEntry& entry) override;
   void markFree(ByteRange range) override;
   bool supportsDirectAccess() const override { return false; }
   bool isTemporary() const override { return false; }
   ReadHandle getReadHandle(const ObjectStoreIdMapEntry& entry) override;
   void readInto(const ReadHandle& handle, void* destination) override;
   std::unique_ptr<StorageBuffer> read(const ReadHandle& handle, LimitingTracker& tracker) override;
   bool supportsAsyncRead() const override { return true; }
   // The received bytes are not charged to the tracker. An error while sending the first attempt
   // passes out of the call, and the completion is then not called.
   void readAsync(const ReadHandle& handle, LimitingTracker& tracker, ReadCompletion completion) override;
   void readIntoBufferAsync(const ReadHandle& handle, void* destination, uint64_t length,
                            ReadCompletion completion) override;
   std::unique_ptr<WriteHandle> allocate(uint64_t bytes) override;
   void writeBack(WriteHandle& handle) override;
   bool isOpen() const override { return opened; }
   void adviseAccessPattern() override {}
   // One empty map shared by every resource of this kind.
   const FreeSpaceMap& getFreeSpaceMap() const override;
   void setAllocationTracking(int32_t) override {}

   private:
   void readDirectory(uint64_t start, ClaimedRanges& claims, bool skip, uint64_t directorySize, uint32_t seed);

   bool opened = false;
   // Not owned: every resource of a provider reads through the provider's one client.
   s3::S3Client* client;
   std::string objectKey;
};

}
