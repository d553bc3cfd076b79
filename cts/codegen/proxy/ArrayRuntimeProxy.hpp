// The proxies of the array run time (norda::ArrayRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"

namespace norda::codegen::proxy {

// The input and output of every form are reached through their proxy objects; subscripting and slicing, the
// dimension functions, the joins, arrayIn and the aggregate through their call helpers.
struct ArrayRuntime {
   using T = norda::ArrayRuntime;
   // The text form has four inputs, each a function name of its own, so &T::name picks exactly one
   // function without a cast. A proxy added to this struct also needs its entry in the binding
   // list of the .cpp, which follows the order here.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputArray, &T::inputArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputArrayMask, &T::inputArrayMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputArrayKnownSafe, &T::inputArrayKnownSafe, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputArrayRaw, &T::inputArrayRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcastTextToArray, &T::castTextToArray, 0);
   // A further input beside the text ones; it has no output of its own in this struct.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputStoredArray, &T::inputStoredArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputArray, &T::outputArray, 0);
   // From here each binary form repeats one pattern of input, Raw input and output, without the
   // Mask and KnownSafe variants of the text form.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryArray, &T::inputBinaryArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryArrayRaw, &T::inputBinaryArrayRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryArray, &T::outputBinaryArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryArray, &T::inputPGBinaryArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryArrayRaw, &T::inputPGBinaryArrayRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryArray, &T::outputPGBinaryArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryArray, &T::inputHiveBinaryArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryArrayRaw, &T::inputHiveBinaryArrayRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryArray, &T::outputHiveBinaryArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CaccessArray, &T::accessArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsliceArray, &T::sliceArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CelementCount, &T::elementCount, 0);
   // The dimension functions pass 0 like their neighbours: the flags are set by hand for each
   // proxy and are not derived from the function's signature.
   NORDA_RUNTIME_FUNCTION_PROXY(Cndims, &T::ndims, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdims, &T::dims, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Clength, &T::length, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClowerBound, &T::lowerBound, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CupperBound, &T::upperBound, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CappendElement, &T::appendElement, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprependElement, &T::prependElement, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cconcat, &T::concat, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayIn, &T::arrayIn, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayToString, &T::arrayToString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcastToText, &T::castToText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstringToArray, &T::stringToArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortArray, &T::sortArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpMatch, &T::regexpMatch, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpSplitToArray, &T::regexpSplitToArray, 0);
   // ReadOnly declares to the code generator that the call writes no memory. The function has to
   // keep to that: if it came to fill a cache or an out-parameter, the flag would have to go, or
   // calls could be merged or dropped wrongly.
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareArrays, &T::compareArrays, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareNumericArrays, &T::compareNumericArrays, ir::FunctionFlags::ReadOnly);
   // Rescaling is split like the text input into a plain, a Mask and a KnownSafe function, but has
   // no Raw one. None of the three carries the ReadOnly flag of the numeric comparison above.
   NORDA_RUNTIME_FUNCTION_PROXY(CrescaleNumericArray, &T::rescaleNumericArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CrescaleNumericArrayMask, &T::rescaleNumericArrayMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CrescaleNumericArrayKnownSafe, &T::rescaleNumericArrayKnownSafe, 0);
   // The last of the three ReadOnly proxies; the aggregate functions that follow all pass 0.
   NORDA_RUNTIME_FUNCTION_PROXY(ChashWordOfArray, &T::hashWordOfArray, ir::FunctionFlags::ReadOnly);
   // ARRAY_AGG: single values or array values, of fixed size or dynamic strings.
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggBase, &T::arrayAggBase, 0);
   // The suffixes combine two choices: String for dynamic strings and Array for array values. An
   // aggregate over arrays of strings therefore starts with arrayAggBaseStringArray, one over
   // fixed-size single values with the plain arrayAggBase.
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggBaseString, &T::arrayAggBaseString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggBaseArray, &T::arrayAggBaseArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggBaseStringArray, &T::arrayAggBaseStringArray, 0);
   // Merge comes in two variants, told apart by String alone; it has no Array variant.
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggMerge, &T::arrayAggMerge, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggMergeString, &T::arrayAggMergeString, 0);
   // MergeValue has the same four variants as Base, so the suffix chosen for the base has an exact
   // counterpart here.
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggMergeValue, &T::arrayAggMergeValue, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggMergeValueString, &T::arrayAggMergeValueString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggMergeValueArray, &T::arrayAggMergeValueArray, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggMergeValueStringArray, &T::arrayAggMergeValueStringArray, 0);
   // Finish again splits on String alone: the Array bases have no finish with their own suffix.
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggFinish, &T::arrayAggFinish, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggFinishString, &T::arrayAggFinishString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CarrayAggReusePrevWindowFrame, &T::arrayAggReusePrevWindowFrame, 0);
};

}
