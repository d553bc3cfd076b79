// Text and binary output of bool and date values.
#include "rts/runtime/datetime/BoolDateRuntime.hpp"

#include "infra/util/DateTimeRuntime.hpp"

#include <cstdint>
#include <cstdio>

namespace norda {

namespace {

// Julian day number of 2000-01-01.
constexpr int64_t julianDayOf2000 = 2451545;

}

// Only the low byte of the word decides, so bits above it never turn false into true.
void BoolDateRuntime::outputBool(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   writeValueOutput(allocator, writer, context, (value & 0xFF) ? "t" : "f", 1);
}

void BoolDateRuntime::outputPGBinaryBool(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   char byte = (value & 0xFF) ? 1 : 0;
   writeValueOutput(allocator, writer, context, &byte, 1);
}

data128_t BoolDateRuntime::inputPGBinaryBool(StringAllocator&, const Type&, RuntimeString input) {
   // Whatever non-zero byte arrives is stored as exactly 1, in the low word of the result.
   return data128_t{readBigEndianInput(input, 1) != 0 ? 1u : 0u, 0};
}

void BoolDateRuntime::outputDate(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   // Gregorian calendar from the Julian day number (Richards' algorithm).
   int64_t julianDay = static_cast<uint32_t>(value);
   // Integer divisions carry the whole calculation, so their order matters. For day 2451545, f is
   // 2452959, e is 9811839 and h is 1532, which gives day 1, month 1 and year 2000.
   int64_t f = julianDay + 1401 + (((4 * julianDay + 274277) / 146097) * 3) / 4 - 38;
   int64_t e = 4 * f + 3;
   int64_t h = 5 * ((e % 1461) / 4) + 2;
   int64_t day = (h % 153) / 5 + 1;
   int64_t month = (h / 153 + 2) % 12 + 1;
   int64_t year = e / 1461 - 4716 + (14 - month) / 12;
   char text[32];
   // The algorithm counts a year 0, which is 1 BC: year 0 prints as 0001 and year -43 as 0044,
   // both with the suffix.
   int length = year > 0 ? std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld", static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day))
                         : std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld BC", static_cast<long long>(1 - year), static_cast<long long>(month), static_cast<long long>(day));
   writeValueOutput(allocator, writer, context, text, length);
}

void BoolDateRuntime::outputPGBinaryDate(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   // The first and last day of the calendar hold '-infinity' and 'infinity', which PostgreSQL marks with the
   // smallest and largest count.
   const auto day = static_cast<int64_t>(static_cast<uint32_t>(value));
   // The two end days are picked out before the epoch is subtracted, since as plain differences
   // they would read as ordinary dates.
   const int64_t count = day == DateTimeRuntime::minTimestamp / DateTimeRuntime::microsecondsPerDay   ? INT32_MIN
                         : day == DateTimeRuntime::maxTimestamp / DateTimeRuntime::microsecondsPerDay ? INT32_MAX
                                                                                                      : day - julianDayOf2000;
   // The conversion to unsigned keeps the two's complement bits, so the shifts below work for days
   // before 2000 too: 1999-12-31 counts as -1 and goes out as four FF bytes.
   const auto days = static_cast<uint32_t>(count);
   char bytes[4] = {static_cast<char>(days >> 24), static_cast<char>(days >> 16), static_cast<char>(days >> 8), static_cast<char>(days)};
   writeValueOutput(allocator, writer, context, bytes, 4);
}

}
