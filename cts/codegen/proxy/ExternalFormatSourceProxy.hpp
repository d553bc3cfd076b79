// The class types and proxies of the run-time sources of external-format scans (a file, the client's
// COPY input, an external stream) and of the field conversions that the scans' generated code calls.
#pragma once

#include "cts/codegen/proxy/InsertProxy.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "ir/Type.hpp"
#include "rts/external/ExternalFieldInput.hpp"
#include "rts/external/ExternalFormatSource.hpp"

namespace norda::codegen::proxy {

// Each source lives by value in the query state; generated code creates and destroys it there.
struct ExternalFormatFileSource {
   static ir::Type getType();
   NORDA_RUNTIME_FUNCTION_PROXY(Ccreate, &norda::ExternalFormatFileSource::create, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::ExternalFormatFileSource::destroy, 0);
};

struct ExternalFormatStdinSource {
   static ir::Type getType();
   NORDA_RUNTIME_FUNCTION_PROXY(Ccreate, &norda::ExternalFormatStdinSource::create, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::ExternalFormatStdinSource::destroy, 0);
};

struct ExternalFormatStreamSource {
   static ir::Type getType();
   NORDA_RUNTIME_FUNCTION_PROXY(Ccreate, &norda::ExternalFormatStreamSource::create, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::ExternalFormatStreamSource::destroy, 0);
};

struct ExternalFieldInput {
   using T = norda::ExternalFieldInput;
   NORDA_RUNTIME_FUNCTION_PROXY(CinputTextRaw, &T::inputTextRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputNordaBinaryRaw, &T::inputNordaBinaryRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryRaw, &T::inputPGBinaryRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryRaw, &T::inputHiveBinaryRaw, 0);
};

template <>
struct ProxyClassOf<norda::ExternalFormatFileSource> {
   using type = proxy::ExternalFormatFileSource;
};

template <>
struct ProxyClassOf<norda::ExternalFormatStdinSource> {
   using type = proxy::ExternalFormatStdinSource;
};

template <>
struct ProxyClassOf<norda::ExternalFormatStreamSource> {
   using type = proxy::ExternalFormatStreamSource;
};

}
