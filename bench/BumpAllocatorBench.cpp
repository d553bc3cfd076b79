// Speed of temporary allocations from a bump allocator and of its wholesale reset.
#include "rts/runtime/query/QueryResources.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Fills the buffer with requests of the given size, then resets it.
void allocateAndReset(benchmark::State& state) {
   auto allocator = std::make_unique<norda::BumpAllocator>();
   auto size = static_cast<uint32_t>(state.range(0));
   uint64_t allocations = 0;
   for (auto _ : state) {
      while (char* bytes = allocator->allocate(size)) {
         benchmark::DoNotOptimize(bytes);
         ++allocations;
      }
      allocator->releaseAll();
   }
   state.SetItemsProcessed(static_cast<int64_t>(allocations));
}
BENCHMARK(allocateAndReset)->Arg(8)->Arg(32)->Arg(256)->Arg(4096);

void resetOnly(benchmark::State& state) {
   auto allocator = std::make_unique<norda::BumpAllocator>();
   for (auto _ : state) {
      benchmark::DoNotOptimize(allocator->allocate(64));
      allocator->releaseAll();
      benchmark::ClobberMemory();
   }
}
BENCHMARK(resetOnly);

}
