// Speed of the run-time operators' tuple memory: the budgeted block with and without freed tuples, and the chunked arena.
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/ChunkedArena.hpp"
#include "rts/operator/MemoryAllocatingOperator.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t budget = 1 << 20;

norda::AllocationContext makeContext() {
   return norda::AllocationContext(1, std::make_unique<norda::LimitingTracker>("transaction", 0, nullptr),
      std::make_unique<norda::LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
}

// Fills the block with tuples of the given size and a pointer each, then starts again: bump
// allocation only.
void budgetedBump(benchmark::State& state) {
   norda::MovableMemoryRegion region(makeContext());
   norda::MemoryAllocatingOperator block(region, budget);
   block.initMem();
   auto size = static_cast<uint32_t>(state.range(0));
   uint64_t allocations = 0;
   for (auto _ : state) {
      while (void* tuple = block.allocMem(size, 8)) {
         benchmark::DoNotOptimize(tuple);
         ++allocations;
      }
      block.releaseAllMem();
   }
   state.SetItemsProcessed(static_cast<int64_t>(allocations));
}
BENCHMARK(budgetedBump)->Arg(8)->Arg(64)->Arg(512);

// Frees every other tuple of a full block and allocates them again from the free list.
void budgetedReuse(benchmark::State& state) {
   norda::MovableMemoryRegion region(makeContext());
   norda::MemoryAllocatingOperator block(region, budget);
   block.initMem();
   auto size = static_cast<uint32_t>(state.range(0));
   std::vector<void*> tuples;
   while (void* tuple = block.allocMem(size, 0)) tuples.push_back(tuple);
   uint64_t allocations = 0;
   for (auto _ : state) {
      for (size_t i = 0; i + 1 < tuples.size(); i += 2) block.releaseMem(tuples[i]);
      for (size_t i = 0; i + 1 < tuples.size(); i += 2) {
         tuples[i] = block.allocMem(size, 0);
         benchmark::DoNotOptimize(tuples[i]);
         ++allocations;
      }
   }
   state.SetItemsProcessed(static_cast<int64_t>(allocations));
}
BENCHMARK(budgetedReuse)->Arg(8)->Arg(64);

// Stores a megabyte of tuples in the arena and releases it.
void arenaFillAndRelease(benchmark::State& state) {
   norda::MovableMemoryRegion region(makeContext());
   norda::ChunkedArena<norda::RegionAllocator<uint8_t>> arena{norda::RegionAllocator<uint8_t>(&region)};
   auto size = static_cast<uint64_t>(state.range(0));
   uint64_t allocations = 0;
   for (auto _ : state) {
      for (uint64_t stored = 0; stored < budget; stored += size) {
         benchmark::DoNotOptimize(arena.allocate(size));
         ++allocations;
      }
      arena.release();
   }
   state.SetItemsProcessed(static_cast<int64_t>(allocations));
}
BENCHMARK(arenaFillAndRelease)->Arg(12)->Arg(100);

}
