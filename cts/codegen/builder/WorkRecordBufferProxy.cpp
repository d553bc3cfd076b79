// The class type of a work-record buffer and the start-up binding of its functions.
#include "cts/codegen/builder/WorkRecordBufferProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&WorkRecordBuffer::Cinit::binding, &WorkRecordBuffer::Cdestroy::binding};

using Buffer = norda::LambdaProgressTracking::WorkRecord::Buffer;
static_assert(sizeof(Buffer) == 32 && alignof(Buffer) == 8);

}

ir::Type WorkRecordBuffer::getType() {
   static const ir::ClassDescriptor descriptor{"norda::LambdaProgressTracking::WorkRecord::Buffer", 32, 3,
                                               {ir::Type(ir::Type::Int8).arrayOf(32)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
