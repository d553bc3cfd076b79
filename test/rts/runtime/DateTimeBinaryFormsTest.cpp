// Tests of the binary forms of dates, times of day, timestamps and intervals: the engine's little-endian bytes
// and PostgreSQL's big-endian ones written and read back at the ends of each range, and the lazy-binary columnar
// forms against vectors built by hand from their layout, with their refusals.
#include "rts/runtime/datetime/DateTimeIO.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace norda {
namespace {

using Output = void (*)(StringAllocator*, OutputWriter, void*, Type, uint64_t);

const Type date(TypeTag::Date, true), timeOfDay(TypeTag::Time, true), timestamp(TypeTag::Timestamp, true),
   timestamptz(TypeTag::TimestampTZ, true), interval(TypeTag::Interval, true);
// 1970-01-01 01:00, where the lazy-binary timestamps count from.
constexpr uint64_t hiveBase = 210866806800000000ull;

// Runs one output into a recorder and returns the bytes it wrote. The recorded reservations must
// be a single entry equal to the length of those bytes, so an output that reserves twice, or more
// than it writes, fails here even when its bytes are right. An output that raises leaves through
// the exception before that check, which the refusal tests rely on.
std::string written(Output output, Type type, uint64_t value) {
   test::OutputWriterRecording recording;
   output(nullptr, &test::OutputWriterRecording::write, &recording, type, value);
   EXPECT_EQ(recording.reserved, std::vector<uint64_t>{recording.text.size()});
   return recording.text;
}

// The output of the value table for the type in the format; a 128-bit value is passed by its address.
std::string writtenAs(Type type, ValueOutputFormat format, data128_t value) {
   Output output = findValueOutput(type.getTag(), format);
   // ADD_FAILURE records the failure without leaving the function, so the return is needed to keep
   // the null pointer from being called.
   if (!output) {
      ADD_FAILURE() << "no output";
      return {};
   }
   // The address is that of this function's own parameter, so it holds good for the duration of
   // the call and no longer.
   return written(output, type, type.getTag() == TypeTag::Interval ? reinterpret_cast<uint64_t>(&value) : value.low);
}

// The low width bytes of the value, lowest first: 0x0102 in four bytes is 02 01 00 00. Higher bits
// are dropped, and the width may be at most 8, as a shift by 64 or more is undefined.
std::string littleEndian(uint64_t value, unsigned width) {
   std::string bytes;
   for (unsigned i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
   return bytes;
}

// The low width bytes, highest first. Dropping the upper bits is what lets callers pass negative
// counts widened to 64 bits: 39 - 2451545 = -2451506 comes out in four bytes as FF DA 97 CE.
std::string bigEndian(uint64_t value, unsigned width) {
   std::string bytes;
   // The test decrements after comparing, so the body sees width - 1 down to 0 and the unsigned
   // counter does not wrap inside it.
   for (unsigned i = width; i-- > 0;) bytes.push_back(static_cast<char>(value >> (8 * i)));
   return bytes;
}

RuntimeString viewOf(const std::string& bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }

// Picks the engine's reader by type tag; both timestamp types share the default branch. The common
// 128-bit result lets the caller compare both words, and for the types of one word the high word
// has to come back as 0.
data128_t readEngineBinary(Type type, const std::string& bytes) {
   const auto length = static_cast<uint32_t>(bytes.size());
   switch (type.getTag()) {
      case TypeTag::Date: return DateTimeIO::inputBinaryDateRaw(bytes.data(), length);
      case TypeTag::Time: return DateTimeIO::inputBinaryTimeRaw(bytes.data(), length);
      case TypeTag::Interval: return DateTimeIO::inputBinaryIntervalRaw(bytes.data(), length);
      default: return DateTimeIO::inputBinaryTimestampRaw(bytes.data(), length);
   }
}

// The counterpart of readEngineBinary for PostgreSQL's bytes. These readers take the type as well,
// so the default branch passes on whether the timestamp has a zone.
data128_t readPostgresBinary(Type type, const std::string& bytes) {
   switch (type.getTag()) {
      case TypeTag::Date: return DateTimeIO::inputPGBinaryDate(StringAllocator::detached(), type, viewOf(bytes));
      case TypeTag::Time: return DateTimeIO::inputPGBinaryTime(StringAllocator::detached(), type, viewOf(bytes));
      case TypeTag::Interval: return DateTimeIO::inputPGBinaryInterval(StringAllocator::detached(), type, viewOf(bytes));
      default: return DateTimeIO::inputPGBinaryTimestamp(StringAllocator::detached(), type, viewOf(bytes));
   }
}

// The refusal expected for a day outside the calendar. The day is signed and 64 bits wide because
// the tests expect days below zero and above 2^32, such as -2145032102 and 4297407883.
std::string julian(int64_t day) { return "22007: julian day " + std::to_string(day) + " is invalid. Give a value between 38 and 109203527."; }

// The SQL state and message of what the action raises; "accepted" when it raises nothing.
std::string failureOf(const std::function<void()>& action) {
   // Other kinds of exception are not caught and fail the test in the framework. The text joins
   // state and message, so one comparison checks both.
   try {
      action();
   } catch (const RuntimeException& error) {
      return toString(error.state) + ": " + error.message.original();
   }
   return "accepted";
}

TEST(DateTimeBinaryForms, EngineAndPostgresFormsReadBackAtTheEndsOfEachRange) {
   struct Case {
      const char* what;
      Type type;
      data128_t value;
      std::string engine;
      std::string postgres;
   };
   // Interval parts: microseconds, then days in the low and months in the high half of the second word.
   const data128_t negativeInterval{static_cast<uint64_t>(-1), uint64_t{0xFFFFFFFD} << 32 | 2};
   // The eight bytes of the microseconds differ from one another, so a swapped pair shows. The
   // days have just their top bit set, which as a signed number is -2147483648: a reader that
   // widened them with their sign would overwrite the months beside them.
   const data128_t largeInterval{0x0102030405060708ull, uint64_t{0x7FFFFFFF} << 32 | 0x80000000u};
   // PostgreSQL counts from 2000-01-01, day 2451545, so its form is the engine's value less
   // 2451545 days, or less 2451545 * 86400000000 = 211813488000000000 microseconds. The unsigned
   // subtraction wraps below that point and leaves the two's complement count. For intervals both
   // forms hold microseconds, days and months in that order, since the low half of the second word
   // comes first in little-endian bytes; they differ in the byte order within each part.
   const Case cases[] = {
      // The first and last day hold the infinities, which PostgreSQL marks with its smallest and largest count.
      {"4713-01-01 BC, -infinity", date, {38, 0}, littleEndian(38, 4), bigEndian(0x80000000u, 4)},
      {"4713-01-02 BC", date, {39, 0}, littleEndian(39, 4), bigEndian(static_cast<uint64_t>(39 - 2451545), 4)},
      {"2000-01-01", date, {2451545, 0}, littleEndian(2451545, 4), bigEndian(0, 4)},
      {"294276-12-30", date, {109203526, 0}, littleEndian(109203526, 4), bigEndian(109203526 - 2451545, 4)},
      {"294276-12-31, infinity", date, {109203527, 0}, littleEndian(109203527, 4), bigEndian(0x7FFFFFFF, 4)},
      {"00:00", timeOfDay, {0, 0}, std::string(8, '\0'), std::string(8, '\0')},
      {"24:00", timeOfDay, {86400000000ull, 0}, littleEndian(86400000000ull, 8), bigEndian(86400000000ull, 8)},
      // So do the first and last instant.
      {"first timestamp, -infinity", timestamp, {DateTimeRuntime::minTimestamp, 0}, littleEndian(DateTimeRuntime::minTimestamp, 8),
         bigEndian(uint64_t{1} << 63, 8)},
      {"second timestamptz", timestamptz, {DateTimeRuntime::minTimestamp + 1, 0}, littleEndian(DateTimeRuntime::minTimestamp + 1, 8),
         bigEndian(DateTimeRuntime::minTimestamp + 1 - 211813488000000000ull, 8)},
      {"last timestamptz but one", timestamptz, {DateTimeRuntime::maxTimestamp - 1, 0}, littleEndian(DateTimeRuntime::maxTimestamp - 1, 8),
         bigEndian(DateTimeRuntime::maxTimestamp - 1 - 211813488000000000ull, 8)},
      {"last timestamptz, infinity", timestamptz, {DateTimeRuntime::maxTimestamp, 0}, littleEndian(DateTimeRuntime::maxTimestamp, 8),
         bigEndian(~uint64_t{0} >> 1, 8)},
      {"last timestamp, infinity", timestamp, {DateTimeRuntime::maxTimestamp, 0}, littleEndian(DateTimeRuntime::maxTimestamp, 8),
         bigEndian(~uint64_t{0} >> 1, 8)},
      {"2000-01-01 00:00", timestamp, {211813488000000000ull, 0}, littleEndian(211813488000000000ull, 8), std::string(8, '\0')},
      {"-3 mons 2 days -00:00:00.000001", interval, negativeInterval, littleEndian(~uint64_t{0}, 8) + littleEndian(negativeInterval.high, 8),
         std::string(8, '\xFF') + bigEndian(2, 4) + bigEndian(0xFFFFFFFD, 4)},
      {"largest parts", interval, largeInterval, littleEndian(largeInterval.low, 8) + littleEndian(largeInterval.high, 8),
         bigEndian(largeInterval.low, 8) + bigEndian(0x80000000u, 4) + bigEndian(0x7FFFFFFF, 4)},
   };
   // Each value goes out and back in both forms. Comparing with the expected bytes as well as
   // reading back catches a writer and a reader that share the same mistake and so agree with each
   // other.
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string engine = writtenAs(c.type, ValueOutputFormat::Binary, c.value);
      EXPECT_EQ(engine, c.engine);
      const data128_t engineBack = readEngineBinary(c.type, engine);
      EXPECT_EQ(engineBack.low, c.value.low);
      EXPECT_EQ(engineBack.high, c.value.high);
      const std::string postgres = writtenAs(c.type, ValueOutputFormat::PGBinary, c.value);
      EXPECT_EQ(postgres, c.postgres);
      const data128_t postgresBack = readPostgresBinary(c.type, postgres);
      EXPECT_EQ(postgresBack.low, c.value.low);
      EXPECT_EQ(postgresBack.high, c.value.high);
   }
}

TEST(DateTimeBinaryForms, BinaryDatesOutsideTheCalendarAreRefusedAsJulianDays) {
   struct Case {
      const char* what;
      std::function<void()> read;
      std::string failure;
   };
   // 37 is one below the first day, 38. The engine's count is unsigned, so four bytes of FF are
   // refused as day 4294967295 and not as -1.
   const std::string engine37 = littleEndian(37, 4), engineTop = littleEndian(0xFFFFFFFF, 4);
   // One day outside each end: -2451508 + 2451545 = 37 and 106751983 + 2451545 = 109203528. The
   // message names the engine's day, not the count that was sent.
   const std::string postgresLow = bigEndian(static_cast<uint32_t>(-2451508), 4), postgresHigh = bigEndian(106751983, 4);
   // The neighbours of the two infinity marks. 0x7FFFFFFE is 2147483646, and adding 2451545 gives
   // 2149935191, which no longer fits in a signed 32-bit number.
   const std::string postgresBelowInfinity = bigEndian(0x80000001u, 4), postgresBeforeInfinity = bigEndian(0x7FFFFFFEu, 4);
   // The actions capture the byte strings by reference, so they have to run while this test's
   // locals are alive. The three-byte case passes a shorter length over the same buffer, so the
   // length has to be what refuses it.
   const Case cases[] = {
      {"engine day 37", [&] { DateTimeIO::inputBinaryDateRaw(engine37.data(), 4); }, julian(37)},
      {"engine day 2^32 - 1", [&] { DateTimeIO::inputBinaryDateRaw(engineTop.data(), 4); }, julian(4294967295)},
      {"engine, three bytes", [&] { DateTimeIO::inputBinaryDateRaw(engine37.data(), 3); }, "22P03: invalid binary date format"},
      {"PostgreSQL day before the first", [&] { readPostgresBinary(date, postgresLow); }, julian(37)},
      {"PostgreSQL day after the last", [&] { readPostgresBinary(date, postgresHigh); }, julian(109203528)},
      // Computed in 64 bits: the counts next to PostgreSQL's infinities do not wrap into the calendar.
      {"PostgreSQL smallest finite count", [&] { readPostgresBinary(date, postgresBelowInfinity); }, julian(int64_t{-2147483647} + 2451545)},
      {"PostgreSQL largest finite count", [&] { readPostgresBinary(date, postgresBeforeInfinity); }, julian(int64_t{2147483646} + 2451545)},
      {"PostgreSQL, five bytes", [&] { readPostgresBinary(date, postgresLow + "x"); }, "22P03: invalid Postgres binary date format"},
   };
   for (const Case& c : cases) EXPECT_EQ(failureOf(c.read), c.failure) << c.what;
   // The finite counts of the two end days read as those days: -2451507 + 2451545 = 38. Day 38
   // therefore has two accepted PostgreSQL forms, this one and 0x80000000, of which the writer
   // uses the latter.
   EXPECT_EQ(readPostgresBinary(date, bigEndian(static_cast<uint32_t>(-2451507), 4)).low, 38u);
   EXPECT_EQ(readPostgresBinary(date, bigEndian(106751982, 4)).low, 109203527u);
}

// Only PostgreSQL's smallest and largest counts stand for the infinities; the counts next to them and those just
// beyond the range are refused.
TEST(DateTimeBinaryForms, PostgresTimestampsBeyondTheRangeAreRefused) {
   // Timestamps out of range give the same message as bytes of the wrong length, unlike dates,
   // whose refusal names the day.
   const std::string format = "22P03: invalid Postgres binary timestamp format";
   const uint64_t epoch = 211813488000000000ull;
   // The first two rows lie one microsecond outside the range. The subtraction below the epoch
   // wraps modulo 2^64, which gives the bytes of the negative count.
   const struct {
      const char* what;
      std::string bytes;
   } refusals[] = {
      {"an instant before the first", bigEndian(DateTimeRuntime::minTimestamp - 1 - epoch, 8)},
      {"an instant after the last", bigEndian(DateTimeRuntime::maxTimestamp + 1 - epoch, 8)},
      {"the smallest finite count", bigEndian((uint64_t{1} << 63) + 1, 8)},
      {"the largest finite count", bigEndian((~uint64_t{0} >> 1) - 1, 8)},
      {"seven bytes", bigEndian(0, 7)},
   };
   for (const auto& refusal : refusals)
      for (Type type : {timestamp, timestamptz}) EXPECT_EQ(failureOf([&] { readPostgresBinary(type, refusal.bytes); }), format) << refusal.what;
}

data128_t readHiveDate(const std::string& bytes) { return DateTimeIO::inputHiveBinaryDateRaw(bytes.data(), static_cast<uint32_t>(bytes.size())); }

TEST(DateTimeBinaryForms, HiveDatesAreVariableLengthDayCountsFrom1970) {
   struct Case {
      uint64_t day;
      std::string bytes;
   };
   // Counts from 1970-01-01, day 2440588. Those from -112 to 127 are one byte holding the count
   // itself. Others start with a marker: 0x8F down to 0x8C announce one to four big-endian bytes
   // of a positive count, 0x87 down to 0x84 the same for the complement of a negative one. So -113
   // is 87 70, as its complement is 112, and day 38 is count -2440550, complement 2440549 =
   // 0x253D65. Texts with zero bytes need their length given, since a plain literal would end at
   // the first zero.
   const Case cases[] = {
      {2440588, std::string(1, '\0')},
      {2440476, "\x90"},
      // 1969-12-31.
      {2440587, "\xFF"},
      {2440588 + 127, "\x7F"},
      {2440588 + 256, std::string("\x8E\x01\x00", 3)},
      {2440588 - 113, std::string("\x87\x70", 2)},
      {38, std::string("\x85\x25\x3D\x65", 4)},
      {109203527, std::string("\x8C\x06\x5D\x12\xBB", 5)},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.day);
      EXPECT_EQ(written(&DateTimeIO::outputHiveBinaryDate, date, c.day), c.bytes);
      EXPECT_EQ(readHiveDate(c.bytes).low, c.day);
   }
   // A longer form than needed reads as well: the complement of 0 in one byte is -1.
   EXPECT_EQ(readHiveDate(std::string("\x87\x00", 2)).low, 2440587u);
   EXPECT_EQ(readHiveDate(std::string("\x8E\x01\x00", 3)).low, 2440844u);

   const std::string format = "22P03: invalid Hive binary date format";
   struct Refusal {
      const char* what;
      std::string bytes;
      std::string failure;
   };
   // Four payload bytes are the most a date may have, so the five-byte markers are refused
   // although their payload is complete. The two calendar rows change the last byte of the end
   // days by one: complement 0x253D66 is count -2440551, which is day 37.
   const Refusal refusals[] = {
      {"empty", "", format},
      {"marker of eight bytes", "\x88", format},
      {"marker of five bytes", std::string("\x8B\x01\x02\x03\x04\x05", 6), format},
      {"negative marker of five bytes", std::string("\x83\x01\x02\x03\x04\x05", 6), format},
      {"a byte left over", std::string(2, '\0'), format},
      {"payload cut short", std::string("\x8E\x01", 2), format},
      {"a day before the first", std::string("\x85\x25\x3D\x66", 4), julian(37)},
      {"a day after the last", std::string("\x8C\x06\x5D\x12\xBC", 5), julian(109203528)},
      // The largest four-byte count: far beyond the calendar, not wrapped into it.
      {"the largest count", std::string("\x8C\xFF\xFF\xFF\xFF", 5), julian(4294967295 + 2440588)},
   };
   for (const Refusal& refusal : refusals) EXPECT_EQ(failureOf([&] { readHiveDate(refusal.bytes); }), refusal.failure) << refusal.what;
}

data128_t readHiveTimestamp(const std::string& bytes) {
   return DateTimeIO::inputHiveBinaryTimestampRaw(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(DateTimeBinaryForms, HiveTimestampsCountSecondsFromAnHourAfterTheUnixEpoch) {
   struct Case {
      const char* what;
      uint64_t value;
      std::string bytes;
   };
   // Four big-endian bytes hold the low 31 bits of the seconds; their top bit says that a fraction
   // integer follows. That integer is the nine digits of the nanoseconds reversed: 0.5 s is
   // 500000000, reversed 5, and 0.123456 s is 123456000, reversed 654321 = 0x09FBF1. When higher
   // seconds follow, its complement is written instead, then the seconds divided by 2^31, rounded
   // down. The Unix epoch is second -3600: low bits 0x7FFFF1F0 with the top bit set, FF for no
   // fraction, FF for a high part of -1.
   const Case cases[] = {
      {"the base", hiveBase, std::string(4, '\0')},
      {"half a second", hiveBase + 500000, std::string("\x80\0\0\0\x05", 5)},
      {"a microsecond", hiveBase + 1, std::string("\x80\0\0\0\x8D\x01\x86\xA0", 8)},
      {"digits reversed", hiveBase + 3000000 + 123456, std::string("\x80\0\0\x03\x8D\x09\xFB\xF1", 8)},
      {"last second of 31 bits", hiveBase + 2147483647000000ull, "\x7F\xFF\xFF\xFF"},
      // The seconds above 31 bits follow a negative fraction integer: -1 for none.
      {"first second beyond 31 bits", hiveBase + 2147483648000000ull, std::string("\x80\0\0\0\xFF\x01", 6)},
      // A microsecond before the base: second -1 and 999999 microseconds.
      {"before the base", hiveBase - 1, std::string("\xFF\xFF\xFF\xFF\x85\x0F\x42\x3F\xFF", 9)},
      {"the Unix epoch", hiveBase - 3600000000ull, std::string("\xFF\xFF\xF1\xF0\xFF\xFF", 6)},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(written(&DateTimeIO::outputHiveBinaryTimestamp, timestamp, c.value), c.bytes);
      EXPECT_EQ(readHiveTimestamp(c.bytes).low, c.value);
   }
   // The ends of the range, and a fraction on each side of the base, read back.
   for (uint64_t value : {uint64_t{DateTimeRuntime::minTimestamp}, DateTimeRuntime::maxTimestamp, hiveBase - 999999, hiveBase + 999999, uint64_t{211813488000000001ull}}) {
      SCOPED_TRACE(value);
      // Here the bytes themselves are not pinned down. Seconds round down and the fraction counts
      // upwards from them, so hiveBase - 999999 is second -1 plus 1 microsecond.
      EXPECT_EQ(readHiveTimestamp(written(&DateTimeIO::outputHiveBinaryTimestamp, timestamptz, value)).low, value);
   }
   // Without the top bit further bytes are not read; a fraction integer of 10 is a hundredth of a second, and of
   // more than nine digits only the lowest nine count (1000000005: 0.5 s).
   EXPECT_EQ(readHiveTimestamp(std::string("\0\0\0\x01\x05\x06", 6)).low, hiveBase + 1000000);
   // Padded to nine digits, 10 is 000000010, reversed 010000000 nanoseconds, which is 10000
   // microseconds.
   EXPECT_EQ(readHiveTimestamp(std::string("\x80\0\0\0\x0A", 5)).low, hiveBase + 10000);
   EXPECT_EQ(readHiveTimestamp(std::string("\x80\0\0\0\x8C\x3B\x9A\xCA\x05", 9)).low, hiveBase + 500000);

   const std::string format = "22P03: invalid Hive binary timestamp format";
   struct Refusal {
      const char* what;
      std::string bytes;
   };
   // The marker 0x8B announces five bytes and all five are there, so its width is what is refused.
   // In the last two rows the high part is 4294967295 and -4294967296; times 2^31 that is close to
   // 2^63 seconds either way, and the step to microseconds would overflow 64 bits, so a wrapped
   // product must not pass for a valid instant.
   const Refusal refusals[] = {
      {"three bytes", std::string(3, '\0')},
      {"top bit without a fraction", std::string("\x80\0\0\0", 4)},
      {"negative fraction without seconds", std::string("\x80\0\0\0\xFF", 5)},
      {"a six-byte fraction", std::string("\x80\0\0\0\x8B\x01\x02\x03\x04\x05", 10)},
      {"fraction cut short", std::string("\x80\0\0\0\x8E\x01", 6)},
      // 2^31 times the largest four-byte count of high seconds lies far beyond the last timestamp.
      {"beyond the last", std::string("\x80\0\0\0\xFF\x8C\xFF\xFF\xFF\xFF", 10)},
      {"before the first", std::string("\x80\0\0\0\xFF\x84\xFF\xFF\xFF\xFF", 10)},
   };
   for (const Refusal& refusal : refusals) EXPECT_EQ(failureOf([&] { readHiveTimestamp(refusal.bytes); }), format) << refusal.what;
}

// These forms raise whatever they are given: eight zero bytes, no bytes at all, or a valid value
// to write.
TEST(DateTimeBinaryForms, HiveFormsOfTimesAndIntervalsAreRefused) {
   const std::string time = "42883: LazyBinaryColumnarSerDe does not recognize time data type";
   const std::string intervals = "42883: LazyBinaryColumnarSerDe does not recognize interval data type";
   const data128_t value{1, 2};
   EXPECT_EQ(failureOf([] { DateTimeIO::inputHiveBinaryTimeRaw("\0\0\0\0\0\0\0\0", 8); }), time);
   EXPECT_EQ(failureOf([] { written(&DateTimeIO::outputHiveBinaryTime, timeOfDay, 0); }), time);
   EXPECT_EQ(failureOf([] { DateTimeIO::inputHiveBinaryIntervalRaw("", 0); }), intervals);
   // The interval output takes an address, so the value is a local of the test that outlives the
   // call.
   EXPECT_EQ(failureOf([&] { written(&DateTimeIO::outputHiveBinaryInterval, interval, reinterpret_cast<uint64_t>(&value)); }), intervals);
}

}
}
