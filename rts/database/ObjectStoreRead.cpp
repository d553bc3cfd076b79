// The object store's read path: objects in place or as plain copies in the shadow object store made once per object, decryption and decompression.
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ObjectStoreSupport.hpp"

#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <future>
#include <shared_mutex>
#include <system_error>

namespace norda {

using objectstore::holdsChecksum;
using objectstore::modulePath;
using objectstore::writeIdEntry;

namespace {

using SharedLock = std::shared_lock<SharedSpinlock>;

// For such an entry the stored bytes are the object's bytes, so it can be used in place or copied
// as it is. An encrypted but uncompressed object is not plain.
bool isPlain(const ObjectStoreIdMapEntry& entry) {
   return entry.compression == 0 && entry.encryptionSchemeId == ObjectStoreId::noEncryptionSchemeId;
}

// Adds the time from construction to the end of the scope to the transaction's main-resource
// accesses, when armed.
struct MainAccessTimer {
   bool armed;
   // A reference, because the size is read when the scope ends, after readFromMainResource has
   // replaced it. For an object of 4000 stored bytes that unpacks to 10000, the transaction is
   // charged 10000 while indirectAccessedBytes grows by 4000.
   const uint64_t& size;
   std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

   ~MainAccessTimer() {
      if (!armed) return;
      if (IoStatistics* statistics = objectstore::currentIoStatistics())
         statistics->storageAccess.add(objectstore::nanosecondsSince(start), size);
   }
};

}

// One copy of an object from the main resource into the shadow object store; the thread that
// made the frame copies, later readers of the object wait on its future.
struct ObjectStore::IoFrame {
   // Built while the store's lock is held. The entry is copied because the frame is used after the
   // lock is released, when the id map may change.
   IoFrame(ObjectStore& store, const ObjectStoreIdMapEntry& entry)
      : store(store), entry(entry), readHandle(store.mainResource->getReadHandle(entry)), future(promise.get_future().share()),
        log(logging::Level::info, "objstore-read-from-main-resource"),
        timer(log, objectstoreBackingResourceSlowThreshold.get()) {
      timer.endPhase("elapsed-setup-ioframe");
      if (!log.active) return;
      writeIdEntry(log, entry.id);
      writeEntry(log, "compression-method",
         Compressor::compressionName(static_cast<Compressor::Compression>(entry.compression)));
      writeEntry(log, "storage-size", entry.objectSize);
   }

   // Gives an allocated shadow range back and hands the error to every reader of the frame.
   void fail(std::exception_ptr error) {
      {
         // Takes the store's lock itself, so the caller must not hold it.
         ExclusiveLock guard(store.lock);
         // Empty when the copy failed before the allocation, and again once completeFrame has
         // registered the object; a range that belongs to a registered object is thus not freed
         // here.
         if (shadowHandle) {
            store.cacheResource->markFree({shadowHandle->offset, shadowHandle->allocationSize});
            shadowHandle.reset();
         }
      }
      try {
         // Rethrown just to sort it by type. A RuntimeException goes to the readers as it is,
         // while a system error is logged and wrapped as 58030 with the database's name.
         std::rethrow_exception(error);
      } catch (const RuntimeException&) {
         promise.set_exception(std::current_exception());
      } catch (const std::system_error& e) {
         RuntimeException wrapped(internal::toSqlstate(e.code(), makeSqlstate("58030")),
            LocalizedString(modulePath, "Could not read object from database \"{0}\".",
               store.getStorageIdentifier().toString()));
         RuntimeException::logEx(wrapped);
         promise.set_exception(std::make_exception_ptr(wrapped));
      } catch (...) {
         promise.set_exception(std::current_exception());
      }
   }

   ObjectStore& store;
   ObjectStoreIdMapEntry entry;
   ReadHandle readHandle;
   // Must stay declared before the future, which is obtained from it during initialization;
   // likewise the log before the timer that uses it.
   std::promise<ObjectStoreIdMapEntry> promise;
   std::shared_future<ObjectStoreIdMapEntry> future;
   // Set from the allocation to the registration, the span in which the frame owns the range and
   // has to give it back on failure.
   std::unique_ptr<WriteHandle> shadowHandle;
   logging::Log log;
   logging::LogThresholdTimer timer;
};

// Looks in the shadow object store first, then for an object usable in place in the main resource,
// and copies the object into the shadow store otherwise. Null means that neither map has the id;
// size and length are then left as they were.
const void* ObjectStore::accessUncheckedImpl(const ObjectStoreId& id, uint64_t& size, uint64_t& length) {
   auto start = std::chrono::steady_clock::now();
   SharedLock guard(lock);
   if (cacheResource) {
      ObjectStoreIdMap& shadowMap = cacheResource->getObjectMap();
      if (auto slot = shadowMap.findUsed(id)) {
         const ObjectStoreIdMapEntry& shadowEntry = shadowMap.entry(*slot);
         size = shadowEntry.objectSize;
         length = shadowEntry.allocationSize;
         // The exchange lets just one of several simultaneous readers see 0, even under the shared
         // lock, so the statistics count an object once and not once per access.
         bool first = shadowMap.flagOf(*slot).exchange(1) == 0;
         uint64_t mainSize = 0;
         if (first) {
            // The statistics count what the main resource would have had to read, which is the
            // stored size and not the plain size of the shadow copy; it stays 0 when the main
            // resource has no valid entry.
            if (auto mainEntry = findMainEntry(id)) mainSize = mainEntry->objectSize;
            cacheReadBytes.fetch_add(mainSize);
         }
         const void* pointer = cacheResource->accessObject(shadowEntry);
         if (first)
            if (IoStatistics* statistics = objectstore::currentIoStatistics())
               statistics->storageCacheAccess.add(objectstore::nanosecondsSince(start), mainSize);
         return pointer;
      }
   }

   ObjectStoreIdMap& mainMap = mainResource->getObjectMap();
   auto slot = mainMap.findUsed(id);
   if (!slot) return nullptr;
   // A copy, since the entry is still used after the lock is released.
   ObjectStoreIdMapEntry entry = mainMap.entry(*slot);
   bool first = mainMap.flagOf(*slot).exchange(1) == 0;
   const void* pointer = nullptr;
   if (!forceShadow && isPlain(entry) && mainResource->supportsDirectAccess()) {
      size = entry.objectSize;
      length = entry.allocationSize;
      pointer = mainResource->accessObject(entry);
      if (first) directAccessedBytes.fetch_add(size);
   } else if (first) {
      // Gives the timer below a size to report even if the read throws; a successful read replaces
      // it with the plain size.
      size = entry.objectSize;
      indirectAccessedBytes.fetch_add(size);
   }
   // Has to be released before readFromMainResource, which takes the same lock exclusively and
   // would otherwise wait for this thread forever. Checksum validation of a large object also runs
   // without blocking writers.
   guard.unlock();

   MainAccessTimer timer{first, size};
   if (pointer) {
      if (!holdsChecksum(entry))
         throw RuntimeException(makeSqlstate("XX001"), invalidObjectSizeMessage(id));
      // With validation on, an object used in place is checked on every access, whereas a shadow
      // copy is checked when it is made.
      validateIfRequested(id, pointer, size);
      return pointer;
   }
   return readFromMainResource(id, size, length);
}

const void* ObjectStore::access(const ObjectStoreId& id, uint64_t& size) {
   uint64_t length = 0;
   const void* pointer = accessUncheckedImpl(id, size, length);
   if (!pointer)
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "Object not found in database \"{0}\"", getStorageIdentifier().toString()));
   return pointer;
}

const void* ObjectStore::accessUnchecked(const ObjectStoreId& id, uint64_t& size) {
   uint64_t length = 0;
   // The lookup leaves the size untouched for a missing object, so it is cleared here to go with
   // the null result.
   size = 0;
   return accessUncheckedImpl(id, size, length);
}

ObjectStoreReader ObjectStore::read(const ObjectStoreId& id) {
   uint64_t size = 0;
   const void* pointer = access(id, size);
   return ObjectStoreReader(pointer, size);
}

const void* ObjectStore::readFromMainResource(ObjectStoreId id, uint64_t& size, uint64_t& length) {
   ExclusiveLock guard(lock);
   if (!cacheResource)
      throw RuntimeException(makeSqlstate("58030"),
         LocalizedString(modulePath, "Could not read object from database \"{0}\": there is no shadow object store.",
            getStorageIdentifier().toString()));
   ObjectStoreIdMapEntry shadowEntry;
   // Another reader may have finished the copy since the lookup.
   if (auto slot = cacheResource->getObjectMap().findUsed(id))
      shadowEntry = cacheResource->getObjectMap().entry(*slot);
   else
      shadowEntry = queueOnIoFrame(guard, id);
   // These describe the shadow copy: for a compressed object the size is the plain one, not that
   // of the main entry.
   size = shadowEntry.objectSize;
   length = shadowEntry.allocationSize;
   return cacheResource->accessObject(shadowEntry);
}

// The lock must be held on entry. It is released while the object is copied or awaited, and is
// held again on return, so the caller can use the shadow entry at once. The first reader of an id
// makes the frame and copies; the others wait for its result.
ObjectStoreIdMapEntry ObjectStore::queueOnIoFrame(ExclusiveLock& guard, ObjectStoreId id) {
   std::optional<ObjectStoreIdMapEntry> entry = findMainEntry(id);
   // Erased since the lookup: callers keep objects they read alive, so this is a missing object.
   if (!entry)
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "Object not found in database \"{0}\"", getStorageIdentifier().toString()));
   if (!holdsChecksum(*entry)) throw RuntimeException(makeSqlstate("XX001"), invalidObjectSizeMessage(id));

   // Puts an empty pointer in the map for a new id. It is filled before the lock is released, so
   // other readers do not meet an empty frame.
   auto [position, inserted] = readFrames.try_emplace(id);
   if (!inserted) {
      std::shared_ptr<IoFrame> frame = position->second;
      logging::Log log(logging::Level::trace, "objstore-read-from-main-resource");
      logging::LogThresholdTimer timer(log, objectstoreBackingResourceSlowThreshold.get());
      if (log.active) writeIdEntry(log, id);
      std::shared_future<ObjectStoreIdMapEntry> future = frame->future;
      guard.unlock();
      // Waiting must happen without the lock, because the copying thread needs it exclusively to
      // allocate and register the shadow range.
      future.wait();
      timer.endPhase("elapsed-wait-for-done");
      guard.lock();
      frame.reset();
      // Returns the entry the copying thread registered, or throws the error it recorded. The
      // local future keeps the result alive after the frame is gone.
      return future.get();
   }

   std::shared_ptr<IoFrame> frame;
   try {
      frame = std::make_shared<IoFrame>(*this, *entry);
   } catch (...) {
      // Without this the empty pointer would stay in the map, and the next reader of the id would
      // take it for a running copy and dereference it.
      readFrames.erase(id);
      throw;
   }
   position->second = frame;
   guard.unlock();
   try {
      if (isPlain(*entry))
         copyStoredRange(*frame);
      else
         copyTransformed(*frame, mainResource->read(frame->readHandle, tracker));
   } catch (...) {
      // Passes the error on through the promise instead of throwing it here, since waiting readers
      // would otherwise be left without a result.
      frame->fail(std::current_exception());
   }
   frame->timer.endPhase("elapsed-read-ioframe");

   std::optional<ObjectStoreIdMapEntry> result;
   std::exception_ptr error;
   try {
      // The copying thread takes its outcome from the future too, so it reports the same
      // translated error as the waiting readers.
      result = frame->future.get();
   } catch (...) {
      error = std::current_exception();
   }
   guard.lock();
   // By now the object is in the shadow map or the copy has failed. Later readers find the shadow
   // copy, and after a failure the next one starts a new attempt.
   readFrames.erase(id);
   frame.reset();
   if (error) std::rethrow_exception(error);
   return *result;
}

void ObjectStore::copyStoredRange(IoFrame& frame) {
   {
      ExclusiveLock guard(lock);
      frame.timer.endPhase("elapsed-acquire-lock-for-alloc");
      // Allocates the whole stored range, not just the object: a 5000-byte object in an 8192-byte
      // range takes 8192 bytes here and is registered with size 5000. The stored checksum behind
      // the payload comes along, which the validation below needs.
      frame.shadowHandle = cacheResource->allocate(frame.entry.allocationSize);
      frame.timer.endPhase("elapsed-cache-alloc");
      cacheWriteBytes.fetch_add(frame.entry.allocationSize);
   }
   mainResource->readInto(frame.readHandle, frame.shadowHandle->memory);
   // Checked before the object is registered, so a bad copy does not become visible; the error
   // leads to fail, which frees the range.
   validateIfRequested(frame.entry.id, frame.shadowHandle->memory, frame.entry.objectSize);
   if (frame.log.active) writeEntry(frame.log, "size-uncompressed", frame.entry.objectSize);
   cacheResource->writeBack(*frame.shadowHandle);
   completeFrame(frame, frame.entry.objectSize);
}

// Undoes the storing steps in reverse: check the checksum, decrypt, decompress. An encrypted
// object without compression takes this path as well.
void ObjectStore::copyTransformed(IoFrame& frame, std::unique_ptr<StorageBuffer> stored) {
   const ObjectStoreIdMapEntry& entry = frame.entry;
   // The checksum covers the bytes as stored, so it has to be checked before decryption.
   validateIfRequested(entry.id, stored->data(), entry.objectSize);
   EncryptionMethod method = EncryptionMethod::None;
   std::unique_ptr<StorageBuffer> plain = decryptObjectIfNecessary(entry, std::move(stored), entry.objectSize, method);
   frame.timer.endPhase("elapsed-decrypt");
   if (frame.log.active) writeEntry(frame.log, "encryption-method", encryptionMethodName(method));
   // Needed before the allocation, so that the object can be decompressed straight into the shadow
   // range without another buffer.
   uint64_t size = uncompressedSize(entry, plain->data(), plain->size);
   if (frame.log.active) writeEntry(frame.log, "size-uncompressed", size);
   frame.timer.endPhase("elapsed-uncompress-get-size");
   {
      ExclusiveLock guard(lock);
      frame.timer.endPhase("elapsed-acquire-lock-for-alloc");
      frame.shadowHandle = cacheResource->allocate(size);
      frame.timer.endPhase("elapsed-cache-alloc");
      cacheWriteBytes.fetch_add(size);
   }
   decompressObject(entry.id, entry, plain->data(), plain->size, frame.shadowHandle->memory, size);
   frame.timer.endPhase("elapsed-uncompress");
   cacheResource->writeBack(*frame.shadowHandle);
   completeFrame(frame, size);
}

void ObjectStore::completeFrame(IoFrame& frame, uint64_t size) {
   if (objectstoreMarkUnneededAfterRead.get()) mainResource->hintDontNeed(frame.readHandle);
   ExclusiveLock guard(lock);
   // Registered with compression 0 and no encryption scheme because the copy holds plain bytes,
   // whatever the main entry says.
   ObjectStoreIdMapEntry shadowEntry = cacheResource->registerObject(frame.entry.id, *frame.shadowHandle, size, 0,
      ObjectStoreId::noEncryptionSchemeId);
   // The range now belongs to the registered object; dropping the handle keeps fail from freeing
   // it.
   frame.shadowHandle.reset();
   ObjectStoreIdMap& shadowMap = cacheResource->getObjectMap();
   // Marks the copy as already accessed. Otherwise the next reader would count it as a cache hit,
   // although this read had to go to the main resource.
   if (auto slot = shadowMap.findUsed(frame.entry.id)) shadowMap.flagOf(*slot).exchange(1);
   // Comes after the registration, so that the entry the waiting readers receive is one the shadow
   // store already knows.
   frame.promise.set_value(shadowEntry);
}

std::unique_ptr<StorageBuffer> ObjectStore::decryptObjectIfNecessary(const ObjectStoreIdMapEntry& entry,
   std::unique_ptr<StorageBuffer> buffer, uint64_t size, EncryptionMethod& method) const {
   method = EncryptionMethod::None;
   // The buffer's ownership goes back to the caller unchanged, so unencrypted objects need no data
   // key.
   if (entry.encryptionSchemeId == ObjectStoreId::noEncryptionSchemeId) return buffer;
   if (!dataKey)
      throw RuntimeException(makeSqlstate("58030"),
         LocalizedString(modulePath, "unable to decrypt object: Encryption scheme uninitialized"));
   method = encryptionMethod;
   try {
      const Encryption& cipher = getEncryption(method);
      // Refuses a stored size too short to hold the cipher's framing.
      uint64_t capacity = cipher.maxDecryptedSize(buffer->data(), size);
      auto plain = std::make_unique<InMemoryStorageBuffer>(tracker, capacity);
      // The capacity is an upper bound; the buffer's size is lowered to the bytes really produced,
      // and the decompression step relies on that size. Objects are decrypted without additional
      // data, unlike the key record.
      plain->size = cipher.decrypt(plain->data(), capacity, buffer->data(), size, *dataKey, nullptr, 0);
      return plain;
   } catch (const std::system_error& e) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58030")),
         LocalizedString(modulePath, "unable to decrypt object: {0}", std::string(e.what())), e);
   }
}

// The size comes from the compressed bytes, as the entry records only the stored size. It must
// therefore be given decrypted bytes; what the compressor rejects is reported as a damaged object.
uint64_t ObjectStore::uncompressedSize(const ObjectStoreIdMapEntry& entry, const void* plain, uint64_t size) const {
   try {
      return Compressor::create(static_cast<Compressor::Compression>(entry.compression))->getDecompressedSize(plain, size);
   } catch (const Compressor::Exception& e) {
      throw RuntimeException(makeSqlstate("XX001"), LocalizedString::fromText(e.message.original()));
   }
}

void ObjectStore::decompressObject(const ObjectStoreId& id, const ObjectStoreIdMapEntry& entry, const void* source,
   uint64_t sourceSize, void* destination, uint64_t destinationSize) const {
   try {
      Compressor::create(static_cast<Compressor::Compression>(entry.compression))
         ->decompress(destination, destinationSize, source, sourceSize);
   } catch (const Compressor::Exception& e) {
      // Tell a damaged file from a compressor fault by the checksum of what is stored.
      std::unique_ptr<StorageBuffer> stored = mainResource->read(mainResource->getReadHandle(entry), tracker);
      bool allZero = false;
      // Validates whatever the checksum setting says, and on freshly read stored bytes, because
      // the source given here may be decrypted while the checksum covers the stored form. A valid
      // object that is not all zero gets an empty note.
      auto [valid, expected] = validate(stored->data(), entry.objectSize, &allZero);
      std::string note;
      if (!valid)
         note = invalidChecksumMessage(id, expected, allZero).original();
      else if (allZero)
         note = "(note that the object is all zero)";
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "{0} {1}", std::string(e.message.original()), note));
   }
}

// Gives the caller a buffer of its own and leaves the shadow store, the frames and the access
// statistics alone. Two calls for the same id therefore read and decompress it twice.
std::unique_ptr<StorageBuffer> ObjectStore::getStorageBuffer(ObjectStoreId id) const {
   SharedLock guard(lock);
   std::optional<ObjectStoreIdMapEntry> entry = findMainEntry(id);
   if (!entry) {
      guard.unlock();
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "Object not found in storage resource \"{0}\"", getStorageIdentifier().toString()));
   }
   if (!holdsChecksum(*entry)) throw RuntimeException(makeSqlstate("XX001"), invalidObjectSizeMessage(id));
   // Taken under the lock from the current entry, so that the slow read, decryption and
   // decompression can run without it.
   ReadHandle handle = mainResource->getReadHandle(*entry);
   guard.unlock();
   std::unique_ptr<StorageBuffer> stored = mainResource->read(handle, tracker);
   validateIfRequested(id, stored->data(), entry->objectSize);
   if (isPlain(*entry)) return stored;
   EncryptionMethod method = EncryptionMethod::None;
   std::unique_ptr<StorageBuffer> plain = decryptObjectIfNecessary(*entry, std::move(stored), entry->objectSize, method);
   uint64_t size = uncompressedSize(*entry, plain->data(), plain->size);
   auto result = std::make_unique<InMemoryStorageBuffer>(tracker, size);
   decompressObject(id, *entry, plain->data(), plain->size, result->data(), size);
   return result;
}

}
