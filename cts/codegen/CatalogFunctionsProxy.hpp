// The proxies of the catalog functions (norda::CatalogFunctions), the privilege inquiries among them, of
// format_type and of the bigint-to-identifier conversion for generated code.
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
   NORDA_RUNTIME_FUNCTION_PROXY(CtypeIsVisible, &T::typeIsVisible, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtablespaceLocation, &T::tablespaceLocation, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetUserById, &T::getUserById, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CformatType, &norda::OidRuntime::formatType, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ChasPrivilege, &T::hasPrivilege, 0);
};

struct OidRuntime {
   // The identifier of a bigint (value); 22003 outside 0 .. 4294967295.
   NORDA_RUNTIME_FUNCTION_PROXY(CoidFromBigInt, &norda::OidRuntime::oidFromBigInt, 0);
};

}
