// The class type of the in-memory sort, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/SortProxy.hpp"

#include <bit>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = Sort;
const RuntimeFunctionUnitBinding startupBinding{
   &P::Creset::binding,         &P::CstoreInputTuple::binding,   &P::CstoreInputTupleTop::binding, &P::CstoreInputTupleTopDone::binding,
   &P::CholdsTop::binding,
   &P::CkeepInGroups::binding,  &P::CstoreInputTupleInGroups::binding,
   &P::Cinit::binding,          &P::Cdestroy::binding,           &P::Csort::binding,               &P::CsortDistinct::binding,
   &P::CsortDistinctTop::binding, &P::CsortMT::binding,          &P::CsortTopMT::binding,          &P::CsortDistinctMT::binding,
   &P::CsortDistinctTopMT::binding, &P::CsortWithGroups::binding, &P::CsortWithGroupsMT::binding,  &P::CgetMemoryConsumption::binding};

using RunTimeSort = norda::Sort;

// The result range lies where generated code reads it: two adjacent pointers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t beginOffset = offsetof(RunTimeSort, sortedBegin);
static_assert(offsetof(RunTimeSort, sortedEnd) == beginOffset + sizeof(void*));
// The top-k bound right behind it.
static_assert(offsetof(RunTimeSort, topBound) == beginOffset + 2 * sizeof(void*));
#pragma GCC diagnostic pop
constexpr size_t afterBound = beginOffset + 3 * sizeof(void*);

}

ir::Type Sort::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      ir::Type tuples = bytes.pointerTo().pointerTo();
      return ir::ClassDescriptor{"norda::Sort", sizeof(RunTimeSort), static_cast<uint32_t>(std::countr_zero(alignof(RunTimeSort))),
                                 {bytes.arrayOf(beginOffset), tuples, tuples, bytes.pointerTo(), bytes.arrayOf(sizeof(RunTimeSort) - afterBound)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
