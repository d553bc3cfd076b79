// Installing a table's sample and writing its stored object.
#include "rts/runtime/sampling/TableSample.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include <utility>

namespace norda {

// Writes a table's sample as one contiguous object and switches which object a TableSample points
// at. Each install first releases the old buffer, then sets the pointer, size and timestamp
// together, under the mutex its caller holds. A stored object is only pointed at, while an
// in-memory one is owned and charged to a tracker.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "in-memory samples need 16-byte alignment");

ObjectStoreId tableSampleObjectId(uint32_t tableId) noexcept {
   return ObjectStoreId::make(ObjectStoreId::RelationSample, 0, 0, tableId, 0);
}

// The order must match SampleHeader and objectSize: 100 data bytes and 3 columns make 32 + 100 +
// 24 = 156 bytes, without padding.
void writeSampleObject(ObjectStoreWriter& writer, uint64_t estimatedTableSize, std::span<const std::byte> dataBlock,
   std::span<const uint64_t> estimatedDomainSizes) {
   writer.write64(estimatedTableSize);
   writer.write64(dataBlock.size());
   writer.write64(estimatedDomainSizes.size());
   writer.write64(0);
   writer.write(dataBlock.data(), dataBlock.size());
   for (uint64_t size : estimatedDomainSizes) writer.write64(size);
}

void TableSample::installStored(const void* object, uint64_t length, FastTimestamp now) noexcept {
   releaseBuffer();
   bool usable = object && length >= sizeof(SampleHeader);
   sample = usable ? static_cast<const SampleHeader*>(object) : nullptr;
   size = usable ? length : 0;
   timestamp = now;
}

void TableSample::installInMemory(std::unique_ptr<std::byte[]> object, uint64_t length, LimitingTracker* tracker,
   FastTimestamp now) noexcept {
   releaseBuffer();
   buffer = std::move(object);
   bufferLength = length;
   bufferTracker = tracker;
   // A buffer too short for the header stays owned, so its full length is still given back later.
   bool usable = buffer && length >= sizeof(SampleHeader);
   sample = usable ? reinterpret_cast<const SampleHeader*>(buffer.get()) : nullptr;
   size = usable ? length : 0;
   timestamp = now;
}

void TableSample::takeFrom(TableSample& other) noexcept {
   releaseBuffer();
   sample = std::exchange(other.sample, nullptr);
   size = std::exchange(other.size, 0);
   // Moving the pointer leaves the bytes in place, so the sample pointer taken above stays valid.
   buffer = std::move(other.buffer);
   bufferLength = std::exchange(other.bufferLength, 0);
   bufferTracker = std::exchange(other.bufferTracker, nullptr);
   timestamp = other.timestamp;
}

void TableSample::releaseBuffer() noexcept {
   sample = nullptr;
   size = 0;
   if (!buffer) return;
   buffer.reset();
   if (bufferTracker) bufferTracker->release(bufferLength);
   bufferTracker = nullptr;
   bufferLength = 0;
}

}
