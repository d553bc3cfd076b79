// The restrictions that the plain-value kernels answer: comparisons, IS NULL and NOT NULL on fixed-width columns
// stored as plain values (the uncompressed kinds), prepared once per call into a kernel of the running CPU's
// table, its column access and its key interval.
#pragma once

#include "rts/datablock/BlockKernelFrame.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"

namespace norda {

class Type;
struct ScanRestriction;

namespace datablock {

// The value class of a column type's stored values when stored in width bytes; false for types whose order the
// classes do not give (strings, arrays, records, a collated Char1).
bool valueClassOf(const Type& type, const ScanRestriction& restriction, uint32_t storedBytes, ValueClass& valueClass);

// One prepared call of a plain-value kernel; preparePlainValueCall sets what the call reads.
struct PlainValueCall {
   const PlainKernels* kernels;
   PlainAccess access;
   PlainTest test;
   // The test can pass no row (an empty interval, IS NULL on a column without NULLs).
   bool none;

   uint32_t refine(const RefineForm& form) const { return none ? 0 : kernels->refine[test.excludeSentinel](access, test, form); }
   uint32_t* range(const RangeForm& form) const { return none ? form.out : kernels->range[test.excludeSentinel](access, test, form); }
};

// Whether the kernels serve the prepared restriction on the column; if so, fills call. Checks that the data area
// holds every row of the column.
bool preparePlainValueCall(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction& restriction,
                           const ScanRestrictionState& state, PlainValueCall& call);

}
}
