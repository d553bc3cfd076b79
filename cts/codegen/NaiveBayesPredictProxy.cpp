// The class type of the naive Bayes model store, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/NaiveBayesPredictProxy.hpp"

#include "cts/codegen/OpaqueClassType.hpp"

#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = NaiveBayesPredict;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinit::binding,        &P::Cdestroy::binding,        &P::Creset::binding,
                                                &P::CreleaseMem::binding, &P::CstoreModelTuple::binding, &P::CfinalizeModel::binding};

}

// The member arena and vector make the class non-standard layout, but GCC lays it out in declaration order all the
// same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const uint64_t NaiveBayesPredict::modelBeginOffset = offsetof(norda::NaiveBayesPredict, modelBegin);
const uint64_t NaiveBayesPredict::modelEndOffset = offsetof(norda::NaiveBayesPredict, modelEnd);
#pragma GCC diagnostic pop

ir::Type NaiveBayesPredict::getType() { return opaqueClassType<norda::NaiveBayesPredict>("norda::NaiveBayesPredict"); }

}
