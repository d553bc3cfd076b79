// The class type of norda::Type, built once per process.
#include "cts/codegen/builder/TypeProxy.hpp"

namespace norda::codegen::proxy {

ir::Type Type::getType() {
   static const ir::ClassDescriptor descriptor{"norda::Type", 8, 2, {ir::Type(ir::Type::Int8).arrayOf(8)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   static_assert(sizeof(norda::Type) == 8 && alignof(norda::Type) == 4);
   return type;
}

}
