// Tests of double precision values that generated code shares: the type's own arithmetic and the aggregates'
// states raise the overflow error where an infinite result comes from finite operands.
#pragma once

#include "ir/IRCodegen.hpp"

#include <limits>

namespace norda::codegen {

// Whether x is +infinity or -infinity (NaN is neither).
inline ir::IRValue isInfinite(ir::IRCodegen& builder, ir::IRValue x) {
   double infinity = std::numeric_limits<double>::infinity();
   return builder.bitOr(builder.fcmpOeq(x, builder.constFloat64(infinity)), builder.fcmpOeq(x, builder.constFloat64(-infinity)));
}

}
