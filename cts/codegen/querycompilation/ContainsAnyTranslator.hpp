// The translator of a test of one string value for several groups of substrings: the automaton of the groups is
// built while the query is compiled, and the generated code scans the value once through it.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

#include <cstdint>
#include <vector>

namespace norda::codegen {

// TRUE when every substring of some group occurs in the value, NULL for a NULL value.
class ContainsAnyTranslator final : public ExpressionTranslator {
   public:
   ContainsAnyTranslator(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;

   private:
   std::vector<uint32_t> automaton;
};

}
