// The class type of norda::StringAllocator, built once per process.
#include "cts/codegen/builder/StringAllocatorProxy.hpp"

namespace norda::codegen::proxy {

ir::Type StringAllocator::getType() {
   static const ir::ClassDescriptor descriptor{"norda::StringAllocator", 8, 3, {ir::Type(ir::Type::Int8).arrayOf(8)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
