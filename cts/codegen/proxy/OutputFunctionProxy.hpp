// The proxies of the types' value output functions, through which generated code calls the output function
// that a type's logic names for a result format.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class CodeGen;
struct SqlValue;

namespace values {
class ProxyMethod;
}

namespace proxy {

// The proxy of the function the type's logic names for the format; null when the type has none there. The
// function's arguments: the string allocator, the output writer, its context, the type and the value's word.
const values::ProxyMethod* findOutputFunction(norda::Type type, TypeLogic::OutputFormat format);

// Emits the call of the output function of the value's type for the format on the value (which must
// not be NULL), with the string allocator's address, the writer's address and the writer's context;
// false, emitting nothing, when the type has no output function there.
bool emitOutputCall(CodeGen& codegen, const SqlValue& value, TypeLogic::OutputFormat format, ir::IRValue allocator, ir::IRValue writer,
   ir::IRValue writerContext);

}

}
