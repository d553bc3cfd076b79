// The byte store behind one open database file: object map, root record, range allocation, handles and commit.
#pragma once

#include "infra/osdep/File.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/ValueOrException.hpp"
#include "rts/database/storage/ByteRange.hpp"
#include "rts/database/storage/DatabaseFileInfo.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/database/storage/StorageBuffer.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace norda {

class FreeSpaceMap;
class LimitingTracker;

// Has no lock of its own: its owner serialises every change; reads of object ranges may run
// on several threads at once.
class StorageResource {
   public:
   // Called exactly once, on a network thread, with the buffer read or the exception of the read.
   using ReadCompletion = std::function<void(ValueOrException<std::unique_ptr<StorageBuffer>>&&)>;

   explicit StorageResource(StorageIdentifier identifier);
   StorageResource(const StorageResource&) = delete;
   StorageResource& operator=(const StorageResource&) = delete;
   virtual ~StorageResource();

   // The current size of the storage in bytes.
   virtual uint64_t getSize() const = 0;
   // Writes a new directory and root record, so that the file switches to the new state.
   virtual void commit() = 0;
   virtual void close() = 0;
   virtual AccessMode getAccessMode() const = 0;
   // Records the object written through the handle in the object map and returns its entry.
   virtual ObjectStoreIdMapEntry registerObject(const ObjectStoreId& id, WriteHandle& handle, uint64_t objectSize,
                                                uint8_t compression, uint8_t encryptionSchemeId);
   // Erases the entry and frees its range; true when the range was only queued for freeing.
   virtual bool releaseObject(const ObjectStoreIdMapEntry& entry) = 0;
   // A handle over the entry's existing range.
   virtual std::unique_ptr<WriteHandle> getWriteHandle(const ObjectStoreIdMapEntry& entry) = 0;
   virtual void markFree(ByteRange range) = 0;
   // True when objects can be read and written in place (accessObject and getMemory work).
   virtual bool supportsDirectAccess() const = 0;
   // Only for resources with direct access; the base ends the process.
   virtual void* accessObject(const ObjectStoreIdMapEntry& entry);
   virtual bool isTemporary() const = 0;
   // Only for resources with direct access; the base ends the process.
   virtual void* getMemory(const ReadHandle& handle);
   virtual ReadHandle getReadHandle(const ObjectStoreIdMapEntry& entry) = 0;
   // Copies the handle's allocation size in bytes into destination.
   virtual void readInto(const ReadHandle& handle, void* destination) = 0;
   // A buffer whose visible size is the object size.
   virtual std::unique_ptr<StorageBuffer> read(const ReadHandle& handle, LimitingTracker& tracker) = 0;
   virtual bool supportsAsyncRead() const { return false; }
   // Only for resources with asynchronous reads; the base ends the process. Starts the read of the
   // range and returns; the buffer's visible size is the object size.
   virtual void readAsync(const ReadHandle& handle, LimitingTracker& tracker, ReadCompletion completion);
   // As readAsync, into destination, which must hold the allocation size and stay valid until the
   // completion has run; the buffer handed over views it with length visible bytes.
   virtual void readIntoBufferAsync(const ReadHandle& handle, void* destination, uint64_t length,
                                    ReadCompletion completion);
   // A handle over a newly allocated range of at least bytes.
   virtual std::unique_ptr<WriteHandle> allocate(uint64_t bytes) = 0;
   // Copies length bytes from source to the handle's range, at bytes from its start; the base copies
   // into the handle's memory under the fault guard below.
   virtual void writeInto(WriteHandle& handle, uint64_t at, const void* source, uint64_t length);
   // Makes the bytes written through the handle part of the storage.
   virtual void writeBack(WriteHandle& handle) = 0;
   virtual bool isOpen() const = 0;
   virtual bool hasUncommittedChanges() const { return fileInfo.hasUncommittedChanges; }
   // A damaged root-record slot seen at open while the other slot opened, until a commit
   // writes over it. A valid root whose directory is damaged counts as well: directoryDamage
   // then says what was wrong with the directory.
   struct RootRecordDamage {
      uint32_t slot = 0;
      uint64_t namedSequenceNumber = 0;
      uint64_t openedSequenceNumber = 0;
      std::optional<LocalizedString> directoryDamage;
   };
   virtual std::optional<RootRecordDamage> getRootRecordDamage() const { return std::nullopt; }
   virtual void adviseAccessPattern() = 0;
   virtual const FreeSpaceMap& getFreeSpaceMap() const = 0;
   // The range's memory is not needed soon.
   virtual void hintDontNeed(const ReadHandle&) {}
   // 1 starts remembering the ranges allocated from now on; any other mode stops and forgets.
   virtual void setAllocationTracking(int32_t mode) = 0;
   // The tracker whose reclamation manager is told about unflushed memory.
   virtual void attachMemoryTracker(LimitingTracker&) {}

   // Set by the object store when it writes an object.
   void markUncommittedChanges() noexcept { fileInfo.hasUncommittedChanges = true; }
   // The redo file that belongs to the state the next commit writes.
   void setRedoFileSequenceNumber(uint64_t number) noexcept { fileInfo.redoFileSequenceNumber = number; }
   const StorageIdentifier& getStorageIdentifier() const noexcept { return identifier; }
   const ObjectStoreIdMap& getObjectMap() const noexcept { return objectMap; }
   ObjectStoreIdMap& getObjectMap() noexcept { return objectMap; }
   const DatabaseFileInfo& getFileInfo() const noexcept { return fileInfo; }

   protected:
   StorageIdentifier identifier;
   ObjectStoreIdMap objectMap;
   DatabaseFileInfo fileInfo;
};

// Runs access to mapped memory of the storage so that a hardware fault there (an in-page error
// of a failing disk, a truncated file) becomes norda::RuntimeException 58030 "I/O error while
// accessing {0}: {1}" after the record "signal-caught". The function must own no resources:
// the frames between the fault and this guard are abandoned.
void runGuardedStorageAccess(const StorageIdentifier& identifier, std::function<void()> access);

}
