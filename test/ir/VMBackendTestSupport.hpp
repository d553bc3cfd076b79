// Test support for the VM backend: compiling a hand-built unit and calling its functions through
// their lambdas with packed arguments.
#pragma once

#include "VMTestSupport.hpp"
#include "ir/IRContainer.hpp"
#include "ir/VMBackend.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace norda::codegen::test {

// The arguments packed back to back, each in its own size.
template <class... Arguments>
std::vector<uint8_t> packArguments(Arguments... arguments) {
   std::vector<uint8_t> block;
   [[maybe_unused]] auto pack = [&](auto value) {
      size_t at = block.size();
      block.resize(at + sizeof(value));
      std::memcpy(block.data() + at, &value, sizeof(value));
   };
   (pack(arguments), ...);
   block.resize(block.size() + 1);
   return block;
}

// Calls a function of the latest compile through its lambda; must run on a VM thread.
template <class R, class... Arguments>
R callLambda(VMBackend& backend, ir::IRFunction function, Arguments... arguments) {
   std::vector<uint8_t> block = packArguments(arguments...);
   alignas(16) uint8_t result[16] = {};
   runVMLambda(backend.getFunction(function), result, block.data());
   return slotValue<R>(result);
}

}
