// The proxies of the uuid run time (norda::UUIDRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"

namespace norda::codegen::proxy {

// Each proxy here has its entry in the start-up binding of the .cpp, at the same position, so a
// proxy that is added, renamed or removed needs the same change there.
struct UUIDRuntime {
   using T = norda::UUIDRuntime;
   NORDA_RUNTIME_FUNCTION_PROXY(CinputUUID, &T::inputUUID, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputUUIDMask, &T::inputUUIDMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputUUIDKnownSafe, &T::inputUUIDKnownSafe, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputUUIDRaw, &T::inputUUIDRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcastUUIDToText, &T::castUUIDToText, 0);
   // The three binary forms each pair an input with a raw input; of them only the Hive form has an
   // output proxy as well.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryUUID, &T::inputBinaryUUID, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryUUIDRaw, &T::inputBinaryUUIDRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryUUID, &T::inputPGBinaryUUID, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryUUIDRaw, &T::inputPGBinaryUUIDRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryUUID, &T::inputHiveBinaryUUID, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryUUIDRaw, &T::inputHiveBinaryUUIDRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryUUID, &T::outputHiveBinaryUUID, 0);
   // The only flag in this list: it promises that the call writes no memory generated code can
   // see, so compareUUID has to stay free of such effects.
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareUUID, &T::compareUUID, ir::FunctionFlags::ReadOnly);
};

}
