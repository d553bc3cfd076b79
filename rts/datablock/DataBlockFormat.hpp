// The fixed byte layout of a data block: its header, the per-column descriptors and headers, the
// 16-byte rounding of areas and the offsets of both layouts. Everything is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norda {

// The 32-bit kind (0 to 51) stored with every column of a data block.
using CompressionKind = uint32_t;
constexpr uint32_t compressionKindCount = 52;

// The four area sizes a compressor reports for a column; their sum is its cost.
struct CompressionSizes {
   uint64_t metaBytes = 0;
   uint64_t dictionaryBytes = 0;
   uint64_t dataBytes = 0;
   uint64_t stringBytes = 0;

   uint64_t total() const { return metaBytes + dictionaryBytes + dataBytes + stringBytes; }
   friend bool operator==(const CompressionSizes&, const CompressionSizes&) = default;
};
static_assert(sizeof(CompressionSizes) == 32);

namespace datablock {

// Every area starts at a multiple of 16 and is raised to one.
constexpr uint64_t roundUp16(uint64_t size) { return (size + 15) & ~uint64_t{15}; }

// At the start of the single buffer, and alone in the header buffer of the separate layout.
struct BlockHeader {
   uint32_t tupleCount;
   uint32_t reserved;
};
static_assert(sizeof(BlockHeader) == 8 && offsetof(BlockHeader, reserved) == 4);

// Single-buffer layout: descriptor i at 8 + 40 i; offsets count from the start of the block.
struct ColumnDescriptor {
   uint64_t metaOffset;
   uint64_t dictionaryOffset;
   uint64_t dataOffset;
   uint64_t kind;
   uint64_t stringOffset;
};
static_assert(sizeof(ColumnDescriptor) == 40 && offsetof(ColumnDescriptor, dictionaryOffset) == 8 &&
              offsetof(ColumnDescriptor, dataOffset) == 16 && offsetof(ColumnDescriptor, kind) == 24 &&
              offsetof(ColumnDescriptor, stringOffset) == 32);

// Separate layout: the first 48 bytes of a column's buffer; offsets count from byte 48, where the
// meta area starts.
struct ColumnHeader {
   uint32_t tupleCount;
   uint32_t reserved;
   uint64_t dictionaryOffset;
   uint64_t dataOffset;
   uint64_t kind;
   uint64_t stringOffset;
   uint64_t reserved2;
};
static_assert(sizeof(ColumnHeader) == 48 && offsetof(ColumnHeader, dictionaryOffset) == 8 &&
              offsetof(ColumnHeader, dataOffset) == 16 && offsetof(ColumnHeader, kind) == 24 &&
              offsetof(ColumnHeader, stringOffset) == 32 && offsetof(ColumnHeader, reserved2) == 40);

constexpr uint64_t columnHeaderSize = sizeof(ColumnHeader);

// The start of a column's four areas (summary, dictionary, data, string data) in the buffer that holds it.
struct AreaOffsets {
   uint64_t summary = 0;
   uint64_t dictionary = 0;
   uint64_t data = 0;
   uint64_t stringData = 0;
   friend bool operator==(const AreaOffsets&, const AreaOffsets&) = default;
};

// The end of the headers and descriptors of a single buffer of n columns.
constexpr uint64_t singleBufferHeaderSize(uint64_t columnCount) {
   return roundUp16(sizeof(BlockHeader) + sizeof(ColumnDescriptor) * columnCount);
}

// Offsets of every column in one buffer; returns the block size.
uint64_t layoutSingleBuffer(const std::vector<CompressionSizes>& sizes, std::vector<AreaOffsets>& offsets);
// Offsets of one column relative to byte 48 of its own buffer (meta 0); returns the buffer size.
uint64_t layoutSeparateBuffer(const CompressionSizes& sizes, AreaOffsets& offsets);

}
}
