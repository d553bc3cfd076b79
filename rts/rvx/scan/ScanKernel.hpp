// The frame every kernel of the extract scan shares. A kernel set is chosen once per scanned column;
// per block the scan calls its filters (the first restriction's filterAll, then filterSelected for
// each later one), which leave the surviving row numbers in the selection, and then materializeAll
// (no row lost) or materializeSelected, which write the survivors' storage words and null flags.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/rvx/data/ColumnRecords.hpp"
#include "rts/types/Type.hpp"

#include <atomic>
#include <cstdint>

namespace norda {
class StringAllocator;
}

namespace norda::rvx {

// A restriction asked per value: (query state, thread state, null, the row's storage word as the
// output buffers hold it, all zero for NULL) → keep the row.
using ScanRestriction = TypedLambda<bool(void* queryState, void* threadState, bool null, const void* value)>;

// A restriction's outcome by slot, shared by every worker of a scan: 0 not known yet (always outside
// the cache), 1 false, 2 true, each byte set once with an atomic exchange; a slot outside the cache
// is evaluated every time and never written. Without keys, byte i is slot i; with keys (a string heap,
// whose slots are byte offsets of which few start an entry), size is a power of two and slot s lives at
// the first of a few probes from its hash whose key is s + 1 or, claimed with a compare-exchange, 0.
struct PredicateCache {
   uint8_t* bytes = nullptr;
   uint64_t size = 0;
   uint64_t* keys = nullptr;

   static constexpr uint32_t probes = 16;

   uint8_t known(uint64_t slot) const {
      const uint64_t at = find(slot, false);
      return at < size ? std::atomic_ref<uint8_t>(bytes[at]).load(std::memory_order_relaxed) : 0;
   }
   // Threads that meet one slot at once store the same byte.
   void store(uint64_t slot, bool result) const {
      const uint64_t at = find(slot, true);
      if (at < size) std::atomic_ref<uint8_t>(bytes[at]).exchange(static_cast<uint8_t>(result ? 2 : 1));
   }

   private:
   // The byte of slot, or size when it has none (claim: and none could be claimed).
   uint64_t find(uint64_t slot, bool claim) const {
      if (!keys) return slot < size ? slot : size;
      if (size == 0 || slot == ~uint64_t{0}) return size;
      const uint64_t key = slot + 1;
      uint64_t at = (key * 0x9E3779B97F4A7C15ull) >> 17;
      for (uint32_t probe = 0; probe < probes; ++probe, ++at) {
         at &= size - 1;
         std::atomic_ref<uint64_t> held(keys[at]);
         uint64_t seen = held.load(std::memory_order_acquire);
         if (seen == key) return at;
         if (seen == 0) {
            if (!claim) return size;
            if (held.compare_exchange_strong(seen, key) || seen == key) return at;
         }
      }
      return size;
   }
};

// The slot of a heap reference among tokens heap references: with nullSlot, references past them share
// slot 0 (they read as null) and the others use reference + 1; without, the reference itself.
inline uint64_t predicateSlot(uint64_t reference, uint64_t tokens, bool nullSlot) {
   return nullSlot ? (reference < tokens ? reference + 1 : 0) : reference;
}

// One column window as the kernels read it.
struct KernelInput {
   // The stored elements: element i at byte i x width; the heap of a token column.
   input_column window;
   // The stored null value's bits, compared exactly; without one no stored value is NULL.
   uint64_t sentinel = 0;
   bool hasSentinel = false;
   // Integers read as numeric(p, 0), whose storage word is the number itself: the least magnitude that does not
   // fit, 10^p (10^18 for numeric without a precision). Zero for the other types.
   uint64_t decimalBound = 0;
   // Named by the errors about damaged data.
   const char* file = "";
   const char* column = "";
   // Text columns: the query's string memory for the strings the kernels copy or convert, the column's type for
   // the text read as character(1) or interval, whether invalid text is corrected rather than refused, and the
   // flag that lets the first correction be logged.
   StringAllocator* strings = nullptr;
   const Type* type = nullptr;
   bool correctText = false;
   bool* logCorrection = nullptr;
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
   PredicateCache cache;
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
