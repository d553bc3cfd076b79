// Tests of the proxies of the date/time run time: the calendar fields of a day, declared and called from
// generated code (VM and machine code), and every other proxy called from generated code against its function
// called directly.
#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::DateTimeRuntime;
using V = values::RawValue;
constexpr uint8_t I32 = ir::Type::Int32;
constexpr uint32_t pure = ir::FunctionFlags::Pure;

// One field function: its proxy, whether its result is signed, and how a generated call reaches it.
struct DayField {
   const char* name;
   const values::ProxyMethod& proxy;
   const proxy::BoundRuntimeFunction& bound;
   // Chooses between sign and zero extension of the 32-bit result in the generated functions
   // below, and goes into the row expected of the proxy.
   bool isSigned;
   // Emits the call into the function being defined, so it is usable only inside a define body. It
   // yields the result as a value of that function, not as a number of this process.
   V (*call)(V);
};

// The row order is also the column order of every expected list further down: moving or adding a
// row means changing all of those lists. The signed fields are those that turn negative before the
// year 1, such as century -2, while a weekday, a day of the year or a week number never does.
const DayField fields[] = {
   {"century", P::CextractCentury::object(), P::CextractCentury::binding(), true, &P::CextractCentury::call<V>},
   {"decade", P::CextractDecade::object(), P::CextractDecade::binding(), true, &P::CextractDecade::call<V>},
   {"millennium", P::CextractMillennium::object(), P::CextractMillennium::binding(), true, &P::CextractMillennium::call<V>},
   {"dow", P::CextractDow::object(), P::CextractDow::binding(), false, &P::CextractDow::call<V>},
   {"isodow", P::CextractIsoDow::object(), P::CextractIsoDow::binding(), false, &P::CextractIsoDow::call<V>},
   {"doy", P::CextractDoy::object(), P::CextractDoy::binding(), false, &P::CextractDoy::call<V>},
   {"week", P::CextractIsoWeek::object(), P::CextractIsoWeek::binding(), false, &P::CextractIsoWeek::call<V>},
   {"isoyear", P::CextractIsoYear::object(), P::CextractIsoYear::binding(), true, &P::CextractIsoYear::call<V>},
};
// Sizes both the array of generated functions and the expected lists. A list with too many numbers
// does not compile, but one with too few does and is silently filled up with zeros.
constexpr size_t fieldCount = std::size(fields);

TEST(DateTimeRuntimeProxyTest, EachCalendarFieldOfADayIsAPureFunctionOfTheDayNumber) {
   for (const DayField& field : fields) {
      // All eight fields share one signature, an int32 day number in and an int32 out, so
      // signedness is the only expectation that varies from row to row.
      test::expectProxyRow({field.proxy, field.bound, "int32", {"int32"}, {{I32, 0}}, 0, static_cast<uint8_t>(field.isSigned), pure});
   }
}

// Takes the astronomical year, so the year 101 BC is passed as 1 - 101 = -100. The result is cut
// to 32 bits because the generated functions load the day number as an Int32.
uint32_t dayOf(int64_t year, unsigned month, unsigned day) { return static_cast<uint32_t>(DateTimeRuntime::dateToDay(year, month, day)); }

TEST(DateTimeRuntimeProxyTest, GeneratedCallsReadTheFieldsOfADay) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   // Filled by position, so that functions[i], fields[i] and expected[i] all mean the same field.
   ir::IRFunction functions[fieldCount];
   for (size_t i = 0; i < fieldCount; ++i) {
      functions[i] = calls.define([&] {
         // The operand is read from offset 0 of the input block, whose address is passed when the
         // function is run.
         const ir::IRValue field = fields[i].call(calls.load(0, ir::Type::Int32)).value;
         // A run answers 64 bits, so the 32-bit result must be widened the way its sign demands:
         // with zero extension the century -2 would arrive as 4294967294 and miss its expected
         // value.
         return fields[i].isSigned ? ir.sext(field, ir::Type::Int64) : ir.zext(field, ir::Type::Int64);
      });
   }
   // Years are astronomical (0 is 1 BC); the answers are those of PostgreSQL 15, in the order of fields.
   struct Case {
      std::string date;
      uint32_t day;
      int64_t expected[fieldCount];
   };
   // The dates sit where calendars disagree. 2024-12-30 is day 365 of a leap year, yet a Monday in
   // week 1 of ISO year 2025. A Sunday is 0 for dow and 7 for isodow. For 101 BC the decade comes
   // from the astronomical year, -100 / 10 = -10, while isoyear skips the year zero and gives
   // -101.
   const Case cases[] = {
      {"2024-12-30, in the next ISO year", dayOf(2024, 12, 30), {21, 202, 3, 1, 1, 365, 1, 2025}},
      {"2021-01-03, in the last ISO year", dayOf(2021, 1, 3), {21, 202, 3, 0, 7, 3, 53, 2020}},
      {"2000-12-31, a leap year's last day", dayOf(2000, 12, 31), {20, 200, 2, 0, 7, 366, 52, 2000}},
      {"2001-01-01", dayOf(2001, 1, 1), {21, 200, 3, 1, 1, 1, 1, 2001}},
      {"0101-03-01 BC", dayOf(-100, 3, 1), {-2, -10, -1, 4, 4, 60, 9, -101}},
      {"294276-12-31, the last day", dayOf(294276, 12, 31), {2943, 29427, 295, 0, 7, 366, 52, 294276}},
   };
   // The functions are defined once, before this point, and the same definitions are then run on
   // each backend against the same expected numbers.
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      for (const Case& c : cases) {
         SCOPED_TRACE(c.date);
         // This single 32-bit day number is the whole input block, which is enough because the
         // functions load four bytes at offset 0 and nothing else.
         uint32_t input = c.day;
         for (size_t i = 0; i < fieldCount; ++i) EXPECT_EQ(static_cast<int64_t>(run(functions[i], &input)), c.expected[i]) << fields[i].name;
      }
   });
}

TEST(DateTimeRuntimeProxyTest, GeneratedCallsOfEveryOtherProxyAnswerAsItsFunction) {
   using C = norda::DateTimeCalls;
   using A = norda::DateTimeArithmetic;
   using IO = norda::DateTimeIO;
   using Unit = DateTimeFieldFunctions::Unit;
   // Microseconds in a day, 24 * 3600 * 1,000,000. It is 64 bits wide so that multiplying a 32-bit
   // day number by it is done in 64 bits and does not wrap.
   const uint64_t usPerDay = 86'400'000'000;
   // A leap day, and the last day used by the field test above, from which one more day or an
   // added interval leads past the end.
   const uint32_t day = dayOf(2024, 2, 29), lastDay = dayOf(294276, 12, 31);
   // The times of day are in microseconds: 49,530.5 seconds are 13:45:30.5. The value earlier is
   // the last microsecond of 1999, one step before a change of day, month, year and century
   // digits, and lastTimestamp is 23:59:59 on the last day.
   const uint64_t timestamp = day * usPerDay + 49'530'500'000, earlier = dayOf(1999, 12, 31) * usPerDay + 86'399'999'999,
                  lastTimestamp = lastDay * usPerDay + 86'399'000'000, time = 49'530'500'000, otherTime = 3'600'000'001;
   // The first part counts microseconds in 64 bits: 90,061,000,001 is 25:01:01.000001, longer than
   // a day on purpose. The others mix signs between the parts or sit near the limits of the 64-bit
   // count.
   const data128_t interval = IntervalParts{90'061'000'001, 3, 14}.data(), negative = IntervalParts{-3'600'000'000, -1, -1}.data(),
                   mixed = IntervalParts{-5, 40, 1}.data(), huge = IntervalParts{std::numeric_limits<int64_t>::max() / 2, 40, 0}.data(),
                   lowest = IntervalParts{std::numeric_limits<int64_t>::min(), 0, 0}.data();
   const double nan = std::numeric_limits<double>::quiet_NaN();
   // The ByUnit functions take the unit as an int32 instead of a name, so the enumerators are
   // converted once here.
   const int32_t hour = static_cast<int32_t>(Unit::Hour), week = static_cast<int32_t>(Unit::Week);
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   // The input functions below take the allocator as a pointer and the binary ones take it by
   // reference. Both forms name this one allocator, which belongs to resources and must outlive
   // the checks.
   StringAllocator* allocator = &resources.stringAllocator;
   const Type dateType(TypeTag::Date, false), timestampType(TypeTag::Timestamp, false), intervalType(TypeTag::Interval, false);
   // Handed only to the Mask variants of the input functions, each of which gets one readable text
   // and the unreadable "x".
   bool failed = false;

   test::GeneratedCalls calls;
   // Each add pairs a proxy with its direct function and a list of operand tuples. No expected
   // values are written down, since the direct call is the reference, and an error it raises is an
   // outcome to be matched like any other.
   test::ProxiedCallChecks checks(calls);
   // The list {{}} holds one empty tuple, which means a single call without operands. A plain {}
   // would hold no tuple and check nothing.
   checks.add<P::CtransactionTimestamp>(&C::transactionTimestamp, {{}});
   checks.add<P::CstartupTimestamp>(&C::startupTimestamp, {{}});
   checks.add<P::CzoneOffset>(&C::zoneOffset, {{timestamp}, {0}});
   checks.add<P::CwallClock>(&C::wallClock, {{timestamp}, {lastTimestamp}});
   checks.add<P::CutcToLocal>(&C::utcToLocal, {{timestamp}});
   checks.add<P::ClocalToUtc>(&C::localToUtc, {{timestamp}});
   // "bogus" names no field, so this row compares what both ways of calling do with a name they
   // cannot resolve.
   checks.add<P::CdatePart>(&C::datePart, {{timestamp, test::viewOf("hour"), 0}, {timestamp, test::viewOf("timezone"), 1}, {timestamp, test::viewOf("bogus"), 0}});
   checks.add<P::CdateTrunc>(&C::dateTrunc, {{timestamp, test::viewOf("month"), 0}, {timestamp, test::viewOf("week"), 1}, {timestamp, test::viewOf("bogus"), 0}});
   checks.add<P::CdatePartByUnit>(&C::datePartByUnit, {{timestamp, hour}, {earlier, week}});
   checks.add<P::CdateTruncByUnit>(&C::dateTruncByUnit, {{timestamp, hour}, {earlier, week}});
   // Unequal intervals are passed in both orders and one is compared with itself, which covers
   // both directions of the comparison and equality.
   checks.add<P::CcompareInterval>(&C::compareInterval, {{interval, negative}, {negative, interval}, {mixed, mixed}});
   checks.add<P::CintervalLength>(&C::intervalLength, {{interval}, {negative}, {lowest}});
   // 2023 is not a leap year, so the second text is well formed but names a day that does not
   // exist.
   checks.add<P::CinputDate>(&C::inputDate, {{allocator, dateType, test::viewOf("2024-02-29")}, {allocator, dateType, test::viewOf("2023-02-29")}});
   checks.add<P::CinputDateMask>(&C::inputDateMask, {{allocator, dateType, test::viewOf("2024-02-29"), failed}, {allocator, dateType, test::viewOf("x"), failed}});
   // The KnownSafe variants are given well-formed texts only, here and in their two other rows.
   // Keep it so when adding rows, because their name and use make a readable text a precondition.
   checks.add<P::CinputDateKnownSafe>(&C::inputDateKnownSafe, {{allocator, dateType, test::viewOf("2024-02-29")}});
   checks.add<P::CinputInstant>(&C::inputInstant,
      {{allocator, timestampType, test::viewOf("2024-02-29 13:45:30.5")}, {allocator, timestampType, test::viewOf("2024-02-30 00:00")}});
   checks.add<P::CinputInstantMask>(&C::inputInstantMask, {{allocator, timestampType, test::viewOf("epoch"), failed}, {allocator, timestampType, test::viewOf("x"), failed}});
   checks.add<P::CinputInstantKnownSafe>(&C::inputInstantKnownSafe, {{allocator, timestampType, test::viewOf("1999-12-31 23:59:59.999999")}});
   checks.add<P::CinputInterval>(&C::inputInterval,
      {{allocator, intervalType, test::viewOf("1 year 2 months 3 days 04:05:06.7")}, {allocator, intervalType, test::viewOf("3 fortnights")}});
   checks.add<P::CinputIntervalMask>(&C::inputIntervalMask, {{allocator, intervalType, test::viewOf("-1 day"), failed}, {allocator, intervalType, test::viewOf("x"), failed}});
   checks.add<P::CinputIntervalKnownSafe>(&C::inputIntervalKnownSafe, {{allocator, intervalType, test::viewOf("P1Y2M3DT4H5M6S")}});
   // The binary forms: PostgreSQL's big-endian counts as Bind reads them, the engine's little-endian bytes; a short
   // value, a time past midnight and a day outside the calendar raise.
   const std::string four("\x00\x00\x01\x00", 4), eight("\x00\x00\x00\x01\x00\x00\x00\x00", 8), three("\x01\x02\x03", 3),
                     past("\x7f\x00\x00\x00\x00\x00\x00\x00", 8), sixteen("\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x02\xff\xff\xff\xff", 16),
                     farDay("\xff\xff\xff\x7f", 4);
   const Type timeType(TypeTag::Time, false);
   // The same allocator as above, as a reference, because the binary input functions declare their
   // parameter that way.
   StringAllocator& strings = resources.stringAllocator;
   // The strings behind these views are built with explicit lengths, because they contain zero
   // bytes at which a plain C string would end. Three bytes are one too few for a date.
   checks.add<P::CinputPGBinaryDate>(&IO::inputPGBinaryDate, {{strings, dateType, test::viewOf(four)}, {strings, dateType, test::viewOf(three)}});
   checks.add<P::CinputPGBinaryTime>(&IO::inputPGBinaryTime, {{strings, timeType, test::viewOf(eight)}, {strings, timeType, test::viewOf(past)}});
   checks.add<P::CinputPGBinaryTimestamp>(&IO::inputPGBinaryTimestamp,
      {{strings, timestampType, test::viewOf(eight)}, {strings, timestampType, test::viewOf(past)}, {strings, timestampType, test::viewOf(four)}});
   // An interval takes sixteen bytes, so the eight that suffice for a timestamp are too short
   // here.
   checks.add<P::CinputPGBinaryInterval>(&IO::inputPGBinaryInterval, {{strings, intervalType, test::viewOf(sixteen)}, {strings, intervalType, test::viewOf(eight)}});
   // The Raw variants take a bare pointer and a length. The pointers lead into the strings above,
   // which therefore have to stay alive and unchanged until the checks have run.
   checks.add<P::CinputBinaryDateRaw>(&IO::inputBinaryDateRaw, {{four.data(), 4}, {farDay.data(), 4}, {three.data(), 3}});
   checks.add<P::CinputBinaryTimeRaw>(&IO::inputBinaryTimeRaw, {{eight.data(), 8}, {past.data(), 8}});
   checks.add<P::CinputBinaryTimestampRaw>(&IO::inputBinaryTimestampRaw, {{eight.data(), 8}, {three.data(), 3}});
   checks.add<P::CinputBinaryIntervalRaw>(&IO::inputBinaryIntervalRaw, {{sixteen.data(), 16}, {eight.data(), 8}});
   // Arithmetic at the ends of the calendar raises its range error alike.
   checks.add<P::CaddDays>(&A::addDays, {{day, 1}, {day, -36525}, {lastDay, 1}, {day, std::numeric_limits<int64_t>::max()}});
   checks.add<P::CaddInterval>(&C::addInterval, {{timestamp, interval}, {timestamp, negative}, {lastTimestamp, interval}});
   checks.add<P::CsubtractInterval>(&C::subtractInterval, {{timestamp, interval}, {earlier, mixed}, {0, interval}});
   checks.add<P::CaddIntervalInZone>(&C::addIntervalInZone, {{timestamp, interval}, {lastTimestamp, interval}});
   checks.add<P::CsubtractIntervalInZone>(&C::subtractIntervalInZone, {{timestamp, mixed}});
   // The 25 hours in interval carry the time of day past midnight, and the negative operand moves
   // it backwards.
   checks.add<P::CaddIntervalToTime>(&C::addIntervalToTime, {{time, interval}, {time, negative}});
   checks.add<P::CsubtractIntervalFromTime>(&C::subtractIntervalFromTime, {{otherTime, interval}, {time, mixed}});
   checks.add<P::CsubtractTimestamps>(&A::subtractTimestamps, {{timestamp, earlier}, {earlier, lastTimestamp}});
   checks.add<P::CsubtractTimes>(&A::subtractTimes, {{time, otherTime}, {otherTime, time}});
   // Doubling the microseconds of huge gives 9,223,372,036,854,775,806, one below the largest
   // int64, so this sum goes to the edge of the count without crossing it.
   checks.add<P::CaddIntervals>(&A::addIntervals, {{interval, negative, false}, {interval, negative, true}, {huge, huge, false}});
   // The last two rows have no representable product: one factor is NaN, and 1e10 times the count
   // in huge is about 4.6e28, far beyond an int64.
   checks.add<P::CmultiplyInterval>(&A::multiplyInterval, {{interval, 2.5}, {mixed, -0.5}, {interval, nan}, {huge, 1e10}});
   checks.add<P::CdivideInterval>(&A::divideInterval, {{interval, 4.0}, {mixed, -3.0}, {interval, 0.0}});
   // The count in lowest is the smallest int64, whose negation does not fit in an int64. The same
   // operand is used for the absolute value below.
   checks.add<P::CnegateInterval>(&A::negateInterval, {{interval}, {lowest}});
   checks.add<P::CabsInterval>(&A::absInterval, {{negative}, {lowest}});
   checks.add<P::CmultiplyIntervalByInteger>(&A::multiplyIntervalByInteger, {{interval, 3}, {interval, std::numeric_limits<int64_t>::max()}});
   checks.add<P::CextractIntervalEpoch>(&C::extractIntervalEpoch, {{interval}, {negative}});
   checks.add<P::CdatePartInterval>(&C::datePartInterval, {{interval, test::viewOf("month")}, {mixed, test::viewOf("epoch")}, {interval, test::viewOf("bogus")}});
   checks.add<P::CdateTruncInterval>(&C::dateTruncInterval, {{interval, test::viewOf("day")}, {interval, test::viewOf("bogus")}});
   checks.add<P::CmakeDate>(&C::makeDate, {{2024, 2, 29}, {2023, 2, 29}, {-44, 3, 15}});
   // Hour 25 and seconds that are NaN are the rejected shapes here. NaN matters because it
   // compares false with both ends of a range and needs a test of its own.
   checks.add<P::CmakeTime>(&C::makeTime, {{13, 45, 30.5}, {25, 0, 0.0}, {23, 59, nan}});
   checks.add<P::CmakeTimestamp>(&C::makeTimestamp, {{2024, 2, 29, 13, 45, 30.5}, {2024, 13, 1, 0, 0, 0.0}});
   // The fraction in 1e9 + 0.5 is exact in a double, so no rounding of the operand clouds the
   // comparison. NaN and 1e300 have no timestamp at all.
   checks.add<P::CepochToTimestamp>(&C::epochToTimestamp, {{0.0}, {1e9 + 0.5}, {nan}, {1e300}});
   checks.add<P::Cage>(&C::age, {{timestamp, earlier, false}, {earlier, timestamp, true}});
   checks.add<P::CjustifyDays>(&C::justifyDays, {{mixed}, {interval}});
   checks.add<P::CjustifyHours>(&C::justifyHours, {{mixed}, {interval}});
   checks.add<P::CjustifyInterval>(&C::justifyInterval, {{mixed}, {negative}});

   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      // The functions of the transaction's clock and zone read the calling thread's transaction.
      norda::test::CurrentTransaction current{environment.transaction};
      // Runs all pairs added above on this backend. The guard declared before it lives until the
      // end of the lambda and so spans every call.
      checks.run(run);
   });
}

}
}
