// The class types and proxies of a partition's tree index (norda::TreeIndex) for generated code, which keeps
// its nodes itself and asks the run time only for a node and for the steps of the ranges it positions.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/index/TreeIndex.hpp"

namespace norda::codegen::proxy {

struct TreeIndex {
   // "norda::TreeIndex", opaque: generated code only passes its address.
   static ir::Type getType();

   using T = norda::TreeIndex;
   NORDA_RUNTIME_FUNCTION_PROXY(CallocNode, &T::allocNode, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CrangeNext, &T::rangeNext, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CrangePrev, &T::rangePrev, 0);
};

// "norda::TreeIndex::Node", opaque: generated code addresses its fields by their offsets.
struct TreeIndexNode {
   static ir::Type getType();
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
struct ProxyClassOf<norda::TreeIndex::Node> {
   using type = proxy::TreeIndexNode;
};
template <>
struct ProxyClassOf<norda::TreeIndex::Range> {
   using type = proxy::TreeIndexRange;
};

}
