// The proxies of the numeric run-time functions (norda::NumericRuntime) that generated code calls.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "cts/codegen/StringAllocatorProxy.hpp"
#include "cts/codegen/TypeProxy.hpp"
#include "rts/runtime/NumericRuntime.hpp"

namespace norda::codegen::proxy {

struct NumericRuntime {
   using T = norda::NumericRuntime;
   // The square roots by the type of the value: bigint, integer, numeric (value, ten to the power of its
   // scale) and double precision.
   NORDA_RUNTIME_FUNCTION_PROXY(Cbisqrt, &T::bisqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cisqrt, &T::isqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cnsqrt, &T::nsqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfsqrt, &T::fsqrt, 0);
   // Numeric text in the three error modes: (string allocator, type, text).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputNumeric, &T::inputNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputNumericMask, &T::inputNumericMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputNumericKnownSafe, &T::inputNumericKnownSafe, ir::FunctionFlags::ReadOnly);
   // Rounding of numerics at their scale: (value, scale, places) and (value, scale).
   NORDA_RUNTIME_FUNCTION_PROXY(CroundNumeric, &T::roundNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtruncNumeric, &T::truncNumeric, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CceilNumeric, &T::ceilNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfloorNumeric, &T::floorNumeric, 0);
   // (a * b) / c through 128 bits, raising, and the unchecked form.
   NORDA_RUNTIME_FUNCTION_PROXY(CnumericMulDiv, &T::numericMulDiv, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CnumericMulDivMask, &T::numericMulDivMask, ir::FunctionFlags::ReadOnly);
   // The power of two numerics with their scale factors and the result's.
   NORDA_RUNTIME_FUNCTION_PROXY(Cnpow, &T::npow, 0);
};

}
