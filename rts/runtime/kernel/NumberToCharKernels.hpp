// The kernels of to_char of a number by a pattern, which the kernel catalog hands out.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda {

// The kernel of to_char(number, pattern) for a smallint, integer, bigint, numeric or double and a pattern of any
// string type; none for another pair.
KernelHandle lookupNumberToCharKernel(Type number, Type pattern);

}
