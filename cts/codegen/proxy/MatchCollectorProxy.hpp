// The class type of the ordered tuple-number set (norda::MatchCollector) and the proxies of the members that
// generated code may call on it.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/query/MatchCollector.hpp"

namespace norda::codegen::proxy {

struct MatchCollector {
   // "norda::MatchCollector", opaque to generated code.
   static ir::Type getType();

   using T = norda::MatchCollector;
   NORDA_RUNTIME_FUNCTION_PROXY(Cclear, &T::clear, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinsert, &T::insert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Ccount, &T::count, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwrittenSize, &T::writtenSize, 0);
};

template <>
struct ProxyClassOf<norda::MatchCollector> {
   using type = proxy::MatchCollector;
};

}
