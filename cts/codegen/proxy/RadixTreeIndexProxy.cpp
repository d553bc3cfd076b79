// The class types of the radix tree index, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/RadixTreeIndexProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using P = RadixTreeIndex;
using F = RadixKeyFolding;
// One list for two proxy structs: the tree's functions first, then those of the key folding. A
// proxy added to either in the header needs its binding here too.
const RuntimeFunctionUnitBinding startupBinding{
   &P::Cinsert::binding,        &P::Cerase::binding,       &P::ClookupPrefixMin::binding, &P::ClookupPrefixMax::binding,
   &P::CiteratorNext::binding,  &P::CiteratorPrev::binding, &P::CfreeIterator::binding,   &P::CsetPartition::binding, &P::CsetFoldkey::binding,
   &F::CfoldText::binding,      &F::CfoldBytes::binding,   &F::CfoldedLength::binding,   &F::CfoldFixed128::binding,
   &F::CdoubleImage::binding,    &F::CallocateKey::binding, &F::CreleaseKey::binding};

}

ir::Type RadixTreeIndex::getType() {
   return opaqueClassType<norda::RadixTreeIndex>("norda::RadixTreeIndex");
}

// The run-time iterator is nested in the index class while its proxy is a struct of its own; the
// header's ProxyClassOf specialisation links the two.
ir::Type RadixTreeIterator::getType() {
   return opaqueClassType<norda::RadixTreeIndex::Iterator>("norda::RadixTreeIndex::Iterator");
}

}
