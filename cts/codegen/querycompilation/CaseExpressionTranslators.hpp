// The translators of the conditional expressions: the searched and the simple CASE, the CASE over contains tests,
// COALESCE and NULLIF. A result is evaluated only on the path that chooses it, so a branch that its condition rules
// out never raises.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

#include <cstdint>
#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::codegen {

// optimize_hoist_first_condition: the first WHEN condition of a CASE, or the first argument of a COALESCE, which
// always runs, is evaluated as unconditional code, so that the branches reuse what it computed.
extern Setting<bool> optimizeHoistFirstCondition;
// optimize_searched_case_const_lookup: a run of five or more WHEN conditions of a searched CASE that compare one
// integer expression with constants ("=", IS NOT DISTINCT FROM) is decided by one jump table, as a simple
// CASE's run of constants is; fixed at start-up.
extern Setting<bool> optimizeSearchedCaseConstLookup;

class CaseExpressionTranslator : public ExpressionTranslator {
   public:
   class SearchedCase;
   class SimpleCase;
   class Coalesce;
   class NullIf;
   class Greatest;
   class Least;
   class CaseContainsAny;

   // Weighed by the branches: their code is emitted once each, only one of them runs.
   double estimateCodeCost() const override { return 2.0; }

   protected:
   using ExpressionTranslator::ExpressionTranslator;
   // The child's value in a consumer context of its own, for code that runs on some paths only.
   SqlValue evaluateConditionally(ConsumerContext& consumer, const algebra::Expression& child) const;
   // GREATEST and LEAST: their arguments prepared, and their value.
   void prepareArguments() const;
   SqlValue deriveExtreme(ConsumerContext& consumer, bool greatest) const;
};

// The result of the first WHEN condition that is true, else the ELSE result or NULL.
class CaseExpressionTranslator::SearchedCase final : public CaseExpressionTranslator {
   public:
   SearchedCase(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
   // One for each WHEN and for the ELSE.
   double estimateComplexity() const override;

   // The cases [begin, end) whose conditions compare the one expression operand with constants: for each case that
   // can hold, its constants (a condition "= NULL", which never holds, has none and gets no entry).
   struct ConstantRun {
      size_t begin = 0, end = 0;
      const algebra::Expression* operand = nullptr;
      std::vector<std::vector<const algebra::Expression*>> constants;
      std::vector<const algebra::Expression*> results;
   };

   private:
   // The runs that are worth a jump table, in case order, found once with the setting on.
   std::vector<ConstantRun> runs;
};

// A searched CASE over contains tests of one string: one scan through the automaton of every case's groups finds
// the first group that holds, a switch on its number jumps to its case; a NULL value takes the ELSE.
class CaseExpressionTranslator::CaseContainsAny final : public CaseExpressionTranslator {
   public:
   CaseContainsAny(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
   // One for each WHEN and for the ELSE.
   double estimateComplexity() const override;

   private:
   std::vector<uint32_t> automaton;
   // The case of every group, in the automaton's numbering.
   std::vector<uint32_t> caseOfGroup;
};

// The operand, evaluated once, compared for equality with the WHEN values in order. A run of cases whose WHEN values
// are all constants of an integer operand's type, at least five of them not NULL, is dispatched by one switch on the
// operand instead (a key belongs to the first case listing it; a NULL operand matches none).
class CaseExpressionTranslator::SimpleCase final : public CaseExpressionTranslator {
   public:
   SimpleCase(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
   // One for each WHEN and for the ELSE.
   double estimateComplexity() const override;
};

// The first argument that is not NULL; the ones after it are not evaluated.
class CaseExpressionTranslator::Coalesce final : public CaseExpressionTranslator {
   public:
   Coalesce(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

// The largest or the smallest argument: of equal ones the later replaces the earlier; NULL arguments are passed
// over, or make the result NULL where the node propagates them (and NaN likewise).
class CaseExpressionTranslator::Greatest final : public CaseExpressionTranslator {
   public:
   Greatest(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

class CaseExpressionTranslator::Least final : public CaseExpressionTranslator {
   public:
   Least(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

// NULL where the value equals the value for comparison, else the value.
class CaseExpressionTranslator::NullIf final : public CaseExpressionTranslator {
   public:
   NullIf(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

}
