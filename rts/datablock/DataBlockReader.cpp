// The reader's side of the data-block layout: finding one column's kind and regions in either
// form, the checks applied before the offsets are trusted, and the view decoders read.
#include "rts/database/storage/PhysicalIntegrity.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace norda {

namespace {

constexpr const char* offsetsTag = "ObjectStore.BlockPartition.DataBlock.OffsetsIndex";
constexpr uint64_t kindLimit = 51;

template <class T>
T readAt(const uint8_t* start, uint64_t offset) {
   T value;
   std::memcpy(&value, start + offset, sizeof(T));
   return value;
}

bool aligned16(uint64_t value) { return value % 16 == 0; }

// A record whose fields cannot even be read: an invalid kind and no regions.
DataBlock::ColumnRegions unreadable(const uint8_t* base) { return {compressionKindCount, {0, 0}, {0, 0}, {0, 0}, {0, 0}, base}; }

void reportInconsistent() {
   if (validatePhysicalDatabaseIntegrity.get()) RuntimeException::throwDatabasePhysicallyCorrupted(offsetsTag);
}

DataBlock::ColumnRegions locatePacked(const DataBlockHandle& block, uint32_t column) {
   const DataBlockHandle::Buffer& buffer = block.buffers[0];
   const uint64_t size = buffer.size;
   // Entry c lies at 8 + 40 c: a block too small for the entries read is inconsistent before anything is read.
   const uint64_t lastEntry = column + 1 < block.columnCount ? uint64_t{column} + 1 : column;
   if (column >= block.columnCount || size < sizeof(datablock::BlockHeader) + sizeof(datablock::ColumnDescriptor) * (lastEntry + 1)) {
      reportInconsistent();
      return unreadable(buffer.start);
   }
   auto entryAt = [&](uint32_t i) {
      return readAt<datablock::ColumnDescriptor>(buffer.start, sizeof(datablock::BlockHeader) + sizeof(datablock::ColumnDescriptor) * i);
   };
   const datablock::ColumnDescriptor own = entryAt(column);
   // Region k ends where region k of the next column starts; the last column's at column 0's region k + 1, its
   // string data at the block's end.
   uint64_t e1, e2, e3, e4;
   if (column + 1 < block.columnCount) {
      const datablock::ColumnDescriptor next = entryAt(column + 1);
      e1 = next.metaOffset;
      e2 = next.dictionaryOffset;
      e3 = next.dataOffset;
      e4 = next.stringOffset;
   } else {
      const datablock::ColumnDescriptor first = entryAt(0);
      e1 = first.dictionaryOffset;
      e2 = first.dataOffset;
      e3 = first.stringOffset;
      e4 = size;
   }
   // The kind is the entry's low 32 bits; the upper ones are not the readers'.
   const uint32_t kind = static_cast<uint32_t>(own.kind);
   const uint64_t bounds[] = {own.metaOffset, e1, own.dictionaryOffset, e2, own.dataOffset, e3, own.stringOffset, e4, size};
   bool valid = kind <= kindLimit;
   for (size_t i = 0; i < std::size(bounds); ++i) valid = valid && aligned16(bounds[i]) && (i == 0 || bounds[i - 1] <= bounds[i]);
   if (!valid) reportInconsistent();
   return {kind, {own.metaOffset, e1 - own.metaOffset}, {own.dictionaryOffset, e2 - own.dictionaryOffset}, {own.dataOffset, e3 - own.dataOffset},
           {own.stringOffset, e4 - own.stringOffset}, buffer.start};
}

DataBlock::ColumnRegions locateColumnWise(const DataBlockHandle& block, uint32_t column) {
   if (column >= block.columnCount) {
      reportInconsistent();
      return unreadable(nullptr);
   }
   const DataBlockHandle::Buffer& buffer = block.buffers[uint64_t{column} + 1];
   const uint64_t m = buffer.size, head = datablock::columnHeaderSize;
   if (m < head) {
      reportInconsistent();
      return unreadable(buffer.start);
   }
   const auto header = readAt<datablock::ColumnHeader>(buffer.start, 0);
   const uint32_t kind = static_cast<uint32_t>(header.kind);
   const uint64_t t = header.dictionaryOffset, u = header.dataOffset, o = header.stringOffset;
   const bool valid = kind <= kindLimit && t <= u && u <= o && o <= m - head && aligned16(t) && aligned16(u) && aligned16(o) && aligned16(m);
   if (!valid) reportInconsistent();
   return {kind, {head, t}, {head + t, u - t}, {head + u, o - u}, {head + o, m - head - o}, buffer.start};
}

// The region made absolute, cut to the buffer of bufferSize bytes that holds it.
DataBlock::Area absolute(const uint8_t* base, const DataBlock::Region& region, uint64_t bufferSize) {
   const uint64_t offset = std::min(region.offset, bufferSize);
   return {base + offset, std::min(region.size, bufferSize - offset)};
}

}

DataBlock::ColumnRegions DataBlock::locateColumnRegions(const DataBlockHandle& block, uint32_t column) {
   return block.packMode == singleBufferPackMode ? locatePacked(block, column) : locateColumnWise(block, column);
}

DataBlock::ColumnView DataBlock::readColumn(const DataBlockHandle& handle, uint32_t column) {
   const ColumnRegions regions = locateColumnRegions(handle, column);
   ColumnView view{};
   view.kind = regions.kind;
   uint64_t bufferSize = 0;
   if (regions.base) {
      // The record's base is the start of the buffer it was read from.
      const DataBlockHandle::Buffer& buffer = handle.buffers[handle.packMode == singleBufferPackMode ? 0 : uint64_t{column} + 1];
      bufferSize = buffer.size;
      // The row count: the block's in one buffer, the column's own head in the column-wise form.
      if (bufferSize >= 4) view.tupleCount = readAt<uint32_t>(regions.base, 0);
   }
   view.summary = absolute(regions.base, regions.summary, bufferSize);
   view.dictionary = absolute(regions.base, regions.dictionary, bufferSize);
   view.data = absolute(regions.base, regions.data, bufferSize);
   view.stringData = absolute(regions.base, regions.stringData, bufferSize);
   view.validate = validatePhysicalDatabaseIntegrity.get();
   return view;
}

namespace datablock {

// A slot's bytes outside the string area would be read from other memory, so this holds whatever
// the integrity setting says.
void reportCorruptStringSlot(const char* tag) { RuntimeException::throwDatabasePhysicallyCorrupted(tag); }

void checkAreaHolds(const DataBlock::Area& area, uint64_t bytes) {
   if (area.size < bytes) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.AreaSize");
}

int compareStrings(const RuntimeString& left, const RuntimeString& right) {
   return StringRuntime::cmpStringWithCollation(left, right, nullptr);
}

bool stringsEqual(const RuntimeString& left, const RuntimeString& right) {
   if (left.words[0] != right.words[0]) return false;
   return left.words[1] == right.words[1] ||
          (left.length() > RuntimeString::maxInlineLength && std::memcmp(left.data(), right.data(), left.length()) == 0);
}

}
}
