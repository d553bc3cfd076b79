// The class type of norda::Collator, built once per process.
#include "cts/codegen/builder/CollatorProxy.hpp"

#include "rts/runtime/locale/Collator.hpp"

namespace norda::codegen::proxy {

ir::Type Collator::getType() {
   static_assert(alignof(norda::Collator) == 8);
   static const ir::ClassDescriptor descriptor{"norda::Collator", sizeof(norda::Collator), 3, {ir::Type(ir::Type::Int8).arrayOf(sizeof(norda::Collator))}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
