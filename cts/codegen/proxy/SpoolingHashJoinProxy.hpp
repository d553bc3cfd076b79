// The class types and proxies of the spooling hash join (norda::SpoolingHashJoin) and its twelve kinds for generated
// code, which keeps the join object in its query state and drives both sides through these calls.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/SpoolingHashJoin.hpp"

#include <type_traits>

namespace norda::codegen::proxy {

struct SpoolingHashJoin {
   // "norda::SpoolingHashJoin": the run-time object's size and alignment; the memory area's start, the lower end of
   // its auxiliary area and the probe buffer ("currentBuffer") at their places, int8 arrays for the rest.
   static ir::Type getType();
   // The byte offset of "currentBuffer" in every kind's object.
   static uint64_t currentBufferOffset();

   using T = norda::SpoolingHashJoin;
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseMem, &T::releaseMem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreLeftInputTuple, &T::storeLeftInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreLeftInputTupleExtra, &T::storeLeftInputTupleExtra, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbeginWorkLeft, &T::beginWorkLeft, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishWorkLeft, &T::finishWorkLeft, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbeginWorkRight, &T::beginWorkRight, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreserveProbeScratch, &T::reserveProbeScratch, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CisLeftEmpty, &T::isLeftEmpty, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinitMem, &T::initMem, 0);
};

// The five calls of one kind K: its own class type (the shared members, and for anti and mark kinds their consumer
// after them) and the proxies of initialize, destroy, finishPipelineWork, storeRightInputTuple and
// storeRightInputTupleDone.
template <class K>
struct SpoolingHashJoinKind {
   static ir::Type getType();

   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &K::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &K::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishPipelineWork, &K::finishPipelineWork, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreRightInputTuple, &K::storeRightInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreRightInputTupleDone, &K::storeRightInputTupleDone, 0);
};

using SpoolingHashJoinInner = SpoolingHashJoinKind<norda::SpoolingHashJoin::Inner>;
using SpoolingHashJoinLeftOuter = SpoolingHashJoinKind<norda::SpoolingHashJoin::LeftOuter>;
using SpoolingHashJoinRightOuter = SpoolingHashJoinKind<norda::SpoolingHashJoin::RightOuter>;
using SpoolingHashJoinFullOuter = SpoolingHashJoinKind<norda::SpoolingHashJoin::FullOuter>;
using SpoolingHashJoinLeftSemi = SpoolingHashJoinKind<norda::SpoolingHashJoin::LeftSemi>;
using SpoolingHashJoinRightSemi = SpoolingHashJoinKind<norda::SpoolingHashJoin::RightSemi>;
using SpoolingHashJoinLeftAnti = SpoolingHashJoinKind<norda::SpoolingHashJoin::LeftAnti>;
using SpoolingHashJoinRightAnti = SpoolingHashJoinKind<norda::SpoolingHashJoin::RightAnti>;
using SpoolingHashJoinLeftMark = SpoolingHashJoinKind<norda::SpoolingHashJoin::LeftMark>;
using SpoolingHashJoinRightMark = SpoolingHashJoinKind<norda::SpoolingHashJoin::RightMark>;
using SpoolingHashJoinLeftSingle = SpoolingHashJoinKind<norda::SpoolingHashJoin::LeftSingle>;
using SpoolingHashJoinRightSingle = SpoolingHashJoinKind<norda::SpoolingHashJoin::RightSingle>;

// Each kind's class type is defined with the others.
template <>
ir::Type SpoolingHashJoinInner::getType();
template <>
ir::Type SpoolingHashJoinLeftOuter::getType();
template <>
ir::Type SpoolingHashJoinRightOuter::getType();
template <>
ir::Type SpoolingHashJoinFullOuter::getType();
template <>
ir::Type SpoolingHashJoinLeftSemi::getType();
template <>
ir::Type SpoolingHashJoinRightSemi::getType();
template <>
ir::Type SpoolingHashJoinLeftAnti::getType();
template <>
ir::Type SpoolingHashJoinRightAnti::getType();
template <>
ir::Type SpoolingHashJoinLeftMark::getType();
template <>
ir::Type SpoolingHashJoinRightMark::getType();
template <>
ir::Type SpoolingHashJoinLeftSingle::getType();
template <>
ir::Type SpoolingHashJoinRightSingle::getType();

template <>
struct ProxyClassOf<norda::SpoolingHashJoin> {
   using type = proxy::SpoolingHashJoin;
};

template <class K>
   requires std::is_base_of_v<norda::SpoolingHashJoin, K> && (!std::is_same_v<K, norda::SpoolingHashJoin>)
struct ProxyClassOf<K> {
   using type = SpoolingHashJoinKind<K>;
};

}
