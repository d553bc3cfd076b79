// The kernels of the built-in functions over numerics, which the kernel catalog hands out.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda {

// The kernel of the unary function (neg, abs, ceil, floor, sign) of a numeric; none for another function.
KernelHandle lookupNumericUnaryKernel(uint32_t functionId, Type argument);
// The kernel of the binary function whose first parameter is a numeric and whose second is a numeric,
// a bigint (mul, div, idiv, mod) or an integer (round, trunc); none for another pair.
KernelHandle lookupNumericBinaryKernel(uint32_t functionId, Type left, Type right);

}
