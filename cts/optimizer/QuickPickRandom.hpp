// The process-wide random sequence of QuickPick: xorshift64 (13, 7, 17) from a fixed seed, continued across queries.
#pragma once

#include <cstdint>

namespace norda {

// The state the sequence starts from when the process starts.
inline constexpr uint64_t quickPickSeed = 88172645463325252ull;

// One step of the generator: the state after x.
constexpr uint64_t quickPickStep(uint64_t x) {
   x ^= x << 13;
   x ^= x >> 7;
   x ^= x << 17;
   return x;
}

// The next number of the sequence; safe from any thread (each draw is one atomic step).
uint64_t nextQuickPickRandom();

}
