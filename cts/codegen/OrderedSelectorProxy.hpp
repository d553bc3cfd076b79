// The class type and proxies of the run-time ordered selector (norda::OrderedSelector) for generated code, which
// selects the rows of percentiles over ranges of a window's sorted rows through it.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/OrderedSelector.hpp"

namespace norda::codegen::proxy {

struct OrderedSelector {
   // "norda::OrderedSelector": the run-time object's size and alignment, opaque.
   static ir::Type getType();

   using T = norda::OrderedSelector;
   NORDA_RUNTIME_FUNCTION_PROXY(CselectPercentileDisc, &T::selectPercentileDisc, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CselectPercentileCont, &T::selectPercentileCont, 0);
};

template <>
struct ProxyClassOf<norda::OrderedSelector> {
   using type = proxy::OrderedSelector;
};

}
