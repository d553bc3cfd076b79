// Uniform doubles from dSFMT in blocks, and hypergeometric deviates by simulation or by ratio of uniforms (HRUA).
#include "rts/runtime/sampling/SamplingRandom.hpp"

#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace norda::sampling {

UniformGenerator::UniformGenerator(uint32_t blockLength) : state(std::make_unique<State>()) {
   uint32_t minimum = static_cast<uint32_t>(dsfmt_get_min_array_size());
   this->blockLength = std::max(blockLength, minimum + (minimum & 1));
   this->blockLength += this->blockLength & 1;
   // One spare double so that the block can start on a 16-byte boundary.
   storage = std::make_unique<double[]>(this->blockLength + 1);
   auto address = reinterpret_cast<uintptr_t>(storage.get());
   block = storage.get() + ((address & 15) ? 1 : 0);
   seed(0);
}

void UniformGenerator::seed(uint32_t value) {
   dsfmt_init_gen_rand(&state->dsfmt, value);
   position = fill = 0;
}

void UniformGenerator::refill() {
   dsfmt_fill_array_close_open(&state->dsfmt, block, blockLength);
   position = 0;
   fill = blockLength;
}

namespace {

// ln Γ(x) for x > 0 by the Stirling series, the argument first raised to at least 7 by the recurrence.
double logGamma(double x) {
   // B(2k) / (2k (2k - 1)) for k = 1 to 10.
   static constexpr double coefficients[10] = {1.0 / 12,    -1.0 / 360,        1.0 / 1260,     -1.0 / 1680,
                                               1.0 / 1188,  -691.0 / 360360,   1.0 / 156,      -3617.0 / 122400,
                                               43867.0 / 244188, -174611.0 / 125400};
   if (x == 1.0 || x == 2.0) return 0.0;
   double shifted = x;
   int steps = 0;
   if (x <= 7.0) {
      steps = static_cast<int>(7.0 - x);
      shifted = x + steps;
   }
   double inverseSquare = 1.0 / (shifted * shifted);
   double series = coefficients[9];
   for (int k = 8; k >= 0; --k) series = series * inverseSquare + coefficients[k];
   double result = series / shifted + 0.5 * std::log(2.0 * std::numbers::pi) + (shifted - 0.5) * std::log(shifted) - shifted;
   for (int k = 0; k < steps; ++k) {
      shifted -= 1.0;
      result -= std::log(shifted);
   }
   return result;
}

// Draws one at a time, tracking the rarer class so that the counts stay small.
uint64_t simulateDraws(UniformGenerator& random, uint64_t d, uint64_t N, uint64_t s) {
   bool trackMarked = s <= N - s;
   double remaining = static_cast<double>(trackMarked ? s : N - s);
   double items = static_cast<double>(N);
   uint64_t taken = 0;
   for (uint64_t draw = 0; draw < d; ++draw) {
      auto take = static_cast<uint64_t>(std::floor(remaining / items + random.next()));
      taken += take;
      remaining -= static_cast<double>(take);
      items -= 1.0;
   }
   return trackMarked ? taken : d - taken;
}

// Stadlober's ratio-of-uniforms method for the hypergeometric distribution.
uint64_t ratioOfUniforms(UniformGenerator& random, uint64_t d, uint64_t N, uint64_t s) {
   constexpr double d1 = 1.7155277699214135; // 2 sqrt(2 / e)
   constexpr double d2 = 0.8989161620588988; // 3 - 2 sqrt(3 / e)
   const double good = static_cast<double>(s);
   const double bad = static_cast<double>(N - s);
   const double population = static_cast<double>(N);
   const double minGoodBad = std::min(good, bad);
   const double maxGoodBad = std::max(good, bad);
   const uint64_t mDraws = std::min(d, N - d);
   const double m = static_cast<double>(mDraws);
   const double p = minGoodBad / population;
   const double q = 1.0 - p;
   const double mode = m * p + 0.5;
   const double spread = std::sqrt((population - m) * static_cast<double>(d) * p * q / (population - 1.0) + 0.5);
   const double width = d1 * spread + d2;
   const double top = std::floor((m + 1.0) * (minGoodBad + 1.0) / (population + 2.0));
   const double topLog = logGamma(top + 1.0) + logGamma(minGoodBad - top + 1.0) + logGamma(m - top + 1.0) +
      logGamma(maxGoodBad - m + top + 1.0);
   const double bound = std::min(std::min(m, minGoodBad) + 1.0, std::floor(mode + 16.0 * spread));
   double z;
   while (true) {
      double x = random.next();
      double y = random.next();
      // The method divides by x, which the close-open generator may give as 0.
      if (x == 0.0) continue;
      double w = mode + width * (y - 0.5) / x;
      if (w < 0.0 || w >= bound) continue;
      z = std::floor(w);
      double t = topLog - (logGamma(z + 1.0) + logGamma(minGoodBad - z + 1.0) + logGamma(m - z + 1.0) +
                           logGamma(maxGoodBad - m + z + 1.0));
      if (x * (4.0 - x) - 3.0 <= t) break;
      if (x * (x - t) >= 1.0) continue;
      if (2.0 * std::log(x) <= t) break;
   }
   auto result = static_cast<uint64_t>(z);
   // Back from the rarer class and the smaller side of the draws.
   if (good > bad) result = mDraws - result;
   if (mDraws < d) result = s - result;
   return result;
}

}

uint64_t urnSplit(UniformGenerator& random, uint64_t d, uint64_t N, uint64_t s, bool simulate) {
   if (d > N || s > N) RuntimeException::throwAssertionFailed("an urn split was asked for more items than its range holds");
   // Certain outcomes need no draw.
   if (d == 0 || s == 0) return 0;
   if (s == N) return d;
   if (d == N) return s;
   return simulate ? simulateDraws(random, d, N, s) : ratioOfUniforms(random, d, N, s);
}

}
