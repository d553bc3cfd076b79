// The start-up binding of the profile trace's proxies.
#include "cts/codegen/proxy/ProfileProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&Profile::CenterTraceScope::binding, &Profile::CleaveTraceScope::binding};

}

}
