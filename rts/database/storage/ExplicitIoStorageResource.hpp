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

}
