// The kernels of the catalog, session and description functions and of json access: pg_table_is_visible,
// pg_function_is_visible, pg_get_userbyid, current_setting and the syntax-tree dump of one argument;
// col_description, obj_description and shobj_description, and -> and ->> of a json document by a key or a position.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda {

// A handle without entry when the function is none of these or does not take the type.
KernelHandle lookupCatalogUnaryKernel(uint32_t functionId, Type argument);
// A handle without entry when the function is none of these or does not take the types.
KernelHandle lookupCatalogBinaryKernel(uint32_t functionId, Type left, Type right);

}
