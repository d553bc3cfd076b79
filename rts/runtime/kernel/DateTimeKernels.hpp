// The kernels of the built-in functions over dates, times, timestamps and intervals that constant folding runs:
// their arithmetic, EXTRACT, date_part, date_trunc and age, neg, abs, sign and the justifications of intervals,
// to_timestamp of seconds and the extract engine's date readings (kvdate, kvdatetime, isdate).
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

#include <cstdint>

namespace norda {

// The kernel of the function for the parameter types, none (or null) when it has none for them. The kernel
// reads the types and the function number from a KernelContext {from, to, function}.
KernelHandle lookupDateTimeUnaryKernel(uint32_t functionId, Type argument);
BinaryKernel findDateTimeBinaryKernel(uint32_t functionId, Type left, Type right);

}
