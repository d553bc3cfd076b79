// The class types and proxies of the chained hash index of a partition (norda::HashIndex) for generated
// code, which walks the chains of its entries itself and calls its exported functions to change it.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/index/HashIndex.hpp"

#include <cstdint>

namespace norda::codegen::proxy {

struct HashIndex {
   // "norda::HashIndex", 88 bytes, opaque: generated code only passes its address.
   static ir::Type getType();

   struct Entry {
      // "norda::HashIndex::Entry": member 0 "hash", member 1 "data" (the tuple's row), member 2 "next".
      static ir::Type getType();
      static constexpr uint32_t hashMember = 0, dataMember = 1, nextMember = 2;
   };

   using T = norda::HashIndex;
   NORDA_RUNTIME_FUNCTION_PROXY(Clookup, &T::lookup, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinsert, &T::insert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cerase, &T::erase, 0);
};

template <>
struct ProxyClassOf<norda::HashIndex> {
   using type = proxy::HashIndex;
};
template <>
struct ProxyClassOf<norda::HashIndex::Entry> {
   using type = proxy::HashIndex::Entry;
};

}
