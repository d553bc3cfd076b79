// The lazy-binary columnar forms of dates and timestamps, and the refusals of times of day and intervals,
// which that form does not know.
#include "rts/runtime/datetime/DateTimeIO.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/numeric/HiveVInt.hpp"

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
// 1970-01-01 01:00:00, where the form's seconds start: an hour after the Unix epoch.
constexpr int64_t hiveTimestampBase = 210866806800000000ll;
// A variable-length integer of the form has at most four payload bytes.
constexpr unsigned vintLimit = 5;
constexpr int64_t microsecondsPerSecond = 1000000;
constexpr int64_t lowSeconds = int64_t{1} << 31;

[[noreturn]] void throwInvalid(const char* message) { throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, message)); }

[[noreturn]] void throwUnknownType(const char* message) { throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, message)); }

constexpr const char* timestampMessage = "invalid Hive binary timestamp format";

// The decimal digits of value, count of them with leading zeros, in reverse order.
int64_t reversedDigits(int64_t value, unsigned count) {
   int64_t reversed = 0;
   for (unsigned i = 0; i < count; ++i, value /= 10) reversed = reversed * 10 + value % 10;
   return reversed;
}

// A variable-length integer of the timestamp form at offset; the offset moves past it.
int64_t readTimestampVInt(const char* bytes, uint32_t length, uint32_t& offset) {
   int64_t value = 0;
   unsigned size = 0;
   if (!hivevint::read(bytes + offset, length - offset, vintLimit, value, size)) throwInvalid(timestampMessage);
   offset += size;
   return value;
}

}

void DateTimeIO::outputHiveBinaryDate(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   char bytes[hivevint::maxSize];
   const int64_t days = static_cast<int64_t>(static_cast<uint32_t>(value)) - DateTimeRuntime::unixEpochDay;
   writeValueOutput(allocator, writer, context, bytes, hivevint::write(days, bytes));
}

data128_t DateTimeIO::inputHiveBinaryDateRaw(const char* bytes, uint32_t length) {
   int64_t days = 0;
   unsigned size = 0;
   if (!hivevint::read(bytes, length, vintLimit, days, size) || size != length) throwInvalid("invalid Hive binary date format");
   return checkedBinaryDay(days + DateTimeRuntime::unixEpochDay);
}

void DateTimeIO::outputHiveBinaryTimestamp(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   // The last timestamps lie beyond 2^63 microseconds after the base.
   const __int128 sinceBase = static_cast<__int128>(value) - hiveTimestampBase;
   // Seconds rounded down, so that the fraction is never negative.
   auto seconds = static_cast<int64_t>(sinceBase / microsecondsPerSecond);
   auto micros = static_cast<int64_t>(sinceBase % microsecondsPerSecond);
   if (micros < 0) {
      micros += microsecondsPerSecond;
      --seconds;
   }
   const int64_t reversed = reversedDigits(micros, 6);
   const bool lowOnly = seconds >= 0 && seconds < lowSeconds;
   const bool extended = reversed != 0 || !lowOnly;
   const uint32_t word = static_cast<uint32_t>(seconds & (lowSeconds - 1)) | (extended ? 0x80000000u : 0);
   char bytes[4 + 2 * hivevint::maxSize] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
                                            static_cast<char>(word)};
   unsigned size = 4;
   if (extended) {
      // A negative fraction integer announces the seconds above the low 31 bits.
      size += hivevint::write(lowOnly ? reversed : -reversed - 1, bytes + size);
      if (!lowOnly) size += hivevint::write(seconds >> 31, bytes + size);
   }
   writeValueOutput(allocator, writer, context, bytes, size);
}

data128_t DateTimeIO::inputHiveBinaryTimestampRaw(const char* bytes, uint32_t length) {
   if (length < 4) throwInvalid(timestampMessage);
   uint32_t word = 0;
   for (unsigned i = 0; i < 4; ++i) word = word << 8 | static_cast<unsigned char>(bytes[i]);
   __int128 seconds = word & 0x7FFFFFFFu;
   int64_t digits = 0;
   if (word & 0x80000000u) {
      uint32_t offset = 4;
      digits = readTimestampVInt(bytes, length, offset);
      if (digits < 0) {
         seconds += static_cast<__int128>(readTimestampVInt(bytes, length, offset)) * lowSeconds;
         digits = -digits - 1;
      }
   }
   const int64_t nanos = reversedDigits(digits % 1000000000, 9);
   const __int128 result = hiveTimestampBase + seconds * microsecondsPerSecond + nanos / 1000;
   if (result < static_cast<__int128>(DateTimeRuntime::minTimestamp) || result > static_cast<__int128>(DateTimeRuntime::maxTimestamp))
      throwInvalid(timestampMessage);
   return data128_t{static_cast<uint64_t>(result), 0};
}

void DateTimeIO::outputHiveBinaryTime(StringAllocator*, OutputWriter, void*, Type, uint64_t) {
   throwUnknownType("LazyBinaryColumnarSerDe does not recognize time data type");
}

data128_t DateTimeIO::inputHiveBinaryTimeRaw(const char*, uint32_t) { throwUnknownType("LazyBinaryColumnarSerDe does not recognize time data type"); }

void DateTimeIO::outputHiveBinaryInterval(StringAllocator*, OutputWriter, void*, Type, uint64_t) {
   throwUnknownType("LazyBinaryColumnarSerDe does not recognize interval data type");
}

data128_t DateTimeIO::inputHiveBinaryIntervalRaw(const char*, uint32_t) {
   throwUnknownType("LazyBinaryColumnarSerDe does not recognize interval data type");
}

}
