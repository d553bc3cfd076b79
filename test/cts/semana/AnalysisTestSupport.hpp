// Helpers of the semantic analysis tests: type shorthands, a parsed statement, its analysis with the
// error it raised, and the error of any action.
#pragma once

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "rts/types/Type.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/semana/ParsedStatement.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norda {

// Shorthands of the types the tests expect.
constexpr Type integer(bool nullable = false) { return Type(TypeTag::Integer, nullable); }
constexpr Type bigint(bool nullable = false) { return Type(TypeTag::BigInt, nullable); }
constexpr Type boolean(bool nullable = false) { return Type(TypeTag::Bool, nullable); }
constexpr Type text(bool nullable = false) { return Type(TypeTag::Varchar, nullable); }

// The analysed statement, or the error's state and message with its position.
struct Outcome {
   SemanticAnalysis::AnalyzedStatement analyzed;
   std::string error;
   uint64_t position = 0;
};

// numericDeclared: per parameter, whether the client declared it numeric.
inline Outcome analyze(const std::string& text, std::vector<bool> numericDeclared = {}) {
   Thread::markStackBase();
   test::ParsedStatement parsed(text);
   Outcome outcome;
   try {
      SemanticAnalysis analysis(nullptr, {});
      analysis.declareNumericParameters(std::move(numericDeclared));
      outcome.analyzed = analysis.analyzeStatement(parsed.tree());
   } catch (const RuntimeException& error) {
      outcome.error = toString(error.state) + " " + error.message.original();
      outcome.position = error.position;
   }
   return outcome;
}

// The state and message an action raised; empty when it raised none.
inline std::string errorOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return toString(error.state) + " " + error.message.original();
   }
   return "";
}

// The result row of an optimized constant plan.
inline std::vector<SqlValue> constantRow(std::unique_ptr<algebra::ExecutionTarget>& plan) {
   Optimizer::optimizePlan(plan);
   auto row = plan->tryEvaluateConstantResult();
   EXPECT_TRUE(row);
   return row ? *row : std::vector<SqlValue>{};
}

}
