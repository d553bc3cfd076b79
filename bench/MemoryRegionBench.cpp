// Benchmarks of memory regions: small, recycled, locked and large allocations and the reset that frees them all.
#include "infra/util/MemoryRegion.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace norda {
namespace {

AllocationContext makeContext(uint64_t arenas = 1) {
   return AllocationContext(arenas, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
}

// Fills a region with blocks of one size and resets it, as one query does from start to end.
void allocateThenReset(benchmark::State& state) {
   auto region = std::make_unique<InlineMemoryRegion>(makeContext());
   const auto size = static_cast<uint64_t>(state.range(0));
   const int64_t count = (int64_t{64} << 20) / state.range(0);
   for (auto _ : state) {
      for (int64_t i = 0; i < count; ++i) benchmark::DoNotOptimize(region->allocate(size, false, false));
      region->deallocateAll();
   }
   state.SetItemsProcessed(state.iterations() * count);
   state.SetBytesProcessed(state.iterations() * count * state.range(0));
}
BENCHMARK(allocateThenReset)->Arg(16)->Arg(64)->Arg(1000)->Arg(16384);

// Allocation and free of one size: the free list of its class serves every request.
void allocateAndFree(benchmark::State& state) {
   auto region = std::make_unique<InlineMemoryRegion>(makeContext());
   const auto size = static_cast<uint64_t>(state.range(0));
   for (auto _ : state) {
      void* block = region->allocate(size, false, false);
      benchmark::DoNotOptimize(block);
      region->deallocate(block, size);
   }
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(allocateAndFree)->Arg(16)->Arg(256)->Arg(4096);

// The same with the thread-safe operations, from one thread or several sharing arena 0.
void allocateAndFreeLocked(benchmark::State& state) {
   static std::unique_ptr<InlineMemoryRegion> region;
   if (state.thread_index() == 0) region = std::make_unique<InlineMemoryRegion>(makeContext());
   const auto size = static_cast<uint64_t>(state.range(0));
   std::vector<void*> held(16);
   for (auto _ : state) {
      for (auto& block : held) block = region->allocateLocked(size, false, false);
      for (void* block : held) region->deallocateLocked(block, size);
   }
   state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(held.size()));
   if (state.thread_index() == 0) region.reset();
}
BENCHMARK(allocateAndFreeLocked)->Arg(64)->Threads(1)->Threads(4);

// Zeroed small blocks bumped from fresh chunks, then reset.
void allocateZeroedThenReset(benchmark::State& state) {
   auto region = std::make_unique<InlineMemoryRegion>(makeContext());
   const int64_t count = (int64_t{16} << 20) / 200;
   for (auto _ : state) {
      for (int64_t i = 0; i < count; ++i) benchmark::DoNotOptimize(region->allocate(200, true, false));
      region->deallocateAll();
   }
   state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(allocateZeroedThenReset);

// Large blocks are mapped and unmapped one by one.
void allocateLargeAndFree(benchmark::State& state) {
   auto region = std::make_unique<MovableMemoryRegion>(makeContext());
   const auto size = static_cast<uint64_t>(state.range(0));
   for (auto _ : state) {
      void* block = region->allocate(size, false, false);
      benchmark::DoNotOptimize(block);
      region->deallocate(block, size);
   }
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(allocateLargeAndFree)->Arg(300000)->Arg(4 << 20);

}
}
