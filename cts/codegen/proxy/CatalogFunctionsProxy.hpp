// The proxies of the catalog functions (norda::CatalogFunctions), the privilege inquiries among them, of
// format_type and of the bigint- and text-to-identifier conversions for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "cts/infra/CatalogFunctions.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"

namespace norda::codegen::proxy {

struct CatalogFunctions {
   using T = norda::CatalogFunctions;
   NORDA_RUNTIME_FUNCTION_PROXY(CtableIsVisible, &T::tableIsVisible, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfunctionIsVisible, &T::functionIsVisible, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtypeIsVisible, &T::typeIsVisible, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtablespaceLocation, &T::tablespaceLocation, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetUserById, &T::getUserById, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetIndexColumn, &T::getIndexColumn, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetColumnDescription, &T::getColumnDescription, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CformatType, &norda::OidRuntime::formatType, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ChasPrivilege, &T::hasPrivilege, 0);
};

struct OidRuntime {
   // The identifier of a bigint (value); 22003 outside 0 .. 4294967295.
   NORDA_RUNTIME_FUNCTION_PROXY(CoidFromBigInt, &norda::OidRuntime::oidFromBigInt, 0);
   // A string's identifier (allocator, type, text) in the three error modes of a cast.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputOid, &norda::OidRuntime::inputOid, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputOidMask, &norda::OidRuntime::inputOidMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputOidKnownSafe, &norda::OidRuntime::inputOidKnownSafe, 0);
   // The same of characters and a length (allocator, type, bytes, length), which the casts read through.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputOidRaw, &norda::OidRuntime::inputOidRaw, 0);
   // The binary forms (allocator, type, bytes) and their writers (allocator, writer, its context, type, identifier);
   // the lazy-binary columnar ones always raise.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryOid, &norda::OidRuntime::inputBinaryOid, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryOidRaw, &norda::OidRuntime::inputBinaryOidRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryOid, &norda::OidRuntime::outputBinaryOid, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryOid, &norda::OidRuntime::inputPGBinaryOid, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryOidRaw, &norda::OidRuntime::inputPGBinaryOidRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryOid, &norda::OidRuntime::inputHiveBinaryOid, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryOidRaw, &norda::OidRuntime::inputHiveBinaryOidRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryOid, &norda::OidRuntime::outputHiveBinaryOid, 0);
   // The identifiers of a database and of a schema by name (name).
   NORDA_RUNTIME_FUNCTION_PROXY(CgetDatabaseByName, &norda::OidRuntime::getDatabaseByName, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetSchemaByName, &norda::OidRuntime::getSchemaByName, 0);
};

}
