// The division of generated 64-bit integers by a power of ten, rounded half away from zero, which reduces the
// scale of exact numbers.
#include "cts/codegen/builder/CodeGen.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/numeric/NumberText.hpp"

#include <iterator>

namespace norda::codegen {

values::RawValue CodeGen::divideByPowerOfTenRounded(values::RawValue value, uint32_t n) {
   if (n >= std::size(numbertext::powersOfTen))
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/RoundedDivision", "a power of ten beyond 10^18 was asked for"));
   const int64_t divisor = numbertext::powersOfTen[n];
   if (divisor == 1) return value;
   // The quotient cut toward zero moves one away from zero when the remainder is at least half the divisor;
   // unlike adding half the divisor first, this cannot overflow.
   ir::IRValue quotient = builder.sdiv(value.value, builder.constInt64(divisor), "quotient");
   ir::IRValue remainder = builder.srem(value.value, builder.constInt64(divisor), "remainder");
   const int64_t half = (divisor + 1) / 2;
   ir::IRValue up = builder.sge(remainder, builder.constInt64(half));
   ir::IRValue down = builder.sle(remainder, builder.constInt64(-half));
   ir::IRValue step = builder.select(up, builder.constInt64(1), builder.select(down, builder.constInt64(-1), builder.constInt64(0)));
   return {this, builder.add(quotient, step, "rounded")};
}

}
