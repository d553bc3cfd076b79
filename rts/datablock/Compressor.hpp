// The roots of the column compressors, of the per-type strategies that propose them and of the
// per-column pack data, with the records that travel between them and the packer.
#pragma once

#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/StorageTypes.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace norda {

// The schemes, in the order the default chooser prefers on equal cost.
enum class CompressionScheme : int { SingleValue = 0, Uncompressed = 1, Truncation = 2, Dictionary = 3 };

// One immutable object per compression kind and storage type, shared by every column stored under it.
class DataBlock::CompressorBase {
   public:
   virtual ~CompressorBase() = default;
   virtual CompressionKind getKind() const = 0;
   // Whether the column's meta area begins with its SMA.
   virtual bool hasSma() const { return true; }
   // Whether scans may work on the column's codes.
   virtual bool supportsCodeScan() const = 0;
   // Whether the column's distinct values can be read without its rows: from the dictionary, the one value, or the
   // 1-byte truncation codes.
   virtual bool supportsDistinctScan() const { return false; }
   virtual int getScheme() const = 0;
};

// The column's string area while a compressor writes it: the area's start and the write position.
struct StringAreaWriter {
   uint8_t* start;
   uint8_t* position;

   // Appends the bytes and returns their offset from the area's start.
   uint64_t append(const char* bytes, uint64_t length) {
      uint64_t offset = static_cast<uint64_t>(position - start);
      if (length) std::memcpy(position, bytes, length);
      position += length;
      return offset;
   }
};

template <class T>
class PackData;

namespace datablock {
// Raises the physical-corruption error for an area smaller than its rows need, whatever the
// integrity setting: reading beyond it would leave the stored object.
void checkAreaHolds(const DataBlock::Area& area, uint64_t bytes);
// The string of a decoded slot's bytes.
inline RuntimeString stringOf(std::string_view bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }
// The row numbers of a code read: a listed row, or the rows from the first on.
struct ListedRows {
   const uint32_t* rows;
   uint32_t operator[](uint32_t i) const { return rows[i]; }
};
struct RowRange {
   uint32_t first;
   uint64_t operator[](uint32_t i) const { return uint64_t{first} + i; }
};
}

// What the packer tells every strategy of a column's row.
template <class T>
struct CompressionRequest {
   uint64_t tupleCount = 0;
   T min{};
   T max{};
   bool hasNull = false;
   const std::vector<T>* values = nullptr;
   bool allowStandard = false;
   bool allowHuge = false;
   bool allowSmall = false;
};

template <class T>
class BlockCompressor : public DataBlock::CompressorBase {
   public:
   CompressionKind getKind() const final { return kind; }
   bool isNullable() const { return nullable; }

   // The area sizes of a column from its value table alone; the three string byte counts are the
   // out-of-line bytes of the small, standard and huge string format (0 for other types).
   virtual CompressionSizes computeSizes(const std::vector<T>& values, uint32_t tupleCount, uint64_t smallStringBytes,
                                         uint64_t standardStringBytes, uint64_t hugeStringBytes) const = 0;
   // Writes the column into its areas; the packer has written the SMA already when hasSma is true.
   virtual void compress(const PackData<T>& data, uint8_t* meta, uint8_t* dictionary, uint8_t* dataArea,
                         StringAreaWriter& strings) const = 0;
   // Reads the listed rows (each below the column's tuple count) of a column of this compressor's kind:
   // values[i] gets row rows[i]'s value (T{} when NULL), nulls[i] 1 when it is NULL, else 0. Long strings
   // point into the column's string area. The column's decoder, DataBlock::gatherColumn, reads them.
   void decode(const DataBlock::ColumnView& column, const uint32_t* rows, uint32_t count, T* values, uint8_t* nulls) const {
      clear(values, nulls, count);
      const DataBlock::RowList list{rows, rows + count};
      DataBlock::gatherColumn<T>(column, &list, values, nulls, 0, 1);
   }
   // The same for the rows [first, first + count), through DataBlock::uncompressColumnRange.
   void decodeRange(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, T* values, uint8_t* nulls) const {
      clear(values, nulls, count);
      DataBlock::uncompressColumnRange<T>(column, first, first + count, values, nulls, 0, 1);
   }
   // Scans on codes: every row of a column of a compressor that supports them holds one of codeCount codes;
   // 0 for the other compressors, which leave the two functions below alone.
   virtual uint32_t codeCount(const DataBlock::ColumnView&) const { return 0; }
   // The codes of the listed rows, each checked against the dictionary.
   virtual void readCodes(const DataBlock::ColumnView&, const uint32_t*, uint32_t, uint32_t*) const {}
   // The codes of the rows [first, first + count).
   virtual void readCodeRange(const DataBlock::ColumnView&, uint32_t, uint32_t, uint32_t*) const {}
   // The values of the codes [first, first + count), with nulls[i] 1 for the code of NULL.
   virtual void decodeCodes(const DataBlock::ColumnView&, uint32_t, uint32_t, T*, uint8_t*) const {}
   // The bits of each row's code where the data area holds the codes in row order from its start, packed from the
   // most significant bit of each byte down or whole, else 0.
   virtual uint32_t storedCodeBits() const { return 0; }
   // Raises XX001 where the column's stored values contradict each other, as a damaged object that passed no
   // checksum can leave them (a dictionary out of its order or its summary's bounds, which restrictions, groups and
   // lookups would take for other values); the column's load runs it once. Nothing where nothing can be compared.
   virtual void checkStored(const DataBlock::ColumnView&) const {}

   protected:
   BlockCompressor(CompressionKind kind, bool nullable) : kind(kind), nullable(nullable) {}

   private:
   // The decoders leave a NULL's value and its null byte's other bits as they were.
   static void clear(T* values, uint8_t* nulls, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) values[i] = T{};
      std::memset(nulls, 0, count);
   }

   protected:

   CompressionKind kind;
   bool nullable;
};

class PackDataBase {
   public:
   virtual ~PackDataBase() = default;
   virtual uint32_t getDistinctCount() const = 0;
   virtual std::vector<uint32_t>* getCodes() = 0;
   virtual CompressionKind getKind() const = 0;

   CompressionSizes sizes;
   // Meta, dictionary, data and string part within the column's payload (meta 0).
   datablock::AreaOffsets offsets;
   bool hasNull = false;
};

// The working record of one column of a block being packed.
template <class T>
class PackData final : public PackDataBase {
   public:
   using Psma = std::vector<std::array<uint32_t, 2>>;

   uint32_t getDistinctCount() const override { return static_cast<uint32_t>(values.size()); }
   std::vector<uint32_t>* getCodes() override { return &codes; }
   CompressionKind getKind() const override { return compressor->getKind(); }

   const BlockCompressor<T>* compressor = nullptr;
   // The distinct values in the column's order, after one zero entry for NULL when hasNull is set.
   std::vector<T> values;
   // Per row the index of its value in values; 0 for a NULL row.
   std::vector<uint32_t> codes;
   // The SMA, as it is written at the start of the meta area.
   T min{};
   T max{};
   Psma psma;
   uint32_t valueCount = 0;
};

class CompressionStrategyBase {
   public:
   virtual ~CompressionStrategyBase() = default;
   virtual std::vector<const DataBlock::CompressorBase*> getCompressors() const = 0;
};

// Proposes, for the columns of one storage type, the compressors of one scheme that may store them.
template <class T>
class CompressionStrategy : public CompressionStrategyBase {
   public:
   virtual void proposeCandidates(const CompressionRequest<T>& request,
                                  std::vector<const DataBlock::CompressorBase*>& candidates) const = 0;
};

}
