// The sample a stored table keeps with its catalog entry, and the object it is stored as: the run time installs
// and reads it, the catalog (a higher layer) holds it.
#pragma once

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/SharedMutex.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace norda {

class LimitingTracker;
class ObjectStoreWriter;
struct ObjectStoreId;

// The start of a stored sample object; the packed data block and the per-column estimated distinct values
// follow. Every word is little-endian.
struct SampleHeader {
   uint64_t estimatedTableSize;
   uint64_t dataBlockLength;
   uint64_t columnCount;
   uint64_t reserved;

   // The size of an object with a data block of dataBlockLength bytes and columnCount columns.
   static uint64_t objectSize(uint64_t dataBlockLength, uint64_t columnCount) noexcept {
      return sizeof(SampleHeader) + dataBlockLength + 8 * columnCount;
   }
};
static_assert(sizeof(SampleHeader) == 32);

// The object-store id of a table's stored sample.
ObjectStoreId tableSampleObjectId(uint32_t tableId) noexcept;
// Writes the whole object into a writer of exactly its size.
void writeSampleObject(ObjectStoreWriter& writer, uint64_t estimatedTableSize, std::span<const std::byte> dataBlock,
   std::span<const uint64_t> estimatedDomainSizes);

// A table's current sample. Installing one takes the mutex exclusively; readers of its bytes hold it shared.
class TableSample {
   public:
   TableSample() = default;
   TableSample(const TableSample&) = delete;
   TableSample& operator=(const TableSample&) = delete;
   ~TableSample() { releaseBuffer(); }

   // The bytes of the stored object, in the object store's mapping or in the in-memory buffer; null without one.
   const SampleHeader* getSample() const noexcept { return sample; }
   FastTimestamp getTimestamp() const noexcept { return timestamp; }
   bool isInMemory() const noexcept { return buffer != nullptr; }
   shared_timed_mutex& getMutex() noexcept { return mutex; }

   // The caller holds the mutex exclusively. Installs the object that lives in the object store, freeing the
   // in-memory buffer.
   void installStored(const void* object, FastTimestamp now) noexcept;
   // The caller holds the mutex exclusively. Installs an in-memory object whose length bytes are charged to
   // the tracker, freeing the previous buffer.
   void installInMemory(std::unique_ptr<std::byte[]> object, uint64_t length, LimitingTracker& tracker,
      FastTimestamp now) noexcept;
   // The stored object found when the database is opened; it carries no installation time.
   void setStored(const void* object) noexcept { installStored(object, FastTimestamp()); }

   private:
   void releaseBuffer() noexcept;

   const SampleHeader* sample = nullptr;
   // new[] aligns to __STDCPP_DEFAULT_NEW_ALIGNMENT__, 16 bytes here (checked where it is allocated).
   std::unique_ptr<std::byte[]> buffer;
   uint64_t bufferLength = 0;
   LimitingTracker* bufferTracker = nullptr;
   FastTimestamp timestamp;
   shared_timed_mutex mutex;
};

}
