// The class type that stands in generated code for the source an external scan reads (norda::ExternalFormatSource).
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"

namespace norda {
class ExternalFormatSource;
}

namespace norda::codegen::proxy {

struct ExternalFormatSource {
   // "norda::ExternalFormatSource", opaque to generated code.
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::ExternalFormatSource> {
   using type = proxy::ExternalFormatSource;
};

}
