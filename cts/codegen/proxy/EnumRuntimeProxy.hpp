// The proxies of the enum value run time (the enum members of norda::OidRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"

namespace norda::codegen::proxy {

// Wraps only the enum members of the run-time class. Each proxy has its entry in the list of
// EnumRuntimeProxy.cpp, which keeps this order, so add or remove in both places.
struct OidRuntime {
   using T = norda::OidRuntime;
   // All the proxies here pass 0 as flags, so none is declared pure or read-only, not even the
   // casts.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputEnum, &T::inputEnum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputEnumMask, &T::inputEnumMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputEnumKnownSafe, &T::inputEnumKnownSafe, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputEnumRaw, &T::inputEnumRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcastEnumToText, &T::castEnumToText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcastEnumToEnum, &T::castEnumToEnum, 0);
   // The binary readers come in three pairs, each with a Raw variant; the only writer among these
   // proxies is the Hive one.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryEnum, &T::inputBinaryEnum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryEnumRaw, &T::inputBinaryEnumRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryEnum, &T::inputPGBinaryEnum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryEnumRaw, &T::inputPGBinaryEnumRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryEnum, &T::inputHiveBinaryEnum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryEnumRaw, &T::inputHiveBinaryEnumRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryEnum, &T::outputHiveBinaryEnum, 0);
};

}
