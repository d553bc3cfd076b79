// The class types, named fields and scan proxy of the record-columnar and sequence file scan (norda::RCFileScan)
// for generated code.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/RCFileScan.hpp"

namespace norda::codegen::proxy {

struct RCFileScan {
   struct Column {
      // "norda::RCFileScan::Column": the current value's length and first byte, opaque decoding
      // state behind them.
      static ir::Type getType();
      static constexpr NamedField length{0, "length"};
      static constexpr NamedField data{2, "data"};
   };

   // "norda::RCFileScan": the pointer to the first column between opaque stretches.
   static ir::Type getType();
   static constexpr NamedField output{1, "output"};

   // The scan's entry, launched as a pipeline: its callback is the generated row consumer.
   struct Cscan final : RuntimeFunctionProxy<Cscan, &norda::RCFileScan::scan, 0> {
      static constexpr const char* functionName = "&norda::RCFileScan::scan";
      // int1 (int8* state, int8* thread state, norda::RCFileScan* scan).
      static values::ProxySignature getCallbackSignature();
   };
};

template <>
struct ProxyClassOf<norda::RCFileScan> {
   using type = proxy::RCFileScan;
};

template <>
struct ProxyClassOf<norda::RCFileScan::Column> {
   using type = proxy::RCFileScan::Column;
};

}
