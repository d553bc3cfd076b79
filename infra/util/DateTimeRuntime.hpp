// The engine's timestamp (microseconds since midnight of Julian day 0): the current time and its text.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

class DateTimeRuntime {
   public:
   // 1970-01-01 00:00:00 UTC as an engine timestamp.
   static constexpr uint64_t unixEpoch = 210866803200000000ull;

   // The current time in universal time, from the system clock.
   static uint64_t currentTimestamp();
   // The current time at the first call (thread-safe), the same value at every later call.
   static uint64_t startupTimestamp();
   // "YYYY-MM-DD hh:mm:ss", then ".ffffff" without trailing zeros when there is a fraction of a
   // second; years before 1 are written as their BC year with " BC" appended.
   static std::string timestampToString(uint64_t timestamp);
};

}
