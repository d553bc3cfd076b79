// The proxies of the string hashes of codegen::Hash that generated code calls. None is declared free of side
// effects: a call stays in the program even when nothing reads its result.
#pragma once

#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"

namespace norda::codegen::proxy {

struct Hash {
   using T = norda::codegen::Hash;
   // Bound with the others, asked by nobody.
   NORDA_RUNTIME_FUNCTION_PROXY(ChashString, &T::hashString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CidentityHashString, &T::identityHashString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfnvHashString, &T::fnvHashString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfibonacciHashString, &T::fibonacciHashString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfibonacciHashString2, &T::fibonacciHashString2, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClarsonHashString, &T::larsonHashString, 0);
};

}
