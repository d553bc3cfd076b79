// Tests of the skipping reservoir sampler: the filling calls, reproducibility, and uniform reservoirs over a stream.
#include "rts/runtime/sampling/ReservoirSkipSampler.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace norda {
namespace {

// The stream items a reservoir of k keeps of items 0 to n - 1.
std::vector<uint64_t> reservoirOf(uint64_t k, uint64_t n, uint64_t seed) {
   ReservoirSkipSampler sampler(k, seed);
   std::vector<uint64_t> reservoir(k);
   uint64_t item = 0;
   while (true) {
      uint64_t skip, slot;
      sampler.next(skip, slot);
      if (skip >= n - item) break;
      item += skip;
      reservoir[slot] = item++;
      if (item >= n) break;
   }
   return reservoir;
}

TEST(ReservoirSkipSamplerTest, TheFirstCallsFillTheSlotsInOrder) {
   ReservoirSkipSampler sampler(4, 9);
   for (uint64_t i = 0; i < 4; ++i) {
      uint64_t skip = 99, slot = 99;
      sampler.next(skip, slot);
      EXPECT_EQ(skip, 0u);
      EXPECT_EQ(slot, i);
   }
   for (int i = 0; i < 100; ++i) {
      uint64_t skip, slot;
      sampler.next(skip, slot);
      EXPECT_LT(slot, 4u);
   }
}

TEST(ReservoirSkipSamplerTest, SeedsDecideTheSequenceAndZeroHasAFixedOne) {
   auto sequence = [](uint64_t seed) {
      ReservoirSkipSampler sampler(3, seed);
      std::vector<std::pair<uint64_t, uint64_t>> calls;
      for (int i = 0; i < 50; ++i) {
         uint64_t skip, slot;
         sampler.next(skip, slot);
         calls.emplace_back(skip, slot);
      }
      return calls;
   };
   EXPECT_EQ(sequence(17), sequence(17));
   EXPECT_NE(sequence(17), sequence(18));
   EXPECT_EQ(sequence(0), sequence(0x0139408DCBBF7A44));
}

TEST(ReservoirSkipSamplerTest, EveryItemOfAStreamIsKeptEquallyOften) {
   constexpr uint64_t k = 10, n = 1000, runs = 5000;
   std::vector<uint64_t> perTenth(10, 0);
   // A small seed stays small after one xorshift step and gives a tiny first weight: the runs spread their seeds.
   for (uint64_t run = 1; run <= runs; ++run)
      for (uint64_t item : reservoirOf(k, n, run * 0x9E3779B97F4A7C15)) ++perTenth[item / 100];
   // k * runs / 10 expected per tenth of the stream.
   for (uint64_t t = 0; t < 10; ++t) EXPECT_NEAR(static_cast<double>(perTenth[t]), 5000.0, 400.0) << t;
}

TEST(ReservoirSkipSamplerTest, AReservoirNeedsRoom) {
   try {
      ReservoirSkipSampler sampler(0, 1);
      FAIL() << "a reservoir of no items";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("XX000"));
   }
}

}
}
