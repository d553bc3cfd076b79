// The sample a stored table keeps with its catalog entry, and the object it is stored as: the run time installs
// and reads it, the catalog (a higher layer) holds it.
#pragma once

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/SharedMutex.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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
   // The object's bytes; 0 without a sample.
   uint64_t getSize() const noexcept { return size; }
   FastTimestamp getTimestamp() const noexcept { return timestamp; }
   bool isInMemory() const noexcept { return buffer != nullptr; }
   shared_timed_mutex& getMutex() noexcept { return mutex; }

   // The caller holds the mutex exclusively. Installs the object of length bytes that lives in the object store
   // (null for none), freeing the in-memory buffer. Bytes too short for the header count as no sample.
   void installStored(const void* object, uint64_t length, FastTimestamp now) noexcept;
   // The caller holds the mutex exclusively. Installs an in-memory object (null for none) whose length bytes
   // are charged to the tracker (none when it is null), freeing the previous buffer.
   void installInMemory(std::unique_ptr<std::byte[]> object, uint64_t length, LimitingTracker* tracker,
      FastTimestamp now) noexcept;
   // Takes over the other's sample, which is left without one; the mutexes stay where they are. Neither
   // sample is in use.
   void takeFrom(TableSample& other) noexcept;

   private:
   void releaseBuffer() noexcept;

   const SampleHeader* sample = nullptr;
   uint64_t size = 0;
   // new[] aligns to __STDCPP_DEFAULT_NEW_ALIGNMENT__, 16 bytes here (checked where it is allocated).
   std::unique_ptr<std::byte[]> buffer;
   uint64_t bufferLength = 0;
   LimitingTracker* bufferTracker = nullptr;
   FastTimestamp timestamp;
   shared_timed_mutex mutex;
};

// What sampling needs of a table's catalog entry, as the catalog (a higher layer) hands it out.
struct SampledTable {
   // The catalog entry's sample; it lives as long as the entry.
   TableSample* sample = nullptr;
   uint32_t tableId = 0;
   // Whether the table's partition objects are block partitions; else they are data partitions.
   bool blockPartitions = false;
   std::string relationName;
   std::string namespaceName;
   // In column order.
   std::vector<std::string> columnNames;
};

}
