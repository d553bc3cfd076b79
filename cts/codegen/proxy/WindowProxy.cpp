// The class types of the in-memory window operator and of a segment tree's description, built once per process, and
// the start-up binding of the window's proxies.
#include "cts/codegen/proxy/WindowProxy.hpp"

#include <array>
#include <bit>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = Window;
// Names every proxy of the header, including CexecuteScan, which is written out as a struct there
// because it adds a callback signature.
const RuntimeFunctionUnitBinding startupBinding{&P::Cinit::binding,          &P::Cdestroy::binding,        &P::Creset::binding,
                                                &P::CstoreInputTuple::binding, &P::CmergePools::binding, &P::CgetMemoryConsumption::binding, &P::CreleaseMem::binding, &P::CsortRows::binding,       &P::CsortRowsMT::binding,
                                                &P::CgetRows::binding,         &P::CgetRowCount::binding,
                                                &P::CpartitionSelector::binding, &P::CfindFirstPred::binding, &P::CfindFirst::binding, &P::CfindLast::binding,
                                                &P::CthrowNonPositiveNthValue::binding,
                                                &P::CframeRank::binding, &P::CframeNthRow::binding, &P::CframeShiftRow::binding,
                                                &P::CframePercentile::binding, &P::CdescribeSegmentTrees::binding,
                                                &P::CgetSegmentTrees::binding, &P::CgetSegmentTreeStart::binding, &P::CexecuteScan::binding};

// The layout generated code writes.
using Description = norda::SegmentTreeDescription;
// Generated code reaches the fields by index through a descriptor listed by hand below, so size
// and offsets are pinned here: a field moved in the run-time struct breaks the build instead of
// the generated accesses.
static_assert(sizeof(Description) == 24 && alignof(Description) == 8);
static_assert(offsetof(Description, nodeSize) == 0 && offsetof(Description, leafAggregator) == 8 && offsetof(Description, innerAggregator) == 16);
using Frame = norda::Window::Frame;
// Seven words of 8 bytes make 56. Bound i of the excluded ranges lies at 24 + 8 * i, so the last
// one, i = 3, starts at 48 and ends with the struct.
static_assert(sizeof(Frame) == 56 && offsetof(Frame, row) == 0 && offsetof(Frame, begin) == 8 && offsetof(Frame, end) == 16 && offsetof(Frame, excluded) == 24);
using Choice = norda::Window::PercentileChoice;
static_assert(sizeof(Choice) == 24 && offsetof(Choice, fraction) == 0 && offsetof(Choice, upper) == 8 && offsetof(Choice, weight) == 16);

}

// Size and alignment are taken from the run-time class, so this opaque type follows its changes
// without an edit. The descriptor wants the alignment as a power of two: countr_zero(8) gives 3.
ir::Type Window::getType() {
   static const ir::ClassDescriptor descriptor{"norda::Window", sizeof(norda::Window),
                                               static_cast<uint32_t>(std::countr_zero(alignof(norda::Window))),
                                               {ir::Type(ir::Type::Int8).arrayOf(sizeof(norda::Window))}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

// The signature is handed only the address and length of the argument list, so the array is
// static: a local one would be gone when the caller reads it.
values::ProxySignature Window::CexecuteScan::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   static const std::array<ir::Type, 4> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int64),
                                                  ir::Type(ir::Type::Int64)};
   return {result, arguments.data(), arguments.size()};
}

// The name differs from the run-time struct it describes, norda::SegmentTreeDescription, whose
// size and alignment are used. The order of the fields must match the indices 0 to 2 of the
// NamedField constants in the header.
ir::Type Window::IndexDescription::getType() {
   static const ir::ClassDescriptor descriptor{"norda::Window::IndexDescription", sizeof(norda::SegmentTreeDescription),
                                               static_cast<uint32_t>(std::countr_zero(alignof(norda::SegmentTreeDescription))),
                                               {ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo()}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type Window::Frame::getType() {
   const ir::Type int64(ir::Type::Int64);
   // One int64 per field in declaration order. The constant firstExcluded is 3, so bound i is
   // field 3 + i and the last bound is field 6, the seventh entry.
   static const ir::ClassDescriptor descriptor{"norda::Window::Frame", sizeof(norda::Window::Frame),
                                               static_cast<uint32_t>(std::countr_zero(alignof(norda::Window::Frame))),
                                               {int64, int64, int64, int64, int64, int64, int64}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type Window::PercentileChoice::getType() {
   // The kinds alternate between double, int64 and double, each 8 bytes, which puts them at the
   // offsets 0, 8 and 16 asserted above.
   static const ir::ClassDescriptor descriptor{"norda::Window::PercentileChoice", sizeof(norda::Window::PercentileChoice),
                                               static_cast<uint32_t>(std::countr_zero(alignof(norda::Window::PercentileChoice))),
                                               {ir::Type(ir::Type::Float64), ir::Type(ir::Type::Int64), ir::Type(ir::Type::Float64)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
