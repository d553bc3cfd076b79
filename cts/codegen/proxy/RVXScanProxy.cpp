// The class types of the extract scan, built once per process, the signature of its block consumer
// and the start-up binding of its functions.
#include "cts/codegen/proxy/RVXScanProxy.hpp"

#include <array>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&RVXScan::Cenumerate::binding, &RVXScan::CscanNext::binding};

// The layout generated code relies on.
using RuntimeBuffer = norda::RVXScan::ColumnOutputBuffer;
using RuntimeOutput = norda::RVXScan::ScanOutput;
// Two 8-byte pointers make up the 16 bytes. The descriptors below repeat these numbers as
// literals, so a changed run-time struct stops the build here instead of making generated code
// read at wrong offsets.
static_assert(sizeof(RuntimeBuffer) == 16 && alignof(RuntimeBuffer) == 8 && offsetof(RuntimeBuffer, data) == 0 && offsetof(RuntimeBuffer, nulls) == 8);
static_assert(sizeof(RuntimeOutput) == 16 && alignof(RuntimeOutput) == 8 && offsetof(RuntimeOutput, output) == 0 &&
              offsetof(RuntimeOutput, numTuplesInCurBlock) == 8);

}

ir::Type RVXScanColumnOutputBuffer::getType() {
   // Size 16 and alignment as a power of two: 3 stands for 1 << 3 = 8. The field order must match
   // the header's indices, data 0 and nulls 1.
   static const ir::ClassDescriptor descriptor{"norda::RVXScan::ColumnOutputBuffer", 16, 3,
                                               {ir::Type(ir::Type::Data128).pointerTo(), ir::Type(ir::Type::Int8).pointerTo()}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type RVXScanOutput::getType() {
   // Asks for the column buffer's type through getType, which builds it on first use, so neither
   // type depends on being initialised first.
   static const ir::ClassDescriptor descriptor{"norda::RVXScan::ScanOutput", 16, 3,
                                               {RVXScanColumnOutputBuffer::getType().pointerTo(), ir::Type(ir::Type::Int64)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

values::ProxySignature RVXScan::Cenumerate::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   // Static because the returned signature is given a pointer into this array, which must not die
   // with the call.
   static const std::array<ir::Type, 3> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                   ir::Type(ir::Type::Int8).pointerTo()};
   return {result, arguments.data(), arguments.size()};
}

}
