// The handle of a function kernel, whose context holds the parameter types and the function number.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

#include <cstdint>

namespace norda {

inline KernelHandle makeFunctionKernelHandle(void* entry, Type left, Type right, uint32_t functionId, bool needsResources = false) {
   return KernelHandle{entry, KernelContext{left, right, static_cast<uint8_t>(functionId)}, needsResources, nullptr, {}};
}

}
