// The four roles of a kernel set, made from a family's row steps: K::RowReader (made once per call from the input),
// K::passes(input, reader, row, call), the verdict of one row, and K::materialize<AllRows>(input, count, selection,
// output). Internal linkage, as the families' own loops (see NumericKernelTable.hpp).
#pragma once

#include "rts/rvx/scan/ScanKernel.hpp"

namespace norda::rvx {
namespace {

template <class K>
struct KernelRoles {
   static void materializeRows(const KernelInput& input, uint32_t rowCount, const uint32_t* selection, uint32_t selectedCount,
      const KernelOutput& output) {
      if (selectedCount == rowCount) K::template materialize<true>(input, rowCount, selection, output);
      else K::template materialize<false>(input, selectedCount, selection, output);
   }

   // Every tested row is written and the write position advances by its verdict, so filtering the
   // selection in place never overtakes the rows still to be read.
   template <bool AllRows>
   static void filter(const KernelInput& input, uint32_t tested, uint32_t* selection, uint32_t& count, const FilterCall& call) {
      const typename K::RowReader reader(input);
      uint32_t kept = 0;
      for (uint32_t i = 0; i < tested; ++i) {
         const uint32_t row = AllRows ? i : selection[i];
         const bool verdict = K::passes(input, reader, row, call);
         selection[kept] = row;
         kept += verdict;
      }
      count = kept;
   }

   static void filterAll(const KernelInput& input, uint32_t rowCount, uint32_t* selection, uint32_t& count, const FilterCall& call) {
      filter<true>(input, rowCount, selection, count, call);
   }
   static void filterSelected(const KernelInput& input, uint32_t, uint32_t* selection, uint32_t& count, const FilterCall& call) {
      filter<false>(input, count, selection, count, call);
   }

   static constexpr KernelSet set() { return {&materializeRows, &materializeRows, &filterAll, &filterSelected}; }
};

}
}
