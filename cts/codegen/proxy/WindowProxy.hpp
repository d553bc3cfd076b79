// The class type and proxies of the in-memory window operator (norda::Window) for generated code, which keeps the
// object in its query state, stores the input rows, has them sorted and the per-row figures computed, and reads them
// (selecting percentiles through the walking worker's selector); and the class type of the description of a segment
// tree that generated code hands to the window.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/proxy/OrderedSelectorProxy.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/Window.hpp"

namespace norda::codegen::proxy {

struct Window {
   // "norda::Window": the run-time object's size and alignment, opaque.
   static ir::Type getType();
   // "norda::Window::IndexDescription", a norda::SegmentTreeDescription: `entrySize` int64, `aggregate` and
   // `aggregateStree` int8* (the two generated folds).
   struct IndexDescription {
      static constexpr NamedField entrySize{0, "entrySize"};
      static constexpr NamedField aggregate{1, "aggregate"};
      static constexpr NamedField aggregateStree{2, "aggregateStree"};
      static ir::Type getType();
   };
   // "norda::Window::Frame": `row`, `begin`, `end` and the four bounds of the excluded ranges, int64 each.
   struct Frame {
      static constexpr NamedField row{0, "row"};
      static constexpr NamedField begin{1, "begin"};
      static constexpr NamedField end{2, "end"};
      // Bound i of the excluded ranges is field firstExcluded + i.
      static constexpr NamedField firstExcluded{3, "excluded"};
      static ir::Type getType();
   };
   // "norda::Window::PercentileChoice": `fraction` double, `upper` int64, `weight` double.
   struct PercentileChoice {
      static constexpr NamedField fraction{0, "fraction"};
      static constexpr NamedField upper{1, "upper"};
      static constexpr NamedField weight{2, "weight"};
      static ir::Type getType();
   };

   using T = norda::Window;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   // The merge of the stored rows on its own, and the memory of the rows: what it holds, and its release.
   NORDA_RUNTIME_FUNCTION_PROXY(CmergePools, &T::mergePools, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetMemoryConsumption, &T::getMemoryConsumption, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseMem, &T::releaseMem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortRows, &T::sortRows, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsortRowsMT, &T::sortRowsMT, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetRows, &T::getRows, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetRowCount, &T::getRowCount, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CpartitionSelector, &T::partitionSelector, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfindFirstPred, &T::findFirstPred, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfindFirst, &T::findFirst, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfindLast, &T::findLast, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowNonPositiveNthValue, &T::throwNonPositiveNthValue, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CframeRank, &T::frameRank, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CframeNthRow, &T::frameNthRow, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CframeShiftRow, &T::frameShiftRow, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CframePercentile, &T::framePercentile, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdescribeSegmentTrees, &T::describeSegmentTrees, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetSegmentTrees, &T::getSegmentTrees, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetSegmentTreeStart, &T::getSegmentTreeStart, 0);
   // A pipeline launch: the launcher generates the callback with the callback signature's types.
   struct CexecuteScan final : RuntimeFunctionProxy<CexecuteScan, &T::executeScan, 0> {
      static constexpr const char* functionName = "&T::executeScan";
      // int1 (int8*, int8*, int64, int64): query state, worker state and the range of rows.
      static values::ProxySignature getCallbackSignature();
   };
};

template <>
struct ProxyClassOf<norda::Window> {
   using type = proxy::Window;
};

template <>
struct ProxyClassOf<norda::Window::Frame> {
   using type = proxy::Window::Frame;
};

template <>
struct ProxyClassOf<norda::Window::PercentileChoice> {
   using type = proxy::Window::PercentileChoice;
};

template <>
struct ProxyClassOf<norda::SegmentTreeDescription> {
   using type = proxy::Window::IndexDescription;
};

}
