// The proxies of the json run time (norda::JSONRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"

namespace norda::codegen::proxy {

struct JSONRuntime {
   using T = norda::JSONRuntime;
   NORDA_RUNTIME_FUNCTION_PROXY(CinputJSON, &T::inputJSON, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputJSONMask, &T::inputJSONMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputJSONKnownSafe, &T::inputJSONKnownSafe, 0);
   // The check and the inputs of characters and a length; they raise for a text that is no document.
   NORDA_RUNTIME_FUNCTION_PROXY(CvalidateJSON, &T::validateJSON, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputJSONRaw, &T::inputJSONRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryJSON, &T::inputBinaryJSON, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryJSONRaw, &T::inputBinaryJSONRaw, 0);
   // The text written out (allocator, writer, its context, type, the address of the value).
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputJSON, &T::outputJSON, 0);
   // The access functions read nothing but their arguments.
   NORDA_RUNTIME_FUNCTION_PROXY(CtraverseObject, &T::traverseObject, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CtraverseArray, &T::traverseArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetText, &T::getText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetValueText, &T::getValueText, 0);
   // The iterations write their place into the slots they are given.
   NORDA_RUNTIME_FUNCTION_PROXY(CbeginTraverseArray, &T::beginTraverseArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcontinueTraverseArray, &T::continueTraverseArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbeginTraverseObject, &T::beginTraverseObject, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcontinueTraverseObject, &T::continueTraverseObject, 0);
   // The syntax tree of an SQL text, or the marker where it does not parse.
   NORDA_RUNTIME_FUNCTION_PROXY(CdumpSQLAst, &T::dumpSQLAst, 0);
};

}
