// The class types and proxies of the Arrow scan (norda::ApacheArrowScan) for generated code: the
// per-worker output record and its column records, their set-up and release, and the scan's entry
// with the signature of its row consumer.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/ApacheArrowScan.hpp"

namespace norda::codegen::proxy {

struct ApacheArrowScanColumn {
   // "norda::ApacheArrowScan::Column": the current value's address, length and null flag.
   static ir::Type getType();
   static constexpr NamedField value{0, "value"};
   static constexpr NamedField length{1, "length"};
   static constexpr NamedField isNull{3, "isNull"};
};

struct ApacheArrowScanOutput {
   // "norda::ApacheArrowScan::Output": the pointer to the first column record.
   static ir::Type getType();
   static constexpr NamedField columns{0, "columns"};

   struct Cinitialize final : RuntimeFunctionProxy<Cinitialize, &norda::ApacheArrowScan::Output::initialize, 0> {
      static constexpr const char* functionName = "&norda::ApacheArrowScan::Output::initialize";
   };
   struct Cdestroy final : RuntimeFunctionProxy<Cdestroy, &norda::ApacheArrowScan::Output::destroy, 0> {
      static constexpr const char* functionName = "&norda::ApacheArrowScan::Output::destroy";
   };
};

struct ApacheArrowScan {
   // The scan's entry, launched as a pipeline: its callback is the generated row consumer.
   struct CexecuteScan final : RuntimeFunctionProxy<CexecuteScan, &norda::ApacheArrowScan::executeScan, 0> {
      static constexpr const char* functionName = "&norda::ApacheArrowScan::executeScan";
      // int1 (int8* state, int8* thread state, norda::ApacheArrowScan::Output* output).
      static values::ProxySignature getCallbackSignature();
   };
};

template <>
struct ProxyClassOf<norda::ApacheArrowScan::Output> {
   using type = proxy::ApacheArrowScanOutput;
};

template <>
struct ProxyClassOf<norda::ApacheArrowScan::Column> {
   using type = proxy::ApacheArrowScanColumn;
};

}
