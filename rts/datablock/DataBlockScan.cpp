// The codes of data-block columns for scans that test each code's value once, through the compressor of the
// column's kind; and the rows of a run of one bit per row whose bit is set, sixteen bytes of bits at a time.
#include "rts/datablock/DataBlockScan.hpp"

#include "rts/types/Type.hpp"
#include "infra/osdep/CpuInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/DamagedColumn.hpp"
#include "rts/datablock/DataBlockHandle.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

namespace norda {

namespace {

// Codes are decoded in pieces of this many, through buffers on the stack.
constexpr uint32_t pieceRows = 512;

// Per byte value its set bits as eight 32-bit lanes: the offsets 0 to 7 of the set bits in ascending order (offset k
// is bit 7 - k, the row after the byte's first k), lanes past the count -1. The first four lanes hold their offset
// in the upper 24 bits and lane 0 the count in its low byte, so that one arithmetic shift by 8 yields the offsets.
struct BitPositions {
   alignas(32) int32_t lanes[256][8];
};

constexpr BitPositions makeBitPositions() {
   BitPositions table{};
   for (uint32_t v = 0; v < 256; ++v) {
      int32_t offsets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
      int32_t count = 0;
      for (int32_t k = 0; k < 8; ++k)
         if (v & (0x80u >> k)) offsets[count++] = k;
      for (int k = 0; k < 4; ++k) table.lanes[v][k] = static_cast<int32_t>(static_cast<uint32_t>(offsets[k]) << 8);
      for (int k = 4; k < 8; ++k) table.lanes[v][k] = offsets[k];
      table.lanes[v][0] |= count;
   }
   return table;
}

constexpr BitPositions bitPositions = makeBitPositions();

// Stores base + the offsets of the byte's set bits at out, eight entries whatever the count, and returns the count:
// a branch per bit would mispredict on every mixed byte.
inline uint32_t storeBitRows(uint8_t byte, __m128i base, uint32_t* out) {
   const int32_t* entry = bitPositions.lanes[byte];
   const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(entry));
   const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(entry + 4));
   _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(_mm_srai_epi32(low, 8), base));
   _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_add_epi32(high, base));
   return static_cast<uint32_t>(entry[0]) & 0xFF;
}

// The largest of the rows from i on in groups of eight lanes; advances i past them.
[[gnu::target("avx2")]] uint32_t highestOfEights(const uint32_t* rows, uint32_t n, uint32_t& i) {
   __m256i highest = _mm256_setzero_si256();
   for (; i + 8 <= n; i += 8) highest = _mm256_max_epu32(highest, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i)));
   uint32_t lanes[8];
   _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), highest);
   return *std::max_element(lanes, lanes + 8);
}

// Calls f(column, compressor, tag) with the resolved column and its compressor of the storage's type, once the row
// highest (when given) is known to lie in the column.
template <class F>
decltype(auto) withCompressor(const DataBlockScan::ResolvedColumn& resolved, std::optional<uint32_t> highest, F&& f) {
   if (highest && *highest >= resolved.column.tupleCount)
      RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.TupleCount");
   return datablock::dispatchStorageType(resolved.basic, [&]<class T>(datablock::StorageTag<T> tag) {
      return f(resolved.column, static_cast<const BlockCompressor<T>&>(*resolved.compressor), tag);
   });
}

// The column's data area and the bits of each row's code (bits) where the area holds the codes in row order from its
// start, once the rows [first, first + n) are known to lie in the column and the area to hold every row's code; null
// where it holds none so. codes becomes the number of codes.
const uint8_t* storedCodes(const DataBlockScan::ResolvedColumn& resolved, uint32_t first, uint32_t n, uint32_t& bits, uint32_t& codes) {
   bits = 0;
   codes = 0;
   if (n == 0) return nullptr;
   if (uint64_t{first} + n > 0xFFFFFFFFu) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.TupleCount");
   return withCompressor(resolved, first + n - 1,
                         [&]<class T>(const DataBlock::ColumnView& column, const BlockCompressor<T>& compressor, datablock::StorageTag<T>)
                            -> const uint8_t* {
                            if (!compressor.supportsCodeScan() || !compressor.storedCodeBits()) return nullptr;
                            codes = compressor.codeCount(column);
                            bits = compressor.storedCodeBits();
                            return column.data.start;
                         });
}

}

// The largest of n > 0 rows, in four running maxima so that each compare need not wait for the one before, or in
// vectors where the machine has eight lanes: the bounds check of every decode reads the whole list.
uint32_t datablock::highestRow(const uint32_t* rows, uint32_t n) {
   uint32_t m0 = 0, m1 = 0, m2 = 0, m3 = 0;
   uint32_t i = 0;
   if (n >= 8 && CpuInfo::hasAvx2()) m0 = highestOfEights(rows, n, i);
   for (; i + 4 <= n; i += 4) {
      m0 = std::max(m0, rows[i]);
      m1 = std::max(m1, rows[i + 1]);
      m2 = std::max(m2, rows[i + 2]);
      m3 = std::max(m3, rows[i + 3]);
   }
   for (; i < n; ++i) m0 = std::max(m0, rows[i]);
   return std::max(std::max(m0, m1), std::max(m2, m3));
}

DataBlockScan::ResolvedColumn DataBlockScan::resolve(const DataBlockHandle& handle, uint32_t attribute, const Type& type) {
   if (attribute >= handle.columnCount) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.Attribute");
   DataBlock::ColumnView column = DataBlock::readColumn(handle, attribute);
   // The offsets checks of readColumn follow the integrity setting; this one guards every read of the column.
   if (column.kind >= compressionKindCount) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.TupleCount");
   BasicType basic = type.getBasicType();
   const DataBlock::CompressorBase* base = CompressorRegistry::instance().getCompressor(column.kind, basic);
   if (!base) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.CompressionKind");
   return {column, base, basic};
}

void DataBlockScan::checkStored(const DataBlockHandle& handle, uint32_t attribute, const Type& type) {
   datablock::readingColumn(attribute, [&] {
      const ResolvedColumn resolved = resolve(handle, attribute, type);
      if (!resolved.column.validate) return;
      withCompressor(resolved, std::nullopt,
                     [&]<class T>(const DataBlock::ColumnView& column, const BlockCompressor<T>& compressor, datablock::StorageTag<T>) {
                        compressor.checkStored(column);
                     });
   });
}

uint32_t DataBlockScan::codeCount(const DataBlockHandle& handle, uint32_t attribute, const Type& type) {
   return datablock::readingColumn(attribute, [&] {
      return withCompressor(resolve(handle, attribute, type), std::nullopt,
                            [&]<class T>(const DataBlock::ColumnView& column, const BlockCompressor<T>& compressor, datablock::StorageTag<T>) {
                               return compressor.supportsCodeScan() ? compressor.codeCount(column) : 0u;
                            });
   });
}

void DataBlockScan::readCodes(const DataBlockHandle& handle, uint32_t attribute, const Type& type, const uint32_t* rows, uint32_t n,
                              uint32_t* codes) {
   datablock::readingColumn(attribute, [&] { readCodes(resolve(handle, attribute, type), rows, n, codes); });
}

void DataBlockScan::readCodes(const ResolvedColumn& resolved, const uint32_t* rows, uint32_t n, uint32_t* codes) {
   if (n == 0) return;
   withCompressor(resolved, datablock::highestRow(rows, n),
                  [&]<class T>(const DataBlock::ColumnView& column, const BlockCompressor<T>& compressor, datablock::StorageTag<T>) {
                     compressor.readCodes(column, rows, n, codes);
                  });
}

void DataBlockScan::readCodeRange(const DataBlockHandle& handle, uint32_t attribute, const Type& type, uint32_t first, uint32_t n,
                                  uint32_t* codes) {
   datablock::readingColumn(attribute, [&] { readCodeRange(resolve(handle, attribute, type), first, n, codes); });
}

void DataBlockScan::readCodeRange(const ResolvedColumn& resolved, uint32_t first, uint32_t n, uint32_t* codes) {
   if (n == 0) return;
   if (uint64_t{first} + n > 0xFFFFFFFFu) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.TupleCount");
   withCompressor(resolved, first + n - 1,
                  [&]<class T>(const DataBlock::ColumnView& column, const BlockCompressor<T>& compressor, datablock::StorageTag<T>) {
                     compressor.readCodeRange(column, first, n, codes);
                  });
}

void DataBlockScan::decodeCodes(const DataBlockHandle& handle, uint32_t attribute, const Type& type, uint32_t first, uint32_t n,
                                uint8_t* values, uint8_t* nulls) {
   datablock::readingColumn(attribute, [&] {
      withCompressor(resolve(handle, attribute, type), std::nullopt,
                     [&]<class T>(const DataBlock::ColumnView& column, const BlockCompressor<T>& compressor, datablock::StorageTag<T>) {
                        if (uint64_t{first} + n > compressor.codeCount(column))
                           RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.Code");
                        T decoded[pieceRows];
                        for (uint32_t done = 0; done < n; done += pieceRows) {
                           uint32_t piece = std::min(pieceRows, n - done);
                           compressor.decodeCodes(column, first + done, piece, decoded, nulls + done);
                           std::memcpy(values + uint64_t{done} * sizeof(T), decoded, uint64_t{piece} * sizeof(T));
                        }
                     });
   });
}

uint32_t DataBlockScan::bitsToRowIds(BitRun run, bool invert, uint32_t* output, uint32_t from, uint32_t to) {
   if (from >= to) return 0;
   uint32_t* out = output;
   const uint8_t flip = invert ? 1 : 0;
   // Row r's place in the bits, 64-bit: r plus the offset may pass 2^32.
   auto bitOf = [&](uint64_t r) {
      const uint64_t bit = r + run.bitOffset;
      return static_cast<uint8_t>(((run.data[bit >> 3] >> (7 - (bit & 7))) & 1) ^ flip);
   };
   uint64_t r = from;
   // One row at a time until the row is the first of its byte and the byte lies on a 16-byte boundary, so that the
   // vector loads are aligned and each byte's rows start at its top bit.
   auto startsVector = [&](uint64_t row) {
      const uint64_t bit = row + run.bitOffset;
      return (bit & 7) == 0 && reinterpret_cast<uintptr_t>(run.data + (bit >> 3)) % 16 == 0;
   };
   for (; r < to && !startsVector(r); ++r) {
      *out = static_cast<uint32_t>(r);
      out += bitOf(r);
   }
   const __m128i complement = invert ? _mm_set1_epi8(-1) : _mm_setzero_si128();
   for (uint64_t groups = (to - r) / 128; groups; --groups) {
      const __m128i bits =
         _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(run.data + ((r + run.bitOffset) >> 3))), complement);
      uint64_t halves[2];
      std::memcpy(halves, &bits, sizeof halves);
      __m128i base = _mm_set1_epi32(static_cast<int32_t>(r));
      const __m128i eight = _mm_set1_epi32(8);
      for (uint64_t half : halves)
         for (int k = 0; k < 8; ++k, half >>= 8) {
            out += storeBitRows(static_cast<uint8_t>(half), base, out);
            base = _mm_add_epi32(base, eight);
         }
      r += 128;
   }
   for (; r < to; ++r) {
      *out = static_cast<uint32_t>(r);
      out += bitOf(r);
   }
   return static_cast<uint32_t>(out - output);
}

const uint8_t* DataBlockScan::storedBitRange(const ResolvedColumn& resolved, uint32_t first, uint32_t n, uint32_t& rowBits, uint32_t& codes) {
   const uint8_t* data = storedCodes(resolved, first, n, rowBits, codes);
   if (data && rowBits == 1) return data;
   rowBits = 0;
   codes = 0;
   return nullptr;
}

}
