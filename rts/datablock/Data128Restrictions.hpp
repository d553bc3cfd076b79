// The steps of a 128-bit column's block restriction preparation (Interval, UUID, AclItem) that the driver and the
// tests reach alone. A block orders these values as two unsigned words, the word at the lower address first; no
// SQL type of the class orders them so (a UUID by its bytes, an interval by its length), and an interval equals
// others of other bits ('1 day' and '24 hours'). Ranges are therefore always left to the plain-value tests, which
// compare in the column type's own order, and an equality uses the block's bits only for types whose equality
// is that of their bits.
#pragma once

#include "rts/datablock/ScanRestrictionState.hpp"

#include "infra/util/Data128.hpp"

#include <cstdint>

namespace norda {

class Type;

namespace datablock {

// Whether equal values of the type are exactly those of equal bits (UUID, AclItem; not Interval).
bool data128EqualityIsBitwise(const Type& type);


// Modes 3 to 10: no row of an all-NULL block; else the plain-value test of the restriction's constants.
void prepareRangeRestriction(const RestrictionContext& context, const data128_t& lower, const data128_t& upper, uint8_t modeOverride);
// An equality constant (NULL when the restriction's null flag is set) of a bitwise type as a dictionary code.
void lookupData128DictionaryCode(EqualityLookupResult& result, const RestrictionContext& context, const data128_t& constant,
                                 MemoryRegion& region);

}
}
