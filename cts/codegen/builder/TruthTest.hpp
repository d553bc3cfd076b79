// The test of a boolean SQL value of generated code for "true and not NULL", the condition of selections
// and residual predicates.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <optional>

namespace norda::codegen {

// The value of a constant Int1, or nothing for any other value (and for None).
std::optional<bool> constantBit(const ir::IRCodegen& builder, ir::IRValue value);
// The condition's value when it is a compile-time constant: true only for a constant TRUE.
std::optional<bool> constantTruth(const SqlValue& condition);
// Emits the 1-bit "true and not NULL" of the condition.
ir::IRValue emitIsTrue(CodeGen& codegen, const SqlValue& condition);

}
