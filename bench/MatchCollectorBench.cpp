// Benchmarks of the range set of tuple numbers: scattered inserts and erases (a large deleted-row set, the build-side
// rows a right outer join matched), appends in ascending order and membership probes.
#include "rts/runtime/query/MatchCollector.hpp"

#include "infra/util/MemoryRegion.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace norda {
namespace {

AllocationContext makeContext() {
   return AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
}

// Every other number of [0, 2n) in a random order: n separate ranges.
std::vector<uint64_t> scattered(uint64_t n) {
   std::vector<uint64_t> values(n);
   for (uint64_t i = 0; i < n; ++i) values[i] = 2 * i;
   std::shuffle(values.begin(), values.end(), std::mt19937_64(1));
   return values;
}

void scatteredInsert(benchmark::State& state) {
   MovableMemoryRegion region(makeContext());
   const std::vector<uint64_t> values = scattered(static_cast<uint64_t>(state.range(0)));
   for (auto _ : state) {
      MatchCollector set(region);
      for (uint64_t v : values) set.insert(v);
      benchmark::DoNotOptimize(set.size());
   }
   state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(scatteredInsert)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A set of n separate values emptied in a random order.
void scatteredErase(benchmark::State& state) {
   MovableMemoryRegion region(makeContext());
   const std::vector<uint64_t> values = scattered(static_cast<uint64_t>(state.range(0)));
   for (auto _ : state) {
      state.PauseTiming();
      MatchCollector set(region);
      for (uint64_t v = 0; v < 2 * values.size(); v += 2) set.insert(v);
      state.ResumeTiming();
      for (uint64_t v : values) set.erase(v);
      benchmark::DoNotOptimize(set.size());
   }
   state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(scatteredErase)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Tuple numbers in ascending order with every tenth one missing, as deletes of a scan produce them.
void ascendingAppend(benchmark::State& state) {
   MovableMemoryRegion region(makeContext());
   const auto n = static_cast<uint64_t>(state.range(0));
   for (auto _ : state) {
      MatchCollector set(region);
      for (uint64_t v = 0; v < n; ++v)
         if (v % 10) set.insert(v);
      benchmark::DoNotOptimize(set.size());
   }
   state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ascendingAppend)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Membership of random values in a set of n separate ranges.
void probeCount(benchmark::State& state) {
   MovableMemoryRegion region(makeContext());
   const auto n = static_cast<uint64_t>(state.range(0));
   MatchCollector set(region);
   for (uint64_t v = 0; v < 2 * n; v += 2) set.insert(v);
   std::mt19937_64 random(5);
   uint64_t found = 0;
   for (auto _ : state) found += set.count(random() % (2 * n));
   benchmark::DoNotOptimize(found);
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(probeCount)->Arg(1000000);

}
}
