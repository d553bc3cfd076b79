// The kernels of the unary and binary built-in string functions (upper, lower, initcap, length,
// octet_length, bit_length, reverse, ascii, chr, space, to_hex, quote_literal, quote_ident, left,
// right, repeat and the trims), through which compile-time folding runs the string run-time.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda {

// A handle without entry when the function is no string function or does not take the types.
KernelHandle lookupStringUnaryKernel(uint32_t functionId, Type argument);
KernelHandle lookupStringBinaryKernel(uint32_t functionId, Type left, Type right);

}
