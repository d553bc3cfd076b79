// The start-up binding of the vector run time's proxies.
#include "cts/codegen/proxy/VectorRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = VectorRuntime;
// In the order of the header.
const RuntimeFunctionUnitBinding startupBinding{&P::CinputVector::binding, &P::CinputVectorMask::binding,
   &P::CinputVectorKnownSafe::binding, &P::CinputVectorRaw::binding, &P::CoutputVector::binding, &P::CinputBinaryVector::binding,
   &P::CinputBinaryVectorRaw::binding, &P::CoutputBinaryVector::binding, &P::CinputPGBinaryVector::binding,
   &P::CinputPGBinaryVectorRaw::binding, &P::CoutputPGBinaryVector::binding, &P::CinputHiveBinaryVector::binding,
   &P::CinputHiveBinaryVectorRaw::binding, &P::CoutputHiveBinaryVector::binding, &P::CaccessVector::binding};

}

}
