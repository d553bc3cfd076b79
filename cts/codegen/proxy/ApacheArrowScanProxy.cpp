// The class types of the Arrow scan, built once per process, the signature of its row consumer and
// the start-up binding of its functions.
#include "cts/codegen/proxy/ApacheArrowScanProxy.hpp"

#include <array>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

// Binds the three functions of the Arrow scan and describes its records to generated code. The row
// consumer receives a pointer to the output record, follows the column pointer at its start and
// reads the column records by the field numbers of the header. The assertions below pin the C++
// layout that the two getType() functions write out by hand, so a layout change has to be made in
// both places.
const RuntimeFunctionUnitBinding startupBinding{&ApacheArrowScanOutput::Cinitialize::binding, &ApacheArrowScanOutput::Cdestroy::binding,
                                                &ApacheArrowScan::CexecuteScan::binding};

// The layout generated code relies on; the output holds a vector, whose member offsets the compiler
// computes all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using RuntimeColumn = norda::ApacheArrowScan::Column;
using RuntimeOutput = norda::ApacheArrowScan::Output;
static_assert(sizeof(RuntimeColumn) == 24 && alignof(RuntimeColumn) == 8);
// The member list in getType() reaches these offsets by adding up sizes: 8 for the pointer, 4 for
// the length, then four single bytes at 12 to 15, which puts widened at 16 and the end at 24.
static_assert(offsetof(RuntimeColumn, value) == 0 && offsetof(RuntimeColumn, length) == 8 && offsetof(RuntimeColumn, requested) == 12 &&
              offsetof(RuntimeColumn, isNull) == 13 && offsetof(RuntimeColumn, type) == 14 && offsetof(RuntimeColumn, widened) == 16);
static_assert(sizeof(RuntimeOutput) == 40 && alignof(RuntimeOutput) == 8 && offsetof(RuntimeOutput, columns) == 0);
#pragma GCC diagnostic pop

}

ir::Type ApacheArrowScanColumn::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      // A member's position in this list is its field number: isNull is 3 because requested stands
      // before it at 2. Inserting or joining members shifts the numbers the header's NamedField
      // constants hold.
      return ir::ClassDescriptor{"norda::ApacheArrowScan::Column", 24, 3,
                                 {bytes.pointerTo(), ir::Type(ir::Type::Int32), ir::Type(ir::Type::Int1), ir::Type(ir::Type::Int1),
                                  bytes, bytes, ir::Type(ir::Type::Int64)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type ApacheArrowScanOutput::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      return ir::ClassDescriptor{"norda::ApacheArrowScan::Output", 40, 3, {ApacheArrowScanColumn::getType().pointerTo(), bytes.arrayOf(32)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

values::ProxySignature ApacheArrowScan::CexecuteScan::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   // Static because the signature is returned with a bare pointer into this array; a local array
   // would be gone when the caller reads it.
   static const std::array<ir::Type, 3> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                   ApacheArrowScanOutput::getType().pointerTo()};
   return {result, arguments.data(), arguments.size()};
}

}
