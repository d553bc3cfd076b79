// Installing a table's sample and writing its stored object.
#include "rts/runtime/TableSample.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

namespace norda {

// Builds the stored form of a table's sample and switches a TableSample between an object in the
// object store and a buffer it owns. Both install functions release the old buffer first, then set
// the sample pointer and the time. The tracker is only given bytes back here; charging them is up
// to the caller of installInMemory.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "in-memory samples need 16-byte alignment");

ObjectStoreId tableSampleObjectId(uint32_t tableId) noexcept {
   return ObjectStoreId::make(ObjectStoreId::RelationSample, 0, 0, tableId, 0);
}

void writeSampleObject(ObjectStoreWriter& writer, uint64_t estimatedTableSize, std::span<const std::byte> dataBlock,
   std::span<const uint64_t> estimatedDomainSizes) {
   // The four words follow the field order of SampleHeader, with the reserved word written as 0.
   writer.write64(estimatedTableSize);
   writer.write64(dataBlock.size());
   writer.write64(estimatedDomainSizes.size());
   writer.write64(0);
   writer.write(dataBlock.data(), dataBlock.size());
   for (uint64_t size : estimatedDomainSizes) writer.write64(size);
}

void TableSample::installStored(const void* object, FastTimestamp now) noexcept {
   releaseBuffer();
   sample = static_cast<const SampleHeader*>(object);
   timestamp = now;
}

void TableSample::installInMemory(std::unique_ptr<std::byte[]> object, uint64_t length, LimitingTracker& tracker,
   FastTimestamp now) noexcept {
   releaseBuffer();
   buffer = std::move(object);
   bufferLength = length;
   bufferTracker = &tracker;
   sample = reinterpret_cast<const SampleHeader*>(buffer.get());
   timestamp = now;
}

void TableSample::releaseBuffer() noexcept {
   // Without a buffer the sample pointer refers to memory this object does not own, so it is left
   // alone.
   if (!buffer) return;
   buffer.reset();
   bufferTracker->release(bufferLength);
   bufferTracker = nullptr;
   bufferLength = 0;
   sample = nullptr;
}

}
