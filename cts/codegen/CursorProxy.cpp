// The class types of the run-time cursor operators, built once per process, and the start-up binding of their proxies.
#include "cts/codegen/CursorProxy.hpp"

#include "cts/codegen/OpaqueClassType.hpp"

#include <cstddef>

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&CursorCreate::Cinit::binding, &CursorCreate::Cdestroy::binding,
                                                &CursorCreate::CstoreInputTuple::binding, &CursorCreate::Cfinalize::binding,
                                                &CursorScan::Cinit::binding, &CursorScan::CgetTuple::binding};

}

ir::Type CursorCreate::getType() { return opaqueClassType<norda::CursorCreate>("norda::CursorCreate"); }

ir::Type CursorScan::getType() {
   static_assert(offsetof(norda::CursorScan, count) == norda::CursorScan::countOffset);
   return opaqueClassType<norda::CursorScan>("norda::CursorScan");
}

}
