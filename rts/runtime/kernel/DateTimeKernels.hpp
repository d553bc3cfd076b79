// The kernels of the built-in functions over dates, times, timestamps and intervals that constant folding runs:
// their arithmetic, EXTRACT, date_part and date_trunc, and neg, abs, sign and the justifications of intervals.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

#include <cstdint>

namespace norda {

// The kernel of the function for the parameter types, or null when it has none for them. The kernel
// reads the types and the function number from a KernelContext {from, to, function}.
UnaryKernel findDateTimeUnaryKernel(uint32_t functionId, Type argument);
BinaryKernel findDateTimeBinaryKernel(uint32_t functionId, Type left, Type right);

}
