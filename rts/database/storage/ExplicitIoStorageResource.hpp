// The file storage resource that reads and writes database files with positioned I/O, never mapping them.
#pragma once

#include "rts/database/storage/FileStorageResource.hpp"

#include <memory>

namespace norda {

// A write handle that owns a zero-filled buffer of the range's size.
class BufferedWriteHandle final : public WriteHandle {
   public:
   explicit BufferedWriteHandle(ByteRange range);

   private:
   std::unique_ptr<uint8_t[]> buffer;
};

class ExplicitIoStorageResource final : public FileStorageResource {
   public:
   ExplicitIoStorageResource(AccessMode mode, StorageIdentifier identifier);
   ~ExplicitIoStorageResource() override;


   std::unique_ptr<WriteHandle> getWriteHandle(const ObjectStoreIdMapEntry& entry) override;
   bool supportsDirectAccess() const override { return false; }
   bool isTemporary() const override { return false; }
   ReadHandle getReadHandle(const ObjectStoreIdMapEntry& entry) override;
   // Reading past the end of the file is 58030.
   void readInto(const ReadHandle& handle, void* destination) override;
   std::unique_ptr<StorageBuffer> read(const ReadHandle& handle, LimitingTracker& tracker) override;
   void writeBack(WriteHandle& handle) override;
   void adviseAccessPattern() override {}
   std::unique_ptr<WriteHandle> makeWriteHandle(ByteRange range) override;
   void sync() override;
   void growFile(uint64_t bytes) override;
   int64_t usableOffset(ByteRange chunk, uint64_t wanted) override { return chunk.size >= wanted ? 0 : -1; }
};

// The only ways to make this resource, each returning it ready or throwing with nothing left but a
// file already made. hook is the temporary-disk-space manager's allocation hook, installed on the
// file. A read-write resource with a new database file at the identifier's path: a creation flag
// of 0 replaces an existing file, any other value fails when one exists; version and the
// encrypted flag go into the new database's header.
std::unique_ptr<ExplicitIoStorageResource> createExplicitIoStorageResource(StorageIdentifier identifier, int32_t creationFlag, uint16_t version,
   bool encrypted, GrowableFile::OnAllocate& hook);
// A resource over the existing database file, opened in the mode (read-only lets other readers
// in) and loaded, validated unless skipValidation is set.
std::unique_ptr<ExplicitIoStorageResource> openExplicitIoStorageResource(AccessMode mode, bool skipValidation, StorageIdentifier identifier,
   GrowableFile::OnAllocate& hook);

}
