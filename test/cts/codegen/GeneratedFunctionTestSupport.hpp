// Test support for generated functions: calling a compiled function of a code container with its arguments
// packed, on a thread with a worker's stack.
#pragma once

#include "cts/codegen/FunctionHelper.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/Lambda.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <cstdint>
#include <vector>

namespace norda::codegen::test {

template <class R, class... Arguments>
R runGenerated(const GeneratedFunction& function, Arguments... arguments) {
   std::vector<uint8_t> packed = packArguments(arguments...);
   alignas(16) uint8_t result[16] = {};
   runOnVMThread([&] { runVMLambda(Lambda(function.resolve()), result, packed.data()); });
   return slotValue<R>(result);
}

}
