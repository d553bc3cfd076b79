// The state of QuickPick's random sequence, shared by every optimization of the process and never reseeded.
#include "cts/optimizer/QuickPickRandom.hpp"

#include <atomic>

namespace norda {

namespace {

std::atomic<uint64_t> state{quickPickSeed};

}

uint64_t nextQuickPickRandom() {
   uint64_t current = state.load(std::memory_order_relaxed);
   uint64_t next = quickPickStep(current);
   while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed)) next = quickPickStep(current);
   return next;
}

}
