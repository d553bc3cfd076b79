// The class type and proxies of the in-memory sort (norda::Sort) for generated code, which keeps the object in its
// query state or a worker's state, fills it tuple by tuple, has it sorted with generated comparisons and reads the
// sorted tuples back through its result range.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/Sort.hpp"

namespace norda::codegen::proxy {

struct Sort {
   // "norda::Sort": the run-time object's size and alignment with the result range at its place, an array of
   // pointers to the kept tuples in sort order, and the top-k bound behind it; int8 arrays cover the members before
   // and after them.
   static ir::Type getType();

   static constexpr NamedField begin{1, "begin"};
   static constexpr NamedField end{2, "end"};
   static constexpr NamedField topBound{3, "topBound"};

   using T = norda::Sort;
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTupleTop, &T::storeInputTupleTop, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTupleTopDone, &T::storeInputTupleTopDone, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CholdsTop, &T::holdsTop, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkeepInGroups, &T::keepInGroups, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTupleInGroups, &T::storeInputTupleInGroups, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Csort, &T::sort, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortDistinct, &T::sortDistinct, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortDistinctTop, &T::sortDistinctTop, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortMT, &T::sortMT, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortTopMT, &T::sortTopMT, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortDistinctMT, &T::sortDistinctMT, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortDistinctTopMT, &T::sortDistinctTopMT, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortWithGroups, &T::sortWithGroups, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortWithGroupsMT, &T::sortWithGroupsMT, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetMemoryConsumption, &T::getMemoryConsumption, 0);
};

template <>
struct ProxyClassOf<norda::Sort> {
   using type = proxy::Sort;
};

}
