// The handle of a function kernel, whose context holds the parameter types and the function number.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

#include <cstdint>
#include <memory>

namespace norda {

inline KernelHandle makeFunctionKernelHandle(void* entry, Type left, Type right, uint32_t functionId, bool needsResources = false) {
   KernelHandle handle;
   handle.owner = std::make_unique<KernelContext>(KernelContext{left, right, static_cast<uint8_t>(functionId)});
   handle.entry = entry;
   handle.context = handle.owner.get();
   handle.needsQueryResources = needsResources;
   return handle;
}

}
