// The start-up binding of the string hash proxies.
#include "cts/codegen/hash/HashProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = Hash;
// This constant takes the binding addresses of the six string hash proxies during static
// initialisation, so a further string hash needs its own entry here.
const RuntimeFunctionUnitBinding startupBinding{&P::ChashString::binding,          &P::CidentityHashString::binding,
                                                &P::CfnvHashString::binding,       &P::CfibonacciHashString::binding,
                                                &P::CfibonacciHashString2::binding, &P::ClarsonHashString::binding};

}

}
