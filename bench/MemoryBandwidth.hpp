// The memory bound the scan benchmarks are measured against: one core reading a buffer beyond its
// last-level cache, reported as bytes per second beside the kernels of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace norda::bench {

constexpr uint64_t bandwidthBytes = uint64_t{256} << 20;

// Reads the buffer in 64-bit words, eight independent sums so that the loads, not the adds, bound the loop.
inline void BM_MemoryBandwidth(benchmark::State& state) {
   std::vector<uint64_t> buffer(bandwidthBytes / 8);
   for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = i;
   for (auto _ : state) {
      uint64_t s[8] = {};
      for (size_t i = 0; i < buffer.size(); i += 8)
         for (int k = 0; k < 8; ++k) s[k] += buffer[i + k];
      benchmark::DoNotOptimize(s);
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bandwidthBytes));
}

}
