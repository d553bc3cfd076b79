// The proxies of the vector run time (norda::VectorRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/value/VectorRuntime.hpp"

namespace norda::codegen::proxy {

// The input and output members are reached through their proxy objects, element access through its
// call helper.
struct VectorRuntime {
   using T = norda::VectorRuntime;
   // The start-up binding in the .cpp names these proxies one by one in this order; a change to
   // the list has to be made in both places.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputVector, &T::inputVector, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputVectorMask, &T::inputVectorMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputVectorKnownSafe, &T::inputVectorKnownSafe, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputVectorRaw, &T::inputVectorRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputVector, &T::outputVector, 0);
   // The plain, PG and Hive binary forms each bring the same three proxies: input, raw input and
   // output. A further form would follow that pattern.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryVector, &T::inputBinaryVector, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryVectorRaw, &T::inputBinaryVectorRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryVector, &T::outputBinaryVector, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryVector, &T::inputPGBinaryVector, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryVectorRaw, &T::inputPGBinaryVectorRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryVector, &T::outputPGBinaryVector, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryVector, &T::inputHiveBinaryVector, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryVectorRaw, &T::inputHiveBinaryVectorRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryVector, &T::outputHiveBinaryVector, 0);
   // Passed with flags 0, so no promise about memory effects is made for element access, unlike
   // the comparison among the uuid proxies, which is declared read-only.
   NORDA_RUNTIME_FUNCTION_PROXY(CaccessVector, &T::accessVector, 0);
};

}
