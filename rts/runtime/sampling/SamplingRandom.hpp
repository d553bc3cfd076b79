// The random numbers of the samplers: seeded blocks of uniform doubles from dSFMT, and the urn deviates that
// divide a number of samples between a part of a range and the rest.
#pragma once

#include <dSFMT.h>

#include <cstdint>
#include <memory>

namespace norda::sampling {

// Uniform doubles in [0, 1), produced in blocks by the vectorised fill and handed out one at a time.
class UniformGenerator {
   public:
   // The block length; never below the library's minimum array length for the exponent, and even.
   explicit UniformGenerator(uint32_t blockLength);
   UniformGenerator(const UniformGenerator&) = delete;
   UniformGenerator& operator=(const UniformGenerator&) = delete;

   // Restarts the sequence from the seed and drops the values of the current block.
   void seed(uint32_t value);
   double next() {
      if (position == fill) refill();
      return block[position++];
   }

   private:
   void refill();

   struct alignas(16) State {
      dsfmt_t dsfmt;
   };
   std::unique_ptr<State> state;
   std::unique_ptr<double[]> storage;
   // 16-byte aligned within storage, as the vectorised fill needs it.
   double* block;
   uint32_t blockLength;
   uint32_t position = 0;
   uint32_t fill = 0;
};

// The number of marked items among d drawn without replacement from N items of which s are marked: the
// hypergeometric distribution. With simulate the draws are simulated one by one; otherwise the ratio-of-uniforms
// method is used. XX000 when d or s exceed N.
uint64_t urnSplit(UniformGenerator& random, uint64_t d, uint64_t N, uint64_t s, bool simulate);

// The halving of direct sampling simulates small ranges, the cluster operations few draws.
inline uint64_t directSplit(UniformGenerator& random, uint64_t d, uint64_t N, uint64_t s) {
   return urnSplit(random, d, N, s, N < 22);
}
inline uint64_t clusterSplit(UniformGenerator& random, uint64_t d, uint64_t N, uint64_t s) {
   return urnSplit(random, d, N, s, d <= 10);
}

}
