// The type logic's adjustment of a constant compared with values of another type, for constants
// as the optimizer holds them; the constant that a decimal number compared with integers stands as.
#pragma once

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/ComparedNumericValue.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

#include <memory>

namespace norda::algebra {

class Expression;

// Replaces value by its adjusted form where the outcome converts it; a retyped string keeps its bytes.
codegen::TypeLogic::AdjustOutcome adjustConstantForComparison(codegen::TypeLogic::ComparisonDirection direction, SqlValue& value, Type target, bool nullSafe,
                                                              bool asPredicate);

// The constant that every integer value of 64 bits or fewer compares with, by the comparison ("v comparison
// number"), as with the placed decimal number: the integer that does where there is one (a bigint), else for
// equality a numeric between two integers, which no integer equals, or a double beyond every bigint on the number's
// side. (A double equal to no integer would carry the bigints of an IN list beside it into its inexact type.)
SqlValue integerComparand(const IntegerPlacement& placement, ParameterComparison comparison);

// A bigint beside a double constant that the adjustment leaves unchanged, one that several bigints convert to,
// is compared as the double it converts to: wraps value in that conversion and says so.
bool compareBigIntAsDouble(std::unique_ptr<Expression>& value, const SqlValue& constant);

}
