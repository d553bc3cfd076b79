// The class types and proxy of the binary COPY scan (norda::BinaryScan) for generated code: the
// scan object and its column records, the scan's entry and the signature of its row consumer.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/BinaryScan.hpp"

namespace norda::codegen::proxy {

struct BinaryScan {
   struct Column {
      // "norda::BinaryScan::Column": the current row's value bytes, their length and the null flag.
      static ir::Type getType();
      static constexpr NamedField data{0, "data"};
      static constexpr NamedField length{2, "length"};
      static constexpr NamedField null{4, "null"};
   };

   // "norda::BinaryScan": the pointer to the first column and the invalid-UTF-8 logging flag.
   static ir::Type getType();
   static constexpr NamedField output{1, "output"};
   static constexpr NamedField logInvalidUTF8{3, "logInvalidUTF8"};

   // The scan's entry, launched as a pipeline: its callback is the generated row consumer.
   struct Cscan final : RuntimeFunctionProxy<Cscan, &norda::BinaryScan::scan, 0> {
      static constexpr const char* functionName = "&norda::BinaryScan::scan";
      // int1 (int8* state, int8* thread state, norda::BinaryScan* scan).
      static values::ProxySignature getCallbackSignature();
   };
};

template <>
struct ProxyClassOf<norda::BinaryScan> {
   using type = proxy::BinaryScan;
};

template <>
struct ProxyClassOf<norda::BinaryScan::Column> {
   using type = proxy::BinaryScan::Column;
};

}
