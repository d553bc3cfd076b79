// Reading the codes of packed data-block columns whose compression numbers their values, for scans
// that test each code's value once; and the rows of a column of one bit per row whose bit is set or
// clear. The values themselves are decoded by DataBlock::uncompressRange and gatherSelected.
#pragma once

#include "rts/datablock/DataBlock.hpp"

#include <cstdint>

namespace norda {

class Type;
struct DataBlockHandle;
struct RestrictionScanState;
struct ScanRestriction;
enum class BasicType : uint8_t;

namespace datablock {
// The largest of n > 0 row numbers: the bounds check of a decode of listed rows reads the whole list.
uint32_t highestRow(const uint32_t* rows, uint32_t n);
}

class DataBlockScan {
   public:
   // An attribute's column found in the block's header with the compressor of its kind and storage, for a caller
   // that decodes many stretches of one block: the header is read once instead of once per decode.
   struct ResolvedColumn {
      DataBlock::ColumnView column;
      const DataBlock::CompressorBase* compressor;
      BasicType basic;
   };
   // Finds and checks the attribute's column; reports a column the block does not hold, or one whose kind has no
   // compressor for the type's storage, as physical corruption.
   static ResolvedColumn resolve(const DataBlockHandle& handle, uint32_t attribute, const Type& type);

   // Raises XX001 where the attribute's stored values contradict each other (BlockCompressor::checkStored), unless
   // the integrity setting is off; the column's load runs it once, its decoders trust the values afterwards.
   static void checkStored(const DataBlockHandle& handle, uint32_t attribute, const Type& type);

   // The number of codes the attribute's column numbers its rows' values with; 0 when its
   // compression keeps no codes.
   static uint32_t codeCount(const DataBlockHandle& handle, uint32_t attribute, const Type& type);
   // The codes of the listed rows.
   static void readCodes(const DataBlockHandle& handle, uint32_t attribute, const Type& type, const uint32_t* rows, uint32_t n,
                         uint32_t* codes);
   static void readCodes(const ResolvedColumn& column, const uint32_t* rows, uint32_t n, uint32_t* codes);
   // The codes of the rows [first, first + n), read without a row list.
   static void readCodeRange(const DataBlockHandle& handle, uint32_t attribute, const Type& type, uint32_t first, uint32_t n,
                             uint32_t* codes);
   static void readCodeRange(const ResolvedColumn& column, uint32_t first, uint32_t n, uint32_t* codes);
   // The values of the codes [first, first + n), at the width of the type's storage, with 1 in nulls
   // for the code of NULL.
   static void decodeCodes(const DataBlockHandle& handle, uint32_t attribute, const Type& type, uint32_t first, uint32_t n,
                           uint8_t* values, uint8_t* nulls);

   // Bits of consecutive rows, filled from the most significant bit of each byte down: row r's bit is bit
   // 7 - ((r + bitOffset) mod 8) of byte (r + bitOffset) div 8 from data.
   struct BitRun {
      const uint8_t* data;
      uint8_t bitOffset;
   };
   // Writes, ascending, every row r of [from, to) whose bit is set (clear when invert is set) and returns their
   // number. output must have room for to - from entries: entries after the returned count may be overwritten.
   static uint32_t bitsToRowIds(BitRun run, bool invert, uint32_t* output, uint32_t from, uint32_t to);
   // The bits of the rows [first, first + n) of a column whose codes are one bit per row, once the column is known to
   // hold them, with rowBits 1; null with rowBits 0 where it stores them otherwise. codes becomes the number of codes.
   static const uint8_t* storedBitRange(const ResolvedColumn& column, uint32_t first, uint32_t n, uint32_t& rowBits, uint32_t& codes);

   // Keeps, in place and in order, the rows of the ascending selection that pass the prepared restrictions
   // [first, end) of compiled; stops at the first that leaves none. Returns the rows kept.
   static uint32_t refineMatches(const DataBlockHandle& block, const Type* columnTypes, const ScanRestriction* restrictions,
                                 uint32_t first, uint32_t end, const RestrictionScanState& compiled, uint32_t* selection,
                                 uint32_t count);
   // Writes, ascending, up to capacity rows of the candidate range from *position on that pass every prepared
   // restriction, and moves *position past the rows examined. Called again until *position reaches rowEnd.
   static uint32_t findMatches(const DataBlockHandle& block, const Type* columnTypes, const ScanRestriction* restrictions,
                               uint32_t count, const RestrictionScanState& compiled, uint32_t* output, uint32_t capacity,
                               uint32_t* position);
};

}
