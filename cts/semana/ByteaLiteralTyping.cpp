// String literals read as byte strings beside bytea operands: PostgreSQL leaves such a literal untyped
// and resolves it to bytea, where this analysis has typed it as text already.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/semana/ExpressionPredicates.hpp"

namespace norda {

bool SemanticAnalysis::Impl::retypeLiteralsAsBytes(std::span<std::unique_ptr<algebra::Expression>* const> operands,
   const std::function<bool(const std::vector<Type>&)>& fits) {
   std::vector<size_t> literals;
   for (size_t i = 0; i < operands.size(); ++i)
      if (isStringLiteral(*operands[i]->get())) literals.push_back(i);
   // The smallest choices of literals first, so that encode('\x01', 'hex') keeps its format a text.
   if (literals.empty() || literals.size() > 8) return false;
   for (unsigned count = 1; count <= literals.size(); ++count) {
      for (unsigned choice = 1; choice < (1u << literals.size()); ++choice) {
         if (static_cast<unsigned>(__builtin_popcount(choice)) != count) continue;
         std::vector<Type> types;
         for (const auto* operand : operands) types.push_back((*operand)->getType());
         for (size_t j = 0; j < literals.size(); ++j)
            if (choice & (1u << j)) types[literals[j]] = Type(TypeTag::Bytea, types[literals[j]].isNullable());
         if (!fits(types)) continue;
         for (size_t j = 0; j < literals.size(); ++j)
            if ((choice & (1u << j)) && !coerceExpression(*operands[literals[j]], Type(TypeTag::Bytea, false), true)) return false;
         return true;
      }
   }
   return false;
}

}
