// The file storage resource that maps the database file: reads are pointers into the mapping, writes go straight into it.
#pragma once

#include "infra/osdep/GrowableMappedFile.hpp"
#include "rts/database/storage/FileStorageResource.hpp"

#include <memory>

namespace norda {

class UnflushedMemoryQueue;

class MmapStorageResource : public FileStorageResource {
   public:
   // Adopts an open file in read-write mode.
   MmapStorageResource(GrowableFile&& file, StorageIdentifier identifier);
   MmapStorageResource(AccessMode mode, StorageIdentifier identifier);
   ~MmapStorageResource() override;


   void close() override;
   // Also defers the range to the unflushed-memory queue or, without one, writes a range of deferredFlushLimit
   // bytes or more back at once, so that large saves do not hold their pages; smaller ones wait for the
   // commit's sync.
   ObjectStoreIdMapEntry registerObject(const ObjectStoreId& id, WriteHandle& handle, uint64_t objectSize,
      uint8_t compression, uint8_t encryptionSchemeId) override;
   std::unique_ptr<WriteHandle> getWriteHandle(const ObjectStoreIdMapEntry& entry) override;
   bool supportsDirectAccess() const override { return true; }
   void* accessObject(const ObjectStoreIdMapEntry& entry) override;
   bool isTemporary() const override { return false; }
   void* getMemory(const ReadHandle& handle) override { return handle.memory; }
   ReadHandle getReadHandle(const ObjectStoreIdMapEntry& entry) override;
   // A fault while copying (a failing disk, a truncated file) is 58030.
   void readInto(const ReadHandle& handle, void* destination) override;
   // A view of the mapped bytes; the tracker is not charged.
   std::unique_ptr<StorageBuffer> read(const ReadHandle& handle, LimitingTracker& tracker) override;
   // Through the file, not the mapping: pages written so never become dirty in the mapping, so their
   // write-back need not write-protect them with a TLB flush on every core the server runs on, and the
   // first write of a fresh range takes no page faults. The mapping shows the bytes at once.
   void writeInto(WriteHandle& handle, uint64_t at, const void* source, uint64_t length) override;
   void writeBack(WriteHandle&) override {}
   void adviseAccessPattern() override;
   void hintDontNeed(const ReadHandle& handle) override;
   void attachMemoryTracker(LimitingTracker& tracker) override;
   std::unique_ptr<WriteHandle> makeWriteHandle(ByteRange range) override;
   void afterOpen() override { mapWithMode(); }
   void sync() override;
   void growFile(uint64_t bytes) override;
   int64_t usableOffset(ByteRange chunk, uint64_t wanted) override;

   // Unmaps, gives back a free tail and returns the new file size; the file stays open.
   virtual uint64_t unmapAndShrink();
   // Maps the file in the mode, the resource's own when none is given; returns the base address.
   virtual void* mapWithMode(std::optional<AccessMode> mode = std::nullopt);

   const GrowableMappedFile& getMappedFile() const noexcept { return mappedFile; }

   // A write-back of its own costs a small object a synchronous msync and the eviction of pages its
   // neighbours are written into next: ten thousand empty tables took seconds to save.
   static constexpr uint64_t deferredFlushLimit = 262144;

   private:
   // The address of a position the checks on open guarantee to be mapped; ends the process otherwise.
   void* positionOf(uint64_t offset) const;
   void flushNow(void* address, uint64_t length);
   void clearUnflushedMemory();

   GrowableMappedFile mappedFile;
   std::unique_ptr<UnflushedMemoryQueue> unflushedQueue;
   LimitingTracker* memoryTracker = nullptr;
};

}
