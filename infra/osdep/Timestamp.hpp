// Points on the monotonic clocks: precise (Timestamp) and coarse but cheap (FastTimestamp).
#pragma once

#include <chrono>
#include <cstdint>

namespace norda {

// Nanoseconds of the monotonic high-resolution clock; the zero point is arbitrary.
class Timestamp {
   int64_t ns = 0;

   public:
   constexpr Timestamp() = default;
   constexpr explicit Timestamp(int64_t nanoseconds) : ns(nanoseconds) {}

   static Timestamp now();

   constexpr int64_t nanoseconds() const { return ns; }
   constexpr std::chrono::nanoseconds operator-(const Timestamp& other) const { return std::chrono::nanoseconds(ns - other.ns); }
   constexpr Timestamp operator+(std::chrono::nanoseconds d) const { return Timestamp(ns + d.count()); }
   constexpr bool operator<(const Timestamp& other) const { return ns < other.ns; }
   constexpr bool operator<=(const Timestamp& other) const { return ns <= other.ns; }
   constexpr bool operator==(const Timestamp& other) const { return ns == other.ns; }
   // (this - other) in milliseconds.
   constexpr double delta(const Timestamp& other) const { return static_cast<double>(ns - other.ns) / 1e6; }
};

// Nanoseconds of the coarse monotonic clock, always whole milliseconds; for ages of a
// millisecond or more.
class FastTimestamp {
   int64_t ns = 0;

   public:
   constexpr FastTimestamp() = default;
   constexpr explicit FastTimestamp(int64_t nanoseconds) : ns(nanoseconds) {}

   static FastTimestamp now();

   constexpr int64_t nanoseconds() const { return ns; }
   constexpr std::chrono::nanoseconds operator-(const FastTimestamp& other) const { return std::chrono::nanoseconds(ns - other.ns); }
   constexpr double delta(const FastTimestamp& other) const { return static_cast<double>(ns - other.ns) / 1e6; }
};

}
