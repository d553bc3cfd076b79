// The proxies of the string hashes of codegen::Hash that generated code calls.
#pragma once

#include "cts/codegen/Hash.hpp"
#include "cts/codegen/RuntimeFunctionProxy.hpp"

namespace norda::codegen::proxy {

// Combination::stringFunction picks one of these by hash method; Murmur and the CRC methods use
// functions of proxy::RuntimeFunctions instead.
struct Hash {
   using T = norda::codegen::Hash;
   // ReadOnly fits these functions because they read the string's bytes, write no memory and
   // depend only on text and seed.
   NORDA_RUNTIME_FUNCTION_PROXY(CidentityHashString, &T::identityHashString, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CfnvHashString, &T::fnvHashString, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CfibonacciHashString, &T::fibonacciHashString, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CfibonacciHashString2, &T::fibonacciHashString2, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(ClarsonHashString, &T::larsonHashString, ir::FunctionFlags::ReadOnly);
};

}
