// Opening a database file held as one S3 object, and its blocking and asynchronous ranged reads.
#include "rts/database/storage/S3SingleFileStorageResource.hpp"

#include "infra/net/S3Client.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ClaimedRanges.hpp"
#include "rts/database/storage/FileStorageResource.hpp"
#include "rts/database/storage/FreeSpaceMap.hpp"
#include "infra/util/LogEntries.hpp"
#include "rts/database/storage/RootRecord.hpp"

#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/database/storage/S3SingleFileStorageResource";

// Being noreturn, it lets functions with a result end in a call to it without a return statement.
[[noreturn]] void fail(Sqlstate state, const char* message) {
   throw RuntimeException(state, LocalizedString(modulePath, message));
}

[[noreturn]] void refuseWrite() { fail(makeSqlstate("XX000"), "The S3 storage resource is read-only"); }

void pathEntry(logging::Log& log, const StorageIdentifier& identifier) {
   log.writer().objectEntry("path");
   writeStorageIdentifier(log, identifier);
}

// Keeps the client's own error text in the log, because the exceptions the blocking readers throw
// afterwards carry only a general message.
void logReadFailure(logging::Level level, const char* key, const StorageIdentifier& identifier,
   const s3::S3Client::S3Exception& error) {
   logging::Log log(level, key);
   if (!log.active) return;
   pathEntry(log, identifier);
   writeEntry(log, "error", error.message.original());
}

// A buffer made from what arrived, or the exception of making it.
ValueOrException<std::unique_ptr<StorageBuffer>> bufferOrException(auto&& make) {
   // Running out of memory becomes a value, so it reaches the completion instead of leaving the
   // client's callback as an exception. Other exception types still pass through.
   try {
      return ValueOrException<std::unique_ptr<StorageBuffer>>(make());
   } catch (const std::bad_alloc&) {
      return ValueOrException<std::unique_ptr<StorageBuffer>>(std::current_exception());
   }
}

}

// Sends no request; the file info and the object map are filled by open.
S3SingleFileStorageResource::S3SingleFileStorageResource(StorageIdentifier identifier, s3::S3Client& client,
   std::string objectKey)
   : StorageResource(std::move(identifier)), client(&client),
     objectKey(std::move(objectKey)) {}

void S3SingleFileStorageResource::open(bool skipValidation) {
   logging::Log log(logging::Level::info, "objstore-open");
   if (log.active) pathEntry(log, identifier);
   logging::LogTimer timer(log);

   std::vector<uint8_t> slots(RootRecord::slotsSize);
   try {
      // One ranged GET fetches both slots, 8192 bytes from offset 0, so choosing between them
      // needs no second request.
      client->get(objectKey, slots.data(), slots.size(), 0);
   } catch (const s3::S3Client::S3Exception& e) {
      // A missing object gets its own SQLSTATE, so callers can tell an absent database from a
      // failed read.
      if (e.httpStatusCode == 404) fail(makeSqlstate("58S01"), "The database does not exist");
      fail(makeSqlstate("58030"), "Unable to read header");
   }
   // The root is checked in full, version included, even when skipValidation is set; that flag
   // only affects the steps further down.
   uint32_t slot = RootRecord::selectValid(slots.data(), true);
   fileInfo = DatabaseFileInfo::fromRootRecord(slots.data() + slot * RootRecord::size);
   // Remembers which of the two slots was current, 0 or 1.
   fileInfo.lastRootBlock = slot;
   timer.endPhase("elapsed-read-root-record");
   if (log.active) {
      log.writer().objectEntry("database-version");
      log.writer().stringValue(
         fileVersionText(fileInfo.version));
      writeEntry(log, "creation-norda-version", fileInfo.creationVersion.toString());
      writeEntry(log, "encrypted", fileInfo.encrypted ? 1 : 0);
      writeEntry(log, "database-size", fileInfo.sizeAtCommit);
      writeEntry(log, "last-write", DateTimeRuntime::timestampToString(fileInfo.lastWrite));
      writeEntry(log, "directory-bytes", fileInfo.directorySize);
   }

   // Both must agree: the setting can turn validation off for all databases, the argument for this
   // one open.
   bool validate = objectstoreValidateBlocks.get() && !skipValidation;
   // The same claims object is passed on to the directory reading, so ranges found there are
   // claimed after those of the root slots and the directory.
   ClaimedRanges claims(validate, fileInfo.sizeAtCommit);
   if (!claims.claim({0, RootRecord::slotsSize})) fail(makeSqlstate("XX001"), "database corrupted: invalid root record position");
   // The directory and its checksum must lie inside its range; this also keeps the size of the
   // read from overflowing.
   bool directoryFits = fileInfo.directorySize <= fileInfo.directoryAllocationSize &&
      fileInfo.directoryAllocationSize - fileInfo.directorySize >= 4;
   // The overflow test applies even without validation: a size of UINT64_MAX - 3 plus 4 would wrap
   // to 0 and give an empty buffer.
   if ((validate && !directoryFits) || fileInfo.directorySize > UINT64_MAX - 4 ||
      !claims.claim({fileInfo.directoryStart, fileInfo.directoryAllocationSize}))
      fail(makeSqlstate("XX001"), "database corrupted: invalid directory position");
   // The checksum seed depends on the file version, so the root record must have been decoded
   // first.
   readDirectory(fileInfo.directoryStart, claims, !validate, fileInfo.directorySize,
      crcSeedForVersion(fileInfo.version));
   timer.endPhase("elapsed-read-directory");
   // Set last, so an open that throws leaves isOpen() false.
   opened = true;
}

void S3SingleFileStorageResource::readDirectory(uint64_t start, ClaimedRanges& claims, bool skip,
   uint64_t directorySize, uint32_t seed) {
   // The 4 extra bytes hold the checksum stored right behind the directory.
   std::vector<uint8_t> bytes(directorySize + 4);
   try {
      client->get(objectKey, bytes.data(), bytes.size(), start);
   } catch (const s3::S3Client::S3Exception& e) {
      logReadFailure(logging::Level::fatal, "objstore-read-directory-failed", identifier, e);
      fail(makeSqlstate("58030"), "Unable to read directory");
   }
   // The free list is checked but not kept: nothing is ever allocated here.
   FreeSpaceMap freeSpace;
   // Uses the same parser as local database files. It fills objectMap, and the checksum it returns
   // is kept in the file info.
   fileInfo.directoryChecksum =
      FileStorageResource::readDirectory(bytes.data(), bytes.size(), skip, seed, freeSpace, objectMap, claims);
}

// There can be no pending changes in a read-only resource, so the logged values are constants and
// nothing is done when the log level is off.
void S3SingleFileStorageResource::commit() {
   logging::Log log(logging::Level::info, "objstore-commit");
   if (!log.active) return;
   writeEntry(log, "isTemporary", false);
   pathEntry(log, identifier);
   writeEntry(log, "uncommitted-changes", false);
}

bool S3SingleFileStorageResource::releaseObject(const ObjectStoreIdMapEntry&) { refuseWrite(); }
std::unique_ptr<WriteHandle> S3SingleFileStorageResource::getWriteHandle(const ObjectStoreIdMapEntry&) {
   refuseWrite();
}
void S3SingleFileStorageResource::markFree(ByteRange) { refuseWrite(); }
std::unique_ptr<WriteHandle> S3SingleFileStorageResource::allocate(uint64_t) { refuseWrite(); }
void S3SingleFileStorageResource::writeBack(WriteHandle&) { refuseWrite(); }

// Makes no request. The offset and the allocation size shape the later ranged GET, while the
// object size decides how much of the reply the buffer shows.
ReadHandle S3SingleFileStorageResource::getReadHandle(const ObjectStoreIdMapEntry& entry) {
   return {entry.offset, entry.allocationSize, nullptr, entry.objectSize};
}

// The destination needs room for the whole allocation, not just the object: an object of 100 bytes
// in a 4096-byte allocation writes 4096 bytes.
void S3SingleFileStorageResource::readInto(const ReadHandle& handle, void* destination) {
   try {
      client->get(objectKey, destination, handle.allocationSize, handle.offset);
   } catch (const s3::S3Client::S3Exception& e) {
      logReadFailure(logging::Level::error, "objstore-read-failed", identifier, e);
      fail(makeSqlstate("58030"), "Unable to read from storage resource");
   }
}

std::unique_ptr<StorageBuffer> S3SingleFileStorageResource::read(const ReadHandle& handle, LimitingTracker& tracker) {
   auto buffer = std::make_unique<InMemoryStorageBuffer>(tracker, handle.allocationSize);
   readInto(handle, buffer->data());
   // Narrowed only after the read, which fills the full allocation; callers then see just the
   // object's bytes.
   buffer->size = handle.objectSize;
   return buffer;
}

void S3SingleFileStorageResource::readAsync(const ReadHandle& handle, LimitingTracker&, ReadCompletion completion) {
   // Success and error callbacks both need the one completion, so they share ownership of it, and
   // it lives until the client drops them.
   auto shared = std::make_shared<ReadCompletion>(std::move(completion));
   // Copied out because the handle is only a reference and may be gone when the reply arrives.
   uint64_t visible = handle.objectSize;
   // The received string is moved into the buffer, so the bytes are not copied. A failed request
   // hands its exception to the completion unchanged, without the logging and the 58030
   // translation of the blocking reads.
   client->asyncGet(
      objectKey, handle.allocationSize, handle.offset,
      [shared, visible](std::string&& body) {
         (*shared)(bufferOrException([&] { return std::make_unique<StringStorageBuffer>(visible, std::move(body)); }));
      },
      [shared](std::exception_ptr error) {
         (*shared)(ValueOrException<std::unique_ptr<StorageBuffer>>(std::move(error)));
      });
}

// The destination must stay valid until the completion runs, as the reply is copied there from the
// callback. The length does not shape the request; it only sets the size of the buffer handed
// over, which refers to the destination without owning it.
void S3SingleFileStorageResource::readIntoBufferAsync(const ReadHandle& handle, void* destination, uint64_t length,
   ReadCompletion completion) {
   auto shared = std::make_shared<ReadCompletion>(std::move(completion));
   client->asyncGet(
      objectKey, handle.allocationSize, handle.offset,
      [shared, destination, length](std::string&& body) {
         std::memcpy(destination, body.data(), body.size());
         body.clear();
         (*shared)(bufferOrException([&] { return std::make_unique<UnownedStorageBuffer>(length, destination); }));
      },
      [shared](std::exception_ptr error) {
         (*shared)(ValueOrException<std::unique_ptr<StorageBuffer>>(std::move(error)));
      });
}

// The free list found at open was dropped, so no free ranges are reported even if the file has
// some.
const FreeSpaceMap& S3SingleFileStorageResource::getFreeSpaceMap() const {
   // Created once on first use, thread-safely; lives until the process ends.
   static const FreeSpaceMap empty;
   return empty;
}

}
