// The value of a user-defined aggregate over no row, as an expression: its final function applied to its initial
// state, or that state without a final function. A grouping whose groups may be missing gives it in their place.
#pragma once

#include "cts/algebra/aggregation/AggregateOperation.hpp"
#include "cts/algebra/Expression.hpp"

#include <memory>

namespace norda::algebra {

// Reads the aggregate and its final function in the current transaction; the cast's error for an initial state
// that does not fit the state type.
std::unique_ptr<Expression> userDefinedAggregateOverNoRow(const AggregateOperation& operation);

}
