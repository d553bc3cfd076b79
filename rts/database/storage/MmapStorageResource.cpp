// Mapped database files: position lookup, placement inside one region, writes through the file, deferred or immediate write-back, growth and shrinking.
#include "rts/database/storage/MmapStorageResource.hpp"

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/UnflushedMemoryQueue.hpp"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <system_error>

namespace norda {

namespace {

// Serves reads as pointers into a mapping of the database file and sends the bytes of writeInto
// through the file itself. A registered range is queued for later write-back once a memory tracker
// is attached; without a queue, large ranges are flushed on the spot and small ones wait for
// sync(). Queued addresses point into the mapping, so the queue is cleared before each unmapping
// here, and its bytes go back to the tracker. After unmapAndShrink() the file has to be mapped
// again before positions can be looked up.
constexpr const char* modulePath = "rts/database/MmapStorageResource";

}

MmapStorageResource::MmapStorageResource(GrowableFile&& file, StorageIdentifier identifier)
   : FileStorageResource(std::move(file), std::move(identifier)) {}

// identifier is not moved, because its path is read in the same argument list and the order of
// argument evaluation is unspecified.
MmapStorageResource::MmapStorageResource(AccessMode mode, StorageIdentifier identifier)
   : FileStorageResource(identifier, mode, osdep::toPath(identifier.path)) {}

MmapStorageResource::~MmapStorageResource() {
   if (isOpen()) {
      clearUnflushedMemory();
      mappedFile.close();
      FileStorageResource::close();
   }
   if (!unflushedQueue) return;
   // attachMemoryTracker gave the manager a reference to the queue, so it must let go before the
   // member is destroyed. close() keeps both the queue and its registration, so this also runs for
   // a resource that is already closed.
   if (auto* manager = memoryTracker->getReclamationManager()) manager->unregisterObject(*unflushedQueue);
}

void MmapStorageResource::close() {
   if (isOpen()) {
      // Ranges waiting for write-back are dropped before their mapping goes.
      clearUnflushedMemory();
      mappedFile.close();
   }
   FileStorageResource::close();
}

void* MmapStorageResource::positionOf(uint64_t offset) const {
   try {
      return mappedFile.access(offset).first;
   } catch (const std::system_error& e) {
      // Logged before the process ends, so that the reason leaves a trace. No exception reaches
      // the callers, which use the returned address unchecked.
      RuntimeException::logEx(makeSqlstate("XX001"),
         LocalizedString(modulePath, "Position not found in database file {0}: {1}", toQuotedString(getPath()),
            std::string(e.what())),
         &e);
      osdep::terminateProcess();
   }
}

void MmapStorageResource::flushNow(void* address, uint64_t length) {
   try {
      osdep::flushAndReleaseFromWorkingSet(address, length);
   } catch (const std::system_error& e) {
      throw RuntimeException(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "The file mapping could not be flushed: {0}", std::string(e.what())));
   }
}

ObjectStoreIdMapEntry MmapStorageResource::registerObject(const ObjectStoreId& id, WriteHandle& handle,
   uint64_t objectSize, uint8_t compression, uint8_t encryptionSchemeId) {
   ObjectStoreIdMapEntry entry =
      FileStorageResource::registerObject(id, handle, objectSize, compression, encryptionSchemeId);
   // Without a queue a range of 262144 bytes is flushed here, while one of 262143 bytes is left to
   // sync().
   if (!unflushedQueue) {
      if (handle.allocationSize >= deferredFlushLimit) flushNow(handle.memory, handle.allocationSize);
      return entry;
   }
   // Tells a failed charge from a failed add: only in the second case is there a charge to give
   // back.
   bool charged = false;
   try {
      memoryTracker->allocate(handle.allocationSize);
      charged = true;
      unflushedQueue->add(handle.memory, handle.allocationSize);
      return entry;
   } catch (const RuntimeException&) {
   } catch (const std::bad_alloc&) {
   }
   // Reached when charging or queueing threw. The object is already registered by then, so the
   // failure is not passed on; the range is written back at once instead of being deferred.
   if (charged) memoryTracker->release(handle.allocationSize);
   logging::Log log(logging::Level::warning, "objstore-failed-register-allocation");
   if (log.active) {
      log.writer().objectEntry("length");
      log.writer().uintValue(handle.allocationSize);
   }
   flushNow(handle.memory, handle.allocationSize);
   return entry;
}

void MmapStorageResource::writeInto(WriteHandle& handle, uint64_t at, const void* source, uint64_t length) {
   if (length == 0) return;
   try {
      // at counts from the start of the handle's range: with handle.offset 8192 and at 100 the
      // bytes land at file position 8292.
      getFile().pwrite(source, length, handle.offset + at);
   } catch (const std::system_error& e) {
      throw RuntimeException(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Writing to the database file {0} failed with a system error: {1}",
            toQuotedString(getPath()), std::string(e.what())));
   }
}

std::unique_ptr<WriteHandle> MmapStorageResource::getWriteHandle(const ObjectStoreIdMapEntry& entry) {
   return std::make_unique<WriteHandle>(entry.offset, entry.allocationSize, positionOf(entry.offset));
}

std::unique_ptr<WriteHandle> MmapStorageResource::makeWriteHandle(ByteRange range) {
   return std::make_unique<WriteHandle>(range.offset, range.size, positionOf(range.offset));
}

void* MmapStorageResource::accessObject(const ObjectStoreIdMapEntry& entry) { return positionOf(entry.offset); }

ReadHandle MmapStorageResource::getReadHandle(const ObjectStoreIdMapEntry& entry) {
   return {entry.offset, entry.allocationSize, positionOf(entry.offset), entry.objectSize};
}

void MmapStorageResource::readInto(const ReadHandle& handle, void* destination) {
   // Copies the whole allocation, not just objectSize bytes, so destination needs room for
   // handle.allocationSize bytes.
   runGuardedStorageAccess(identifier, [&] { std::memcpy(destination, handle.memory, handle.allocationSize); });
}

std::unique_ptr<StorageBuffer> MmapStorageResource::read(const ReadHandle& handle, LimitingTracker&) {
   // The buffer does not own its bytes, so it must not be used after the file is unmapped.
   return std::make_unique<UnownedStorageBuffer>(handle.objectSize, handle.memory);
}

void MmapStorageResource::adviseAccessPattern() {
   try {
      mappedFile.advise(POSIX_MADV_DONTNEED);
   } catch (const std::system_error& e) {
      logging::Log log(logObjectstore.get(), logging::Level::error, "objstore-advice-error");
      if (log.active) log << e;
   }
}

void MmapStorageResource::hintDontNeed(const ReadHandle& handle) {
   osdep::releaseFromWorkingSet(handle.memory, handle.allocationSize);
}

void MmapStorageResource::attachMemoryTracker(LimitingTracker& tracker) {
   // A second call changes nothing: the first tracker stays, since it holds the charges for the
   // ranges already queued.
   if (unflushedQueue) return;
   unflushedQueue = std::make_unique<UnflushedMemoryQueue>();
   if (auto* manager = tracker.getReclamationManager()) manager->registerObject(*unflushedQueue);
   memoryTracker = &tracker;
}

void MmapStorageResource::clearUnflushedMemory() {
   if (!unflushedQueue) return;
   uint64_t bytes = unflushedQueue->clear();
   memoryTracker->release(bytes);
   if (bytes == 0) return;
   logging::Log log(logging::Level::trace, "unflushed-memory-clear");
   if (log.active) {
      log.writer().objectEntry("unflushed-cache-bytes");
      log.writer().uintValue(bytes);
      log.writer().objectEntry("file");
      writeStorageIdentifier(log, identifier);
   }
}

void MmapStorageResource::sync() {
   // Both flushes are needed, because handles give out pointers into the mapping while writeInto
   // goes through the file.
   mappedFile.flush();
   getFile().flush();
}

void MmapStorageResource::growFile(uint64_t bytes) {
   runGrowth(modulePath, [&] {
      mappedFile.grow(bytes);
      // Comes after the growth, since advice can only apply to pages that are already mapped.
      mappedFile.advise(POSIX_MADV_SEQUENTIAL);
   });
}

// Finds where in the chunk an object fits without crossing from one mapped region into the next,
// as a distance from the start of the chunk. For a chunk of 100 bytes and 60 wanted, a first
// region with 30 bytes left leaves 70, so the result is 30 if the next region has room; with 50
// left in the first region only 50 remain, and the result is -1.
int64_t MmapStorageResource::usableOffset(ByteRange chunk, uint64_t wanted) {
   if (chunk.size < wanted) return -1;
   uint64_t offset = chunk.offset;
   uint64_t remaining = chunk.size;
   try {
      for (;;) {
         uint64_t contiguous = mappedFile.access(offset).second;
         if (contiguous >= wanted) return static_cast<int64_t>(offset - chunk.offset);
         offset += contiguous;
         // Cannot wrap: contiguous is below wanted here, and remaining is at least wanted on each
         // round.
         remaining -= contiguous;
         if (remaining < wanted) return -1;
      }
   } catch (const std::system_error&) {
      // A chunk beyond the mapping cannot take the object.
      return -1;
   }
}

uint64_t MmapStorageResource::unmapAndShrink() {
   // No deferred flush may touch the ranges once they are unmapped.
   clearUnflushedMemory();
   // Unmapped before the truncation, so that no mapped page lies beyond the new end, where an
   // access would fault.
   mappedFile.close();
   uint64_t size = getSize();
   // With a size of 1048576, a free tail from 300000 and a granularity of 262144, the offset
   // rounds to 303104 and then to 524288. The file is cut there, and the range from 300000 to
   // 524288 stays free.
   uint64_t end = mutableFreeSpace().consolidate(size, growthGranularity());
   if (end < size) truncateTo(end);
   objectMap.clearFlags();
   return end;
}

void* MmapStorageResource::mapWithMode(std::optional<AccessMode> mode) {
   try {
      // The mode affects only the mapping; the file stays open as it was. afterOpen() passes none.
      return mappedFile.open(getFile(), mode.value_or(getAccessMode()));
   } catch (const std::system_error& e) {
      throwFileError(e);
   }
}

}
