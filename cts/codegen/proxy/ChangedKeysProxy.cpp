// The start-up binding of the changed-key log's proxy.
#include "cts/codegen/proxy/ChangedKeysProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&ChangedKeys::ClogValue::binding};

}

}
