// The class types and proxies of the extract scan (norda::RVXScan) for generated code: the block
// output with its column buffers, the scan's entry with the signature of its block consumer, and the
// step that reads the next block.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/RVXScan.hpp"

namespace norda::codegen::proxy {

struct RVXScanColumnOutputBuffer {
   // "norda::RVXScan::ColumnOutputBuffer": the rows' storage words and null flags.
   static ir::Type getType();
   static constexpr NamedField data{0, "data"};
   static constexpr NamedField nulls{1, "nulls"};
};

struct RVXScanOutput {
   // "norda::RVXScan::ScanOutput": the buffers and the block's row count.
   static ir::Type getType();
   static constexpr NamedField output{0, "output"};
   static constexpr NamedField numTuplesInCurBlock{1, "numTuplesInCurBlock"};
};

struct RVXScan {
   // The scan's entry, launched as a pipeline: its callback is the generated block consumer.
   struct Cenumerate final : RuntimeFunctionProxy<Cenumerate, &norda::RVXScan::enumerate, 0> {
      static constexpr const char* functionName = "&norda::RVXScan::enumerate";
      // int1 (int8* state, int8* thread state, int8* scan data).
      static values::ProxySignature getCallbackSignature();
   };
   struct CscanNext final : RuntimeFunctionProxy<CscanNext, &norda::RVXScan::scanNext, 0> {
      static constexpr const char* functionName = "&norda::RVXScan::scanNext";
   };
};

template <>
struct ProxyClassOf<norda::RVXScan::ScanOutput> {
   using type = proxy::RVXScanOutput;
};

template <>
struct ProxyClassOf<norda::RVXScan::ColumnOutputBuffer> {
   using type = proxy::RVXScanColumnOutputBuffer;
};

}
