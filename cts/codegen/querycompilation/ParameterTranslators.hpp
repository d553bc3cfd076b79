// The translators of the values a statement fixes once for all its rows: the current timestamp, date and time
// of the transaction, the server's start-up timestamp and the parameters its execution target supplies.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

namespace norda::codegen {

class ParameterTranslator {
   public:
   class Builtin;
   class Explicit;
};

// A parameter by its position, whose value the execution target supplies (the variables of a script function).
class ParameterTranslator::Explicit final : public ExpressionTranslator {
   public:
   // 0A000 for any other kind of parameter.
   Explicit(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

// A built-in parameter: the date and time kinds read the transaction's timestamp through the run time, which
// fixes it at its first reading, so that every row, worker and statement of a transaction sees one value.
class ParameterTranslator::Builtin final : public ExpressionTranslator {
   public:
   // 0A000 for the kinds generated code cannot produce yet.
   Builtin(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

}
