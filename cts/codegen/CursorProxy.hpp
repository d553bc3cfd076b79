// The class types and proxies of the run-time cursor operators (norda::CursorCreate, norda::CursorScan)
// for generated code.
#pragma once

#include "cts/codegen/QueryContextProxy.hpp"
#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/CursorCreate.hpp"

namespace norda::codegen::proxy {

struct CursorCreate {
   // "norda::CursorCreate", opaque to generated code.
   static ir::Type getType();

   using T = norda::CursorCreate;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfinalize, &T::finalize, 0);
};

struct CursorScan {
   // "norda::CursorScan": generated code reads the row count at countOffset.
   static ir::Type getType();

   using T = norda::CursorScan;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetTuple, &T::getTuple, 0);
};

template <>
struct ProxyClassOf<norda::CursorCreate> {
   using type = proxy::CursorCreate;
};

template <>
struct ProxyClassOf<norda::CursorScan> {
   using type = proxy::CursorScan;
};

}
