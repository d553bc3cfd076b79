// The kinds of expressions with the names plans give them.
#pragma once

#include <cstdint>

namespace norda::algebra {

enum class ExpressionKind : uint8_t {
   BinaryFunction = 0,
   BuiltinFunction,
   CachingExpression,
   Coalesce,
   NullIf,
   Case,
   SimpleCase,
   Greatest,
   Least,
   CaseContainsAny,
   Cast,
   Comparison,
   Const,
   Lookup,
   ContainsAny,
   Error,
   IURef,
   LookupInterval,
   Parameter,
   SessionParameter,
   Quantor,
   UDF,
   UnaryFunction
};

inline constexpr unsigned expressionKindCount = 23;

// The plan name of a kind code; null for a code without kind.
const char* getExpressionKindName(unsigned code);
// The kind code of a plan name; -1 when no kind has that name.
int findExpressionKind(const char* name);

}
