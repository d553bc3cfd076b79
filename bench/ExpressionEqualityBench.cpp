// Comparing two equal chains of `||` calls, as the optimizer does when it looks for common subexpressions:
// the time per comparison should grow with the chain's length, not with its square.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace norda::algebra;

// 'a' || 'a' || ... with the given number of terms, nested to the left as the analysis builds it.
std::unique_ptr<Expression> concatChain(int64_t terms) {
   std::unique_ptr<Expression> chain = Const::createString("a");
   for (int64_t i = 1; i < terms; ++i) {
      BuiltinExpression::Arguments arguments;
      arguments.push_back(std::move(chain));
      arguments.push_back(Const::createString("a"));
      chain = std::make_unique<BuiltinExpression>(std::move(arguments), norda::functionnumbers::Concat, nullptr);
   }
   return chain;
}

void EqualConcatChains(benchmark::State& state) {
   std::unique_ptr<Expression> left = concatChain(state.range(0)), right = concatChain(state.range(0));
   for (auto _ : state) {
      ExpressionAnalysisContext context(nullptr);
      benchmark::DoNotOptimize(context.equals(*left, *right));
   }
   state.SetComplexityN(state.range(0));
}

}

BENCHMARK(EqualConcatChains)->Arg(400)->Arg(1600)->Complexity();
