// The reader's side of the data-block layout: finding one column's kind and areas in either
// layout, and the checks applied before the offsets are trusted.
#include "rts/database/DatabaseInfo.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/partition/DataBlockHandle.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstring>

namespace norda {

namespace {

constexpr const char* offsetsTag = "ObjectStore.BlockPartition.DataBlock.OffsetsIndex";

template <class T>
T readAt(const uint8_t* start, uint64_t offset) {
   T value;
   std::memcpy(&value, start + offset, sizeof(T));
   return value;
}

void check(bool valid, const char* tag) {
   if (!valid && validatePhysicalDatabaseIntegrity.get()) RuntimeException::throwDatabasePhysicallyCorrupted(tag);
}

bool aligned16(uint64_t value) { return value % 16 == 0; }

DataBlock::ColumnView readSeparate(const DataBlockHandle& handle, uint32_t column) {
   const DataBlockHandle::Buffer& buffer = handle.buffers[column + 1];
   auto header = readAt<datablock::ColumnHeader>(buffer.start, 0);
   uint64_t kind = static_cast<uint32_t>(header.kind);
   uint64_t headerSize = datablock::columnHeaderSize;
   check(kind < compressionKindCount && aligned16(header.dictionaryOffset) && header.dictionaryOffset <= header.dataOffset &&
            aligned16(header.dataOffset) && header.dataOffset <= header.stringOffset && aligned16(header.stringOffset) &&
            buffer.size >= headerSize && header.stringOffset <= buffer.size - headerSize && aligned16(buffer.size),
         offsetsTag);
   const uint8_t* base = buffer.start + headerSize;
   return {static_cast<CompressionKind>(kind), header.tupleCount, {base, header.dictionaryOffset},
           {base + header.dictionaryOffset, header.dataOffset - header.dictionaryOffset},
           {base + header.dataOffset, header.stringOffset - header.dataOffset},
           {base + header.stringOffset, buffer.size - headerSize - header.stringOffset}};
}

DataBlock::ColumnView readSingle(const DataBlockHandle& handle, uint32_t column) {
   const DataBlockHandle::Buffer& buffer = handle.buffers[0];
   auto descriptorAt = [&](uint32_t i) {
      return readAt<datablock::ColumnDescriptor>(buffer.start, sizeof(datablock::BlockHeader) + sizeof(datablock::ColumnDescriptor) * i);
   };
   auto header = readAt<datablock::BlockHeader>(buffer.start, 0);
   datablock::ColumnDescriptor own = descriptorAt(column);
   // Every area ends where the same area of the next column starts; those of the last column end
   // at the first column's next area, its string area at the block's end.
   uint64_t metaEnd, dictionaryEnd, dataEnd, stringEnd;
   if (column + 1 < handle.columnCount) {
      datablock::ColumnDescriptor next = descriptorAt(column + 1);
      metaEnd = next.metaOffset;
      dictionaryEnd = next.dictionaryOffset;
      dataEnd = next.dataOffset;
      stringEnd = next.stringOffset;
   } else {
      datablock::ColumnDescriptor first = descriptorAt(0);
      metaEnd = first.dictionaryOffset;
      dictionaryEnd = first.dataOffset;
      dataEnd = first.stringOffset;
      stringEnd = buffer.size;
   }
   uint64_t kind = static_cast<uint32_t>(own.kind);
   const uint64_t bounds[] = {own.metaOffset, metaEnd, own.dictionaryOffset, dictionaryEnd, own.dataOffset,
                              dataEnd, own.stringOffset, stringEnd, buffer.size};
   bool valid = kind < compressionKindCount;
   for (size_t i = 0; i < std::size(bounds); ++i) valid = valid && aligned16(bounds[i]) && (i == 0 || bounds[i - 1] <= bounds[i]);
   check(valid, offsetsTag);
   const uint8_t* base = buffer.start;
   return {static_cast<CompressionKind>(kind), header.tupleCount, {base + own.metaOffset, metaEnd - own.metaOffset},
           {base + own.dictionaryOffset, dictionaryEnd - own.dictionaryOffset},
           {base + own.dataOffset, dataEnd - own.dataOffset}, {base + own.stringOffset, stringEnd - own.stringOffset}};
}

}

DataBlock::ColumnView DataBlock::readColumn(const DataBlockHandle& handle, uint32_t column) {
   ColumnView view = handle.packMode == singleBufferPackMode ? readSingle(handle, column) : readSeparate(handle, column);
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
