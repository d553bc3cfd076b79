// The object store's write path: writers straight into the mapped file or through temporary memory with compression and encryption, the checksum trailer, erase, rename, copy, wipe and commit.
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ObjectStoreSupport.hpp"

#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/FileStorageResource.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <cstring>
#include <system_error>

namespace norda {

using objectstore::checksumSize;
using objectstore::modulePath;
using objectstore::writeIdEntry;

namespace {

void writePathEntry(logging::Log& log, const StorageIdentifier& identifier) {
   log.writer().objectEntry("path");
   writeStorageIdentifier(log, identifier);
}

}

// Returns a writer whose callback registers the object, so the id cannot be found in the map until
// the writer finishes. Plain, unencrypted objects go straight into the mapped file if the resource
// allows it; all others are collected in temporary memory and handed to writeToMainResource.
ObjectStoreWriter ObjectStore::insertBounded(const ObjectStoreId& id, uint64_t size,
   Compressor::Compression compression, uint8_t encryptionSchemeId) {
   // The old object is released before the new one exists, so a later failure leaves the id
   // without an entry. The call takes the lock itself and therefore has to come before the guard
   // below.
   erase(id);
   // Dropping compression for a temporary resource also opens the direct path below when no
   // encryption is asked for.
   if (mainResource->isTemporary()) compression = Compressor::Compression::Uncompressed;

   if (compression == Compressor::Compression::Uncompressed && encryptionSchemeId == ObjectStoreId::noEncryptionSchemeId &&
       mainResource->supportsDirectAccess()) {
      ExclusiveLock guard(lock);
      // The range includes the trailer: a size of 1000 requests 1004 bytes. The handle is shared
      // because the callback needs it after this function has returned.
      std::shared_ptr<WriteHandle> handle = mainResource->allocate(size + checksumSize);
      ObjectStoreWriter writer(handle->memory, size, getCRCSeed(), ChecksumMode::Compute,
         [this, id, handle](const void*, uint64_t storedSize) {
            // The clock starts when the writer finishes, so the time counted covers the
            // registration and not the caller's filling of the mapped memory.
            auto start = std::chrono::steady_clock::now();
            {
               // Takes the lock anew, which works because the callback runs after insertBounded
               // has returned and released its own guard. The inner scope ends before the
               // counting, which needs no lock.
               ExclusiveLock insertGuard(lock);
               mainResource->registerObject(id, *handle, storedSize, 0, ObjectStoreId::noEncryptionSchemeId);
            }
            // Bulk writes outside any transaction (saving, loading) are not the workload's.
            if (TransactionBase::getCurrentTransaction()) countWrite(storedSize, start);
         });
      mainResource->markUncommittedChanges();
      logging::Log log(logObjectstore.get(), logging::Level::trace, "objstore-insert");
      if (log.active) {
         writePathEntry(log, mainResource->getStorageIdentifier());
         writeIdEntry(log, id);
         writeEntry(log, "offset", handle->offset);
         writeEntry(log, "size", size);
         writeEntry(log, "requested-compression", Compressor::compressionName(compression));
         writeEntry(log, "allocated-size", handle->allocationSize);
         writeEntry(log, "encryption", encryptionMethodName(EncryptionMethod::None));
      }
      return writer;
   }

   auto start = std::chrono::steady_clock::now();
   // No checksum is computed by this writer: the trailer must cover the compressed and encrypted
   // bytes, which exist only inside writeToMainResource. The start time is captured here, so the
   // counted time includes the caller's filling of the buffer.
   ObjectStoreWriter writer(size, getCRCSeed(), ChecksumMode::None,
      [this, id, compression, encryptionSchemeId, start](const void* data, uint64_t plainSize) {
         countWrite(writeToMainResource(data, plainSize, id, compression, encryptionSchemeId), start);
      });
   mainResource->markUncommittedChanges();
   logging::Log log(logObjectstore.get(), logging::Level::trace, "objstore-insert");
   if (log.active) {
      writePathEntry(log, mainResource->getStorageIdentifier());
      writeIdEntry(log, id);
      writeEntry(log, "size", size);
      writeEntry(log, "use-temp-mem", true);
      writeEntry(log, "requested-compression", Compressor::compressionName(compression));
      writeEntry(log, "encryption", encryptionMethodName(EncryptionMethod::None));
   }
   return writer;
}

// Expects the stored size without the trailer and adds it: 1000 stored bytes count as 1004. The
// store's total always grows, while the transaction's statistics are fed only if the calling
// thread has a transaction that collects them.
void ObjectStore::countWrite(uint64_t storedSize, std::chrono::steady_clock::time_point start) {
   writtenBytes.fetch_add(storedSize + checksumSize);
   if (IoStatistics* statistics = objectstore::currentIoStatistics())
      statistics->storageWrite.add(objectstore::nanosecondsSince(start), storedSize + checksumSize);
}

// Compresses, encrypts, allocates, writes and registers, in that order. Compression comes before
// encryption because encrypted bytes hardly shrink, and allocation waits until the final size is
// known. Returns the stored size without the trailer.
uint64_t ObjectStore::writeToMainResource(const void* data, uint64_t size, ObjectStoreId id,
   Compressor::Compression compression, uint8_t encryptionSchemeId) {
   logging::TimedLog log(logObjectstore.get(), logging::Level::trace, "objstore-write-to-main-resource");

   // These two follow the newest form of the data through the steps. The buffers they may point
   // into are declared at function level so that they live until the write.
   const void* current = data;
   uint64_t currentSize = size;
   Compressor::Compression recorded = Compressor::Compression::Uncompressed;
   std::vector<uint8_t> compressed;
   if (compression != Compressor::Compression::Uncompressed) {
      std::unique_ptr<Compressor> compressor = Compressor::create(compression);
      try {
         compressed.resize(compressor->compressBound(size));
         uint64_t compressedSize = compressor->compress(compressed.data(), compressed.size(), data, size);
         // Only a clear saving pays for decompressing on every first access.
         if (static_cast<double>(size) * tentativeCompressionThreshold.get() >= static_cast<double>(compressedSize)) {
            // With a threshold of 0.5, an object of 1000 bytes is stored compressed at 500 bytes
            // or fewer; at 501 the original bytes are kept and the entry is recorded as
            // uncompressed.
            recorded = compressor->getCompression();
            current = compressed.data();
            currentSize = compressedSize;
         }
      } catch (const Compressor::Exception& e) {
         // A compression failure does not fail the insert: current still points at the original
         // data, which is stored uncompressed.
         logging::Log warning(logging::Level::warning, "objstore-compression-error");
         if (warning.active) writeEntry(warning, "message", e.message.original());
      }
   }
   if (log.active) {
      writeIdEntry(log, id);
      writeEntry(log, "size-uncompressed", size);
      writeEntry(log, "storage-size", currentSize);
      writeEntry(log, "compression-method", Compressor::compressionName(recorded));
      writeEntry(log, "will-store-compressed", recorded != Compressor::Compression::Uncompressed);
   }
   log.timer.endPhase("elapsed-compress");

   EncryptionMethod usedMethod = EncryptionMethod::None;
   std::vector<uint8_t> encrypted;
   if (encryptionSchemeId != ObjectStoreId::noEncryptionSchemeId) {
      // Only the database's own scheme is accepted. Both checks come before the allocation, so a
      // refusal leaves no allocated range behind.
      if (encryptionSchemeId != ObjectStoreId::databaseEncryptionSchemeId)
         throw RuntimeException(makeSqlstate("58030"),
            LocalizedString(modulePath, "unknown encryption scheme id: {0}", static_cast<unsigned>(encryptionSchemeId)));
      if (!dataKey)
         throw RuntimeException(makeSqlstate("58030"),
            LocalizedString(modulePath, "unable to encrypt object: Encryption scheme uninitialized"));
      try {
         const Encryption& cipher = getEncryption(encryptionMethod);
         encrypted.resize(cipher.maxEncryptedSize(currentSize));
         // The old currentSize goes in as the input length and is then replaced by the encrypted
         // length, which may differ; current moves to the new buffer only after success.
         currentSize = cipher.encrypt(encrypted.data(), encrypted.size(), current, currentSize, *dataKey, nullptr, 0);
      } catch (const std::system_error& e) {
         RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58030")),
            LocalizedString(modulePath, "unable to encrypt object: {0}", std::string(e.what())), e);
      }
      current = encrypted.data();
      usedMethod = encryptionMethod;
   }
   if (log.active) writeEntry(log, "encryption-method", encryptionMethodName(usedMethod));
   log.timer.endPhase("elapsed-encrypt");

   std::unique_ptr<WriteHandle> handle;
   {
      // The lock is held for the allocation and again for the registration, but not while the
      // bytes are written, so other threads are not held up by a large object. Readers cannot find
      // the unfinished range because no map entry names it yet.
      ExclusiveLock guard(lock);
      handle = mainResource->allocate(currentSize + checksumSize);
   }
   if (log.active) {
      writeEntry(log, "offset", handle->offset);
      writeEntry(log, "length", handle->allocationSize);
   }
   log.timer.endPhase("elapsed-alloc-range");

   // Uses the same seed and the same stored bytes as validate. For 600 stored bytes the payload
   // takes offsets 0 to 599 and the trailer 600 to 603, in a range requested with 604 bytes.
   uint32_t checksum = crc32c(getCRCSeed(), current, currentSize);
   mainResource->writeInto(*handle, 0, current, currentSize);
   mainResource->writeInto(*handle, currentSize, &checksum, checksumSize);
   // The payload and trailer are written and handed to writeBack before the entry is registered,
   // so the map never leads to a range that is still being filled.
   mainResource->writeBack(*handle);
   log.timer.endPhase("elapsed-write");

   {
      ExclusiveLock guard(lock);
      // The recorded size leaves out the trailer, since validation looks for the checksum at
      // exactly that offset. The compression recorded is the one really used, not the one
      // requested.
      mainResource->registerObject(id, *handle, currentSize, static_cast<uint8_t>(recorded), encryptionSchemeId);
   }
   log.timer.endPhase("elapsed-insert-into-idmap");
   return currentSize;
}

void ObjectStore::insert(ObjectStoreId id, const void* data, uint64_t size, Compressor::Compression compression,
   uint8_t encryptionSchemeId) {
   // The object is stored when the writer goes out of scope.
   ObjectStoreWriter writer = insertBounded(id, size, compression, encryptionSchemeId);
   writer.write(data, size);
}

// Reads the plain content from the other store and stores it anew, so compression and encryption
// follow the arguments and not the source's settings. The inner scope frees the source buffer
// before the hint says its pages are no longer needed.
void ObjectStore::copyFrom(const ObjectStore& other, const ObjectStoreId& id, Compressor::Compression compression,
   uint8_t encryptionSchemeId) {
   {
      std::unique_ptr<StorageBuffer> plain = other.getStorageBuffer(id);
      insert(id, plain->data(), plain->size, compression, encryptionSchemeId);
   }
   other.hintDontNeedEntry(id);
}

void ObjectStore::erase(ObjectStoreId id) { eraseObject(id); }

// The result has three states: nullopt when the store is not open or the id is unknown, true when
// the space can be reused only after the commit, false when it is free at once.
std::optional<bool> ObjectStore::eraseObject(ObjectStoreId id) {
   if (!mainResource || !mainResource->isOpen()) return std::nullopt;
   ExclusiveLock guard(lock);
   std::optional<ObjectStoreIdMapEntry> entry = findMainEntry(id);
   if (!entry) return std::nullopt;
   // The cached copy is released under the same lock, so it cannot outlive the main object and
   // answer for a later object with the same id.
   if (cacheResource)
      if (auto slot = cacheResource->getObjectMap().findUsed(id))
         cacheResource->releaseObject(ObjectStoreIdMapEntry(cacheResource->getObjectMap().entry(*slot)));
   // The entry was copied out of the map, so the log below can still read its offset and size
   // after the release.
   bool afterCommit = mainResource->releaseObject(*entry);
   mainResource->markUncommittedChanges();
   logging::Log log(logObjectstore.get(), logging::Level::trace, "objstore-erase");
   if (log.active) {
      writePathEntry(log, mainResource->getStorageIdentifier());
      writeIdEntry(log, id);
      writeEntry(log, "offset", entry->offset);
      writeEntry(log, "size", entry->objectSize);
      writeEntry(log, "space-reusable", afterCommit ? "afterCommit" : "immediately");
   }
   return afterCommit;
}

void ObjectStore::rename(ObjectStoreId source, ObjectStoreId destination) {
   ExclusiveLock guard(lock);
   // If the main map does not rename, the cache is left alone too, which keeps both maps under the
   // same id.
   if (!mainResource->getObjectMap().rename(source, destination)) return;
   // The directory changed: without the flag a commit would not write it.
   mainResource->markUncommittedChanges();
   // The cached copy moves along; otherwise it would stay under the old id and no longer be found
   // for the renamed object.
   if (cacheResource) cacheResource->getObjectMap().rename(source, destination);
}

// Overwrites the full allocation with zeros, including the trailer and any unused space behind the
// object, and passes it to writeBack. The map is not touched, so an entry that still names this
// range would then describe zeros.
void ObjectStore::wipe(WriteHandle& handle) {
   void* memory = handle.memory;
   uint64_t length = handle.allocationSize;
   runGuardedStorageAccess(mainResource->getStorageIdentifier(), [memory, length] { std::memset(memory, 0, length); });
   mainResource->writeBack(handle);
   mainResource->markUncommittedChanges();
}

void ObjectStore::commit() { mainResource->commit(); }

// Erases no object and changes no map entry; it only renews the access advice, for the cache only
// where one exists.
void ObjectStore::reclaim() {
   mainResource->adviseAccessPattern();
   if (cacheResource) cacheResource->adviseAccessPattern();
}

}
