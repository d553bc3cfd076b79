// The class type and callback signature of the k-means clustering state, built once per process, and the start-up
// binding of its proxies.
#include "cts/codegen/proxy/KMeansProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

#include <array>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = KMeans;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinit::binding,    &P::Cdestroy::binding,   &P::Creset::binding,
                                                &P::CstoreInputTuple::binding, &P::Ccluster::binding, &P::CclusterMT::binding,
                                                &P::CreleaseMem::binding, &P::Cenumerate::binding};

}

// The member vectors make the class non-standard layout, but GCC lays it out in declaration order all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const uint64_t KMeans::clusteredBeginOffset = offsetof(norda::KMeans, clusteredBegin);
#pragma GCC diagnostic pop

ir::Type KMeans::getType() { return opaqueClassType<norda::KMeans>("norda::KMeans"); }

values::ProxySignature KMeans::Cenumerate::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   static const std::array<ir::Type, 5> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                  ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64)};
   return {result, arguments.data(), arguments.size()};
}

}
