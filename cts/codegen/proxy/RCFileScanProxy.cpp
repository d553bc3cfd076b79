// The class types of the record-columnar and sequence file scan, built once per process, and the start-up
// binding of its proxy.
#include "cts/codegen/proxy/RCFileScanProxy.hpp"

#include <array>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&RCFileScan::Cscan::binding};

// Generated code reads these fields at their offsets. The scan is not standard-layout (it has a
// virtual destructor), where offsetof is conditionally supported; the compiler supports it for
// single inheritance.
using Scan = norda::RCFileScan;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Scan, columns) == 24);
static_assert(offsetof(Scan::Column, length) == 0 && offsetof(Scan::Column, value) == 8);
#pragma GCC diagnostic pop
static_assert(sizeof(Scan) == 80 && alignof(Scan) == 8);
static_assert(sizeof(Scan::Column) == 88 && alignof(Scan::Column) == 8);

}

ir::Type RCFileScan::Column::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      return ir::ClassDescriptor{"norda::RCFileScan::Column", 88, 3,
                                 {ir::Type(ir::Type::Int32), bytes.arrayOf(4), bytes.pointerTo(), bytes.arrayOf(72)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type RCFileScan::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      return ir::ClassDescriptor{"norda::RCFileScan", 80, 3,
                                 {bytes.arrayOf(24), Column::getType().pointerTo(), bytes.arrayOf(48)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

values::ProxySignature RCFileScan::Cscan::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   static const std::array<ir::Type, 3> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                   RCFileScan::getType().pointerTo()};
   return {result, arguments.data(), arguments.size()};
}

}
