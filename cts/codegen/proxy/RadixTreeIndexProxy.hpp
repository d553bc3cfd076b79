// The class types and proxies of a partition's radix tree index (norda::RadixTreeIndex) and of the key
// folding it relies on, for generated code, which folds keys and calls the tree's exported functions.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/index/RadixTreeIndex.hpp"
#include "rts/runtime/numeric/RadixKeyFolding.hpp"

namespace norda::codegen::proxy {

struct RadixTreeIndex {
   // "norda::RadixTreeIndex", opaque: generated code only passes its address.
   static ir::Type getType();

   using T = norda::RadixTreeIndex;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinsert, &T::insert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cerase, &T::erase, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClookupPrefixMin, &T::lookupPrefixMin, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClookupPrefixMax, &T::lookupPrefixMax, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CiteratorNext, &T::iteratorNext, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CiteratorPrev, &T::iteratorPrev, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfreeIterator, &T::freeIterator, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetPartition, &T::setPartition, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetFoldkey, &T::setFoldkey, 0);
};

// The iterator as generated code allocates it: the run-time iterator's bytes; "value", the tuple id of the
// current entry, is its first word.
struct RadixTreeIterator {
   static ir::Type getType();
};

struct RadixKeyFolding {
   using T = norda::RadixKeyFolding;
   NORDA_RUNTIME_FUNCTION_PROXY(CfoldText, &T::foldText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfoldBytes, &T::foldBytes, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfoldedLength, &T::foldedLength, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CfoldFixed128, &T::foldFixed128, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdoubleImage, &T::doubleImage, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CallocateKey, &T::allocateKey, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseKey, &T::releaseKey, 0);
};

template <>
struct ProxyClassOf<norda::RadixTreeIndex> {
   using type = proxy::RadixTreeIndex;
};
template <>
struct ProxyClassOf<norda::RadixTreeIndex::Iterator> {
   using type = proxy::RadixTreeIterator;
};

}
