// The numeric kernels built for AVX2 (the build gives this file alone -mavx2); reached only on a
// processor that has it.
#include "rts/rvx/scan/NumericKernelLoops.hpp"

namespace norda::rvx {

const NumericKernelTable& numericKernelsAvx2() {
   static constexpr NumericKernelTable table = numericKernelTable<false>();
   return table;
}

}
