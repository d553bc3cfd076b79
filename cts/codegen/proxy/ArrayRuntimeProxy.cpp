// The start-up binding of the array run time's proxies.
#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = ArrayRuntime;
// In the order of the header.
const RuntimeFunctionUnitBinding startupBinding{&P::CinputArray::binding, &P::CinputArrayMask::binding,
   &P::CinputArrayKnownSafe::binding, &P::CinputArrayRaw::binding, &P::CcastTextToArray::binding, &P::CinputStoredArray::binding, &P::CoutputArray::binding,
   &P::CinputBinaryArray::binding,
   &P::CinputBinaryArrayRaw::binding, &P::CoutputBinaryArray::binding, &P::CinputPGBinaryArray::binding,
   &P::CinputPGBinaryArrayRaw::binding, &P::CoutputPGBinaryArray::binding, &P::CinputHiveBinaryArray::binding,
   &P::CinputHiveBinaryArrayRaw::binding, &P::CoutputHiveBinaryArray::binding, &P::CaccessArray::binding,
   &P::CsliceArray::binding, &P::CelementCount::binding, &P::Cndims::binding, &P::Cdims::binding, &P::Clength::binding,
   &P::ClowerBound::binding, &P::CupperBound::binding, &P::CappendElement::binding, &P::CprependElement::binding, &P::Cconcat::binding,
   &P::CarrayIn::binding, &P::CarrayToString::binding, &P::CcastToText::binding, &P::CstringToArray::binding, &P::CsortArray::binding, &P::CregexpMatch::binding, &P::CregexpSplitToArray::binding, &P::CcompareArrays::binding, &P::CcompareNumericArrays::binding, &P::CrescaleNumericArray::binding, &P::CrescaleNumericArrayMask::binding, &P::CrescaleNumericArrayKnownSafe::binding, &P::ChashWordOfArray::binding, &P::CarrayAggBase::binding, &P::CarrayAggBaseString::binding,
   &P::CarrayAggBaseArray::binding, &P::CarrayAggBaseStringArray::binding, &P::CarrayAggMerge::binding,
   &P::CarrayAggMergeString::binding, &P::CarrayAggMergeValue::binding, &P::CarrayAggMergeValueString::binding,
   &P::CarrayAggMergeValueArray::binding, &P::CarrayAggMergeValueStringArray::binding, &P::CarrayAggFinish::binding,
   &P::CarrayAggFinishString::binding, &P::CarrayAggReusePrevWindowFrame::binding};

}

}
