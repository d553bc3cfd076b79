// The join-order searches on chain, star and clique graphs of 8, 14 and 20 relations: the adaptive choice the
// optimizer makes for a join region (DPhyp, or the linearized search on graphs with too many connected
// subgraphs), and DPhyp itself where it finishes in reasonable time.
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/QueryGraph.hpp"
#include "infra/osdep/Thread.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using norda::BitSet64;
using Graph = norda::QueryGraph<BitSet64>;
using Solver = norda::JoinSolver<BitSet64>;

enum Shape : int64_t { Chain = 0, Star = 1, Clique = 2 };

// Relations of growing sizes, each edge with the selectivity of a key join of its two sides.
Graph makeGraph(Shape shape, unsigned relations) {
   norda::Thread::markStackBase();
   Graph graph;
   graph.name = "bench";
   for (unsigned i = 0; i < relations; ++i) graph.addRelation({Graph::relationName(i), 1000.0 * (i + 1), static_cast<int32_t>(i)});
   auto join = [&](unsigned a, unsigned b) {
      Graph::Edge edge;
      edge.left = BitSet64::fromIndices({a});
      edge.right = BitSet64::fromIndices({b});
      edge.selectivity = 1.0 / (1000.0 * (a > b ? a + 1 : b + 1));
      edge.type = Graph::EdgeType::Join;
      graph.addEdge(edge);
   };
   for (unsigned i = 1; i < relations; ++i) {
      if (shape == Chain) join(i - 1, i);
      if (shape == Star) join(0, i);
      if (shape == Clique)
         for (unsigned j = 0; j < i; ++j) join(j, i);
   }
   graph.makeConnected();
   graph.prepare();
   return graph;
}

void adaptive(benchmark::State& state) {
   const Graph graph = makeGraph(static_cast<Shape>(state.range(0)), static_cast<unsigned>(state.range(1)));
   bool exhaustive = false;
   for (auto _ : state) {
      Solver solver;
      benchmark::DoNotOptimize(solver.runAdaptive(graph, exhaustive));
   }
   state.counters["exhaustive"] = exhaustive ? 1 : 0;
}

void dphyp(benchmark::State& state) {
   const Graph graph = makeGraph(static_cast<Shape>(state.range(0)), static_cast<unsigned>(state.range(1)));
   for (auto _ : state) {
      Solver solver;
      benchmark::DoNotOptimize(solver.runDPhyp(graph));
   }
}

void shapes(benchmark::internal::Benchmark* benchmark, bool withLargeClique) {
   benchmark->ArgNames({"shape", "relations"})->Unit(benchmark::kMicrosecond);
   for (int64_t shape : {Chain, Star, Clique})
      for (int64_t relations : {8, 14, 20})
         if (withLargeClique || shape != Clique || relations < 20) benchmark->Args({shape, relations});
}

// A clique of 20 has about 3.5 * 10^9 pairs of connected sets: DPhyp is left out there.
BENCHMARK(adaptive)->Apply([](benchmark::internal::Benchmark* b) { shapes(b, true); });
BENCHMARK(dphyp)->Apply([](benchmark::internal::Benchmark* b) { shapes(b, false); });

}
