// What the user wrote, in SQL words, for the kinds of plan nodes: refusals of constructs that cannot be
// compiled yet name the clause, operator or function rather than an internal kind.
#pragma once

#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/OperatorKind.hpp"

namespace norda::codegen {

const char* describeExpressionKind(algebra::ExpressionKind kind);
const char* describeOperatorKind(algebra::OperatorKind kind);

}
