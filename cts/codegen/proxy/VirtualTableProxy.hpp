// The class types and proxies of one scan of a system table (norda::VirtualTable) for generated code.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "ir/Type.hpp"

namespace norda::codegen::proxy {

struct VirtualTable {
   // "norda::VirtualTable": opaque room in the query state.
   static ir::Type getType();

   using T = norda::VirtualTable;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetSize, &T::getSize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetRow, &T::getRow, 0);
};

struct VirtualTableBase {
   struct Configuration {
      // "norda::VirtualTableBase::Configuration": opaque, built by the compiler for its scan.
      static ir::Type getType();
   };
};

template <>
struct ProxyClassOf<norda::VirtualTable> {
   using type = proxy::VirtualTable;
};

template <>
struct ProxyClassOf<norda::VirtualTableBase::Configuration> {
   using type = proxy::VirtualTableBase::Configuration;
};

}
