// The start-up binding of the enum value run time's proxies.
#include "cts/codegen/proxy/EnumRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = OidRuntime;
// In the order of the header.
const RuntimeFunctionUnitBinding startupBinding{&P::CinputEnum::binding, &P::CinputEnumMask::binding, &P::CinputEnumKnownSafe::binding,
   &P::CinputEnumRaw::binding, &P::CcastEnumToText::binding, &P::CcastEnumToEnum::binding, &P::CinputBinaryEnum::binding, &P::CinputBinaryEnumRaw::binding,
   &P::CinputPGBinaryEnum::binding, &P::CinputPGBinaryEnumRaw::binding, &P::CinputHiveBinaryEnum::binding, &P::CinputHiveBinaryEnumRaw::binding,
   &P::CoutputHiveBinaryEnum::binding};

}

}
