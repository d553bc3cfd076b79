// The class type and proxies of the string template (norda::StringTemplate) for generated code, which keeps one in
// its query state, fills in numbers and reads the lines back.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/StringTemplate.hpp"

namespace norda::codegen::proxy {

struct StringTemplate {
   // "norda::StringTemplate", opaque to generated code.
   static ir::Type getType();

   using T = norda::StringTemplate;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinsertIntegers, &T::insertIntegers, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfinalize, &T::finalize, 0);
   // The null marker after the last line.
   NORDA_RUNTIME_FUNCTION_PROXY(CgetNextLine, &T::getNextLine, 0);
};

template <>
struct ProxyClassOf<norda::StringTemplate> {
   using type = proxy::StringTemplate;
};

}
