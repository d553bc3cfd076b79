// The type logic's adjustment of a constant compared with values of another type, for constants
// as the optimizer holds them.
#pragma once

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::algebra {

// Replaces value by its adjusted form where the outcome converts it; a retyped string keeps its bytes.
codegen::TypeLogic::AdjustOutcome adjustConstantForComparison(codegen::TypeLogic::ComparisonDirection direction, SqlValue& value, Type target, bool nullSafe,
                                                              bool asPredicate);

}
