// The storage resource base: object registration, copies into write handles, the unsupported direct-access operations and the fault guard.
#include "rts/database/storage/StorageResource.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

namespace norda {

StorageResource::StorageResource(StorageIdentifier identifier) : identifier(std::move(identifier)) {}

StorageResource::~StorageResource() = default;

ObjectStoreIdMapEntry StorageResource::registerObject(const ObjectStoreId& id, WriteHandle& handle,
   uint64_t objectSize, uint8_t compression, uint8_t encryptionSchemeId) {
   uint64_t slot = objectMap.insert(id, handle.offset, handle.allocationSize, objectSize, compression, encryptionSchemeId);
   return objectMap.entry(slot);
}

void StorageResource::writeInto(WriteHandle& handle, uint64_t at, const void* source, uint64_t length) {
   // A handle of size 0 has no memory.
   if (length == 0) return;
   void* destination = static_cast<uint8_t*>(handle.memory) + at;
   runGuardedStorageAccess(identifier, [destination, source, length] { std::memcpy(destination, source, length); });
}

// Callers check supportsDirectAccess first; reaching these is a broken invariant.
void* StorageResource::accessObject(const ObjectStoreIdMapEntry&) { std::abort(); }
void* StorageResource::getMemory(const ReadHandle&) { std::abort(); }
void StorageResource::readAsync(const ReadHandle&, LimitingTracker&, ReadCompletion) { std::abort(); }
void StorageResource::readIntoBufferAsync(const ReadHandle&, void*, uint64_t, ReadCompletion) { std::abort(); }

void runGuardedStorageAccess(const StorageIdentifier& identifier, std::function<void()> access) {
   std::string reason;
   try {
      runTranslatingSEH(std::move(access));
      return;
   } catch (const signal_error& error) {
      try {
         reason = error.what();
         logging::Log log(logging::Level::info, "signal-caught");
         if (log.active) {
            log.writer().objectEntry("source");
            log.writer().stringValue("FileStorageResource");
            log.writer().objectEntry("resource");
            log.writer().stringValue(identifier.toString());
            log.logStackTrace();
            log << error;
         }
      } catch (...) {
         // The I/O error below is what the caller must see, even when the record cannot be built.
      }
   }
   throw RuntimeException(makeSqlstate("58030"),
      LocalizedString("rts/database/storage/StorageResource", "I/O error while accessing {0}: {1}",
         identifier.toString(), reason));
}

}
