// The storage resource of a database file on the local disk: create, lock, open, free space, growth, commit and close.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "rts/database/storage/FreeSpaceMap.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <boost/filesystem/path.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace norda {

template <class T>
class Setting;
class ClaimedRanges;

namespace logging {
class Log;
class LogTimer;
}

extern Setting<bool> objectstoreValidateBlocks;          // objectstore_validate_blocks
extern Setting<unsigned long long> dbSizeLimit;          // db_size_limit
extern Setting<bool> logObjectstore;                     // log_objectstore

// Abstract: the derived classes touch the bytes (mapped or by explicit I/O). Errors are
// norda::RuntimeException; see each operation.
class FileStorageResource : public StorageResource {
   public:
   // The selected root record of a file and its slot.
   struct Header {
      std::array<uint8_t, 4096> record;
      uint32_t slot;
      // The sequence number the other slot names when it is damaged.
      std::optional<uint64_t> damagedSequenceNumber;
      // The other slot's record when it is valid too: the older save, opened when the selected
      // one's directory is damaged.
      std::optional<std::array<uint8_t, 4096>> older;
   };

   // The word that ends the content of every directory.
   static constexpr uint64_t directoryGuard = 0x00000000DA1ADA1Aull;

   // Adopts an open file (its hook and limit too) in read-write mode.
   FileStorageResource(GrowableFile&& file, StorageIdentifier identifier);
   // A closed file at path, with the no-op hook and no size limit until it is created or opened.
   FileStorageResource(StorageIdentifier identifier, AccessMode mode, boost::filesystem::path path);
   ~FileStorageResource() override;

   uint64_t getSize() const override { return fileSize; }
   void commit() override;
   void close() override;
   AccessMode getAccessMode() const override { return accessMode; }
   bool releaseObject(const ObjectStoreIdMapEntry& entry) override;
   void markFree(ByteRange range) override { freeSpace.insert(range); }
   std::unique_ptr<WriteHandle> allocate(uint64_t bytes) override;
   bool isOpen() const override { return file.isOpen(); }
   const FreeSpaceMap& getFreeSpaceMap() const override { return freeSpace; }
   void setAllocationTracking(int32_t mode) override;

   // A handle over a bare range.
   virtual std::unique_ptr<WriteHandle> makeWriteHandle(ByteRange range) = 0;
   // Opens the existing file in the resource's mode, reads and checks its root record and
   // directory. The hook is told of every growth of the file.
   virtual void open(bool skipValidation, GrowableFile::OnAllocate& hook);
   // The same for the file adopted at construction, which is open already.
   void openAdopted(bool skipValidation);
   // Called at the end of open and create.
   virtual void afterOpen() {}
   // Forces the written data to stable storage.
   virtual void sync() = 0;
   // Extends the file by exactly bytes.
   virtual void growFile(uint64_t bytes) = 0;
   // The offset inside chunk at which wanted bytes can be placed, or -1.
   virtual int64_t usableOffset(ByteRange chunk, uint64_t wanted) = 0;

   // Creates a new database file of the version and commits its first root record. With
   // skipFileCreation the file is already open and only the metadata is set up.
   void create(uint16_t version, bool failIfExists, bool encrypted, bool skipFileCreation,
               GrowableFile::OnAllocate& hook);
   // The same in the empty file adopted at construction (55000 when it is not empty); the file
   // has no name in a directory to sync.
   void createInAdopted(uint16_t version, bool encrypted);
   // Opens the file read-only, reads and selects its root record and closes it again.
   static void checkDatabaseFile(const boost::filesystem::path& path, bool checkVersion);
   // Reads and selects the root record of an open file (42809 for a file that is not a database).
   static Header readHeader(File& file, const boost::filesystem::path& path, bool checkVersion);
   // Reads a directory (its bytes and the checksum after them) into the maps, claiming every
   // range; returns the computed checksum (0 when skipping validation). Damage is XX001.
   static uint32_t readDirectory(const uint8_t* bytes, uint64_t length, bool skipValidation, uint32_t seed,
                                 FreeSpaceMap& freeSpace, ObjectStoreIdMap& objectMap, ClaimedRanges& claims);

   // The size every allocation of n bytes is rounded to.
   static uint64_t sizeClass(uint64_t n) noexcept;
   // Grows the file by at least minimumGrowth and adds the new bytes to the free space.
   void grow(uint64_t minimumGrowth);
   // Carves size bytes out of the best-fitting usable free range.
   std::optional<ByteRange> findChunk(uint64_t size);
   // Checks the file against its committed size: refuses a truncated file, cuts a longer one
   // and pads to the allocation granularity (read-write only).
   void adjustFileSize();
   void truncateTo(uint64_t size);

   const boost::filesystem::path& getPath() const noexcept { return path; }
   std::optional<RootRecordDamage> getRootRecordDamage() const override { return rootRecordDamage; }
   const std::vector<ByteRange>& getPendingFrees() const noexcept { return pendingFrees; }

   protected:
   GrowableFile& getFile() noexcept { return file; }
   FreeSpaceMap& mutableFreeSpace() noexcept { return freeSpace; }
   // Runs a growth of the file; a system error becomes "Growing the database file {0} failed with
   // a system error: {1}", a norda::RuntimeException (such as the size limit) "Growing the
   // database file {0} failed: {1}" with its own state, both under the module path given.
   void runGrowth(const char* modulePath, const std::function<void()>& growth) const;
   // The error of a system error during file-size changes.
   [[noreturn]] void throwFileError(const std::system_error& error) const;

   private:
   // Reads and checks the root record and directory of the open file; the rest of open.
   void readOpenedFile(bool skipValidation, logging::Log& log, logging::LogTimer& timer);
   // The metadata of a new, empty database file of the version.
   void setUpNewDatabase(uint16_t version, bool encrypted);
   // Reserves the root record slots and commits the first root record.
   void commitFirstRootRecord();
   // Writes the directory into the handle and returns its checksum.
   uint32_t writeDirectory(WriteHandle& handle, uint64_t directorySize);
   // Writes and flushes the root record into the other slot; mayBeInSlot turns true once its
   // bytes may have reached the slot.
   void writeRootRecord(bool& mayBeInSlot);
   void openFile(GrowableFile::OnAllocate& hook);
   // Takes the save of the record in the slot as the file info.
   void selectSave(const uint8_t* record, uint32_t slot);
   // Claims and reads the selected save's directory into the maps; returns the bytes no committed
   // structure uses, now free. Damage is XX001.
   uint64_t readSaveDirectory(bool validate);

   uint64_t fileSize = 0;
   boost::filesystem::path path;
   std::optional<RootRecordDamage> rootRecordDamage;
   FreeSpaceMap freeSpace;
   // Released ranges that the committed directory still lists; free from the next commit on.
   std::vector<ByteRange> pendingFrees;
   GrowableFile file;
   AccessMode accessMode;
   // Offsets allocated since the last commit, kept while tracking is on.
   std::unordered_set<uint64_t> allocationsSinceCommit;
   bool trackAllocations = false;
   // Set once the file was created, or opened with its header and directory read and accepted:
   // only then may closing cut or pad it. A file that is no database, or a damaged one, stays
   // as it was.
   bool accepted = false;
};

// The two factories of a concrete resource class: a read-write resource with a new database
// file, and a resource over an existing file opened in a mode. An error passes on and the
// resource is destroyed.
template <class Resource>
std::unique_ptr<Resource> createFileStorageResource(StorageIdentifier identifier, uint16_t version, bool failIfExists,
   bool encrypted, GrowableFile::OnAllocate& hook) {
   auto resource = std::make_unique<Resource>(AccessMode::ReadWrite, std::move(identifier));
   resource->create(version, failIfExists, encrypted, false, hook);
   return resource;
}

template <class Resource>
std::unique_ptr<Resource> openFileStorageResource(StorageIdentifier identifier, AccessMode mode, bool skipValidation,
   GrowableFile::OnAllocate& hook) {
   auto resource = std::make_unique<Resource>(mode, std::move(identifier));
   resource->open(skipValidation, hook);
   return resource;
}

// The allocation granularity, at least 64 KiB: the unit of growth and of the committed size.
uint64_t growthGranularity() noexcept;

}
