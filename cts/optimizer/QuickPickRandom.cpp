// The state of QuickPick's random sequence, shared by every optimization of the process and never reseeded.
#include "cts/optimizer/QuickPickRandom.hpp"

#include <atomic>

namespace norda {

namespace {

std::atomic<uint64_t> state{88172645463325252ull};

uint64_t step(uint64_t x) {
   x ^= x << 13;
   x ^= x >> 7;
   x ^= x << 17;
   return x;
}

}

uint64_t nextQuickPickRandom() {
   uint64_t current = state.load(std::memory_order_relaxed);
   uint64_t next = step(current);
   while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed)) next = step(current);
   return next;
}

}
