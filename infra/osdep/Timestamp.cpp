// Monotonic clock readings on Linux.
#include "infra/osdep/Timestamp.hpp"

#include <time.h>

namespace norda {

Timestamp Timestamp::now() {
   timespec t;
   ::clock_gettime(CLOCK_MONOTONIC, &t);
   return Timestamp(static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec);
}

FastTimestamp FastTimestamp::now() {
   // The coarse clock reads the last tick without touching the hardware counter.
   timespec t;
   ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
   int64_t milliseconds = static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
   return FastTimestamp(milliseconds * 1000000);
}

}
