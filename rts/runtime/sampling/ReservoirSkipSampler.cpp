// Skip lengths and slots of the reservoir sampler from two xorshift64 generators.
#include "rts/runtime/sampling/ReservoirSkipSampler.hpp"

#include "infra/util/RuntimeException.hpp"

#include <cmath>
#include <limits>

namespace norda {

namespace {

constexpr uint64_t fallbackSeed = 0x0139408DCBBF7A44;

uint64_t xorshift64(uint64_t x) {
   x ^= x << 13;
   x ^= x >> 7;
   x ^= x << 17;
   return x;
}

// A uniform double in (0, 1] from the low 52 bits of a state, so that its logarithm is finite.
double unitInterval(uint64_t x) { return std::ldexp(static_cast<double>((x & ((uint64_t{1} << 52) - 1)) + 1), -52); }

}

ReservoirSkipSampler::ReservoirSkipSampler(uint64_t k, uint64_t seed) : k(k) {
   if (k == 0) RuntimeException::throwAssertionFailed("a reservoir sampler needs room for at least one item");
   if (seed == 0) seed = fallbackSeed;
   slotState = seed;
   skipState = xorshift64(seed);
   weight = std::exp(std::log(unitInterval(skipState)) / static_cast<double>(k));
}

void ReservoirSkipSampler::next(uint64_t& skip, uint64_t& slot) {
   if (taken < k) {
      skip = 0;
      slot = taken++;
      return;
   }
   skipState = xorshift64(skipState);
   double items = std::floor(std::log(unitInterval(skipState)) / std::log(1.0 - weight));
   // A weight that rounds to 1 gives -0; a tiny one could leave the 64-bit range.
   skip = items >= 0x1p64 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(items);
   slotState = xorshift64(slotState);
   slot = slotState % k;
   skipState = xorshift64(skipState);
   weight *= std::exp(std::log(unitInterval(skipState)) / static_cast<double>(k));
}

}
