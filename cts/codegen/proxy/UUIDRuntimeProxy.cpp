// The start-up binding of the uuid run time's proxies.
#include "cts/codegen/proxy/UUIDRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = UUIDRuntime;
// In the order of the header.
const RuntimeFunctionUnitBinding startupBinding{&P::CinputUUID::binding, &P::CinputUUIDMask::binding, &P::CinputUUIDKnownSafe::binding,
   &P::CinputUUIDRaw::binding, &P::CcastUUIDToText::binding, &P::CinputBinaryUUID::binding, &P::CinputBinaryUUIDRaw::binding, &P::CinputPGBinaryUUID::binding,
   &P::CinputPGBinaryUUIDRaw::binding,
   &P::CinputHiveBinaryUUID::binding, &P::CinputHiveBinaryUUIDRaw::binding, &P::CoutputHiveBinaryUUID::binding, &P::CcompareUUID::binding};

}

}
