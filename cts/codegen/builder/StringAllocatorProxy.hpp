// The class type that stands for a norda::StringAllocator (the allocator of run-time strings) in generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"

namespace norda {
class StringAllocator;
}

namespace norda::codegen::proxy {

struct StringAllocator {
   // "norda::StringAllocator": 8 bytes, 8-byte aligned, opaque to generated code.
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::StringAllocator> {
   using type = proxy::StringAllocator;
};

}
