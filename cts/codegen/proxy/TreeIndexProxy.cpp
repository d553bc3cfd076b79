// The class types of the tree index, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/TreeIndexProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using P = TreeIndex;
const RuntimeFunctionUnitBinding startupBinding{&P::CallocNode::binding, &P::CrangeNext::binding, &P::CrangePrev::binding};

}

ir::Type TreeIndex::getType() {
   return opaqueClassType<norda::TreeIndex>("norda::TreeIndex");
}

ir::Type TreeIndexNode::getType() {
   return opaqueClassType<norda::TreeIndex::Node>("norda::TreeIndex::Node");
}

ir::Type TreeIndexRange::getType() {
   return opaqueClassType<norda::TreeIndex::Range>("norda::TreeIndex::Range");
}

}
