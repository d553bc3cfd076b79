// The start-up binding of the broken constraint's proxies.
#include "cts/codegen/proxy/ConstraintViolationProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&ConstraintViolation::CraiseRepeatedKey::binding, &ConstraintViolation::CraiseMissingReference::binding,
                                                &ConstraintViolation::CraiseNullInColumn::binding};

}

}
