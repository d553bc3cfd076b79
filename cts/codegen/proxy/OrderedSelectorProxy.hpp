// The class type and proxies of the run-time ordered selector (norda::OrderedSelector) for generated code, which
// selects the rows of ranks and percentiles over ranges of a window's sorted rows through it.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/OrderedSelector.hpp"

#include <cstdint>

namespace norda::codegen::proxy {

struct OrderedSelector {
   // "norda::OrderedSelector": the run-time object's size and alignment, opaque.
   static ir::Type getType();

   using T = norda::OrderedSelector;
   // The selection over a range of the bound tuples, not that of a rank of the current set.
   using RangeSelection = int64_t (T::*)(uint64_t, uint64_t, uint64_t);
   NORDA_RUNTIME_FUNCTION_PROXY(CselectNth, static_cast<RangeSelection>(&T::selectNth), 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CselectPercentileDisc, &T::selectPercentileDisc, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CselectPercentileCont, &T::selectPercentileCont, 0);
};

template <>
struct ProxyClassOf<norda::OrderedSelector> {
   using type = proxy::OrderedSelector;
};

}
