// A reservoir sampler that skips ahead (Algorithm L): picks k items uniformly from a stream of unknown length,
// drawing random numbers only for the items it takes.
#pragma once

#include <cstdint>

namespace norda {

class ReservoirSkipSampler {
   public:
   // XX000 for a reservoir of no items. Seed 0 takes a fixed seed of its own.
   ReservoirSkipSampler(uint64_t k, uint64_t seed);

   // The next item to take: after skipping skip items of the stream, the one after them goes into the reservoir
   // slot. The first k calls fill the slots in order without skipping.
   void next(uint64_t& skip, uint64_t& slot);

   private:
   uint64_t k;
   uint64_t taken = 0;
   // Two xorshift64 states: one for the slots, one for the skips and the weight.
   uint64_t slotState;
   uint64_t skipState;
   double weight;
};

}
