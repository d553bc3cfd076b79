// The class type that stands for a norda::Collator (a string collation) in generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"

namespace norda {
struct Collator;
}

namespace norda::codegen::proxy {

struct Collator {
   // "norda::Collator": opaque to generated code, which only passes its address on.
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::Collator> {
   using type = proxy::Collator;
};

}
