// The class type and proxies of the naive Bayes model store (norda::NaiveBayesPredict) for generated code, which
// keeps the object in its query state or a worker's state, stores every model row in it, publishes the model and
// walks the published range of row addresses for every row it classifies.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/NaiveBayesPredict.hpp"

namespace norda::codegen::proxy {

struct NaiveBayesPredict {
   // "norda::NaiveBayesPredict": opaque bytes, then the published range, the addresses of the first row address
   // and of the one behind the last.
   static ir::Type getType();
   static constexpr NamedField modelBegin{1, "modelBegin"};
   static constexpr NamedField modelEnd{2, "modelEnd"};

   using T = norda::NaiveBayesPredict;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseMem, &T::releaseMem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreModelTuple, &T::storeModelTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinalizeModel, &T::finalizeModel, 0);
};

template <>
struct ProxyClassOf<norda::NaiveBayesPredict> {
   using type = proxy::NaiveBayesPredict;
};

}
