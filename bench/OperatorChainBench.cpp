// Analysing and optimizing a select list of one long chain of `||` or `+` over a column, as a statement
// holding such a chain is compiled: the time should grow with the chain's length, not with its square.
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/osdep/Thread.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// SELECT x op x op ... FROM (VALUES (value)) AS v(x) with the given number of terms.
std::string chainStatement(int64_t terms, const char* op, const char* value) {
   std::string text = "SELECT x";
   for (int64_t i = 1; i < terms; ++i) text += std::string(" ") + op + " x";
   return text + " FROM (VALUES (" + value + ")) AS v(x)";
}

void compileChain(benchmark::State& state, const char* op, const char* value) {
   norda::Thread::markStackBase();
   std::string text = chainStatement(state.range(0), op, value);
   for (auto _ : state) {
      norda::SQLLexer lexer(text);
      norda::sqlparser::ParserArena arena;
      norda::sqlparser::SQLParser parser(lexer, arena);
      if (parser.parse() != 0) std::abort();
      norda::SemanticAnalysis analysis(nullptr, {});
      norda::SemanticAnalysis::AnalyzedStatement analyzed = analysis.analyzeStatement(*arena.getParseResult());
      norda::Optimizer::optimizePlan(analyzed.plan);
      benchmark::DoNotOptimize(analyzed.plan.get());
   }
   state.SetComplexityN(state.range(0));
}

void ConcatChain(benchmark::State& state) { compileChain(state, "||", "'a'"); }
void PlusChain(benchmark::State& state) { compileChain(state, "+", "1"); }

}

BENCHMARK(ConcatChain)->Arg(400)->Arg(1600)->Arg(6400)->Complexity();
BENCHMARK(PlusChain)->Arg(400)->Arg(1600)->Arg(6400)->Complexity();
