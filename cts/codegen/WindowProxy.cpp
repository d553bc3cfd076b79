// The class type of the in-memory window operator, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/WindowProxy.hpp"

#include <bit>

namespace norda::codegen::proxy {

namespace {

using P = Window;
// Passes the bindings of the window operator's proxies to one object constructed during static
// initialization, and describes the operator's memory to generated code as a block of bytes
// without named members. The two parts are independent: getType builds its description on the
// first call and returns the same type afterwards.
const RuntimeFunctionUnitBinding startupBinding{&P::Cinit::binding,          &P::Cdestroy::binding,        &P::Creset::binding,
                                                &P::CstoreInputTuple::binding, &P::CsortRows::binding,       &P::CgetRowCount::binding,
                                                &P::CgetRows::binding,         &P::CgetFigure::binding,      &P::CcomputeFrames::binding,
                                                &P::CcomputeRangeFrames::binding, &P::CcomputeResults::binding, &P::CcomputeOrderedSetResults::binding,
                                                &P::CshiftRow::binding, &P::CnthRow::binding, &P::CcomputeLastNonNullRows::binding,
                                                &P::CcomputeFrameRanks::binding, &P::CframeNthRow::binding, &P::CframeShiftRow::binding,
                                                &P::CcomputeFramePercentiles::binding};

}

ir::Type Window::getType() {
   // Size and alignment are taken from the C++ class, so they follow changes to its members. The
   // alignment is stored as a base-2 logarithm, so an alignment of 8 gives 3.
   static const ir::ClassDescriptor descriptor{"norda::Window", sizeof(norda::Window),
                                               static_cast<uint32_t>(std::countr_zero(alignof(norda::Window))),
                                               {ir::Type(ir::Type::Int8).arrayOf(sizeof(norda::Window))}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
