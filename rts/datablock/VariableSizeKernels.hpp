// The kernels of restrictions on variable-size columns whose rows hold a slot each (the uncompressed string kinds
// of 4-, 8- and 16-byte slots) or a dictionary code (1 to 32 bits, over entries of 4-, 8- or 16-byte slots): a
// typed loop per storage form, NULL test and test kind (a comparison by bytes or under a collation, NOT NULL, a
// join-key filter's probe, a function filter's call), chosen once per call, in the two output forms of the value
// kernels. Dictionary loops decide a code's rows by the restriction's per-code verdicts where it has them.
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

// How a kernel reads a column's rows. Slot kinds: one slot per row from rows on. Dictionary kinds: one code per row
// from rows on, codes below entries, whose entries are the slots from dictionary on, and verdicts (null: none) the
// restriction's byte per code. Long values point into the string area. The caller has checked that the rows area
// holds every row it passes and the dictionary its entries. A long row slot past the string area raises XX001
// with validate set and reads as empty without; a dictionary entry past it always raises, as the dictionary's
// decoder does. The verdicts hold entryByteMapSlack bytes past the entries (rts/datablock/CodeVerdictLoops.hpp).
struct StringAccess {
   const uint8_t* rows;
   const uint8_t* dictionary;
   uint32_t entries;
   uint8_t* verdicts;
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

// What a row's value is tested by.
enum class StringTestKind : uint8_t { Bytes, Collated, NotNull, Probe, Function };
constexpr uint32_t stringTestKindCount = 5;

struct StringTest {
   StringTestKind kind = StringTestKind::Bytes;
   // The comparisons' bounds.
   SlotTest compare{};
   // The probe's table and key type, or the function (Probe and Function).
   const ScanRestriction* restriction = nullptr;
   // The first two arguments of a function's call.
   void* queryState = nullptr;
   void* threadState = nullptr;
};

struct StringKernels {
   uint32_t (*refine)(const StringAccess&, const StringTest&, const RefineForm&);
   uint32_t* (*range)(const StringAccess&, const StringTest&, const RangeForm&);
};

// One prepared call of a string kernel.
struct StringCall {
   const StringKernels* kernels = nullptr;
   StringAccess access{};
   StringTest test{};

   uint32_t refine(const RefineForm& form) const { return kernels->refine(access, test, form); }
   uint32_t* range(const RangeForm& form) const { return kernels->range(access, test, form); }
};

// Whether the string kernels serve the prepared restriction on the column (a comparison of plain values of a type
// whose order is its bytes' or a collation's, NOT NULL, a join-key filter whose key is a variable-size value, or a
// function filter, on a slot kind whose data area holds every row or on a dictionary kind); if so, fills call.
bool prepareStringCall(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction& restriction,
                       const ScanRestrictionState& state, const RestrictionScanState& compiled, StringCall& call);

}
}
