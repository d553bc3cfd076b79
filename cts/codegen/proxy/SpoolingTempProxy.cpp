// The class type and callback signature of the spooling temporary result, built once per process, and the
// start-up binding of its proxies.
#include "cts/codegen/proxy/SpoolingTempProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

#include <array>

namespace norda::codegen::proxy {

namespace {

using P = SpoolingTemp;
// Holds the address of each proxy's binding, so a proxy added to the header needs its entry here
// as well.
const RuntimeFunctionUnitBinding startupBinding{&P::Cinitialize::binding, &P::Cdestroy::binding,
                                                &P::CstoreInputTuple::binding, &P::CstartAcceptingData::binding,
                                                &P::CfinishAcceptingData::binding, &P::CproduceSpooledResults::binding,
                                                &P::Creset::binding};

}

ir::Type SpoolingTemp::getType() {
   // A member added to the run-time class that changes its size or alignment stops the build here,
   // before generated code can work with an outdated layout.
   static_assert(sizeof(norda::SpoolingTemp) == 32 && alignof(norda::SpoolingTemp) == 8);
   return opaqueClassType<norda::SpoolingTemp>("norda::SpoolingTemp");
}

values::ProxySignature SpoolingTemp::CproduceSpooledResults::getCallbackSignature() {
   // The signature is built from a pointer and a count of 3, so the array is static: a local one
   // would be gone once the function returns.
   static const ir::Type result(ir::Type::Int1);
   static const std::array<ir::Type, 3> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                  ir::Type(ir::Type::Int8).pointerTo()};
   return {result, arguments.data(), arguments.size()};
}

}
