// The class type that stands for a norda::Type (the SQL type word) in generated code.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "cts/codegen/types/Type.hpp"
#include "ir/Type.hpp"

namespace norda::codegen::proxy {

struct Type {
   // "norda::Type": 8 bytes, 4-byte aligned, opaque to generated code.
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::Type> {
   using type = proxy::Type;
};

}
