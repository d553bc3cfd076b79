// The kernels of the description and json access functions: obj_description and shobj_description, and -> and
// ->> of a json document by a key or a position.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda {

// A handle without entry when the function is none of these or does not take the types.
KernelHandle lookupCatalogBinaryKernel(uint32_t functionId, Type left, Type right);

}
