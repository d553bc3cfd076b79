// Text, PostgreSQL binary and engine binary forms of times of day, timestamps with and without time zone and
// intervals, and the binary date inputs.
#include "rts/runtime/datetime/DateTimeIO.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeLiteral.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norda {

namespace {

// Converts times of day, timestamps, intervals and binary dates between their stored numbers and
// text, big-endian PostgreSQL bytes or little-endian engine bytes. Output functions fill a stack
// buffer and pass it with its length to writeValueOutput. Binary inputs check the length before
// reading, assemble an integer, and return it in the low half of a data128_t, after a range check
// for all but intervals. An interval uses both halves, microseconds low and days with months high,
// and reaches the output functions as an address. Text input is handed to TimestampLiteral and
// IntervalText.
constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
// 2000-01-01 00:00, the epoch of the PostgreSQL binary forms.
constexpr uint64_t postgresEpoch = 211813488000000000ull;

// ".ffffff" without trailing zeros; nothing for 0.
size_t appendFraction(char* out, uint32_t micros) {
   if (micros == 0) return 0;
   // Eight bytes hold the point, six digits and the terminator, so micros must stay below 1000000.
   // 500000 is written as ".500000" and cut to ".5", length 2; the cut zeros stay in the buffer,
   // so callers must go by the returned length.
   int length = std::snprintf(out, 8, ".%06u", micros);
   while (length > 1 && out[length - 1] == '0') --length;
   return static_cast<size_t>(length);
}

// Shifting makes the result independent of the host's byte order. Only the low width bytes are
// written: with width 4 the shifts are 24, 16, 8 and 0.
void writeBigEndian(char* out, uint64_t value, unsigned width) {
   for (unsigned i = 0; i < width; ++i) out[i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

[[noreturn]] void throwBinary(const char* message) { throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, message)); }

// Unsigned bytes matter to readBigEndian: a signed char from 0x80 up would be sign-extended and
// overwrite the higher bits in its OR.
const unsigned char* bytesOf(const RuntimeString& input) { return reinterpret_cast<const unsigned char*>(input.data()); }

uint64_t readBigEndian(const unsigned char* bytes, unsigned width) {
   uint64_t value = 0;
   for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes[i];
   return value;
}

uint64_t readLittleEndian(const char* bytes, unsigned width) {
   uint64_t value = 0;
   // Starts at the last, most significant byte; testing before the decrement lets the unsigned
   // index reach 0 without wrapping.
   for (unsigned i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
   return value;
}

}

size_t DateTimeIO::formatTime(char* buffer, uint64_t value) {
   uint64_t seconds = value / 1000000;
   // Hours are not reduced modulo 24, which is what keeps 24:00:00 distinct from midnight.
   // 45296500000 gives 45296 seconds, hence 12:34:56, and appendFraction adds ".5".
   int length = std::snprintf(buffer, 24, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                              static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
   return static_cast<size_t>(length) + appendFraction(buffer + length, static_cast<uint32_t>(value % 1000000));
}

size_t DateTimeIO::formatTimestamp(char* buffer, Type type, uint64_t value) {
   bool withZone = type.getTag() == TypeTag::TimestampTZ;
   int32_t offset = 0;
   if (withZone) {
      // The offset depends on the instant, so it is looked up before the value is shifted. After
      // the shift, value is the local wall clock from which both date and time of day are taken.
      offset = extractTimeZoneOffset(value);
      value = static_cast<uint64_t>(static_cast<int64_t>(value) + static_cast<int64_t>(offset) * 1000000);
   }
   DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(static_cast<int64_t>(value / DateTimeRuntime::microsecondsPerDay));
   uint64_t timeOfDay = value % DateTimeRuntime::microsecondsPerDay;
   uint64_t seconds = timeOfDay / 1000000;
   // The calendar counts a year 0, which is 1 BC, so year -43 is shown as 44 with the era appended
   // at the end.
   bool bc = date.year <= 0;
   int length = std::snprintf(buffer, 40, "%04lld-%02u-%02u %02llu:%02llu:%02llu", static_cast<long long>(bc ? 1 - date.year : date.year), date.month,
                              date.day, static_cast<unsigned long long>(seconds / 3600), static_cast<unsigned long long>(seconds / 60 % 60),
                              static_cast<unsigned long long>(seconds % 60));
   size_t end = static_cast<size_t>(length) + appendFraction(buffer + length, static_cast<uint32_t>(timeOfDay % 1000000));
   if (withZone) {
      // The sign is written apart from the digits because an offset of -1800 seconds has hour 0
      // and would lose its minus; it becomes "-00:30".
      buffer[end++] = offset < 0 ? '-' : '+';
      unsigned magnitude = static_cast<unsigned>(std::abs(offset));
      unsigned h = magnitude / 3600, m = magnitude / 60 % 60, s = magnitude % 60;
      // Minutes and seconds appear only when needed: 7200 gives "+02", 19800 gives "+05:30".
      // Nonzero seconds force the minutes out too, even when those are 00.
      if (s)
         end += static_cast<size_t>(std::snprintf(buffer + end, 12, "%02u:%02u:%02u", h, m, s));
      else if (m)
         end += static_cast<size_t>(std::snprintf(buffer + end, 12, "%02u:%02u", h, m));
      else
         end += static_cast<size_t>(std::snprintf(buffer + end, 12, "%02u", h));
   }
   // The era follows the offset, as in "0044-03-15 12:00:00+00 BC". No terminator is copied, so
   // the returned length is the only end mark.
   if (bc) {
      std::memcpy(buffer + end, " BC", 3);
      end += 3;
   }
   return end;
}

void DateTimeIO::outputTime(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   char text[32];
   writeValueOutput(allocator, writer, context, text, formatTime(text, value));
}

void DateTimeIO::outputTimestamp(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   char text[64];
   // The type has to be passed on: its tag decides whether the value is shifted to the
   // transaction's zone and given an offset.
   writeValueOutput(allocator, writer, context, text, formatTimestamp(text, type, value));
}

void DateTimeIO::outputInterval(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   data128_t interval;
   // The value is an address here, and its 16 bytes must be readable during the call. Copying them
   // avoids any demand on their alignment.
   std::memcpy(&interval, reinterpret_cast<const void*>(value), sizeof interval);
   char text[IntervalText::maxTextLength];
   writeValueOutput(allocator, writer, context, text, IntervalText::format(text, interval, IntervalText::sessionStyle()));
}

void DateTimeIO::outputPGBinaryTime(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   char bytes[8];
   writeBigEndian(bytes, value, 8);
   writeValueOutput(allocator, writer, context, bytes, 8);
}

void DateTimeIO::outputPGBinaryTimestamp(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   // The first and last instant hold '-infinity' and 'infinity', which PostgreSQL marks with the smallest and
   // largest count.
   const uint64_t count = value == DateTimeRuntime::minTimestamp   ? static_cast<uint64_t>(INT64_MIN)
                          : value == DateTimeRuntime::maxTimestamp ? static_cast<uint64_t>(INT64_MAX)
                                                                   : value - postgresEpoch;
   char bytes[8];
   // For instants before 2000 the unsigned subtraction wraps to the two's complement pattern of a
   // negative count: one second before the epoch is sent as -1000000.
   writeBigEndian(bytes, count, 8);
   writeValueOutput(allocator, writer, context, bytes, 8);
}

void DateTimeIO::outputPGBinaryInterval(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   data128_t interval;
   std::memcpy(&interval, reinterpret_cast<const void*>(value), sizeof interval);
   char bytes[16];
   writeBigEndian(bytes, interval.low, 8);
   // The high half keeps days in its lower 32 bits and months above, while the wire order is days,
   // then months. One month and two days hold 1 << 32 | 2 and are sent as 2, then 1.
   writeBigEndian(bytes + 8, static_cast<uint32_t>(interval.high), 4);
   writeBigEndian(bytes + 12, static_cast<uint32_t>(interval.high >> 32), 4);
   writeValueOutput(allocator, writer, context, bytes, 16);
}

void DateTimeIO::outputBinaryInterval(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   data128_t interval;
   std::memcpy(&interval, reinterpret_cast<const void*>(value), sizeof interval);
   char bytes[16];
   // Shifts rather than a plain copy fix the little-endian order on every host;
   // inputBinaryIntervalRaw reads the same layout back.
   for (unsigned i = 0; i < 8; ++i) {
      bytes[i] = static_cast<char>(interval.low >> (8 * i));
      bytes[8 + i] = static_cast<char>(interval.high >> (8 * i));
   }
   writeValueOutput(allocator, writer, context, bytes, 16);
}

data128_t DateTimeIO::inputPGBinaryTime(StringAllocator&, const Type&, RuntimeString input) {
   if (input.length() != 8) throwBinary("invalid Postgres binary time format");
   // Read as unsigned, a negative count becomes huge (-1 is 2^64 - 1), so the single upper
   // comparison below also catches it.
   uint64_t value = readBigEndian(bytesOf(input), 8);
   // A time of day lies within 00:00:00 and 24:00:00; beyond them (negative counts included) it is out of range,
   // as a client reading the form expects.
   if (value > DateTimeRuntime::microsecondsPerDay)
      throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "time out of range"));
   return data128_t{value, 0};
}

data128_t DateTimeIO::inputPGBinaryTimestamp(StringAllocator&, const Type&, RuntimeString input) {
   if (input.length() != 8) throwBinary("invalid Postgres binary timestamp format");
   auto sinceEpoch = static_cast<int64_t>(readBigEndian(bytesOf(input), 8));
   // PostgreSQL's infinities, its smallest and largest counts, are the ends of the range here.
   if (sinceEpoch == INT64_MIN) return data128_t{DateTimeRuntime::minTimestamp, 0};
   if (sinceEpoch == INT64_MAX) return data128_t{DateTimeRuntime::maxTimestamp, 0};
   uint64_t value = postgresEpoch + static_cast<uint64_t>(sinceEpoch);
   // Both limits are turned into signed distances from 2000-01-01 and compared with the count
   // itself, because the unsigned sum above may have wrapped for a far negative count.
   bool inRange = sinceEpoch >= -static_cast<int64_t>(postgresEpoch - DateTimeRuntime::minTimestamp) &&
                  sinceEpoch <= static_cast<int64_t>(DateTimeRuntime::maxTimestamp - postgresEpoch);
   if (!inRange) throwBinary("invalid Postgres binary timestamp format");
   return data128_t{value, 0};
}

data128_t DateTimeIO::checkedBinaryDay(int64_t day) {
   // Both bounds are inclusive. The signed 64-bit parameter lets callers add their epoch first and
   // still have negative or oversized results refused here.
   if (day < 38 || day > 109203527)
      throw RuntimeException(makeSqlstate("22007"),
         LocalizedString(modulePath, "julian day {0} is invalid. Give a value between {1} and {2}.", day, int64_t{38}, int64_t{109203527}));
   return data128_t{static_cast<uint64_t>(day), 0};
}

data128_t DateTimeIO::inputPGBinaryDate(StringAllocator&, const Type&, RuntimeString input) {
   if (input.length() != 4) throwBinary("invalid Postgres binary date format");
   // Signed, so days before 2000 are negative. The two extreme counts must be picked out before
   // the epoch is added, since checkedBinaryDay would refuse them as outside the calendar.
   auto days = static_cast<int32_t>(readBigEndian(bytesOf(input), 4));
   // PostgreSQL's infinities, its smallest and largest counts, are the first and last day here.
   if (days == INT32_MIN) return data128_t{DateTimeRuntime::minTimestamp / DateTimeRuntime::microsecondsPerDay, 0};
   if (days == INT32_MAX) return data128_t{DateTimeRuntime::maxTimestamp / DateTimeRuntime::microsecondsPerDay, 0};
   // Widened before adding, as a count near the 32-bit maximum would overflow. Day 2451545 is
   // 2000-01-01, so a count of -1 gives 2451544, 1999-12-31.
   return checkedBinaryDay(int64_t{days} + 2451545);
}

data128_t DateTimeIO::inputBinaryDateRaw(const char* bytes, uint32_t length) {
   if (length != 4) throwBinary("invalid binary date format");
   // The bytes are the day number itself, with no epoch to add. They are read unsigned, so four
   // 0xFF bytes mean 4294967295 and fail the upper bound.
   return checkedBinaryDay(static_cast<int64_t>(readLittleEndian(bytes, 4)));
}

// Accepts the same range as inputPGBinaryTime, but a value beyond it raises 22P03 here rather than
// 22008.
data128_t DateTimeIO::inputBinaryTimeRaw(const char* bytes, uint32_t length) {
   if (length != 8) throwBinary("invalid binary time format");
   uint64_t value = readLittleEndian(bytes, 8);
   // As in PostgreSQL's form: a time of day beyond 24:00:00 would be stored as no time at all.
   if (value > DateTimeRuntime::microsecondsPerDay) throwBinary("invalid binary time format");
   return data128_t{value, 0};
}

data128_t DateTimeIO::inputBinaryTimestampRaw(const char* bytes, uint32_t length) {
   if (length != 8) throwBinary("invalid binary timestamp format");
   uint64_t value = readLittleEndian(bytes, 8);
   // The count is already the stored one, so nothing is shifted or mapped; both ends of the range,
   // which stand for the infinities, are accepted.
   if (value < DateTimeRuntime::minTimestamp || value > DateTimeRuntime::maxTimestamp) throwBinary("invalid binary timestamp format");
   return data128_t{value, 0};
}

data128_t DateTimeIO::inputBinaryIntervalRaw(const char* bytes, uint32_t length) {
   if (length != 16) throwBinary("invalid binary interval format");
   // The second eight bytes become the high half unchanged, days in its lower 32 bits and months
   // above.
   return data128_t{readLittleEndian(bytes, 8), readLittleEndian(bytes + 8, 8)};
}

data128_t DateTimeIO::inputText(Type type, std::string_view text) {
   bool unused = false;
   return inputText(type, text, TimestampLiteral::Mode::Raise, unused);
}

// Callers pass failed as false: under Mask, a flag already set counts as an earlier failure and
// the date, time and timestamp readers yield 0. Once it is set, the returned value means nothing.
data128_t DateTimeIO::inputText(Type type, std::string_view text, codegen::InputErrorMode mode, bool& failed) {
   switch (type.getTag()) {
      case TypeTag::Date: return data128_t{TimestampLiteral::readDate(text, mode, failed), 0};
      case TypeTag::Time: return data128_t{TimestampLiteral::readTime(text, mode, failed), 0};
      // The interval parser is only told whether to mask, so KnownSafe reaches it the same way as
      // Raise.
      case TypeTag::Interval: return IntervalText::parse(text, mode == codegen::InputErrorMode::Mask, failed);
      // Any other tag is read as a timestamp, and only TimestampTZ has its local time converted to
      // UTC.
      default: return data128_t{TimestampLiteral::readTimestamp(text, type.getTag() == TypeTag::TimestampTZ, mode, failed), 0};
   }
}

data128_t DateTimeIO::inputPGBinaryInterval(StringAllocator&, const Type&, RuntimeString input) {
   if (input.length() != 16) throwBinary("invalid Postgres binary interval format");
   const unsigned char* bytes = bytesOf(input);
   uint64_t micros = readBigEndian(bytes, 8);
   // Days stay zero-extended in 64 bits: -1 is held as 0xFFFFFFFF. Sign extension would set the
   // upper 32 bits and destroy the months in the OR below.
   uint64_t days = readBigEndian(bytes + 8, 4);
   uint64_t months = readBigEndian(bytes + 12, 4);
   return data128_t{micros, months << 32 | days};
}

}
