// The class types of the spooling hash join and its kinds, built once per process, and the start-up binding of
// their proxies.
#include "cts/codegen/proxy/SpoolingHashJoinProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using RT = norda::SpoolingHashJoin;

// The members of the memory-allocating base that the type names: its memory area at 24, its auxiliary end at 40.
constexpr uint64_t memoryOffset = 24, auxEndOffset = 40;

// The six shared members, then for a kind with own fields an int8 array over them.
ir::ClassDescriptor descriptorOf(const char* name, uint64_t size) {
   ir::Type bytes(ir::Type::Int8);
   // Asked of the run-time class rather than fixed here, since it depends on the members in front
   // of it. It must be at least 48, or the unsigned gap computed below would wrap around.
   const uint64_t buffer = SpoolingHashJoin::currentBufferOffset();
   // Each gap is the distance to the next named pointer less the 8 bytes of the previous one. With
   // a buffer offset of 200, for example: 24 opaque bytes, the pointer at 24, 8 opaque, the
   // pointer at 40, 152 opaque, the pointer at 200, together 208 bytes.
   std::vector<ir::Type> members{bytes.arrayOf(memoryOffset), bytes.pointerTo(), bytes.arrayOf(auxEndOffset - memoryOffset - 8),
                                 bytes.pointerTo(), bytes.arrayOf(buffer - auxEndOffset - 8), bytes.pointerTo()};
   // Covers whatever follows the buffer pointer, so that the members add up to the full size: 240
   // bytes with the buffer at 200 leave a tail of 32. An object that ends with the pointer gets no
   // tail, which avoids an empty array.
   if (size > buffer + 8) members.push_back(bytes.arrayOf(size - buffer - 8));
   return ir::ClassDescriptor{name, static_cast<uint32_t>(size), 3, std::move(members)};
}

// Each K instantiates its own pair of statics, so every class gets one descriptor and one type,
// made on the first call; the name passed by later calls has no effect.
template <class K>
ir::Type kindType(const char* name) {
   // The alignment of 8 is what the exponent 3 in descriptorOf stands for, and the size check fits
   // the shared members being laid out for the base in every kind.
   static_assert(alignof(K) == 8 && sizeof(K) >= sizeof(RT));
   static const ir::ClassDescriptor descriptor = descriptorOf(name, sizeof(K));
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

using P = SpoolingHashJoin;
// These eight proxies belong to the base and are bound once, not per kind.
const RuntimeFunctionUnitBinding startupBinding{&P::CreleaseMem::binding, &P::CstoreLeftInputTuple::binding, &P::CstoreLeftInputTupleExtra::binding,
                                                &P::CbeginWorkLeft::binding, &P::CfinishWorkLeft::binding, &P::CbeginWorkRight::binding,
                                                &P::CreserveProbeScratch::binding, &P::CisLeftEmpty::binding};
// The five functions that exist separately for each kind. Pasting the kind into the variable name
// keeps the constants apart: Inner yields InnerBinding, with the proxies of
// SpoolingHashJoinKind<RT::Inner>.
#define NORDA_SPOOLING_JOIN_KIND_BINDING(Kind)                                                                                      \
   const RuntimeFunctionUnitBinding Kind##Binding{                                                                                   \
      &SpoolingHashJoinKind<RT::Kind>::Cinitialize::binding, &SpoolingHashJoinKind<RT::Kind>::Cdestroy::binding,                   \
      &SpoolingHashJoinKind<RT::Kind>::CfinishPipelineWork::binding, &SpoolingHashJoinKind<RT::Kind>::CstoreRightInputTuple::binding, \
      &SpoolingHashJoinKind<RT::Kind>::CstoreRightInputTupleDone::binding};
// A new kind needs a line in this list and a getType specialization below.
NORDA_SPOOLING_JOIN_KIND_BINDING(Inner)
NORDA_SPOOLING_JOIN_KIND_BINDING(LeftOuter)
NORDA_SPOOLING_JOIN_KIND_BINDING(RightOuter)
NORDA_SPOOLING_JOIN_KIND_BINDING(FullOuter)
NORDA_SPOOLING_JOIN_KIND_BINDING(LeftSemi)
NORDA_SPOOLING_JOIN_KIND_BINDING(RightSemi)
NORDA_SPOOLING_JOIN_KIND_BINDING(LeftAnti)
NORDA_SPOOLING_JOIN_KIND_BINDING(RightAnti)
NORDA_SPOOLING_JOIN_KIND_BINDING(LeftMark)
NORDA_SPOOLING_JOIN_KIND_BINDING(RightMark)
NORDA_SPOOLING_JOIN_KIND_BINDING(LeftSingle)
NORDA_SPOOLING_JOIN_KIND_BINDING(RightSingle)
#undef NORDA_SPOOLING_JOIN_KIND_BINDING

}

// The probe scratch pointer of the run time is what generated code knows as the current buffer.
uint64_t SpoolingHashJoin::currentBufferOffset() { return RT::probeScratchOffset(); }

ir::Type SpoolingHashJoin::getType() { return kindType<RT>("norda::SpoolingHashJoin"); }

// From here on, each kind's specialization pairs its run-time class, which supplies the size, with
// the type's name. The two are matched by hand, so both must be changed together.
template <>
ir::Type SpoolingHashJoinInner::getType() { return kindType<RT::Inner>("norda::SpoolingHashJoin::Inner"); }
template <>
ir::Type SpoolingHashJoinLeftOuter::getType() { return kindType<RT::LeftOuter>("norda::SpoolingHashJoin::LeftOuter"); }
template <>
ir::Type SpoolingHashJoinRightOuter::getType() { return kindType<RT::RightOuter>("norda::SpoolingHashJoin::RightOuter"); }
template <>
ir::Type SpoolingHashJoinFullOuter::getType() { return kindType<RT::FullOuter>("norda::SpoolingHashJoin::FullOuter"); }
template <>
ir::Type SpoolingHashJoinLeftSemi::getType() { return kindType<RT::LeftSemi>("norda::SpoolingHashJoin::LeftSemi"); }
template <>
ir::Type SpoolingHashJoinRightSemi::getType() { return kindType<RT::RightSemi>("norda::SpoolingHashJoin::RightSemi"); }
template <>
ir::Type SpoolingHashJoinLeftAnti::getType() { return kindType<RT::LeftAnti>("norda::SpoolingHashJoin::LeftAnti"); }
template <>
ir::Type SpoolingHashJoinRightAnti::getType() { return kindType<RT::RightAnti>("norda::SpoolingHashJoin::RightAnti"); }
template <>
ir::Type SpoolingHashJoinLeftMark::getType() { return kindType<RT::LeftMark>("norda::SpoolingHashJoin::LeftMark"); }
template <>
ir::Type SpoolingHashJoinRightMark::getType() { return kindType<RT::RightMark>("norda::SpoolingHashJoin::RightMark"); }
template <>
ir::Type SpoolingHashJoinLeftSingle::getType() { return kindType<RT::LeftSingle>("norda::SpoolingHashJoin::LeftSingle"); }
template <>
ir::Type SpoolingHashJoinRightSingle::getType() { return kindType<RT::RightSingle>("norda::SpoolingHashJoin::RightSingle"); }

}
