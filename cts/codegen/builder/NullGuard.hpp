// Code that runs only where a value is not NULL: the operations whose run-time calls read the bytes of their
// operands, or may raise, must not run on the arbitrary data of a NULL; and the refusal of a NULL where none
// may stand.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "rts/types/Type.hpp"

#include <functional>

namespace norda::codegen {

// The value that emit computes where null is false, and the zero of the result type's kind where it is true;
// emit's code runs only on the path where null is false. Without a null indicator emit runs unguarded.
ir::IRValue emitWhereNotNull(CodeGen& codegen, ir::IRValue null, const Type& resultType, const std::function<ir::IRValue()>& emit);
// Raises where null is true through the proxy of a throw function without parameters (23502 "non-NULL value
// required" unless another is given); emits nothing without a null indicator.
void emitRefuseNull(CodeGen& codegen, ir::IRValue null, const values::ProxyMethod& raise = proxy::RuntimeException::CthrowNullException::object());

}
