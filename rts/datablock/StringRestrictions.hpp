// The per-block preparation of restrictions on variable-size columns (strings and every value stored as a
// RuntimeString): equality and range tests turned into dictionary codes where the block has a dictionary,
// single-value and all-NULL blocks decided once, and the binary searches over a block's sorted string
// dictionary that both share.
#pragma once

#include "rts/types/Type.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>

namespace norda {

class MemoryRegion;
struct Collator;
struct ScanRestriction;

namespace datablock {

// How a string column of a compression kind is stored: one value in the summary (kind 0) or at the start of
// the data area (50), every row NULL (12, 51), one slot per row, or a dictionary of slots with codes.
enum class StringStorage : uint8_t { None, SingleInSummary, SingleInData, AllNull, Uncompressed, Dictionary };
struct StringKindInfo {
   StringStorage storage;
   bool nullable;
   // 4, 8 or 16: the width of the slots of the rows or of the dictionary entries.
   uint8_t slotBytes;
   // The value layout of the kind's dictionary codes; 0 for the other kinds.
   uint8_t layout;
};
// Storage None for the kinds no string column has.
StringKindInfo stringKindInfo(CompressionKind kind);

// Over the slots [first, end) of one width (4, 8 or 16 bytes) of a dictionary sorted under the collator: the
// first slot whose string does not sort below the key (lower bound), or the first whose string sorts above it
// (upper bound); end when there is none. Long strings are checked against the string area before they are read.
template <unsigned SlotBytes>
const uint8_t* dictionaryLowerBound(const uint8_t* first, const uint8_t* end, const RuntimeString& key, const Collator* collator,
                                    const DataBlock::Area& stringData, bool validate);
template <unsigned SlotBytes>
const uint8_t* dictionaryUpperBound(const uint8_t* first, const uint8_t* end, const RuntimeString& key, const Collator* collator,
                                    const DataBlock::Area& stringData, bool validate);

// Equality of strings: under the collator, else by their two words, and for long strings by their bytes.
bool stringsEqualUnder(const RuntimeString& left, const RuntimeString& right, const Collator* collator);

// What an equality preparation reads: the scan's region (for the entry byte map), the restriction's context and
// its constant.
struct StringEqualityContext {
   MemoryRegion& region;
   const RestrictionContext& context;
   RuntimeString constant;
};

// The equality (modes 1 and 2) of a restriction whose collation is not the column's, or of a NULL constant, on a
// block of the kind: no row, every row, or the operand and layout to compare with.
EqualityLookupResult& prepareStringEqualityRestriction(EqualityLookupResult& out, CompressionKind kind, const StringEqualityContext& context);
// The equality of a non-NULL constant with the one value of a kind 0 block (in the summary) or kind 50 block (at
// the start of the data area): status 0 or 1.
EqualityLookupResult& summarySingleValueEquals(EqualityLookupResult& out, const RestrictionContext& context, const RuntimeString& constant);
EqualityLookupResult& slotSingleValueEquals(EqualityLookupResult& out, const RestrictionContext& context, const RuntimeString& constant);
// Whether the one value of a kind 0 or kind 50 block occurs as a key of the join-key filter's hash table.
bool summarySingleValueMayJoin(const DataBlock::ColumnView& column, const ScanRestriction& restriction);
bool slotSingleValueMayJoin(const DataBlock::ColumnView& column, const ScanRestriction& restriction);

// The block's value bounds for a range: status 0 no row, 1 every row, 2 min and max known, 3 not usable (the
// restriction's collation is not the one the block is ordered by).
struct BlockValueBounds {
   uint32_t status;
   RuntimeString min;
   RuntimeString max;
};
BlockValueBounds summarySingleValueBounds(const RestrictionContext& context);
BlockValueBounds slotSingleValueBounds(const RestrictionContext& context);
BlockValueBounds summaryMinMaxBounds(const RestrictionContext& context);

// Whether the string passes the restriction's range (its own mode 3 to 10), under its collation.
bool stringSatisfiesRange(const RuntimeString& value, const ScanRestriction& restriction);
bool stringBetween(const RuntimeString& value, const ScanRestriction& restriction, BoundKind lower, bool upperInclusive);

// The kind's step of a range: the dictionary codes of the entries inside [lower, upper] as the bound kinds have
// them (which it may change), the plain bounds of the uncompressed kinds, or a verdict.
CodeRangeResult& findStringCodeRange(CodeRangeResult& out, CompressionKind kind, BoundKind& lowerKind, BoundKind& upperKind,
                                     const RestrictionContext& context, const RuntimeString& lower, const RuntimeString& upper);
// The range restriction (modes 3 to 10, or modeOverride when it is not 0) on the block: writes and returns the
// opcode, and empties the candidate rows where no row qualifies. Under another order than the block's, a
// dictionary block gets a zeroed entry byte map from the region, the verdicts of its codes.
uint32_t prepareStringRangeRestriction(const RestrictionContext& context, MemoryRegion& region, const RuntimeString& lower,
                                       const RuntimeString& upper, uint8_t modeOverride);

// Whether a restriction of the mode on a column of the variable-size type compares values as the block orders its
// dictionary and summary (bytes, or the column's collation): not so for the ranges of arrays and records, which
// compare element by element and field by field, nor for the equality of arrays whose equal elements differ in
// their bytes (doubles, intervals).
bool comparesAsStored(const Type& columnType, uint8_t mode);
// The preparation of a column whose comparisons follow the block's order (bytes, or the column's collation).
// The typed form (ScanRestrictionState.hpp) comes here for such types; for the others an equality or range is left
// to the rows as a test of plain values under the type's own comparison, and only what holds whatever the order
// (all-NULL blocks, NULL constants) is decided for the block.
void prepareVariableSizeRestriction(const RestrictionContext& context, MemoryRegion& region);

}
}
