// The partition scan kernels of double precision, by the NaN-last key: NaN above +infinity and equal to NaN, -0
// equal to +0, as the run-time comparison of doubles orders them.
#include "rts/runtime/kernel/KeyedScanKernels.hpp"

namespace norda::scankernels {

uint32_t* runDoubleKernel(const KernelCall& c) { return runKeyed<ValueClass::Double64>(c); }

}
