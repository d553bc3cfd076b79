// The class types of the binary COPY scan, built once per process, the signature of its row
// consumer and the start-up binding of its entry.
#include "cts/codegen/proxy/BinaryScanProxy.hpp"

#include <array>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&BinaryScan::Cscan::binding};

// The layout generated code relies on; the scan is polymorphic, whose member offsets the compiler
// computes all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using RuntimeScan = norda::BinaryScan;
using RuntimeColumn = norda::BinaryScan::Column;
static_assert(sizeof(RuntimeColumn) == 80 && alignof(RuntimeColumn) == 8);
static_assert(offsetof(RuntimeColumn, data) == 0 && offsetof(RuntimeColumn, length) == 40 && offsetof(RuntimeColumn, null) == 72);
static_assert(sizeof(RuntimeScan) == 96 && alignof(RuntimeScan) == 8);
static_assert(offsetof(RuntimeScan, output) == 24 && offsetof(RuntimeScan, logInvalidUTF8) == 89);
#pragma GCC diagnostic pop

}

ir::Type BinaryScan::Column::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      return ir::ClassDescriptor{"norda::BinaryScan::Column", 80, 3,
                                 {bytes.pointerTo(), bytes.arrayOf(32), ir::Type(ir::Type::Int32), bytes.arrayOf(28),
                                  ir::Type(ir::Type::Int1), bytes.arrayOf(7)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type BinaryScan::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      return ir::ClassDescriptor{"norda::BinaryScan", 96, 3,
                                 {bytes.arrayOf(24), Column::getType().pointerTo(), bytes.arrayOf(57), ir::Type(ir::Type::Int1),
                                  bytes.arrayOf(6)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

values::ProxySignature BinaryScan::Cscan::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   static const std::array<ir::Type, 3> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                   BinaryScan::getType().pointerTo()};
   return {result, arguments.data(), arguments.size()};
}

}
