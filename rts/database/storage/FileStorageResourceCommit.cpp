// Committing a database file: a new directory in free space, synced, then the root record in the other slot.
#include "rts/database/storage/FileStorageResource.hpp"
#include "infra/util/LogEntries.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/database/storage/RootRecord.hpp"

#include <algorithm>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/database/FileStorageResource";

// The bytes of a directory: L, the slots, the free-range count and ranges, and the guard.
uint64_t contentSize(uint64_t capacity, uint64_t freeRanges) { return 48 * capacity + 16 * freeRanges + 24; }

}

uint32_t FileStorageResource::writeDirectory(WriteHandle& handle, uint64_t directorySize) {
   uint32_t checksum = 0;
   runGuardedStorageAccess(identifier, [&] {
      ObjectStoreWriter writer(handle.memory, directorySize, crcSeedForVersion(fileInfo.version), ChecksumMode::Compute, nullptr);
      objectMap.write(writer);
      writer.write64(freeSpace.count());
      for (const FreeRange& range : freeSpace.rangesBySize()) {
         writer.write64(range.offset);
         writer.write64(range.length);
      }
      writer.write64(FileStorageResource::directoryGuard);
      writer.padWithZero();
      // The trailer is stored when the writer goes out of scope.
      checksum = writer.getChecksum();
   });
   return checksum;
}

void FileStorageResource::writeRootRecord(bool& mayBeInSlot) {
   fileInfo.lastWrite = DateTimeRuntime::currentTimestamp();
   uint8_t record[RootRecord::size];
   RootRecord::build(record, fileInfo, fileInfo.nextRootSequenceNumber, NordaVersion::current());
   uint32_t slot = 1 - fileInfo.lastRootBlock;
   try {
      file.checkSizeLimit(RootRecord::size, "File::pwrite()", static_cast<int64_t>(slot * RootRecord::size));
      mayBeInSlot = true;
      file.pwrite(record, RootRecord::size, slot * RootRecord::size);
      file.flush();
   } catch (const std::system_error& e) {
      throw RuntimeException(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Writing the root record of the database file {0} failed with a system error: {1}",
            path.string(), std::string(e.what())));
   }
   ++fileInfo.nextRootSequenceNumber;
   fileInfo.lastRootBlock = slot;
   rootRecordDamage.reset();
}

void FileStorageResource::commit() {
   logging::Log log(logging::Level::info, "objstore-commit");
   logging::LogTimer timer(log);
   bool temporary = isTemporary();
   if (log.active) {
      log.writer().objectEntry("isTemporary");
      log.writer().boolValue(temporary);
   }
   if (temporary) return;
   if (log.active) {
      log.writer().objectEntry("path");
      writeStorageIdentifier(log, identifier);
      log.writer().objectEntry("uncommitted-changes");
      log.writer().boolValue(fileInfo.hasUncommittedChanges);
   }
   uint64_t directorySize =
      48 * objectMap.capacity() + 16 * freeSpace.count() + 8 + 16 * pendingFrees.size() + 56;

   std::unique_ptr<WriteHandle> handle;
   if (fileInfo.hasUncommittedChanges) {
      handle = allocate(directorySize + 4);
   } else {
      if (!freeSpace.canShrink(fileSize, growthGranularity())) return;
      auto chunk = findChunk(sizeClass(directorySize + 4));
      if (!chunk) return;
      handle = makeWriteHandle(*chunk);
   }

   // Until the new root record is on disk the last durable state still references the old
   // directory and the pending frees: a failure puts every piece of bookkeeping back, so that
   // nothing it references is handed out again, and returns only the new directory's range.
   FreeSpaceMap savedFreeSpace = freeSpace;
   std::vector<ByteRange> savedPendingFrees = pendingFrees;
   DatabaseFileInfo savedInfo = fileInfo;
   ByteRange directoryRange{handle->offset, handle->allocationSize};
   bool rootMayBeInSlot = false;
   try {
      if (fileInfo.directorySize != 0) markFree({fileInfo.directoryStart, fileInfo.directoryAllocationSize});
      timer.endPhase("elapsed-mark-free");
      for (const ByteRange& range : pendingFrees) freeSpace.insert(range);
      pendingFrees.clear();
      timer.endPhase("elapsed-apply-pending-frees");
      uint64_t committedSize = freeSpace.consolidate(fileSize, growthGranularity());
      if (log.active) writeEntry(log, "database-size", committedSize);
      timer.endPhase("elapsed-consolidate-freelist");

      // Carving the directory's range and freeing the old one can each add a free range; the
      // directory grows into the slack of its range rather than being cut short.
      directorySize = std::max(directorySize, contentSize(objectMap.capacity(), freeSpace.count()));
      if (directorySize + 4 > handle->allocationSize)
         throw RuntimeException(makeSqlstate("XX000"),
            LocalizedString(modulePath, "the directory of {0} bytes does not fit its range of {1} bytes", directorySize,
               handle->allocationSize));
      if (log.active) writeEntry(log, "directory-bytes", directorySize);
      fileInfo.directoryChecksum = writeDirectory(*handle, directorySize);
      writeBack(*handle);
      fileInfo.directoryStart = handle->offset;
      fileInfo.directorySize = directorySize;
      fileInfo.directoryAllocationSize = handle->allocationSize;
      timer.endPhase("elapsed-write-directory-and-freelist");

      try {
         sync();
      } catch (const std::system_error& e) {
         throw RuntimeException(internal::toSqlstate(e.code(), makeSqlstate("58030")),
            LocalizedString(modulePath, "The database file {0} could not be synchronized: {1}", path.string(),
               std::string(e.what())));
      }
      fileInfo.sizeAtCommit = committedSize;
      timer.endPhase("elapsed-sync-filehandles");

      writeRootRecord(rootMayBeInSlot);
      if (log.active) {
         writeEntry(log, "database-version", fileInfo.version);
         writeEntry(log, "encrypted", fileInfo.encrypted ? 1 : 0);
         log.writer().objectEntry("last-write");
         log.writer().stringValue(DateTimeRuntime::timestampToString(fileInfo.lastWrite));
      }
      timer.endPhase("elapsed-write-header");
   } catch (...) {
      uint64_t attemptedSize = fileInfo.sizeAtCommit;
      freeSpace = std::move(savedFreeSpace);
      pendingFrees = std::move(savedPendingFrees);
      fileInfo = savedInfo;
      fileInfo.hasUncommittedChanges = true;
      if (rootMayBeInSlot) {
         // The write of the root record began (a failed flush says nothing about the bytes), so
         // the slot may hold a valid root of this commit, the newest one a start would open.
         // Until a later commit writes over that slot, everything it references stays: the new
         // directory's range, the objects it lists (released from now on, they wait for the next
         // commit) and the file up to its size, which closing would cut otherwise.
         pendingFrees.push_back(directoryRange);
         allocationsSinceCommit.clear();
         fileInfo.sizeAtCommit = std::max(fileInfo.sizeAtCommit, attemptedSize);
      } else {
         allocationsSinceCommit.erase(directoryRange.offset);
         freeSpace.insert(directoryRange);
      }
      throw;
   }
   fileInfo.hasUncommittedChanges = false;
   if (trackAllocations) allocationsSinceCommit.clear();
}

}
