// The class type and proxies of a partition's open-addressing hash index (norda::OAHashIndex) for generated
// code, which probes its table itself and calls its exported functions to change it.
#pragma once

#include "cts/codegen/proxy/ObjectStoreProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/index/OAHashIndex.hpp"

namespace norda::codegen::proxy {

struct OAHashIndex {
   // "norda::OAHashIndex", opaque: generated code reads its fields by offset.
   static ir::Type getType();

   using T = norda::OAHashIndex;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinsert, &T::insert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cerase, &T::erase, 0);
   // Set-up and tear-down in raw storage, moving an entry to another payload, and the stored form; bound for
   // generated code.
   NORDA_RUNTIME_FUNCTION_PROXY(Cupdate, &T::update, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwrittenSize, &T::writtenSize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cwrite, &T::write, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cread, &T::read, 0);
};

template <>
struct ProxyClassOf<norda::OAHashIndex> {
   using type = proxy::OAHashIndex;
};

}
