// The class type and proxies of the run-time regular expression (norda::RuntimeRegEx) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/regex/RuntimeRegEx.hpp"

namespace norda::codegen::proxy {

struct RuntimeRegEx {
   // "norda::RuntimeRegEx": 72 bytes, 8-byte aligned, opaque; generated code provides its storage.
   static ir::Type getType();

   using T = norda::RuntimeRegEx;
   NORDA_RUNTIME_FUNCTION_PROXY(Ccreate, &T::create, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcreateEmpty, &T::createEmpty, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
};

template <>
struct ProxyClassOf<norda::RuntimeRegEx> {
   using type = proxy::RuntimeRegEx;
};

}
