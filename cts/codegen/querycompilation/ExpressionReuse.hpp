// The reuse of generated expression values: a value generated for an expression serves every equal expression
// evaluated later in the same consumer context or below it, where the value's code dominates the code being
// generated and the IUs it read still have the values it was computed from.
#pragma once

#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

#include <optional>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {
class Expression;
class IUSet;
}

namespace norda::codegen {

class CompilationContext;

extern Setting<bool> optimizeExpressionReuse; // optimize_expression_reuse
extern Setting<bool> logExpressionReuse;      // log_expression_reuse

// Whether the context itself binds one of the IUs the expression reads; the inputs are collected on the first need.
bool bindsInputOf(const ConsumerContext& context, const algebra::Expression& expression, std::optional<algebra::IUSet>& inputs);
// Logs the record of the key with the context's path ("ctx-path") and the expression ("expression").
void logExpressionInContext(const char* key, const ConsumerContext& context, const algebra::Expression& expression);
// The value generated earlier for an equal expression that may stand for this one at the current code position, with
// that expression; null when none may. Logged as "codegen-value-reused" while the session's log_expression_reuse is
// on.
const ConsumerContext::ReusableValue* findReusableValue(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression);
// Keeps the value just generated for the expression at the current code position. It goes to the outermost context
// reached from this one through contexts that run unconditionally and bind none of the IUs it reads. Volatile
// expressions, constants and column references are not kept.
void keepReusableValue(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression, const SqlValue& value);

}
