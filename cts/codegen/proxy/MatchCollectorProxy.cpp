// The class type of the ordered tuple-number set, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/MatchCollectorProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using P = MatchCollector;
const RuntimeFunctionUnitBinding startupBinding{&P::Cclear::binding, &P::Cinsert::binding, &P::Ccount::binding, &P::CwrittenSize::binding};

}

ir::Type MatchCollector::getType() {
   return opaqueClassType<norda::MatchCollector>("norda::MatchCollector");
}

}
