// The proxies of the aclitem run time (norda::AclRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/oid/AclRuntime.hpp"

namespace norda::codegen::proxy {

// Ties the run-time functions for aclitem values to proxy types that generated code can name, from
// input and output in text, binary, PG binary and Hive binary form to comparison. The struct is
// only a scope for these types; their bindings are listed in the matching .cpp. Inside it the
// plain name AclRuntime means the proxy struct itself, so T spells out the run-time class with its
// namespace.
struct AclRuntime {
   using T = norda::AclRuntime;
   NORDA_RUNTIME_FUNCTION_PROXY(CinputAclItem, &T::inputAclItem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputAclItemMask, &T::inputAclItemMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputAclItemKnownSafe, &T::inputAclItemKnownSafe, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputAclItemRaw, &T::inputAclItemRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputAclItem, &T::outputAclItem, 0);
   // The three binary forms each have an input, a Raw input and an output; the Mask and KnownSafe
   // inputs exist for the text form alone.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryAclItem, &T::inputBinaryAclItem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryAclItemRaw, &T::inputBinaryAclItemRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryAclItem, &T::outputBinaryAclItem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryAclItem, &T::inputPGBinaryAclItem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryAclItemRaw, &T::inputPGBinaryAclItemRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryAclItem, &T::outputPGBinaryAclItem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryAclItem, &T::inputHiveBinaryAclItem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryAclItemRaw, &T::inputHiveBinaryAclItemRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryAclItem, &T::outputHiveBinaryAclItem, 0);
   // The comparison of aclitem values; generated code reaches it through its call helper.
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareAclItem, &T::compareAclItem, 0);
};

}
