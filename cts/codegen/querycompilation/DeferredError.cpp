// Raising the errors of constants from generated code.
#include "cts/codegen/querycompilation/DeferredError.hpp"

namespace norda::codegen {

void DeferredError::raise(const void* deferred) { throw static_cast<const DeferredError*>(deferred)->error; }

}
