// Positioned reads and writes of database objects, growth by extending the file, and the factories
// of the resource.
#include "rts/database/storage/ExplicitIoStorageResource.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda {

namespace {

// Moves database objects between memory and the file by positioned reads and writes. A writer gets
// a handle with its own buffer and passes it to writeBack; a reader gets a handle without memory,
// which readInto or read then fills a buffer from. Transfers cover the whole allocated range, not
// just the object's bytes. Allocation and file-size bookkeeping stay in FileStorageResource, which
// calls makeWriteHandle and growFile.
constexpr const char* modulePath = "rts/database/storage/ExplicitIoStorageResource";

}

// The base is built before the buffer member exists, so it starts with a null pointer and the body
// sets memory. An empty range has no buffer and keeps memory null.
BufferedWriteHandle::BufferedWriteHandle(ByteRange range)
   : WriteHandle(range.offset, range.size, nullptr), buffer(range.size ? new uint8_t[range.size]() : nullptr) {
   memory = buffer.get();
}

// The identifier is copied, not moved, because the same call also reads identifier.path and the
// order of evaluating arguments is not fixed.
ExplicitIoStorageResource::ExplicitIoStorageResource(AccessMode mode, StorageIdentifier identifier)
   : FileStorageResource(identifier, mode, osdep::toPath(identifier.path)) {}

// Closing happens here because close() calls the virtual isTemporary(), and this class's override
// is out of reach once the base destructor runs.
ExplicitIoStorageResource::~ExplicitIoStorageResource() { FileStorageResource::close(); }

std::unique_ptr<ExplicitIoStorageResource> createExplicitIoStorageResource(StorageIdentifier identifier, int32_t creationFlag, uint16_t version,
   bool encrypted, GrowableFile::OnAllocate& hook) {
   return createFileStorageResource<ExplicitIoStorageResource>(std::move(identifier), version, creationFlag != 0, encrypted, hook);
}

std::unique_ptr<ExplicitIoStorageResource> openExplicitIoStorageResource(AccessMode mode, bool skipValidation, StorageIdentifier identifier,
   GrowableFile::OnAllocate& hook) {
   return openFileStorageResource<ExplicitIoStorageResource>(std::move(identifier), mode, skipValidation, hook);
}

std::unique_ptr<WriteHandle> ExplicitIoStorageResource::getWriteHandle(const ObjectStoreIdMapEntry& entry) {
   // The buffer starts as zeros, not as the file's present content, and writeBack overwrites the
   // whole range, so the caller has to supply everything it wants kept.
   return std::make_unique<BufferedWriteHandle>(ByteRange{entry.offset, entry.allocationSize});
}

std::unique_ptr<WriteHandle> ExplicitIoStorageResource::makeWriteHandle(ByteRange range) {
   return std::make_unique<BufferedWriteHandle>(range);
}

ReadHandle ExplicitIoStorageResource::getReadHandle(const ObjectStoreIdMapEntry& entry) {
   return {entry.offset, entry.allocationSize, nullptr, entry.objectSize};
}

void ExplicitIoStorageResource::readInto(const ReadHandle& handle, void* destination) {
   try {
      // The destination must have room for allocationSize bytes, which can exceed objectSize.
      getFile().pread(destination, handle.allocationSize, handle.offset);
   } catch (const std::system_error& e) {
      throw RuntimeException(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Reading from the database file {0} failed with a system error: {1}",
            toQuotedString(getPath()), std::string(e.what())));
   }
}

std::unique_ptr<StorageBuffer> ExplicitIoStorageResource::read(const ReadHandle& handle, LimitingTracker& tracker) {
   auto buffer = std::make_unique<InMemoryStorageBuffer>(tracker, handle.allocationSize);
   readInto(handle, buffer->data());
   // The padding was read too; setting size afterwards leaves objectSize as the buffer's stated
   // length.
   buffer->size = handle.objectSize;
   return buffer;
}

void ExplicitIoStorageResource::writeBack(WriteHandle& handle) {
   if (handle.allocationSize == 0) return;
   // Checked before the write and outside the try, so an error from the check does not get the
   // message about a failed write.
   getFile().checkSizeLimit(handle.allocationSize, "File::pwrite()", static_cast<int64_t>(handle.offset));
   try {
      getFile().pwrite(handle.memory, handle.allocationSize, handle.offset);
   } catch (const std::system_error& e) {
      throw RuntimeException(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Writing to the database file {0} failed with a system error: {1}",
            toQuotedString(getPath()), std::string(e.what())));
   }
}

void ExplicitIoStorageResource::sync() { getFile().flush(); }

void ExplicitIoStorageResource::growFile(uint64_t bytes) {
   runGrowth(modulePath, [&] {
      getFile().extend(bytes);
   });
}

}
