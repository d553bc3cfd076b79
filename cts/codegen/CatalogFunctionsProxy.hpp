// The proxies of the catalog functions (norda::CatalogFunctions), the privilege inquiries among them, and of
// format_type for generated code.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "cts/codegen/StringAllocatorProxy.hpp"
#include "cts/infra/CatalogFunctions.hpp"
#include "rts/runtime/OidRuntime.hpp"

namespace norda::codegen::proxy {

struct CatalogFunctions {
   using T = norda::CatalogFunctions;
   NORDA_RUNTIME_FUNCTION_PROXY(CtableIsVisible, &T::tableIsVisible, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfunctionIsVisible, &T::functionIsVisible, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetUserById, &T::getUserById, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CformatType, &norda::OidRuntime::formatType, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ChasPrivilege, &T::hasPrivilege, 0);
};

}
