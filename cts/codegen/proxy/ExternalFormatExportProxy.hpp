// The class types and proxies of COPY TO's run time: the targets (a file, the client's COPY
// output) and the export that prints the rows, with its value sinks.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "ir/Type.hpp"
#include "rts/external/ExternalFormatExport.hpp"
#include "rts/external/ExternalFormatTarget.hpp"

namespace norda::codegen::proxy {

// The export hands a target by its base.
struct ExternalFormatTarget {
   static ir::Type getType();
};

// Each target lives by value in the query state; generated code creates and destroys it there.
struct ExternalFormatFileTarget {
   static ir::Type getType();
   NORDA_RUNTIME_FUNCTION_PROXY(Ccreate, &norda::ExternalFormatFileTarget::create, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::ExternalFormatFileTarget::destroy, 0);
};

struct ExternalFormatStdoutTarget {
   static ir::Type getType();
   NORDA_RUNTIME_FUNCTION_PROXY(Ccreate, &norda::ExternalFormatStdoutTarget::create, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::ExternalFormatStdoutTarget::destroy, 0);
};

struct ExternalFormatExport {
   using T = norda::ExternalFormatExport;
   // "norda::ExternalFormatExport", kept by value in the query state.
   static ir::Type getType();
   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &T::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetSingleColumn, &T::setSingleColumn, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbeginExport, &T::beginExport, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishExport, &T::finishExport, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintNull, &T::printNull, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintSeparator, &T::printSeparator, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintNewline, &T::printNewline, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintBinaryHeader, &T::printBinaryHeader, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintPGBinaryHeader, &T::printPGBinaryHeader, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintBinaryNullIndicator, &T::printBinaryNullIndicator, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintPgBinaryFieldCount, &T::printPgBinaryFieldCount, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintPgBinaryFieldSize, &T::printPgBinaryFieldSize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintBinaryStringLength, &T::printBinaryStringLength, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintHeaderName, &T::printHeaderName, 0);
   // The value sinks, passed to the output functions by address.
   NORDA_RUNTIME_FUNCTION_PROXY(CprintValue, &T::printValue, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintBinaryValue, &T::printBinaryValue, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintPGBinaryValue, &T::printPGBinaryValue, 0);
};

template <>
struct ProxyClassOf<norda::ExternalFormatTarget> {
   using type = proxy::ExternalFormatTarget;
};

template <>
struct ProxyClassOf<norda::ExternalFormatFileTarget> {
   using type = proxy::ExternalFormatFileTarget;
};

template <>
struct ProxyClassOf<norda::ExternalFormatStdoutTarget> {
   using type = proxy::ExternalFormatStdoutTarget;
};

template <>
struct ProxyClassOf<norda::ExternalFormatExport> {
   using type = proxy::ExternalFormatExport;
};

}
