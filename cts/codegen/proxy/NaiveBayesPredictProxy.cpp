// The class type of the naive Bayes model store, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/NaiveBayesPredictProxy.hpp"

#include <bit>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = NaiveBayesPredict;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinit::binding,        &P::Cdestroy::binding,        &P::Creset::binding,
                                                &P::CreleaseMem::binding, &P::CstoreModelTuple::binding, &P::CfinalizeModel::binding};

using RunTimeModel = norda::NaiveBayesPredict;

// The published range closes the object: two adjacent pointers at its end. The member arena and vector make the
// class non-standard layout, but GCC lays it out in declaration order all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t beginOffset = offsetof(RunTimeModel, modelBegin);
static_assert(offsetof(RunTimeModel, modelEnd) == beginOffset + sizeof(void*));
static_assert(sizeof(RunTimeModel) == beginOffset + 2 * sizeof(void*));
#pragma GCC diagnostic pop

}

ir::Type NaiveBayesPredict::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      ir::Type rows = bytes.pointerTo().pointerTo();
      return ir::ClassDescriptor{"norda::NaiveBayesPredict", sizeof(RunTimeModel), static_cast<uint32_t>(std::countr_zero(alignof(RunTimeModel))),
                                 {bytes.arrayOf(beginOffset), rows, rows}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
