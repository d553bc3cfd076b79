// The prepared form of a table scan's restrictions for one compressed data block: per restriction one
// test (an opcode of an operator and a value layout, or a whole-block verdict) with its constants already
// translated into the block's encoding, and the block's candidate row range. The preparation writes these
// records once per block; the matchers run them over the block's rows.
#pragma once

#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockFormat.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {

class MemoryRegion;
struct Collator;
struct ScanRestriction;
class Type;

// The side of a range a bound closes; None leaves the side open.
enum class BoundKind : uint8_t { None = 0, Inclusive = 1, Exclusive = 2 };

// How the operands of a test are represented and how a matcher reads the column: plain values of the column
// type, bit-packed codes of 1, 2 or 4 bits, or unsigned codes or offsets of 8, 16 or 32 bits.
enum ValueLayout : uint32_t {
   PlainValues = 0,
   Codes1Bit = 1,
   Codes2Bit = 2,
   Codes4Bit = 3,
   Codes8Bit = 4,
   Codes16Bit = 5,
   Codes32Bit = 6,
};

// The test a matcher runs; an operator's opcode is its base plus the value layout.
namespace RestrictionOpcode {
constexpr uint32_t NoRows = 0;
constexpr uint32_t AllRows = 1;
constexpr uint32_t Equal = 2;
constexpr uint32_t Less = 9;
constexpr uint32_t LessEqual = 16;
constexpr uint32_t Greater = 23;
constexpr uint32_t GreaterEqual = 30;
constexpr uint32_t ClosedRange = 37;
constexpr uint32_t LeftOpenRange = 44;
constexpr uint32_t RightOpenRange = 51;
constexpr uint32_t OpenRange = 58;
// Rows whose stored value is not the column's NULL sentinel (nullable uncompressed kinds only).
constexpr uint32_t NotNull = 65;
constexpr uint32_t JoinKeyFilter = 66;
constexpr uint32_t FunctionFilter = 67;
// Anything above is treated as NoRows.
constexpr uint32_t Last = FunctionFilter;
}

// One restriction prepared for the current block.
struct ScanRestrictionState {
   uint32_t opcode;
   // 1: operand 1 is the column's NULL sentinel and the NULL rows qualify.
   uint8_t nullMatch;
   // Cleared by every preparation.
   uint8_t secondFlag;
   // A code or offset as a 32-bit word, a fixed-width value in its own width, an f64, a 16-byte value or a
   // RuntimeString; the remaining bytes zero. A one-bound test keeps its bound in operand 1.
   alignas(8) uint8_t operand1[16];
   alignas(8) uint8_t operand2[16];
   // One byte per dictionary entry for matchers that evaluate a dictionary column entry by entry: 0 not yet
   // evaluated, 1 false, 2 true. Kept across the blocks of one scan.
   uint8_t* entryByteMap;
   uint64_t entryByteMapCapacity;
};
static_assert(sizeof(ScanRestrictionState) == 56 && offsetof(ScanRestrictionState, operand1) == 8 &&
              offsetof(ScanRestrictionState, operand2) == 24 && offsetof(ScanRestrictionState, entryByteMap) == 40);

// One per block scan and thread, followed directly by one ScanRestrictionState per restriction.
struct RestrictionScanState {
   // The first two arguments of every function restriction's call.
   void* queryState;
   void* threadState;
   // The block's candidate rows [rowBegin, rowEnd); one 64-bit word, emptied by storing 0 into it.
   uint32_t rowBegin;
   uint32_t rowEnd;
   // At 1 or above the per-column collations apply.
   uint16_t databaseVersion;

   ScanRestrictionState* restrictionStates() { return reinterpret_cast<ScanRestrictionState*>(this + 1); }
   const ScanRestrictionState* restrictionStates() const { return reinterpret_cast<const ScanRestrictionState*>(this + 1); }
   void emptyRowRange() { rowBegin = rowEnd = 0; }
   // The bytes of the record with the states of count restrictions.
   static constexpr uint64_t bytes(uint32_t count) { return sizeof(RestrictionScanState) + uint64_t{count} * sizeof(ScanRestrictionState); }
};
static_assert(sizeof(RestrictionScanState) == 32 && offsetof(RestrictionScanState, rowBegin) == 16 && sizeof(RestrictionScanState) % 8 == 0);

// What every preparation of one restriction for one block is handed; it owns nothing.
struct RestrictionContext {
   const DataBlock::ColumnView* column;
   RestrictionScanState* scanState;
   const ScanRestriction* restriction;
   ScanRestrictionState* state;
   // The collation in whose order the block's dictionary and summary are sorted; null for plain order.
   const Collator* columnCollation;
   // The compressor of the column's kind, looked up on first use.
   const DataBlock::CompressorBase* compressor;
};

// The per-kind step of a range preparation: status 0 no row qualifies, 1 every row, 2 compare.
struct CodeRangeResult {
   uint32_t status;
   uint32_t layout;
   // The operands are dictionary codes or truncation offsets.
   uint8_t isCodeRange;
   alignas(8) uint8_t lower[16];
   alignas(8) uint8_t upper[16];
};

// The result of an equality preparation: status 0 no row qualifies, 1 every row, 2 compare with operand.
struct EqualityLookupResult {
   uint32_t status;
   uint32_t layout;
   alignas(8) uint8_t operand[16];
};

namespace datablock {

// Opcode NoRows, and the block's candidate rows emptied: no further restriction is prepared for it.
inline void setNoRows(const RestrictionContext& context) {
   context.state->opcode = RestrictionOpcode::NoRows;
   context.scanState->emptyRowRange();
}
inline void setAllRows(const RestrictionContext& context) { context.state->opcode = RestrictionOpcode::AllRows; }

// The opcode of a range test on the bounds left after pruning; with no bound left the no-bound opcode of the
// compression kind (NotNull for the nullable uncompressed kinds, else AllRows).
uint32_t restrictionOpcode(CompressionKind kind, uint32_t layout, BoundKind lower, BoundKind upper);

// The preparations by value class; each writes context.state and may narrow or empty the candidate rows.
// Fixed-width integers, instantiated for uint8_t, int16_t, uint32_t, int32_t, uint64_t and int64_t.
template <class T>
void prepareRestriction(const RestrictionContext& context, MemoryRegion& region);
void prepareDoubleRestriction(const RestrictionContext& context, MemoryRegion& region);
// The 128-bit and variable-size classes hold types whose order or equality is not that of the stored bytes.
void prepareData128Restriction(const RestrictionContext& context, MemoryRegion& region, const Type& columnType);
void prepareVariableSizeRestriction(const RestrictionContext& context, MemoryRegion& region, const Type& columnType);

}
}

namespace norda {
// A join-key filter's state holds, from this offset, the scan's HashTableKeyBits of the probed key (words null:
// the probe hashes the values); a preparation leaves the operands of a join-key filter as they are, so the bits
// stay from block to block. The uncompressed blocks' probes read them there too.
constexpr uint64_t joinKeyBitsOffset = 16;
}
