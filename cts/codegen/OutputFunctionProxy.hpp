// The proxies of the types' value output functions, through which generated code calls the output function
// that a type's logic names for a result format.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

namespace values {
class ProxyMethod;
}

namespace proxy {

// The proxy of the function the type's logic names for the format; null when the type has none there. The
// function's arguments: the string allocator, the output writer, its context, the type and the value's word.
const values::ProxyMethod* findOutputFunction(norda::Type type, TypeLogic::OutputFormat format);

}

}
