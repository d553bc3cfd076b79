// Reading the columns of a compressed data block: the values of a run of rows or of a list of rows, the NULL
// indicators of a run, and the cut UTF-8 test of sampled strings. Each is one kernel per value class that switches
// once on the column's compression kind and loops over the rows; what the kernels read is checked first, so that
// with validate_physical_database_integrity off no read leaves the block.
#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/ByteCodeDecode.hpp"
#include "rts/datablock/DamagedColumn.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/PackedCodeDecode.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/datablock/DataBlockHandle.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace norda {

namespace {

constexpr const char* areaTag = "ObjectStore.BlockPartition.DataBlock.AreaSize";
constexpr const char* codeTag = "ObjectStore.BlockPartition.DataBlock.DictionaryCode";
constexpr const char* rowTag = "ObjectStore.BlockPartition.DataBlock.TupleCount";
constexpr const char* typeTag = "ObjectStore.BlockPartition.DataBlock.TypeTag";
constexpr uint32_t noNullBit = 0xFFFFFFFF;
constexpr uint8_t highestTypeTag = 69;

// A kind's representation, whether code or offset 0 is NULL, the bits of its codes and the form of its entries
// (0: the column's values or 8-byte slots, 1: its values or 16-byte slots, 2: 4-byte floats or slots).
enum class Representation : uint8_t { Invalid, SummaryValue, DataValue, AllNull, Dictionary, Truncation, Plain };
struct KindInfo {
   Representation representation = Representation::Invalid;
   bool nullable = false;
   uint8_t codeBits = 0;
   uint8_t form = 0;
};

constexpr std::array<KindInfo, compressionKindCount> makeKinds() {
   std::array<KindInfo, compressionKindCount> kinds{};
   kinds[0] = {Representation::SummaryValue, false, 0, 1};
   kinds[50] = {Representation::DataValue, false, 0, 1};
   kinds[12] = {Representation::AllNull, true, 0, 0};
   kinds[51] = {Representation::AllNull, true, 0, 0};
   const uint8_t wholeBits[] = {8, 16, 32}, packedBits[] = {1, 2, 4};
   // The first kind of each code width per form, then the same for the nullable kinds.
   const uint32_t whole[3] = {1, 4, 36}, wholeNullable[3] = {13, 16, 40}, packed[3] = {24, 27, 44}, packedNullable[3] = {30, 33, 47};
   for (uint8_t form = 0; form < 3; ++form)
      for (uint32_t w = 0; w < 3; ++w) {
         kinds[whole[form] + w] = {Representation::Dictionary, false, wholeBits[w], form};
         kinds[wholeNullable[form] + w] = {Representation::Dictionary, true, wholeBits[w], form};
         kinds[packed[form] + w] = {Representation::Dictionary, false, packedBits[w], form};
         kinds[packedNullable[form] + w] = {Representation::Dictionary, true, packedBits[w], form};
      }
   for (uint32_t w = 0; w < 3; ++w) {
      kinds[7 + w] = {Representation::Truncation, false, wholeBits[w], 0};
      kinds[19 + w] = {Representation::Truncation, true, wholeBits[w], 0};
   }
   kinds[10] = {Representation::Plain, false, 0, 0};
   kinds[11] = {Representation::Plain, false, 0, 1};
   kinds[39] = {Representation::Plain, false, 0, 2};
   kinds[22] = {Representation::Plain, true, 0, 0};
   kinds[23] = {Representation::Plain, true, 0, 1};
   kinds[43] = {Representation::Plain, true, 0, 2};
   return kinds;
}
constexpr std::array<KindInfo, compressionKindCount> kindTable = makeKinds();

KindInfo kindOf(uint32_t kind) { return kind < compressionKindCount ? kindTable[kind] : KindInfo{}; }

void corrupt(const char* tag) { RuntimeException::throwDatabasePhysicallyCorrupted(tag); }

// Whether a check holds; a failed one raises while validate is set, else the reader skips what it guards.
bool holds(bool condition, bool validate, const char* tag) {
   if (!condition && validate) corrupt(tag);
   return condition;
}

// The code of row r: whole codes as little-endian elements, packed ones from the most significant bit down.
template <unsigned Bits>
uint32_t codeAt(const uint8_t* data, uint64_t r) {
   if constexpr (Bits == 8) {
      return data[r];
   } else if constexpr (Bits == 16) {
      uint16_t code;
      std::memcpy(&code, data + 2 * r, 2);
      return code;
   } else if constexpr (Bits == 32) {
      uint32_t code;
      std::memcpy(&code, data + 4 * r, 4);
      return code;
   } else if constexpr (Bits == 1) {
      return (data[r >> 3] >> (7 - (r & 7))) & 1u;
   } else if constexpr (Bits == 2) {
      return (data[r >> 2] >> (6 - 2 * (r & 3))) & 3u;
   } else {
      return (data[r >> 1] >> ((r & 1) ? 0 : 4)) & 15u;
   }
}

constexpr uint64_t codeBytes(uint64_t rows, unsigned bits) { return (rows * bits + 7) / 8; }

// Calls f with std::integral_constant of the code bits.
template <class F>
decltype(auto) withCodeBits(unsigned bits, F&& f) {
   switch (bits) {
      case 1: return f(std::integral_constant<unsigned, 1>{});
      case 2: return f(std::integral_constant<unsigned, 2>{});
      case 4: return f(std::integral_constant<unsigned, 4>{});
      case 8: return f(std::integral_constant<unsigned, 8>{});
      case 16: return f(std::integral_constant<unsigned, 16>{});
      default: return f(std::integral_constant<unsigned, 32>{});
   }
}

// How an entry of form Form of a column of T is stored: its width and its value.
template <class T, unsigned Form>
struct Entry {
   static constexpr uint64_t width = sizeof(T);
   static T read(const uint8_t* at, const DataBlock::ColumnView&) {
      T value;
      std::memcpy(static_cast<void*>(&value), at, sizeof(T));
      return value;
   }
};
template <>
struct Entry<double, 2> {
   static constexpr uint64_t width = 4;
   static double read(const uint8_t* at, const DataBlock::ColumnView&) {
      float value;
      std::memcpy(&value, at, 4);
      return value;
   }
};
template <class Format>
struct SlotEntry {
   static constexpr uint64_t width = Format::slotBytes;
   static RuntimeString read(const uint8_t* at, const DataBlock::ColumnView& view) {
      return datablock::stringOf(Format::decode(at, view.stringData.start, view.stringData.size, view.validate));
   }
   static bool isNull(const uint8_t* at) { return Format::isNull(at); }
};
template <>
struct Entry<RuntimeString, 0> : SlotEntry<TypeInfo<RuntimeString>::StandardFormat> {};
template <>
struct Entry<RuntimeString, 1> : SlotEntry<InternalFormatHuge> {};
template <>
struct Entry<RuntimeString, 2> : SlotEntry<TypeInfo<RuntimeString>::SmallFormat> {};

template <class T, class F>
decltype(auto) withForm(unsigned form, F&& f) {
   switch (form) {
      case 0: return f(Entry<T, 0>{});
      case 1: return f(Entry<T, 1>{});
      default: return f(Entry<T, 2>{});
   }
}

// The byte offset of the NULL sentinel of the uncompressed nullable kinds in the summary.
template <class T>
constexpr uint64_t sentinelOffset = TypeInfo<T>::smaSize;

// Equality with the sentinel: by bits, for Double by value (a NaN is never NULL, -0.0 is +0.0).
template <class T>
bool isSentinel(const T& value, const T& sentinel) {
   if constexpr (std::is_same_v<T, double>)
      return value == sentinel;
   else
      return std::memcmp(&value, &sentinel, sizeof(T)) == 0;
}

// The rows of a decode: a run from first, or a list.
struct RunRows {
   uint32_t first;
   // 64-bit, so that the compiler sees the addresses step evenly and vectorizes the loops over them.
   uint64_t operator[](uint32_t i) const { return uint64_t{first} + i; }
};
struct ListRows {
   const uint32_t* rows;
   uint32_t operator[](uint32_t i) const { return rows[i]; }
};

template <class T>
void store(T* out, uint64_t k, const T& value) {
   std::memcpy(reinterpret_cast<uint8_t*>(out) + k * sizeof(T), static_cast<const void*>(&value), sizeof(T));
}

struct NullTarget {
   uint8_t* row;
   uint32_t bit;
   uint32_t stride;
   bool present() const { return row && bit != noNullBit; }
   void set(uint64_t k) const {
      if (present()) row[k * stride + (bit >> 3)] |= static_cast<uint8_t>(1u << (bit & 7));
   }
};

// A NULL row: its bit, and T{} at its position. The scan's generated tests read the values of a stretch before
// they look at the NULL bits, and a string left from an earlier use of the buffer (or never written) is followed to
// wherever it points: an empty string, as the compressors' decoders always wrote, is safe to read.
template <class T>
void storeNull(T* out, uint64_t k, const NullTarget& nulls) {
   nulls.set(k);
   store(out, k, T{});
}

// Whether the eight rows are rows[0], rows[0] + 1, ..., rows[0] + 7.
bool consecutiveEight(const uint32_t* rows) {
   const __m128i first = _mm_set1_epi32(static_cast<int>(rows[0]));
   const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows)), _mm_add_epi32(first, _mm_setr_epi32(0, 1, 2, 3)));
   const __m128i high =
      _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 4)), _mm_add_epi32(first, _mm_setr_epi32(4, 5, 6, 7)));
   return _mm_movemask_epi8(_mm_and_si128(low, high)) == 0xFFFF;
}

// The eight 32-bit offsets from at added to the 64-bit minimum, stored to out.
template <class T>
void widenEight(const uint8_t* at, const T& minimum, uint8_t* out) {
   const __m128i zero = _mm_setzero_si128(), bases = _mm_set1_epi64x(static_cast<int64_t>(minimum));
   for (int half = 0; half < 2; ++half) {
      const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * half));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * half), _mm_add_epi64(bases, _mm_unpacklo_epi32(offsets, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * half + 16), _mm_add_epi64(bases, _mm_unpackhi_epi32(offsets, zero)));
   }
}

// Whether listed rows lie close enough for the packed and byte-code vector paths, which take sixteen rows from one
// window of bytes: at least every second row of the stretch the list spans.
template <class Rows>
bool denseRows(Rows rows, uint32_t n) {
   if constexpr (std::is_same_v<Rows, ListRows>)
      return n && rows.rows[n - 1] >= rows.rows[0] && rows.rows[n - 1] - rows.rows[0] < 2 * uint64_t{n};
   else
      return true;
}

template <class Rows>
const uint32_t* listOf(Rows rows, uint32_t& first) {
   if constexpr (std::is_same_v<Rows, ListRows>) {
      first = 0;
      return rows.rows;
   } else {
      first = rows.first;
      return nullptr;
   }
}

// Dictionary columns of 4- and 8-byte values without NULL through the vector decoders, from row i on: every code
// of packed codes, groups of sixteen 8-bit codes of at most 64 entries. Advances i past the rows decoded and
// returns the largest code read.
template <class T, unsigned Bits, class E, class Rows>
uint32_t decodeDictionaryInVectors(const DataBlock::ColumnView& view, Rows rows, uint32_t n, uint32_t entries, T* out, uint32_t& i) {
   if constexpr ((sizeof(T) == 4 || sizeof(T) == 8) && !std::is_same_v<T, RuntimeString> && !std::is_same_v<T, data128_t>) {
      using Word = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
      auto wordOf = [&](uint32_t code) {
         const T value = E::read(view.dictionary.start + uint64_t{code} * E::width, view);
         Word word;
         std::memcpy(&word, &value, sizeof(Word));
         return word;
      };
      uint32_t first = 0;
      const uint32_t* listed = listOf(rows, first);
      if constexpr (Bits < 8) {
         if (!denseRows(rows, n)) return 0;
         constexpr uint32_t widthCodes = 1u << Bits;
         // Codes beyond the dictionary read 0, inside the table; the caller refuses them by the largest.
         Word table[widthCodes] = {};
         for (uint32_t code = 0; code < std::min(entries, widthCodes); ++code) table[code] = wordOf(code);
         const uint32_t highest =
            datablock::decodePackedCodes<Bits, Word>(view.data.start, codeBytes(view.tupleCount, Bits), listed, first, n, table, out);
         i = n;
         return highest;
      } else if constexpr (Bits == 8) {
         if (entries > 64 || n < 16 || !denseRows(rows, n) || !datablock::byteCodeTablesAvailable()) return 0;
         int32_t table[64] = {};
         for (uint32_t code = 0; code < entries; ++code) {
            const Word word = wordOf(code);
            // The table holds 32-bit entries, sign-extended to 64 bits.
            if constexpr (sizeof(Word) == 8)
               if (static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word))) != word) return 0;
            table[code] = static_cast<int32_t>(word);
         }
         return datablock::decodeByteCodes<Word>(view.data.start, view.tupleCount, listed, first, n, table, out, i);
      }
   }
   return 0;
}

// The dictionary's entry count, once the regions are known to hold every row's code and every entry; 0 when they
// do not (with validate off; with it on that raises).
template <class T, class E>
uint32_t dictionaryEntries(const DataBlock::ColumnView& view, unsigned bits) {
   if (!holds(view.data.size >= codeBytes(view.tupleCount, bits) && view.summary.size >= TypeInfo<T>::valueCountOffset + 4, view.validate,
              areaTag))
      return 0;
   uint32_t entries;
   std::memcpy(&entries, view.summary.start + TypeInfo<T>::valueCountOffset, 4);
   if (!holds(uint64_t{entries} * E::width <= view.dictionary.size && (entries > 0 || view.tupleCount == 0), view.validate, areaTag)) return 0;
   return entries;
}

// The single value of kinds 0 and 50, read and checked once whatever the rows.
template <class T>
bool singleValue(const DataBlock::ColumnView& view, bool inSummary, T& value) {
   const DataBlock::Area& area = inSummary ? view.summary : view.data;
   if (!holds(area.size >= Entry<T, 1>::width, view.validate, areaTag)) return false;
   value = Entry<T, 1>::read(area.start, view);
   return true;
}

// The loops of the kinds over rows rows[0 .. n - 1] to out[0 .. n - 1], NULLs to nulls, the rows known to lie in the
// column. Everything they read is a parameter taken by value: the stores of values, through bytes, could alias
// anything reached through a reference, which would then be read again for every row.

// A code beyond the dictionary would read past it: refused, or with validate off read as code 0.
inline uint32_t checkedCode(uint32_t code, uint32_t entries, bool validate) {
   if (code < entries) [[likely]]
      return code;
   holds(false, validate, codeTag);
   return 0;
}

template <class T, unsigned Bits, class E, class Rows>
void dictionaryRows(const DataBlock::ColumnView view, const Rows rows, const uint32_t n, T* const out, const NullTarget nulls, const uint32_t entries,
                    const bool nullable) {
   const uint8_t* const data = view.data.start;
   const uint8_t* const dictionary = view.dictionary.start;
   const bool validate = view.validate;
   if (!nullable) {
      uint32_t i = 0;
      uint32_t highest = decodeDictionaryInVectors<T, Bits, E>(view, rows, n, entries, out, i);
      if constexpr (std::is_same_v<T, RuntimeString>) {
         // A slot is checked as a row uses it, so codes are checked before their entries are read.
         for (; i < n; ++i) store(out, i, E::read(dictionary + uint64_t{checkedCode(codeAt<Bits>(data, rows[i]), entries, validate)} * E::width, view));
      } else {
         // Without a branch per row: a code beyond the dictionary reads entry 0 and is refused, by the largest code,
         // once the loop is done.
         for (; i < n; ++i) {
            const uint32_t code = codeAt<Bits>(data, rows[i]);
            highest = std::max(highest, code);
            store(out, i, E::read(dictionary + uint64_t{code < entries ? code : 0} * E::width, view));
         }
      }
      if (n) checkedCode(highest, entries, validate);
      return;
   }
   for (uint32_t k = 0; k < n; ++k) {
      const uint32_t code = checkedCode(codeAt<Bits>(data, rows[k]), entries, validate);
      if (code == 0)
         storeNull(out, k, nulls);
      else
         store(out, k, E::read(dictionary + uint64_t{code} * E::width, view));
   }
}

// Truncation: the minimum plus the offset (nullable: offset 0 is NULL, the others one higher), modulo 2^(8 width).
template <class T, unsigned Bits, class Rows>
void truncationRows(const DataBlock::ColumnView view, const Rows rows, const uint32_t n, T* const out, const NullTarget nulls, const bool nullable) {
   if (!holds(view.summary.size >= sizeof(T) && view.data.size >= codeBytes(view.tupleCount, Bits), view.validate, areaTag)) return;
   T minimum;
   std::memcpy(&minimum, view.summary.start, sizeof(T));
   const uint8_t* const data = view.data.start;
   using Unsigned = std::make_unsigned_t<T>;
   auto valueOf = [minimum](uint32_t code) { return static_cast<T>(static_cast<Unsigned>(static_cast<Unsigned>(minimum) + code)); };
   if (!nullable) {
      uint32_t k = 0;
      if constexpr (std::is_same_v<Rows, ListRows>) {
         // A list a restriction thinned is mostly groups of eight consecutive rows, whose offsets are read as a run,
         // in vectors.
         for (; k + 8 <= n; k += 8) {
            const uint32_t* group = rows.rows + k;
            if (!consecutiveEight(group)) {
               for (uint32_t j = 0; j < 8; ++j) store(out, k + j, valueOf(codeAt<Bits>(data, group[j])));
               continue;
            }
            const uint64_t first = group[0];
            if constexpr (sizeof(T) == 8 && Bits == 32)
               widenEight(data + 4 * first, minimum, reinterpret_cast<uint8_t*>(out) + uint64_t{k} * 8);
            else
               for (uint32_t j = 0; j < 8; ++j) store(out, k + j, valueOf(codeAt<Bits>(data, first + j)));
         }
      }
      for (; k < n; ++k) store(out, k, valueOf(codeAt<Bits>(data, rows[k])));
      return;
   }
   for (uint32_t k = 0; k < n; ++k) {
      const uint32_t code = codeAt<Bits>(data, rows[k]);
      if (code == 0)
         storeNull(out, k, nulls);
      else
         store(out, k, valueOf(code - 1));
   }
}

// Uncompressed: entry r of the data region; nullable, NULL where it is the sentinel or the NULL slot.
template <class T, class E, class Rows>
void plainRows(const DataBlock::ColumnView view, const Rows rows, const uint32_t n, T* const out, const NullTarget nulls, const bool nullable) {
   if (!holds(view.data.size >= view.tupleCount * E::width, view.validate, areaTag)) return;
   const uint8_t* const data = view.data.start;
   if (!nullable) {
      for (uint32_t k = 0; k < n; ++k) store(out, k, E::read(data + uint64_t{rows[k]} * E::width, view));
      return;
   }
   if constexpr (std::is_same_v<T, RuntimeString>) {
      for (uint32_t k = 0; k < n; ++k) {
         const uint8_t* slot = data + uint64_t{rows[k]} * E::width;
         if (E::isNull(slot))
            storeNull(out, k, nulls);
         else
            store(out, k, E::read(slot, view));
      }
   } else {
      if (!holds(view.summary.size >= sentinelOffset<T> + sizeof(T), view.validate, areaTag)) return;
      T sentinel;
      std::memcpy(static_cast<void*>(&sentinel), view.summary.start + sentinelOffset<T>, sizeof(T));
      for (uint32_t k = 0; k < n; ++k) {
         const T value = E::read(data + uint64_t{rows[k]} * E::width, view);
         if (isSentinel(value, sentinel))
            storeNull(out, k, nulls);
         else
            store(out, k, value);
      }
   }
}

// Rows rows[0 .. n - 1] of one column to out[0 .. n - 1], NULLs to nulls; the rows are known to lie in the column.
template <class T, class Rows>
void decodeRows(const DataBlock::ColumnView& view, Rows rows, uint32_t n, T* out, NullTarget nulls) {
   const KindInfo info = kindOf(view.kind);
   switch (info.representation) {
      case Representation::Invalid: return;
      case Representation::SummaryValue:
      case Representation::DataValue: {
         T value{};
         if (!singleValue(view, info.representation == Representation::SummaryValue, value)) return;
         for (uint32_t k = 0; k < n; ++k) store(out, k, value);
         return;
      }
      case Representation::AllNull:
         for (uint32_t k = 0; k < n; ++k) storeNull(out, k, nulls);
         return;
      case Representation::Dictionary:
         withForm<T>(info.form, [&]<class E>(E) {
            const uint32_t entries = dictionaryEntries<T, E>(view, info.codeBits);
            if (!entries) return;
            withCodeBits(info.codeBits, [&]<unsigned Bits>(std::integral_constant<unsigned, Bits>) {
               dictionaryRows<T, Bits, E>(view, rows, n, out, nulls, entries, info.nullable);
            });
         });
         return;
      case Representation::Truncation:
         // Only integer columns are truncated.
         if constexpr (std::is_integral_v<T>)
            withCodeBits(info.codeBits, [&]<unsigned Bits>(std::integral_constant<unsigned, Bits>) {
               truncationRows<T, Bits>(view, rows, n, out, nulls, info.nullable);
            });
         return;
      case Representation::Plain:
         withForm<T>(info.form, [&]<class E>(E) { plainRows<T, E>(view, rows, n, out, nulls, info.nullable); });
         return;
   }
}

// Calls f with the StorageTag of the type's value class, once its tag is known; a tag beyond the last raises while
// validate is set, and is skipped without.
template <class F>
void withValueClass(const Type& type, bool validate, F&& f) {
   if (!holds(static_cast<uint8_t>(type.getTag()) <= highestTypeTag, validate, typeTag)) return;
   datablock::dispatchStorageType(type.getBasicType(), f);
}

// The loop of uncompressRange and gatherSelected over the listed columns; decode(view, T tag, out, nullRow, nullBit)
// decodes one, n the number of output positions.
template <class Decode>
void decodeColumns(const DataBlockHandle& block, uint8_t* const* columnOutputs, uint32_t outputStart, uint64_t n, uint8_t* nullFlags,
                   const uint32_t* nullBitIndexes, uint32_t nullStride, const Type* columnTypes, const uint32_t* columnIds, uint32_t columnCount,
                   Decode&& decode) {
   bool cleared = false;
   uint8_t* nullRow = nullFlags ? nullFlags + uint64_t{outputStart} * nullStride : nullptr;
   for (uint32_t i = 0; i < columnCount; ++i) {
      const uint32_t c = columnIds[i];
      datablock::readingColumn(c, [&] {
         const DataBlock::ColumnView view = DataBlock::readColumn(block, c);
         const Type& type = columnTypes[c];
         const bool nullable = type.isNullable();
         if (nullable && !cleared) {
            if (nullRow) std::memset(nullRow, 0, n * nullStride);
            cleared = true;
         }
         const uint32_t nullBit = nullable ? nullBitIndexes[c] : noNullBit;
         withValueClass(type, view.validate, [&]<class T>(datablock::StorageTag<T>) {
            decode(view, reinterpret_cast<T*>(columnOutputs[i] + uint64_t{outputStart} * sizeof(T)), nullRow, nullBit);
         });
      });
   }
}

}

template <class T>
void DataBlock::uncompressColumnRange(const ColumnView& view, uint32_t begin, uint32_t end, T* out, uint8_t* nullRow, uint32_t nullBit,
                                      uint32_t nullStride) {
   // A range past the column's rows: refused, or with validate off cut to them.
   if (!holds(begin <= end && end <= view.tupleCount, view.validate, rowTag)) {
      end = std::min(end, view.tupleCount);
      begin = std::min(begin, end);
   }
   decodeRows(view, RunRows{begin}, end - begin, out, NullTarget{nullRow, nullBit, nullStride});
}

template <class T>
void DataBlock::gatherColumn(const ColumnView& view, const RowList* selection, T* out, uint8_t* nullRow, uint32_t nullBit, uint32_t nullStride) {
   const uint32_t* rows = selection->first;
   const auto n = static_cast<uint32_t>(selection->end - selection->first);
   const NullTarget nulls{nullRow, nullBit, nullStride};
   if (n == 0 || datablock::highestRow(rows, n) < view.tupleCount) [[likely]] {
      decodeRows(view, ListRows{rows}, n, out, nulls);
      return;
   }
   holds(false, view.validate, rowTag);
   // With validate off, rows past the column read its last row, in pieces through a list on the stack.
   if (view.tupleCount == 0) return;
   constexpr uint32_t pieceRows = 256;
   uint32_t piece[pieceRows];
   for (uint32_t done = 0; done < n; done += pieceRows) {
      const uint32_t count = std::min(pieceRows, n - done);
      for (uint32_t k = 0; k < count; ++k) piece[k] = std::min(rows[done + k], view.tupleCount - 1);
      decodeRows(view, ListRows{piece}, count, reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(out) + uint64_t{done} * sizeof(T)),
                 NullTarget{nullRow ? nullRow + uint64_t{done} * nullStride : nullptr, nullBit, nullStride});
   }
}

void DataBlock::uncompressRange(const DataBlockHandle& block, const uint32_t* rowRange, uint8_t* const* columnOutputs, uint32_t outputStart,
                                uint8_t* nullFlags, const uint32_t* nullBitIndexes, uint32_t nullStride, const Type* columnTypes,
                                const uint32_t* columnIds, uint32_t columnCount) {
   const uint32_t begin = rowRange[0], end = rowRange[1];
   const uint64_t n = end >= begin ? end - begin : 0;
   decodeColumns(block, columnOutputs, outputStart, n, nullFlags, nullBitIndexes, nullStride, columnTypes, columnIds, columnCount,
                 [&]<class T>(const ColumnView& view, T* out, uint8_t* nullRow, uint32_t nullBit) {
                    uncompressColumnRange<T>(view, begin, end, out, nullRow, nullBit, nullStride);
                 });
}

void DataBlock::gatherSelected(const DataBlockHandle& block, const RowList* selection, uint8_t* const* columnOutputs, uint32_t outputStart,
                               uint8_t* nullFlags, const uint32_t* nullBitIndexes, uint32_t nullStride, const Type* columnTypes,
                               const uint32_t* columnIds, uint32_t columnCount) {
   const auto n = static_cast<uint64_t>(selection->end - selection->first);
   decodeColumns(block, columnOutputs, outputStart, n, nullFlags, nullBitIndexes, nullStride, columnTypes, columnIds, columnCount,
                 [&]<class T>(const ColumnView& view, T* out, uint8_t* nullRow, uint32_t nullBit) {
                    gatherColumn<T>(view, selection, out, nullRow, nullBit, nullStride);
                 });
}

#define NORDA_DECODE_INSTANCES(T)                                                                                                        \
   template void DataBlock::uncompressColumnRange<T>(const ColumnView&, uint32_t, uint32_t, T*, uint8_t*, uint32_t, uint32_t);        \
   template void DataBlock::gatherColumn<T>(const ColumnView&, const RowList*, T*, uint8_t*, uint32_t, uint32_t);
NORDA_DECODE_INSTANCES(uint8_t)
NORDA_DECODE_INSTANCES(int16_t)
NORDA_DECODE_INSTANCES(int32_t)
NORDA_DECODE_INSTANCES(uint32_t)
NORDA_DECODE_INSTANCES(int64_t)
NORDA_DECODE_INSTANCES(uint64_t)
NORDA_DECODE_INSTANCES(double)
NORDA_DECODE_INSTANCES(data128_t)
NORDA_DECODE_INSTANCES(RuntimeString)
#undef NORDA_DECODE_INSTANCES

// ----- NULL indicators -----

namespace {

// Sets the NULL bit of the rows [begin, end) of one column whose value is NULL; string slots are checked.
template <class T>
void extractColumnNulls(const DataBlock::ColumnView& view, uint32_t begin, uint32_t end, NullTarget nulls) {
   const KindInfo info = kindOf(view.kind);
   const uint32_t n = end - begin;
   constexpr bool strings = std::is_same_v<T, RuntimeString>;
   switch (info.representation) {
      case Representation::Invalid: return;
      case Representation::SummaryValue:
      case Representation::DataValue:
         if constexpr (strings) {
            RuntimeString value;
            singleValue(view, info.representation == Representation::SummaryValue, value);
         }
         return;
      case Representation::AllNull:
         for (uint32_t k = 0; k < n; ++k) nulls.set(k);
         return;
      case Representation::Dictionary:
         // Fixed-size values are not read: only the codes decide.
         if (!strings && !info.nullable) return;
         withForm<T>(info.form, [&]<class E>(E) {
            const uint32_t entries = dictionaryEntries<T, E>(view, info.codeBits);
            if (!entries) return;
            withCodeBits(info.codeBits, [&]<unsigned Bits>(std::integral_constant<unsigned, Bits>) {
               for (uint32_t k = 0; k < n; ++k) {
                  uint32_t code = codeAt<Bits>(view.data.start, uint64_t{begin} + k);
                  if (!holds(code < entries, view.validate, codeTag)) code = 0;
                  if (info.nullable && code == 0)
                     nulls.set(k);
                  else if constexpr (strings)
                     E::read(view.dictionary.start + uint64_t{code} * E::width, view);
               }
            });
         });
         return;
      case Representation::Truncation:
         if constexpr (strings) {
            RuntimeString value;
            singleValue(view, true, value);
         }
         if (!info.nullable) return;
         withCodeBits(info.codeBits, [&]<unsigned Bits>(std::integral_constant<unsigned, Bits>) {
            if (!holds(view.data.size >= codeBytes(view.tupleCount, Bits), view.validate, areaTag)) return;
            for (uint32_t k = 0; k < n; ++k)
               if (codeAt<Bits>(view.data.start, uint64_t{begin} + k) == 0) nulls.set(k);
         });
         return;
      case Representation::Plain:
         if (!strings && !info.nullable) return;
         withForm<T>(info.form, [&]<class E>(E) {
            if (!holds(view.data.size >= view.tupleCount * E::width, view.validate, areaTag)) return;
            const uint8_t* data = view.data.start;
            if constexpr (strings) {
               for (uint32_t k = 0; k < n; ++k) {
                  const uint8_t* slot = data + (uint64_t{begin} + k) * E::width;
                  if (info.nullable && E::isNull(slot))
                     nulls.set(k);
                  else
                     E::read(slot, view);
               }
            } else {
               if (!holds(view.summary.size >= sentinelOffset<T> + sizeof(T), view.validate, areaTag)) return;
               T sentinel;
               std::memcpy(static_cast<void*>(&sentinel), view.summary.start + sentinelOffset<T>, sizeof(T));
               for (uint32_t k = 0; k < n; ++k)
                  if (isSentinel(E::read(data + (uint64_t{begin} + k) * E::width, view), sentinel)) nulls.set(k);
            }
         });
         return;
   }
}

}

void DataBlock::extractNullIndicators(const DataBlockHandle& block, const uint32_t* rows, uint8_t* nullArea, const uint32_t* nullBitPositions,
                                      uint32_t stride, const Type* types, const uint32_t* columnIds, uint32_t listLength) {
   uint32_t begin = rows[0], end = rows[1];
   bool cleared = false;
   for (uint32_t i = 0; i < listLength; ++i) {
      const uint32_t c = columnIds[i];
      datablock::readingColumn(c, [&] {
         // Located and checked whether or not the column is nullable.
         const ColumnView view = readColumn(block, c);
         const Type& type = types[c];
         if (!type.isNullable()) return;
         if (!cleared) {
            std::memset(nullArea, 0, uint64_t{stride} * (end >= begin ? end - begin : 0));
            cleared = true;
         }
         uint32_t first = begin, last = end;
         if (!holds(first <= last && last <= view.tupleCount, view.validate, rowTag)) {
            last = std::min(last, view.tupleCount);
            first = std::min(first, last);
         }
         withValueClass(type, view.validate, [&]<class T>(datablock::StorageTag<T>) {
            extractColumnNulls<T>(view, first, last, NullTarget{nullArea + uint64_t{first - begin} * stride, nullBitPositions[c], stride});
         });
      });
   }
}

// ----- cut UTF-8 strings of samples -----

namespace {

// Whether the 128 bytes end inside a UTF-8 sequence: the last byte that is not a continuation byte starts a sequence
// of as many bytes as its leading one bits (1 for none) that must end at byte 128.
bool cutAt128(const uint8_t* bytes) {
   int i = 127;
   while (i > 0 && (bytes[i] & 0xC0) == 0x80) --i;
   int length = __builtin_clz(static_cast<uint32_t>(static_cast<uint8_t>(~bytes[i])) << 24 | 0x00FFFFFFu);
   if (length == 0) length = 1;
   return i + length != 128;
}

}

bool DataBlock::hasCutUtf8String(const DataBlockHandle& block, uint32_t column, const Type& type) {
   if (!type.isDynamicString()) return false;
   const ColumnView view = readColumn(block, column);
   const KindInfo info = kindOf(view.kind);
   uint32_t rows = 0;
   if (block.buffers[0].size >= 4) std::memcpy(&rows, block.buffers[0].start, 4);
   rows = std::min(rows, view.tupleCount);
   bool cut = false;
   auto visit = [&](const RuntimeString& value) {
      if (value.length() == 128 && cutAt128(reinterpret_cast<const uint8_t*>(value.data()))) cut = true;
   };
   switch (info.representation) {
      case Representation::Invalid:
      case Representation::AllNull: return false;
      case Representation::SummaryValue:
      case Representation::DataValue:
      case Representation::Truncation: {
         RuntimeString value;
         // The truncation kinds are not written for strings; only the summary's slot is checked.
         if (singleValue(view, info.representation != Representation::DataValue, value) && rows > 0 &&
             info.representation != Representation::Truncation)
            visit(value);
         return cut;
      }
      case Representation::Dictionary:
         withForm<RuntimeString>(info.form, [&]<class E>(E) {
            const uint32_t entries = dictionaryEntries<RuntimeString, E>(view, info.codeBits);
            if (!entries) return;
            withCodeBits(info.codeBits, [&]<unsigned Bits>(std::integral_constant<unsigned, Bits>) {
               for (uint32_t r = 0; r < rows; ++r) {
                  uint32_t code = codeAt<Bits>(view.data.start, r);
                  if (!holds(code < entries, view.validate, codeTag)) code = 0;
                  if (info.nullable && code == 0) continue;
                  visit(E::read(view.dictionary.start + uint64_t{code} * E::width, view));
               }
            });
         });
         return cut;
      case Representation::Plain:
         withForm<RuntimeString>(info.form, [&]<class E>(E) {
            if (!holds(view.data.size >= view.tupleCount * E::width, view.validate, areaTag)) return;
            for (uint32_t r = 0; r < rows; ++r) {
               const uint8_t* slot = view.data.start + uint64_t{r} * E::width;
               if (info.nullable && E::isNull(slot)) continue;
               visit(E::read(slot, view));
            }
         });
         return cut;
   }
   return cut;
}

}
