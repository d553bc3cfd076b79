// The frame every kernel of the extract scan shares. A kernel set is chosen once per scanned column;
// per block the scan calls its filters (the first restriction's filterAll, then filterSelected for
// each later one), which leave the surviving row numbers in the selection, and then materializeAll
// (no row lost) or materializeSelected, which write the survivors' storage words and null flags.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/rvx/data/ColumnRecords.hpp"

#include <cstdint>

namespace norda::rvx {

// A restriction asked per value: (query state, thread state, null, the row's storage word as the
// output buffers hold it, all zero for NULL) → keep the row.
using ScanRestriction = TypedLambda<bool(void* queryState, void* threadState, bool null, const void* value)>;

// A restriction's outcome per heap token, shared by every worker of a scan: entries go from Untested
// to Fails or Passes once, stored with an atomic exchange.
enum class CachedRestrictionResult : uint8_t { Untested = 0, Fails = 1, Passes = 2 };
struct RestrictionCache {
   uint8_t* entries = nullptr;
   // A token whose index is not below size is tested every time.
   uint64_t size = 0;
};

// One column window as the kernels read it.
struct KernelInput {
   // The stored elements: element i at byte i x width; the heap of a token column.
   input_column window;
   // The stored null value's bits, compared exactly; without one no stored value is NULL.
   uint64_t sentinel = 0;
   bool hasSentinel = false;
   // Named by the errors about damaged data.
   const char* file = "";
   const char* column = "";
};

// Where a block's values land: row j's storage word and its null flag (1 = NULL).
struct KernelOutput {
   data128_t* data = nullptr;
   uint8_t* nulls = nullptr;
};

// What a filter passes on to its restriction.
struct FilterCall {
   void* queryState = nullptr;
   void* threadState = nullptr;
   ScanRestriction restriction;
   RestrictionCache cache;
};

// selectedCount == rowCount: output row i is block row i; otherwise output row j is block row
// selection[j]. Nullable kernels write every produced row's flag; others write none.
using MaterializeKernel = void (*)(const KernelInput& input, uint32_t rowCount, const uint32_t* selection, uint32_t selectedCount,
   const KernelOutput& output);
// filterAll tests rows 0 to rowCount - 1; filterSelected the first count rows of selection. Both leave
// the passing rows at the front of selection in their order, and their number in count.
using FilterKernel = void (*)(const KernelInput& input, uint32_t rowCount, uint32_t* selection, uint32_t& count, const FilterCall& call);

struct KernelSet {
   MaterializeKernel materializeAll = nullptr;
   MaterializeKernel materializeSelected = nullptr;
   FilterKernel filterAll = nullptr;
   FilterKernel filterSelected = nullptr;
};

}
