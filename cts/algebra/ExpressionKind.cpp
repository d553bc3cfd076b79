// The plan names of the expression kinds.
#include "cts/algebra/ExpressionKind.hpp"

#include <cstring>

namespace norda::algebra {

namespace {
// Translates expression kinds to their plan names and back. The position in the table is the code,
// so names must follow the enumeration's order, and a missing one would leave a null entry that
// strcmp cannot take.
const char* const kindNames[expressionKindCount] = {
   "binaryfunction", "builtinfunction", "cachingexpression", "coalesce", "nullif", "case", "simplecase", "greatest",
   "least", "casecontainsany", "cast", "comparison", "const", "lookup", "containsany", "error", "iuref",
   "lookupinterval", "parameter", "sessionparameter", "quantor", "udf", "unaryfunction"};
}

const char* getExpressionKindName(unsigned code) { return code < expressionKindCount ? kindNames[code] : nullptr; }

int findExpressionKind(const char* name) {
   for (unsigned code = 0; code < expressionKindCount; ++code)
      if (std::strcmp(kindNames[code], name) == 0) return static_cast<int>(code);
   // No code is negative, so -1 marks an unknown name.
   return -1;
}

}
