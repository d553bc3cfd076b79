// The class type of the tuple-id sampler and the proxies through which generated code samples tables with
// TABLESAMPLE: the run-time entry that drives the sample, the sampler's direct sampling and the random seed.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/sampling/Sampling.hpp"

namespace norda {
class RoleCatalog;
}

namespace norda::codegen::proxy {

struct Sampler {
   // "norda::Sampling::Sampler": the room generated code reserves for one sampler.
   static ir::Type getType();

   NORDA_RUNTIME_FUNCTION_PROXY(CsampleDirectRaw, &norda::Sampling::Sampler::sampleDirectRaw, 0);
};

struct Sample {
   // Reached as a pipeline launch: the launcher supplies the resources, query state, thread states, the
   // serial flag and the per-range function.
   struct CtableSample final : RuntimeFunctionProxy<CtableSample, &norda::Sampling::tableSample, 0> {
      static constexpr const char* functionName = "&norda::Sampling::tableSample";
      // The per-range function: int1 (query state, thread state, partition, tid prefix, begin, end, count,
      // sampler).
      static values::ProxySignature getCallbackSignature();
   };
   NORDA_RUNTIME_FUNCTION_PROXY(CcreateRandomSeed, &norda::Sampling::createRandomSeed, 0);
};

template <>
struct ProxyClassOf<norda::Sampling::Sampler> {
   using type = proxy::Sampler;
};

// Generated code holds a table's catalog as the schema, whose role view starts the object, so the schema's
// pointer is the catalog the run time takes.
template <>
struct ProxyClassOf<norda::RoleCatalog> {
   using type = proxy::Schema;
};

}
