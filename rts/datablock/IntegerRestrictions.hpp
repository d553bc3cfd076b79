// The range half of the restriction preparation of fixed-width integer columns: a one- or two-bound range, or an
// equality under the column's own collation, pruned with the block's minimum and maximum and expressed on the
// column's stored form (offsets from the minimum, a range of dictionary codes, or the stored values).
// Instantiated for uint8_t, int16_t, uint32_t, int32_t, uint64_t and int64_t.
#pragma once

#include "rts/datablock/ScanRestrictionState.hpp"

#include <cstdint>

namespace norda::datablock {

// The range [a, b] of the restriction's mode (modeOverride 0), or of mode 7 (an equality under the shared
// collation), for the context's block: writes the state's opcode and operands, or NoRows or AllRows. The operands
// hold value and value2 and the flags are clear on entry; never called with a NULL constant. A collated range the
// block's order does not give takes a zeroed entry byte map from the region on a dictionary column.
template <class T>
void prepareRangeRestriction(const RestrictionContext& context, MemoryRegion& region, T a, T b, uint8_t modeOverride);

// The codes of a dictionary (of the code width's layout, entry 0 NULL when Nullable) that the bounds a and b
// select, by binary search over its sorted entries. A bound that covers the whole dictionary becomes None; a
// nullable dictionary without a lower bound gets the Inclusive lower bound 1, which excludes NULL.
template <class T, uint32_t Layout, bool Nullable>
CodeRangeResult findCodeRange(const RestrictionContext& context, T a, BoundKind& lower, T b, BoundKind& upper);

}
