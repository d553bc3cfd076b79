// The kernels of comparisons on variable-size columns stored as one slot per row (the uncompressed string kinds of
// 4-, 8- and 16-byte slots): a typed loop per slot format, NULL slot test and comparison (bytes, or a collation),
// chosen once per call, in the two output forms of the value kernels.
#pragma once

#include "rts/datablock/BlockKernelFrame.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>

namespace norda {

class Type;
struct Collator;
struct ScanRestriction;

namespace datablock {

// The slots of a column, one per row from slots on, and the string area their long values point into. The caller
// has checked that the slots cover every row it passes; a long value past the string area raises XX001 with
// validate set and reads as empty without.
struct SlotAccess {
   const uint8_t* slots;
   const uint8_t* stringData;
   uint64_t stringDataSize;
   bool validate;
};

// The test of a value v: order(v, lower) within [lowerFrom, lowerTo] and, for two bounds, order(v, upper) within
// [upperFrom, upperTo] (0 less, 1 equal, 2 greater); equality under a collation by the collation's equality.
struct SlotTest {
   RuntimeString lower;
   RuntimeString upper;
   const Collator* collator;
   uint8_t lowerFrom, lowerTo;
   uint8_t upperFrom, upperTo;
   bool twoBounds;
   bool equality;
};

struct SlotKernels {
   uint32_t (*refine)(const SlotAccess&, const SlotTest&, const RefineForm&);
   uint32_t* (*range)(const SlotAccess&, const SlotTest&, const RangeForm&);
};

// One prepared call of a slot kernel.
struct SlotCall {
   const SlotKernels* kernels = nullptr;
   SlotAccess access{};
   SlotTest test{};

   uint32_t refine(const RefineForm& form) const { return kernels->refine(access, test, form); }
   uint32_t* range(const RangeForm& form) const { return kernels->range(access, test, form); }
};

// Whether the slot kernels serve the prepared restriction on the column (a comparison of plain values of a type
// whose order is its bytes' or a collation's, on an uncompressed slot kind whose data area holds every row); if so,
// fills call.
bool prepareSlotCall(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction& restriction,
                     const ScanRestrictionState& state, SlotCall& call);

}
}
