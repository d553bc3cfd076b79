// The class types of the CSV and TEXT scan, built once per process, the signature of its row
// consumer and the start-up binding of its functions.
#include "cts/codegen/proxy/CSVScanProxy.hpp"

#include <array>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

// Binds the functions of the CSV and TEXT scan and describes its output and column records to
// generated code. For a row, the scan calls the generated consumer with the output record, whose
// first member leads to the column records holding each field's length, bytes and flags. The field
// numbers in the header, the member lists in getType() and the assertions below describe one
// layout and must change together.
const RuntimeFunctionUnitBinding startupBinding{&CSVScanOutput::Cinitialize::binding, &CSVScanOutput::Cdestroy::binding,
                                                &CSVScan::CexecuteScan::binding, &CSVScan::CunescapeTextStringInPlace::binding, &CSVScan::CinputField::binding};

// The layout generated code relies on; the records hold vectors, whose member offsets the compiler
// computes all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using RuntimeColumn = norda::CSVScan::Column;
using RuntimeOutput = norda::CSVScan::Output;
static_assert(sizeof(RuntimeColumn) == 56 && alignof(RuntimeColumn) == 8);
static_assert(offsetof(RuntimeColumn, length) == 0 && offsetof(RuntimeColumn, data) == 8 && offsetof(RuntimeColumn, needsValidation) == 49 &&
              offsetof(RuntimeColumn, quotedOrEscaped) == 50);
static_assert(sizeof(RuntimeOutput) == 40 && alignof(RuntimeOutput) == 8 && offsetof(RuntimeOutput, columns) == 0);
#pragma GCC diagnostic pop

}

ir::Type CSVScanColumn::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      // Gaps count as members too: the 4 bytes after the length are number 1, so data is 2. The 33
      // bytes from 16 to 48 are number 3, which makes the flags at 49 and 50 numbers 4 and 5.
      return ir::ClassDescriptor{"norda::CSVScan::Column", 56, 3,
                                 {ir::Type(ir::Type::Int32), bytes.arrayOf(4), bytes.pointerTo(), bytes.arrayOf(33), ir::Type(ir::Type::Int1),
                                  ir::Type(ir::Type::Int1), bytes.arrayOf(5)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

// The initialiser asks for the column's type, so CSVScanColumn::getType() must not ask for this
// one in turn: entering a static's initialiser again while it runs is undefined behaviour.
ir::Type CSVScanOutput::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      return ir::ClassDescriptor{"norda::CSVScan::Output", 40, 3, {CSVScanColumn::getType().pointerTo(), bytes.arrayOf(32)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

values::ProxySignature CSVScan::CexecuteScan::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   // Order and types have to match the call the scan makes. Unlike the consumers of the Arrow and
   // binary scans, this one takes two more arguments after the output record, a flag address and
   // the line number.
   static const std::array<ir::Type, 5> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                   CSVScanOutput::getType().pointerTo(), ir::Type(ir::Type::Int1).pointerTo(),
                                                   ir::Type(ir::Type::Int64)};
   return {result, arguments.data(), arguments.size()};
}

}
