// Speed of the CRC-32C of a redo run or a stored object: 4 KiB, 1 MiB and 64 MiB of bytes by the processor's instruction,
// and by the byte table for comparison.
#include "rts/database/storage/Crc32c.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> someBytes(int64_t size) {
   std::vector<uint8_t> bytes(static_cast<size_t>(size));
   uint32_t state = 7;
   for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
   return bytes;
}

template <uint32_t (*crc)(uint32_t, const void*, size_t) noexcept>
void checksum(benchmark::State& state) {
   std::vector<uint8_t> bytes = someBytes(state.range(0));
   for (auto _ : state) benchmark::DoNotOptimize(crc(1, bytes.data(), bytes.size()));
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(checksum<norda::crc32c>)->Arg(4096)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(checksum<norda::detail::crc32cByTable>)->Arg(64 << 20);

}
