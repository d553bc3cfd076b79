// The dictionary scheme: its strategies for the nine storage types, their 36 compressors each,
// their registration, and the zeroed buffers of scans.
#include "rts/datablock/DictionaryCompression.hpp"

#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/ByteCodeDecode.hpp"
#include "rts/datablock/CodeWidening.hpp"
#include "rts/datablock/PackedCodeDecode.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace norda {

Setting<bool> datablockEnableBitDict(SettingOptions::Mutable, "datablock_enable_bit_dict", "Enable bit level dict compression in DataBlocks", true);

uint64_t prepareZeroedBuffer(void** buffer, uint64_t capacity, uint64_t needed, MemoryRegion& region) {
   if (*buffer && capacity >= needed) {
      std::memset(*buffer, 0, needed);
      return capacity;
   }
   if (*buffer) region.deallocateLocked(*buffer, capacity);
   *buffer = nullptr;
   *buffer = region.allocateLocked(needed, true, false);
   return needed;
}

namespace {

// Whole codes of the pointee's width.
template <class Code>
struct CodeStorage {
   using Unit = std::remove_pointer_t<Code>;
   static constexpr unsigned bits = 8 * sizeof(Unit);
   static void write(uint8_t* data, uint64_t row, uint32_t code) {
      auto unit = static_cast<Unit>(code);
      std::memcpy(data + row * sizeof(Unit), &unit, sizeof(Unit));
   }
   static uint32_t read(const uint8_t* data, uint64_t row) {
      Unit unit;
      std::memcpy(&unit, data + row * sizeof(Unit), sizeof(Unit));
      return unit;
   }
};
template <unsigned Bits, class Byte>
struct CodeStorage<UintBitPtrImpl<Bits, Byte>> : UintBitPtrImpl<Bits, Byte> {};

template <class Code>
constexpr bool packedCodes = false;
template <unsigned Bits, class Byte>
constexpr bool packedCodes<UintBitPtrImpl<Bits, Byte>> = true;

template <class V>
constexpr uint64_t entryWidth() {
   if constexpr (isInternalStringFormat<V>)
      return V::slotBytes;
   else
      return sizeof(V);
}

template <class T, class Code, class V>
class DictCompressor final : public BlockCompressor<T> {
   using Codes = CodeStorage<Code>;

   public:
   DictCompressor(CompressionKind kind, bool nullable) : BlockCompressor<T>(kind, nullable) {}

   bool supportsCodeScan() const override { return true; }
   bool supportsDistinctScan() const override { return true; }
   int getScheme() const override { return static_cast<int>(CompressionScheme::Dictionary); }

   CompressionSizes computeSizes(const std::vector<T>& values, uint32_t tupleCount, uint64_t smallStringBytes,
                                 uint64_t standardStringBytes, uint64_t hugeStringBytes) const override {
      uint64_t stringBytes = standardStringBytes;
      if constexpr (std::is_same_v<V, TypeInfo<RuntimeString>::SmallFormat> || std::is_same_v<V, float>) stringBytes = smallStringBytes;
      if constexpr (std::is_same_v<V, InternalFormatHuge>) stringBytes = hugeStringBytes;
      return {TypeInfo<T>::smaSize, values.size() * entryWidth<V>(), (uint64_t{tupleCount} * Codes::bits + 7) / 8, stringBytes};
   }

   void compress(const PackData<T>& data, uint8_t* meta, uint8_t* dictionary, uint8_t* dataArea, StringAreaWriter& strings) const override {
      const std::vector<T>& values = data.values;
      size_t first = this->nullable ? 1 : 0;
      // A nullable dictionary's entry 0 stays zero, as the buffer was handed over.
      std::memset(dictionary, 0, first * entryWidth<V>());
      if (values.size() > first) {
         if constexpr (isInternalStringFormat<V>)
            writeStrings(data, meta, dictionary, strings, first);
         else
            writeFixed(data, meta, dictionary, first);
      }
      for (size_t row = 0; row < data.codes.size(); ++row) Codes::write(dataArea, row, data.codes[row]);
   }

   uint32_t codeCount(const DataBlock::ColumnView& column) const override { return checkedEntries(column); }

   uint32_t storedCodeBits() const override { return Codes::bits; }

   // The entries of integers after the NULL entry are strictly ascending from the summary's minimum to its maximum,
   // as the packer wrote them: restrictions search them and take the bounds from the summary.
   void checkStored(const DataBlock::ColumnView& column) const override {
      if constexpr (std::is_integral_v<T>) {
         const uint32_t entries = checkedEntries(column);
         const uint32_t first = this->nullable ? 1 : 0;
         if (entries <= first) return;
         T min, max;
         std::memcpy(&min, column.summary.start, sizeof(T));
         std::memcpy(&max, column.summary.start + sizeof(T), sizeof(T));
         uint8_t null = 0;
         T previous{}, value{};
         for (uint32_t code = first; code < entries; ++code) {
            entryValue(column, false, code, value, null);
            if (code == first ? value != min : !TypeInfo<T>::less(previous, value))
               RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.DictionaryOrder");
            previous = value;
         }
         if (previous != max) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.DictionaryOrder");
      }
   }

   void readCodes(const DataBlock::ColumnView& column, const uint32_t* rows, uint32_t count, uint32_t* codes) const override {
      readCodesOf(column, datablock::ListedRows{rows}, count, codes);
   }

   void readCodeRange(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, uint32_t* codes) const override {
      readCodesOf(column, datablock::RowRange{first}, count, codes);
   }

   void decodeCodes(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, T* values, uint8_t* nulls) const override {
      uint32_t entries = checkedEntries(column);
      if (uint64_t{first} + count > entries) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.DictionaryCode");
      for (uint32_t i = 0; i < count; ++i) entryValue(column, this->nullable, first + i, values[i], nulls[i]);
   }

   private:
   // Whether listed rows lie close enough for the decoders' vector paths, which take sixteen rows from one window
   // of bytes: at least every second row of the stretch the list spans. The rows of a sparser list, left by an
   // earlier filter, cost less one at a time than in windows that mostly fail.
   template <class Rows>
   static bool denseRows(Rows rows, uint32_t count) {
      if constexpr (std::is_same_v<Rows, datablock::ListedRows>)
         return count && rows.rows[count - 1] >= rows.rows[0] && rows.rows[count - 1] - rows.rows[0] < 2 * uint64_t{count};
      else
         return true;
   }

   // The codes are checked against the dictionary once, by their largest: a loop without a way out
   // reads a range of whole codes in vectors. Packed codes, and whole 8-bit codes of at most 64 entries, of ranges and
   // dense lists go through the vector decoders with a table whose entry is its own code: taken out of their
   // bytes one row at a time they cost several times the decode of their values.
   template <class Rows>
   static void readCodesOf(const DataBlock::ColumnView& column, Rows rows, uint32_t count, uint32_t* codes) {
      uint32_t entries = checkedEntries(column);
      const uint8_t* data = column.data.start;
      uint32_t highest = 0;
      uint32_t i = 0;
      const bool dense = denseRows(rows, count);
      if constexpr (packedCodes<Code>) {
         if (dense) {
            uint32_t identity[1u << Codes::bits];
            for (uint32_t code = 0; code < (1u << Codes::bits); ++code) identity[code] = code;
            uint32_t first = 0;
            const uint32_t* listed = listOf(rows, first);
            highest = datablock::decodePackedCodes<Codes::bits, uint32_t>(data, (uint64_t{column.tupleCount} * Codes::bits + 7) / 8, listed,
                                                                           first, count, identity, codes);
            i = count;
         }
      } else if constexpr (std::is_same_v<Code, unsigned short*> && std::is_same_v<Rows, datablock::RowRange>) {
         highest = datablock::widenCodes16(data + uint64_t{rows.first} * 2, count, codes);
         i = count;
      } else if constexpr (std::is_same_v<Code, unsigned char*>) {
         // Codes of 64 and more read their code modulo 64 and are refused below by the largest code read.
         if (dense && entries <= 64 && count >= 16 && datablock::byteCodeTablesAvailable()) {
            int32_t identity[64];
            for (int32_t code = 0; code < 64; ++code) identity[code] = code;
            uint32_t first = 0;
            const uint32_t* listed = listOf(rows, first);
            highest = datablock::decodeByteCodes<uint32_t>(data, column.tupleCount, listed, first, count, identity, codes, i);
         }
      }
      for (; i < count; ++i) {
         uint32_t code = Codes::read(data, rows[i]);
         codes[i] = code;
         highest = std::max(highest, code);
      }
      // A code beyond the dictionary would read outside the stored column.
      if (count && highest >= entries) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.DictionaryCode");
   }

   // The rows' list, or null for a range, whose first row goes to first.
   template <class Rows>
   static const uint32_t* listOf(Rows rows, uint32_t& first) {
      if constexpr (std::is_same_v<Rows, datablock::ListedRows>) {
         return rows.rows;
      } else {
         first = rows.first;
         return nullptr;
      }
   }

   // The number of dictionary entries, the SMA's value count, once the areas are known to hold them and the codes.
   static uint32_t checkedEntries(const DataBlock::ColumnView& column) {
      datablock::checkAreaHolds(column.data, (uint64_t{column.tupleCount} * Codes::bits + 7) / 8);
      datablock::checkAreaHolds(column.summary, TypeInfo<T>::smaSize);
      uint32_t entries;
      std::memcpy(&entries, column.summary.start + TypeInfo<T>::valueCountOffset, 4);
      datablock::checkAreaHolds(column.dictionary, uint64_t{entries} * entryWidth<V>());
      return entries;
   }

   // nullable is the compressor's, passed in so that it stays in a register beside the stores. A fixed-size
   // entry is read whatever the code and then chosen without a branch: code 0 is a value as common as any other
   // in dictionaries without NULL, and stands for NULL in the others.
   static void entryValue(const DataBlock::ColumnView& column, bool nullable, uint32_t code, T& value, uint8_t& null) {
      null = nullable & (code == 0);
      const uint8_t* entry = column.dictionary.start + uint64_t{code} * entryWidth<V>();
      if constexpr (isInternalStringFormat<V>) {
         value = null ? T{} : datablock::stringOf(V::decode(entry, column.stringData.start, column.stringData.size));
      } else {
         V stored;
         std::memcpy(&stored, entry, sizeof(V));
         const T read = static_cast<T>(stored);
         value = null ? T{} : read;
      }
   }

   void writeFixed(const PackData<T>& data, uint8_t* meta, uint8_t* dictionary, size_t first) const {
      std::memcpy(meta, &data.min, sizeof(T));
      std::memcpy(meta + sizeof(T), &data.max, sizeof(T));
      for (size_t entry = first; entry < data.values.size(); ++entry) {
         auto value = static_cast<V>(data.values[entry]);
         std::memcpy(dictionary + entry * sizeof(V), &value, sizeof(V));
      }
   }

   // The minimum record and entry a share their bytes, the maximum record and the last entry theirs.
   void writeStrings(const PackData<T>& data, uint8_t* meta, uint8_t* dictionary, StringAreaWriter& strings, size_t first) const {
      const std::vector<RuntimeString>& values = data.values;
      size_t last = values.size() - 1;
      auto writeRecord = [&](const RuntimeString& value, uint8_t* record) {
         uint64_t offset = static_cast<uint64_t>(strings.position - strings.start);
         if (value.length() > InternalFormatHuge::inlineCapacity) std::memcpy(strings.position, value.data(), value.length());
         InternalFormatHuge::write(value, record, offset);
      };
      auto encode = [&](size_t entry) { V::encode(values[entry], dictionary + entry * V::slotBytes, strings); };
      writeRecord(data.min, meta);
      if (last == first) {
         uint8_t* position = strings.position;
         encode(first);
         strings.position = position;
      } else {
         encode(first);
      }
      writeRecord(data.max, meta + 16);
      if (last == first) return;
      encode(last);
      for (size_t entry = first + 1; entry < last; ++entry) encode(entry);
   }
};

// The entry types of the small, standard and huge variant of a storage type.
template <class T>
struct Entries {
   using Small = T;
   using Standard = T;
   using Huge = T;
};
template <>
struct Entries<double> {
   using Small = float;
   using Standard = double;
   using Huge = double;
};
template <>
struct Entries<RuntimeString> {
   using Small = TypeInfo<RuntimeString>::SmallFormat;
   using Standard = TypeInfo<RuntimeString>::StandardFormat;
   using Huge = InternalFormatHuge;
};

// The six compressors of one code width: S, N, H, then their nullable kinds.
template <class T, class Code>
struct WidthCompressors {
   DictCompressor<T, Code, typename Entries<T>::Small> small;
   DictCompressor<T, Code, typename Entries<T>::Standard> standard;
   DictCompressor<T, Code, typename Entries<T>::Huge> huge;
   DictCompressor<T, Code, typename Entries<T>::Small> smallNullable;
   DictCompressor<T, Code, typename Entries<T>::Standard> standardNullable;
   DictCompressor<T, Code, typename Entries<T>::Huge> hugeNullable;

   explicit WidthCompressors(const CompressionKind (&kinds)[6])
      : small(kinds[0], false), standard(kinds[1], false), huge(kinds[2], false), smallNullable(kinds[3], true),
        standardNullable(kinds[4], true), hugeNullable(kinds[5], true) {}

   void list(std::vector<const DataBlock::CompressorBase*>& all) const {
      // One at a time: GCC's -O3 takes the inserted list for an overflow of the vector it grows (a false
      // -Wstringop-overflow).
      const DataBlock::CompressorBase* const listed[] = {&small, &standard, &huge, &smallNullable, &standardNullable, &hugeNullable};
      for (const DataBlock::CompressorBase* compressor : listed) all.push_back(compressor);
   }
   void propose(const CompressionRequest<T>& request, std::vector<const DataBlock::CompressorBase*>& candidates) const {
      if (request.allowSmall) candidates.push_back(request.hasNull ? &smallNullable : &small);
      if (request.allowStandard) candidates.push_back(request.hasNull ? &standardNullable : &standard);
      if (request.allowHuge) candidates.push_back(request.hasNull ? &hugeNullable : &huge);
   }
};

template <class T>
class DictStrategy final : public CompressionStrategy<T> {
   public:
   std::vector<const DataBlock::CompressorBase*> getCompressors() const override {
      std::vector<const DataBlock::CompressorBase*> all;
      codes8.list(all);
      codes16.list(all);
      codes32.list(all);
      bits1.list(all);
      bits2.list(all);
      bits4.list(all);
      return all;
   }

   void proposeCandidates(const CompressionRequest<T>& request, std::vector<const DataBlock::CompressorBase*>& candidates) const override {
      size_t count = request.values->size();
      // Every width from the narrowest that numbers all entries up to 32 bits.
      bool packed = datablockEnableBitDict.get();
      if (packed && count <= 2) bits1.propose(request, candidates);
      if (packed && count <= 4) bits2.propose(request, candidates);
      if (packed && count <= 16) bits4.propose(request, candidates);
      if (count <= 256) codes8.propose(request, candidates);
      if (count <= 65536) codes16.propose(request, candidates);
      codes32.propose(request, candidates);
   }

   private:
   WidthCompressors<T, unsigned char*> codes8{{36, 1, 4, 40, 13, 16}};
   WidthCompressors<T, unsigned short*> codes16{{37, 2, 5, 41, 14, 17}};
   WidthCompressors<T, unsigned int*> codes32{{38, 3, 6, 42, 15, 18}};
   WidthCompressors<T, UintBitPtrImpl<1, unsigned char>> bits1{{44, 24, 27, 47, 30, 33}};
   WidthCompressors<T, UintBitPtrImpl<2, unsigned char>> bits2{{45, 25, 28, 48, 31, 34}};
   WidthCompressors<T, UintBitPtrImpl<4, unsigned char>> bits4{{46, 26, 29, 49, 32, 35}};
};

const StrategiesOfEveryType<DictStrategy> strategies;

}
}
