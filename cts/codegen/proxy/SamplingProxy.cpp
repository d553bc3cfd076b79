// The class type of the sampler, the signature of TABLESAMPLE's per-range function, and the start-up binding of
// the sampling proxies.
#include "cts/codegen/proxy/SamplingProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

// Binds the sampling proxies at start-up and describes to generated code the two things it must
// agree on with the run time: the room a sampler takes, and the signature of the function that the
// sample run calls back for each range.
const RuntimeFunctionUnitBinding startupBinding{&Sampler::CsampleDirectRaw::binding, &Sample::CtableSample::binding,
                                                &Sample::CcreateRandomSeed::binding};

}

ir::Type Sampler::getType() {
   // Generated code reserves this room itself, so a sampler that changes size or alignment must be
   // noticed at build time.
   static_assert(sizeof(norda::Sampling::Sampler) == 40 && alignof(norda::Sampling::Sampler) == 8);
   return opaqueClassType<norda::Sampling::Sampler>("norda::Sampling::Sampler");
}

values::ProxySignature Sample::CtableSample::getCallbackSignature() {
   static const ir::Type bytes = ir::Type(ir::Type::Int8).pointerTo();
   static const ir::Type int64(ir::Type::Int64);
   // The order is the calling convention between the run time and the generated function; the four
   // integers are tid prefix, begin, end and count, which the types alone cannot tell apart.
   static const ir::Type parameters[] = {bytes, bytes, Partition::getType().pointerTo(), int64, int64, int64, int64,
                                         Sampler::getType().pointerTo()};
   // The 8 must equal the number of entries in parameters, which is static so that it outlives the
   // returned signature.
   return {ir::Type(ir::Type::Int1), parameters, 8};
}

}
