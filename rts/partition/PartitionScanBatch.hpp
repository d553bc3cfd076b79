// The batches that the scans of both table partition kinds fill: the restrictions that follow the
// scan data, the width of a value in a batch, and where each column of a batch starts.
#pragma once

#include "rts/partition/Partition.hpp"
#include "rts/partition/DataPartition.hpp"

#include <cstdint>

namespace norda {

struct ScanRestriction;

namespace partitionscan {

inline const ScanRestriction* restrictionsOf(const Partition::ScanData& scanData) {
   return reinterpret_cast<const ScanRestriction*>(&scanData + 1);
}

// The width of a kind's value (nullable kinds as their base kind) in a batch.
inline uint32_t batchWidth(uint8_t kind) {
   static constexpr uint8_t widths[] = {0, 1, 1, 2, 4, 4, 8, 8, 8, 16, 16};
   return widths[kind > DataPartition::nullableKindOffset ? kind - DataPartition::nullableKindOffset : kind];
}

inline uint64_t padded(uint64_t bytes) { return (bytes + 15) / 16 * 16; }

// A batch of capacity rows lies in one buffer: the tuple ids first when produced, then every scanned attribute,
// then the null bytes when copied, each column 16-byte aligned. The block scan leaves its batches there, and its
// generated code reads the columns at the offsets these two give, without loading their addresses.
// The offset of the first attribute's column.
inline uint64_t firstBatchColumn(bool tupleIds, uint32_t capacity) { return tupleIds ? padded(uint64_t{capacity} * 8) : 0; }
// The offset of the column after the one of width-byte values at offset.
inline uint64_t nextBatchColumn(uint64_t offset, uint32_t capacity, uint32_t width) { return offset + padded(uint64_t{capacity} * width); }

// Points the batch's columns into tuples for capacity rows.
inline void layOutBatch(const DataPartition::AttributeEntry* attributes, const Partition::ScanData& scanData,
   uint8_t* tuples, uint8_t** columns, uint32_t capacity) {
   uint32_t attributeCount = scanData.attributeCount;
   if (scanData.produceTupleIds) columns[attributeCount + 1] = tuples;
   uint64_t offset = firstBatchColumn(scanData.produceTupleIds, capacity);
   for (uint32_t j = 0; j < attributeCount; ++j) {
      columns[j] = tuples + offset;
      offset = nextBatchColumn(offset, capacity, batchWidth(attributes[scanData.attributes[j]].kind));
   }
   if (scanData.copyNullBytes) columns[attributeCount] = tuples + offset;
}

}
}
