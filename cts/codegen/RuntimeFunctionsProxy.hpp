// The proxies of the run-time functions on SQL values (norda::RuntimeFunctions) that generated code calls.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "cts/codegen/StringAllocatorProxy.hpp"
#include "cts/codegen/TypeProxy.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"

namespace norda::codegen::proxy {

struct RuntimeFunctions {
   using T = norda::RuntimeFunctions;
   // The bool cast of text in the modes that raise, set a failure flag, and trust the text.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBool, &T::inputBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBoolMask, &T::inputBoolMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBoolKnownSafe, &T::inputBoolKnownSafe, ir::FunctionFlags::ReadOnly);
   // Widens the version summary of a partition's group of 1024 tuples to cover a tuple.
   NORDA_RUNTIME_FUNCTION_PROXY(CinsertInSummary, &T::insertInSummary, 0);
   // Seeded hashes of a string's bytes: MurmurHash64A, and the two CRC-32C lanes of the default tuple hash.
   NORDA_RUNTIME_FUNCTION_PROXY(Chash64String, &T::hash64String, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Chash64crcString, &T::hash64crcString, ir::FunctionFlags::ReadOnly);
};

}
