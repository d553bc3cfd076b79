// The class types and proxies of the CSV and TEXT scan (norda::CSVScan) for generated code: the
// per-worker output record and its column records, their set-up and release, the scan's entry with
// the signature of its row consumer, and the TEXT unescaping.
#pragma once

#include "cts/codegen/proxy/ExternalFormatSourceProxy.hpp"
#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/CSVScan.hpp"

namespace norda::codegen::proxy {

struct CSVScanColumn {
   // "norda::CSVScan::Column": the current field's length, bytes and flags.
   static ir::Type getType();
   static constexpr NamedField length{0, "length"};
   static constexpr NamedField data{2, "data"};
   static constexpr NamedField needsValidation{4, "needsValidation"};
   static constexpr NamedField quotedOrEscaped{5, "quotedOrEscaped"};
};

struct CSVScanOutput {
   // "norda::CSVScan::Output": the pointer to the first column record.
   static ir::Type getType();
   static constexpr NamedField columns{0, "columns"};

   struct Cinitialize final : RuntimeFunctionProxy<Cinitialize, &norda::CSVScan::Output::initialize, 0> {
      static constexpr const char* functionName = "&norda::CSVScan::Output::initialize";
   };
   struct Cdestroy final : RuntimeFunctionProxy<Cdestroy, &norda::CSVScan::Output::destroy, 0> {
      static constexpr const char* functionName = "&norda::CSVScan::Output::destroy";
   };
};

struct CSVScan {
   // The scan's entry, launched as a pipeline: its callback is the generated row consumer.
   struct CexecuteScan final : RuntimeFunctionProxy<CexecuteScan, &norda::CSVScan::executeScan, 0> {
      static constexpr const char* functionName = "&norda::CSVScan::executeScan";
      // int1 (int8* state, int8* thread state, norda::CSVScan::Output* output, int1* flag, int64 line number).
      static values::ProxySignature getCallbackSignature();
   };
   struct CunescapeTextStringInPlace final : RuntimeFunctionProxy<CunescapeTextStringInPlace, &norda::CSVScan::unescapeTextStringInPlace, 0> {
      static constexpr const char* functionName = "&norda::CSVScan::unescapeTextStringInPlace";
   };
   struct CinputField final : RuntimeFunctionProxy<CinputField, &norda::CSVScan::inputField, 0> {
      static constexpr const char* functionName = "&norda::CSVScan::inputField";
   };
};

template <>
struct ProxyClassOf<norda::CSVScan::Output> {
   using type = proxy::CSVScanOutput;
};

template <>
struct ProxyClassOf<norda::CSVScan::Column> {
   using type = proxy::CSVScanColumn;
};

}
