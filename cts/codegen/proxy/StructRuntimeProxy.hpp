// The proxies of the record run time (norda::StructRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/value/StructRuntime.hpp"

namespace norda::codegen::proxy {

// Lets generated code call the run time's functions on records: reading them from text and several
// binary forms, writing them out, comparing, hashing and testing their fields for null. There is
// no class type here, unlike for the operators, as the struct holds proxies alone. Each proxy
// takes its method's address, so a changed name fails at compile time.
struct StructRuntime {
   using T = norda::StructRuntime;
   NORDA_RUNTIME_FUNCTION_PROXY(CinputStruct, &T::inputStruct, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputStructMask, &T::inputStructMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputStructKnownSafe, &T::inputStructKnownSafe, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputStructRaw, &T::inputStructRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcastStructToText, &T::castStructToText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryStruct, &T::inputBinaryStruct, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryStructRaw, &T::inputBinaryStructRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryStruct, &T::inputPGBinaryStruct, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryStructRaw, &T::inputPGBinaryStructRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryStruct, &T::inputHiveBinaryStruct, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryStructRaw, &T::inputHiveBinaryStructRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryStruct, &T::outputHiveBinaryStruct, 0);
   // From here on the proxies carry ReadOnly, while the ones above pass 0. The flag declares that
   // the call only reads memory, so a function that starts to write to memory its caller can see
   // must give it up.
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareStruct, &T::compareStruct, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(ChashWordOfStruct, &T::hashWordOfStruct, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CallFieldsNull, &T::allFieldsNull, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CanyFieldNull, &T::anyFieldNull, ir::FunctionFlags::ReadOnly);
};

}
