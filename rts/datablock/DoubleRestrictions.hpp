// The steps of a Double column's block restriction preparation that other preparations and the tests reach alone:
// the range translation, the direct test of one value, and the equality translations of dictionaries and of
// values stored as f32 with a NULL sentinel. Every comparison is in the NaN-last order (all NaNs equal, above
// every number; both zeros equal), the order SQL gives doubles.
#pragma once

#include "rts/datablock/ScanRestrictionState.hpp"

#include <cstdint>

namespace norda::datablock {

// Modes 3 to 10 (modeOverride 0: the restriction's own mode), or an equality as mode 7 with lower = upper: decides
// from the summary whether no row, every row or some rows qualify and writes the test in the block's encoding.
void prepareRangeRestriction(const RestrictionContext& context, double lower, double upper, uint8_t modeOverride);
// The per-kind step of a range on a dictionary column: the codes [lower, upper] the bounds leave. A nullable
// dictionary turns a missing lower bound into code 1; an upper bound that excludes no entry is dropped.
void findCodeRange(CodeRangeResult& result, const RestrictionContext& context, double lower, BoundKind& lowerKind, double upper,
                   BoundKind& upperKind);
// Whether the value satisfies the restriction's own range mode (3 to 10) and constants.
bool doubleSatisfiesRange(double value, const ScanRestriction& restriction);
// An equality constant (NULL when the restriction's null flag is set) as a dictionary code, or a plain-value test
// where the dictionary's order is not the restriction's. A dictionary may hold both zeros, which one code does not
// cover: a zero constant is prepared as a range instead.
void lookupDoubleDictionaryCode(EqualityLookupResult& result, const RestrictionContext& context, double constant, MemoryRegion& region);
// An equality on a nullable column of f32 values (kind 43); also sets or clears the state's null-match flag.
void prepareFloatStorageEquality(EqualityLookupResult& result, const RestrictionContext& context, double constant);

}
