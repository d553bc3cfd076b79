// The class type, named fields and proxies of the decoded view of an array value (norda::RuntimeArray).
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "cts/codegen/types/RuntimeArray.hpp"
#include "ir/Type.hpp"

namespace norda::codegen::proxy {

struct RuntimeArray {
   // "norda::RuntimeArray": the fields generated code reads, opaque stretches between them.
   static ir::Type getType();
   static constexpr NamedField array{1, "array"};
   static constexpr NamedField numElements{3, "numElements"};
   static constexpr NamedField data{4, "data"};
   static constexpr NamedField elements{6, "elements"};
   static constexpr NamedField nulls{7, "nulls"};
   static constexpr NamedField strings{8, "strings"};

   using T = norda::RuntimeArray;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdump, &T::dump, 0);
};

template <>
struct ProxyClassOf<norda::RuntimeArray> {
   using type = proxy::RuntimeArray;
};

}
