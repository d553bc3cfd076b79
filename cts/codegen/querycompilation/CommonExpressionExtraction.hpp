// Common subexpressions of an operator's expressions, compiled once into a generated function
// "evaluateCommonExpression" that every evaluation calls. The function gets the IUs it reads, and gives its result,
// through one stack storage ("commonExpressionsInOutStorage") of the operator's context, whose inputs are stored once
// per tuple where the operator materializes its common expressions.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <optional>

namespace norda::algebra {
class Expression;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;

// Hands an expression the operator evaluates for every tuple to the analysis of this very context. Every IU it reads
// must have its value in the context where the common expressions are materialized.
void registerExpression(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression);
// Once per context, after its registrations and before its evaluations: chooses the expressions to extract and emits,
// at this point, the storage with the values of the IUs they read. Emits nothing when none is chosen or extraction
// is off. XX000 when called twice on a context, or for an input without a value here.
void materializeCommonExpressions(CompilationContext& compilation, ConsumerContext& context);
// The value of an expression chosen for extraction in the nearest context up from this one that registered
// expressions, through a call of its function (generated on the first evaluation); none for any other expression,
// and none where a context below that one binds an IU the expression reads anew.
// Each new function is logged as "csx-function-generated" and each call as "csx-function-used" while the session's
// log_common_subexpression_extraction is on; the call is drawn in the expression graph, whose evaluation of the
// expression the caller began.
std::optional<SqlValue> evaluateExtracted(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression);

}
