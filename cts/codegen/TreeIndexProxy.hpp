// The class types and proxies of a partition's tree index (norda::TreeIndex) for generated code, which
// hands it the generated comparisons of keys with which it keeps and searches its entries.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/index/TreeIndex.hpp"

namespace norda::codegen::proxy {

struct TreeIndex {
   // "norda::TreeIndex", opaque: generated code only passes its address.
   static ir::Type getType();

   using T = norda::TreeIndex;
   NORDA_RUNTIME_FUNCTION_PROXY(CinsertTuple, &T::insertTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CeraseTuple, &T::eraseTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClookupRange, &T::lookupRange, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClookupRangeLast, &T::lookupRangeLast, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CrangeNext, &T::rangeNext, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CrangePrev, &T::rangePrev, 0);
};

// The range generated code allocates as the iterator of its lookups: the run-time range's bytes, whose
// first word is the depth of its path and the path's nodes follow.
struct TreeIndexRange {
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::TreeIndex> {
   using type = proxy::TreeIndex;
};
template <>
struct ProxyClassOf<norda::TreeIndex::Range> {
   using type = proxy::TreeIndexRange;
};

}
