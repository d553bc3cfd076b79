// The numeric kernels built for the instruction set every supported processor has.
#include "rts/rvx/scan/NumericKernelLoops.hpp"

namespace norda::rvx {

const NumericKernelTable& numericKernelsBaseline() {
   static constexpr NumericKernelTable table = numericKernelTable<true>();
   return table;
}

}
