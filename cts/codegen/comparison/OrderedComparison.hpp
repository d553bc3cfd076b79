// Comparisons of values whose order a run-time function computes (arrays, records): the order is computed only
// where neither value is NULL, whose placeholder bytes the function must not read.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <functional>

namespace norda::codegen {

namespace ir {
class IRCodegen;
}

// The Int1 result of a three-way order (an Int32 below, at or above 0) against 0 in the mode.
ir::IRValue orderHolds(ir::IRCodegen& builder, TypeLogic::ComparisonMode mode, ir::IRValue order);

// The Bool result of the comparison given the order (an Int32 below, at or above 0) that emitOrder computes of the
// two values; NULL for a NULL operand, and for IS [NOT] DISTINCT FROM two NULLs are the same.
TypeLogic::Value emitOrderedComparison(CodeGen& codegen, TypeLogic::ComparisonMode mode, const TypeLogic::Value& left,
   const TypeLogic::Value& right, const std::function<ir::IRValue()>& emitOrder);

}
