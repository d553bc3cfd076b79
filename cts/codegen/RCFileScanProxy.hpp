// The class types, named fields and scan proxy of the record-columnar and sequence file scan (norda::RCFileScan)
// for generated code.
#pragma once

#include "cts/codegen/ExternalFormatSourceProxy.hpp"
#include "cts/codegen/NamedField.hpp"
#include "cts/codegen/QueryContextProxy.hpp"
#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "cts/codegen/ThreadStateContainerProxy.hpp"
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

   using T = norda::RCFileScan;
   NORDA_RUNTIME_FUNCTION_PROXY(Cscan, &T::scan, 0);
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
