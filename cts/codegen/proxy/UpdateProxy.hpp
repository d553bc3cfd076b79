// The proxies through which generated updates of stored tables, and deletes whose rows are read above them,
// reach their run-time state: the entries of tuple id and payload, their order and the null-count reporting.
#pragma once

#include "cts/codegen/proxy/InsertProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/Update.hpp"

namespace norda::codegen::proxy {

struct Update {
   // "norda::Update", kept by value in the query state.
   static ir::Type getType();
   // (update, query resources, transaction, catalog, table id).
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &norda::Update::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::Update::destroy, 0);
   // (update, tuple id, payload size) -> where the payload goes.
   NORDA_RUNTIME_FUNCTION_PROXY(Cstore, &norda::Update::store, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &norda::Update::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Csort, &norda::Update::sort, 0);
   // The range of the entry addresses (update) -> pointer.
   NORDA_RUNTIME_FUNCTION_PROXY(Cbegin, &norda::Update::begin, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cend, &norda::Update::end, 0);
   // (update, column, delta).
   NORDA_RUNTIME_FUNCTION_PROXY(CupdateNullCountRaw, &norda::Update::updateNullCountRaw, 0);
};

template <>
struct ProxyClassOf<norda::Update> {
   using type = proxy::Update;
};

}
