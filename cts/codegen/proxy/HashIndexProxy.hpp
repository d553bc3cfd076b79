// The class types and proxies of the chained hash index of a partition (norda::HashIndex) for generated
// code, which walks the chains of its entries itself and calls its exported functions to change it.
#pragma once

#include "cts/codegen/proxy/ObjectStoreProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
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

   struct Pool {
      // "norda::HashIndex::Pool", opaque: generated code only passes its address.
      static ir::Type getType();

      NORDA_RUNTIME_FUNCTION_PROXY(CallocateChunk, &norda::HashIndex::Pool::allocateChunk, 0);
   };

   using T = norda::HashIndex;
   NORDA_RUNTIME_FUNCTION_PROXY(Clookup, &T::lookup, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinsert, &T::insert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cerase, &T::erase, 0);
   // Set-up and tear-down in raw storage, growth, and the stored form; bound for generated code.
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Crehash, &T::rehash, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwrittenSize, &T::writtenSize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cwrite, &T::write, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cread, &T::read, 0);
};

template <>
struct ProxyClassOf<norda::HashIndex> {
   using type = proxy::HashIndex;
};
template <>
struct ProxyClassOf<norda::HashIndex::Entry> {
   using type = proxy::HashIndex::Entry;
};
template <>
struct ProxyClassOf<norda::HashIndex::Pool> {
   using type = proxy::HashIndex::Pool;
};

}
