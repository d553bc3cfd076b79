// Constant folding through the kernel catalog: a lookup on a hit of the per-thread cache, on misses and through the
// scale and modifier lists, the allocations a lookup makes (the counter allocs_per_lookup, 0 expected), one cast and
// one comparison of a constant, and the analysis and optimization of a statement whose IN list holds 20,000 constants.
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<long> allocations{0};
}

// The replaced allocation functions pair malloc with free, which GCC cannot see through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
   allocations.fetch_add(1, std::memory_order_relaxed);
   if (void* p = std::malloc(size ? size : 1)) return p;
   throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace norda;

const Type integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false), numeric(TypeTag::Numeric, false, 18, 2), text(TypeTag::Varchar, false);

void LookupCacheHit(benchmark::State& state) {
   long before = allocations.load();
   for (auto _ : state) benchmark::DoNotOptimize(KernelCatalog::lookupComparison(ComparisonKind::Less, integer, numeric).entry);
   state.counters["allocs_per_lookup"] = benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

// Three pairs in turn: every lookup misses the two cache entries and scans the index.
void LookupCacheMiss(benchmark::State& state) {
   const Type pairs[3][2] = {{integer, numeric}, {bigint, integer}, {text, numeric}};
   long before = allocations.load();
   unsigned next = 0;
   for (auto _ : state) {
      const Type* pair = pairs[next];
      next = next == 2 ? 0 : next + 1;
      benchmark::DoNotOptimize(KernelCatalog::lookupCast(pair[0], pair[1], ErrorHandling::Mask).entry);
   }
   state.counters["allocs_per_lookup"] = benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

// Two numerics compare through the scale list and cast through the modifier list, neither of which is cached.
void LookupThroughLists(benchmark::State& state) {
   const Type narrow(TypeTag::Numeric, false, 10, 2), wide(TypeTag::Numeric, false, 12, 4);
   long before = allocations.load();
   bool cast = false;
   for (auto _ : state) {
      cast = !cast;
      benchmark::DoNotOptimize(cast ? KernelCatalog::lookupCast(narrow, wide, ErrorHandling::Trap).entry
                                    : KernelCatalog::lookupComparison(ComparisonKind::Less, narrow, wide).entry);
   }
   state.counters["allocs_per_lookup"] = benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

void FoldCastOfAConstant(benchmark::State& state) {
   SqlValue value = SqlValue::fromInteger(12345, integer);
   for (auto _ : state) benchmark::DoNotOptimize(value.castTo(numeric, ErrorHandling::Trap));
}

void FoldComparisonOfConstants(benchmark::State& state) {
   SqlValue left = SqlValue::fromInteger(12345, integer), right = SqlValue::fromInteger(123456, numeric);
   for (auto _ : state) benchmark::DoNotOptimize(left.lessThan(right, nullptr));
}

// SELECT x FROM (VALUES (1::bigint)) AS v(x) WHERE x IN (0, 1, ...): each constant is cast to bigint and the
// list is sorted by the less-than kernel.
void InListOfConstants(benchmark::State& state) {
   Thread::markStackBase();
   std::string sql = "SELECT x FROM (VALUES (1::bigint)) AS v(x) WHERE x IN (";
   for (int64_t i = 0; i < state.range(0); ++i) sql += (i ? ", " : "") + std::to_string((i * 7919) % state.range(0));
   sql += ")";
   for (auto _ : state) {
      SQLLexer lexer(sql);
      sqlparser::ParserArena arena;
      sqlparser::SQLParser parser(lexer, arena);
      if (parser.parse() != 0) std::abort();
      SemanticAnalysis analysis(nullptr, {});
      SemanticAnalysis::AnalyzedStatement analyzed = analysis.analyzeStatement(*arena.getParseResult());
      Optimizer::optimizePlan(analyzed.plan);
      benchmark::DoNotOptimize(analyzed.plan.get());
   }
   state.counters["per_constant"] = benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}

BENCHMARK(LookupCacheHit);
BENCHMARK(LookupCacheMiss);
BENCHMARK(LookupThroughLists);
BENCHMARK(FoldCastOfAConstant);
BENCHMARK(FoldComparisonOfConstants);
BENCHMARK(InListOfConstants)->Arg(20000)->Unit(benchmark::kMillisecond);
