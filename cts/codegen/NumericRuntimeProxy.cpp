// The start-up binding of the numeric run time's proxies.
#include "cts/codegen/NumericRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

// Constructing this object during static initialisation runs the listed binders in order, before
// any query can be compiled, and one that fails ends the process with its message. A proxy added
// to the header gets this start-up check only once its binding is listed here too.
const RuntimeFunctionUnitBinding startupBinding{&NumericRuntime::Cbisqrt::binding,        &NumericRuntime::Cisqrt::binding,
                                                &NumericRuntime::Cnsqrt::binding,         &NumericRuntime::Cfsqrt::binding,
                                                &NumericRuntime::CinputNumeric::binding,  &NumericRuntime::CinputNumericMask::binding,
                                                &NumericRuntime::CinputNumericKnownSafe::binding, &NumericRuntime::CroundNumeric::binding,
                                                &NumericRuntime::CtruncNumeric::binding,  &NumericRuntime::CceilNumeric::binding,
                                                &NumericRuntime::CfloorNumeric::binding,  &NumericRuntime::CnumericMulDiv::binding,
                                                &NumericRuntime::CnumericMulDivMask::binding, &NumericRuntime::Cnpow::binding};

}

}
