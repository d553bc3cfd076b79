// The values of algebra expressions in generated code, emitted by the expressions' translators (created on the
// first request), and (through ConstantValue) the constants of generated code.
#pragma once

#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

namespace norda {
class SqlValue;
template <class T>
class Setting;
}

namespace norda::algebra {
class Expression;
}

namespace norda::codegen {

class CodeGen;
class CompilationContext;
class ConsumerContext;

extern Setting<bool> optimizeCommonSubexpressionHoisting; // optimize_common_subexpression_hoisting
extern Setting<bool> logCommonSubexpressionHoisting;      // log_common_subexpression_hoisting

// The expression's value at the consumer context's position: a value generated before for an equal expression where
// it may stand for this one, else the call of its function when it was chosen for extraction, else emitted by its
// translator (a CASE after its hoisted subexpressions, each logged as
// "common-subexpression-hoisted" while the session's log_common_subexpression_hoisting is on). XX000 for an IU the
// context has no value of; 0A000 for an expression that cannot be compiled yet. A constant whose evaluation
// fails is raised by the generated code where it is reached.
SqlValue evaluateExpression(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression);

}
