// The class types and proxies of the JSON writer (norda::JSONWriter) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "infra/util/JSONWriter.hpp"
#include "ir/Type.hpp"

namespace norda::codegen::proxy {

struct JSONWriter {
   // "norda::JSONWriter": 24 bytes, 8-byte aligned, opaque to generated code.
   static ir::Type getType();

   struct State {
      // "norda::JSONWriter::State": 6 bytes, 2-byte aligned.
      static ir::Type getType();
   };

   using T = norda::JSONWriter;
   NORDA_RUNTIME_FUNCTION_PROXY(CendArray, &T::endArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CintValue, &T::intValue, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdoubleValue, &T::doubleValue, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CboolValue, &T::boolValue, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CnullValue, &T::nullValue, 0);
};

template <>
struct ProxyClassOf<norda::JSONWriter> {
   using type = proxy::JSONWriter;
};

template <>
struct ProxyClassOf<norda::JSONWriter::State> {
   using type = proxy::JSONWriter::State;
};

}
