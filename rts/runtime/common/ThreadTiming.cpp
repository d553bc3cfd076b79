// The pause of a script's DEBUG SLEEP and the processor's time-stamp counter that random seeds mix in.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace norda {

void RuntimeFunctions::usleep(uint64_t microseconds) {
   // In steps that no clock arithmetic overflows: microseconds of up to 2^64 would not fit nanoseconds.
   constexpr uint64_t longestStep = uint64_t{10} * 24 * 3600 * 1000 * 1000;
   while (microseconds > 0) {
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::microseconds(std::min(microseconds, longestStep)));
      const auto slept = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      microseconds -= std::min<uint64_t>(microseconds, static_cast<uint64_t>(std::max<int64_t>(slept, 1)));
   }
}

uint64_t RuntimeFunctions::rdtsc() {
#if defined(__x86_64__)
   return __rdtsc();
#else
   return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}
