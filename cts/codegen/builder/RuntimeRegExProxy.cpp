// The class type of the run-time regular expression, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/builder/RuntimeRegExProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&RuntimeRegEx::Ccreate::binding, &RuntimeRegEx::CcreateEmpty::binding,
   &RuntimeRegEx::Cdestroy::binding};

static_assert(sizeof(norda::RuntimeRegEx) == 72 && alignof(norda::RuntimeRegEx) == 8);

}

ir::Type RuntimeRegEx::getType() {
   static const ir::ClassDescriptor descriptor{"norda::RuntimeRegEx", 72, 3, {ir::Type(ir::Type::Int8).arrayOf(72)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
