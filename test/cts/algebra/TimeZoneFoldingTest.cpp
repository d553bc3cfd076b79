// Tests of compile-time casts between instants, local timestamps, dates and times of day in the session's time
// zone, of comparisons of timestamps, of the year of dates and timestamps, and of the calls left to run time
// because they read the zone.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/SessionZoneReads.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <functional>
#include <vector>

namespace norda::algebra::test {
namespace {

using norda::test::sqlstateOf;

// All four types are non-null. Tests that expect a NULL ask for withNullable(true) explicitly.
const Type dateType(TypeTag::Date, false);
const Type timeType(TypeTag::Time, false);
const Type timestampType(TypeTag::Timestamp, false);
const Type instantType(TypeTag::TimestampTZ, false);

// Counts are unsigned while SqlValue takes a signed integer. The cast keeps the bits and
// microseconds() turns them back, so large counts survive the round trip. Also used for times of
// day, by passing that type.
SqlValue timestamp(uint64_t value, Type type) { return SqlValue::fromInteger(static_cast<int64_t>(value), type); }
uint64_t microseconds(const SqlValue& value) { return static_cast<uint64_t>(value.getIntegerValue(value.getType())); }
// Applies no zone. The same count is a wall-clock time under timestampType and a UTC time under
// instantType, which lets the tests write both sides of a conversion in this form.
uint64_t at(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double second = 0) {
   return DateTimeRuntime::makeTimestamp(year, month, day, hour, minute, second);
}

class TimeZoneFoldingTest : public ExpressionTest {
   protected:
   // Changes the session only. Casts look up the zone when they run, so a test can switch zones
   // between two checks on the same value.
   void useZone(const char* name) { session.setParameter("time_zone", {name}); }

   // The order of these members matters: the transaction points to the session and `current`
   // refers to the transaction. They are destroyed in reverse, so none outlives what it uses.
   norda::test::ConfigurationSession session;
   TransactionBase transaction{&session};
   norda::test::CurrentTransaction current{transaction};
};

// On 27 March 2021 at 23:30 UTC Berlin is still one hour ahead, as summer time starts at 01:00 UTC
// the next day, while New York is already on its summer offset of minus four hours. Lord Howe is
// eleven hours ahead. In July 2050 Berlin is two hours ahead.
TEST_F(TimeZoneFoldingTest, InstantsReadAsDatesTimesAndLocalTimestampsOfTheSessionsZone) {
   struct Case {
      const char* zone;
      uint64_t instant;
      uint64_t local;
   } cases[] = {
      {"Europe/Berlin", at(2021, 3, 27, 23, 30), at(2021, 3, 28, 0, 30)},
      {"America/New_York", at(2021, 3, 27, 23, 30), at(2021, 3, 27, 19, 30)},
      {"Australia/Lord_Howe", at(2021, 3, 27, 23, 30), at(2021, 3, 28, 10, 30)},
      {"UTC", at(2021, 3, 27, 23, 30, 59.5), at(2021, 3, 27, 23, 30, 59.5)},
      // Past the listed transitions.
      {"Europe/Berlin", at(2050, 7, 1, 22, 15), at(2050, 7, 2, 0, 15)},
   };
   for (const Case& c : cases) {
      useZone(c.zone);
      SqlValue instant = timestamp(c.instant, instantType);
      SqlValue date = instant.castTo(dateType, ErrorHandling::Trap);
      EXPECT_EQ(date.getType(), dateType);
      // The local count divided by the length of a day is the day number, and the remainder is the
      // time of day. For the first Berlin case that is 28 March and 00:30, although the UTC date
      // is still the 27th.
      EXPECT_EQ(date.getIntegerValue(dateType), static_cast<int64_t>(c.local / DateTimeRuntime::microsecondsPerDay)) << c.zone;
      EXPECT_EQ(microseconds(instant.castTo(timeType, ErrorHandling::Trap)), c.local % DateTimeRuntime::microsecondsPerDay) << c.zone;
      SqlValue local = instant.castTo(timestampType, ErrorHandling::Trap);
      EXPECT_EQ(microseconds(local), c.local) << c.zone;
      // The way back gives the original instant because no case falls in an hour that the zone
      // skips or repeats.
      EXPECT_EQ(microseconds(local.castTo(instantType, ErrorHandling::Trap)), c.instant) << c.zone;
      // Going through the local timestamp must give the same date as the direct cast.
      EXPECT_EQ(local.castTo(dateType, ErrorHandling::Trap).getIntegerValue(dateType), date.getIntegerValue(dateType)) << c.zone;
   }
}

TEST_F(TimeZoneFoldingTest, LocalTimestampsInASkippedHourReadInTheOldOffset) {
   useZone("Europe/Berlin");
   // Berlin's clocks jump from 02:00 to 03:00 that night, so 02:30 does not exist. The offset
   // before the jump, one hour, makes it 01:30 UTC; the offset after it would give 00:30.
   EXPECT_EQ(microseconds(timestamp(at(2021, 3, 28, 2, 30), timestampType).castTo(instantType, ErrorHandling::Trap)), at(2021, 3, 28, 1, 30));
   // The date of a local timestamp is the same in every zone.
   useZone("Pacific/Kiritimati");
   // Kiritimati is 14 hours ahead of UTC and the value is the last microsecond of the day, so a
   // cast that wrongly applied the offset would land on 29 March.
   EXPECT_EQ(timestamp(at(2021, 3, 28, 23, 59, 59.999999), timestampType).castTo(dateType, ErrorHandling::Trap).getIntegerValue(dateType),
             DateTimeRuntime::makeDate(2021, 3, 28));
}

TEST_F(TimeZoneFoldingTest, DatesReadAsTheirMidnight) {
   SqlValue date = SqlValue::fromInteger(DateTimeRuntime::makeDate(2021, 1, 1), dateType);
   // Runs before a zone is chosen, as the midnight of a local timestamp does not depend on one.
   EXPECT_EQ(microseconds(date.castTo(timestampType, ErrorHandling::Trap)), at(2021, 1, 1, 0, 0));
   // The midnight of the session's zone, as an instant.
   useZone("Asia/Tokyo");
   // Tokyo is nine hours ahead, so its midnight is 15:00 UTC on the day before. New York in
   // January is five hours behind, so its midnight below is 05:00 UTC on the same day.
   EXPECT_EQ(microseconds(date.castTo(instantType, ErrorHandling::Trap)), at(2020, 12, 31, 15, 0));
   useZone("America/New_York");
   EXPECT_EQ(microseconds(date.castTo(instantType, ErrorHandling::Trap)), at(2021, 1, 1, 5, 0));
}

TEST_F(TimeZoneFoldingTest, CastsFailOutsideTheRangeAndWithoutATransaction) {
   useZone("Asia/Tokyo");
   SqlValue last = timestamp(DateTimeRuntime::maxTimestamp, instantType);
   // Nine hours past the last instant there is no valid timestamp. Trap raises 22003, while Mask
   // gives NULL and therefore needs a nullable target type.
   EXPECT_EQ(sqlstateOf([&] { last.castTo(timestampType, ErrorHandling::Trap); }), "22003");
   EXPECT_TRUE(last.castTo(timestampType.withNullable(true), ErrorHandling::Mask).isNull());
   SqlValue nullInstant = SqlValue::makeDefault(instantType.withNullable(true));
   // A NULL stays NULL even under Trap; the handling concerns values that fail to convert.
   EXPECT_TRUE(nullInstant.castTo(dateType.withNullable(true), ErrorHandling::Trap).isNull());
   // Pairs without a conversion of their own.
   EXPECT_EQ(sqlstateOf([] { timestamp(0, timeType).castTo(dateType, ErrorHandling::Trap); }), "0A000");
   EXPECT_EQ(sqlstateOf([] { SqlValue::makeZero(dateType).castTo(timeType, ErrorHandling::Trap); }), "0A000");
   // A timestamp is held as an integer count, yet casting it to Integer is refused and does not
   // expose that count.
   EXPECT_EQ(sqlstateOf([] { timestamp(at(2021, 1, 1, 0, 0), timestampType).castTo(Type(TypeTag::Integer, false), ErrorHandling::Trap); }), "0A000");
   // The zone is found through the current transaction, so without one the cast cannot convert an
   // instant and raises 25P01.
   TransactionBase::setCurrentTransaction(nullptr);
   EXPECT_EQ(sqlstateOf([] { timestamp(at(2021, 1, 1, 0, 0), instantType).castTo(dateType, ErrorHandling::Trap); }), "25P01");
   // Puts the fixture's transaction back before teardown. The check above uses EXPECT, so a
   // mismatch there does not skip this line.
   TransactionBase::setCurrentTransaction(&transaction);
}

TEST_F(TimeZoneFoldingTest, TimestampsCompareAsUnsignedMicroseconds) {
   // The helper keeps unsigned counts in a signed integer, so a count with the top bit set looks
   // negative. A signed comparison would then order such a value before the first timestamp.
   SqlValue first = timestamp(DateTimeRuntime::minTimestamp, timestampType);
   SqlValue last = timestamp(DateTimeRuntime::maxTimestamp, timestampType);
   EXPECT_TRUE(first.lessThan(last, nullptr).isTrue());
   EXPECT_FALSE(last.lessOrEqual(first, nullptr).isTrue());
   EXPECT_TRUE(last.equal(last, nullptr).isTrue());
   // A local timestamp or a date meets an instant as the instant its wall-clock time names in the session's zone.
   useZone("Europe/Berlin");
   // Berlin is two hours ahead in July, so noon there is 10:00 UTC. It equals that instant and
   // comes before 10:30 UTC, which is 12:30 in Berlin.
   SqlValue noon = timestamp(at(2021, 7, 1, 12, 0), timestampType);
   EXPECT_TRUE(noon.equal(timestamp(at(2021, 7, 1, 10, 0), instantType), nullptr).isTrue());
   EXPECT_TRUE(noon.lessThan(timestamp(at(2021, 7, 1, 10, 30), instantType), nullptr).isTrue());
   // Midnight of 1 July in Berlin is 22:00 UTC on 30 June. Here the instant is on the left, so the
   // conversion is checked for the right operand too.
   EXPECT_TRUE(timestamp(at(2021, 6, 30, 22, 0), instantType).equal(SqlValue::fromInteger(DateTimeRuntime::makeDate(2021, 7, 1), dateType), nullptr).isTrue());
}

TEST_F(TimeZoneFoldingTest, TheYearOfDatesAndTimestamps) {
   useZone("Europe/Berlin");
   // EXTRACT gives a whole numeric, as PostgreSQL does.
   const Type yearType(TypeTag::Numeric, false, 10, 0);
   // The cases count back from this day. 1 BC is a leap year of 366 days: one day back is its 31
   // December, 366 days back its 1 January, and 367 days back is the last day of 2 BC, hence -2.
   const uint32_t firstDayAD = DateTimeRuntime::makeDate(1, 1, 1);
   struct Case {
      SqlValue value;
      int64_t year;
   } cases[] = {
      {SqlValue::fromInteger(DateTimeRuntime::makeDate(2020, 12, 31), dateType), 2020},
      {SqlValue::fromInteger(DateTimeRuntime::makeDate(294276, 12, 31), dateType), 294276},
      // There is no year 0: 1 BC is -1.
      {SqlValue::fromInteger(firstDayAD, dateType), 1},
      {SqlValue::fromInteger(firstDayAD - 1, dateType), -1},
      {SqlValue::fromInteger(firstDayAD - 366, dateType), -1},
      {SqlValue::fromInteger(firstDayAD - 367, dateType), -2},
      {timestamp(at(2020, 12, 31, 23, 59, 59.999999), timestampType), 2020},
      // The year of an instant is the year of the session's zone.
      {timestamp(at(2020, 12, 31, 23, 30), instantType), 2021},
   };
   for (const Case& c : cases) {
      // The operand is a constant, so evaluation needs no IU bindings. The zone is read during
      // evaluate(), which makes 23:30 UTC on 31 December 2020 already 2021 in Berlin.
      UnaryExpression year(Const::create(c.value), FunctionDescriptor::extractYear);
      EXPECT_EQ(year.getType(), yearType);
      SqlValue result = year.evaluate(nullptr);
      EXPECT_EQ(result.getIntegerValue(yearType), c.year) << c.value.getIntegerValue(c.value.getType());
   }
   // The wall clock of the last instant lies past the last valid date in a zone east of UTC.
   useZone("Asia/Tokyo");
   // Casting this instant to a timestamp in Tokyo raises 22003, as the cast test shows. Its year
   // can still be taken, and nine hours on the wall clock is in 294277.
   UnaryExpression atTheEnd(Const::create(timestamp(DateTimeRuntime::maxTimestamp, instantType)), FunctionDescriptor::extractYear);
   EXPECT_EQ(atTheEnd.evaluate(nullptr).getIntegerValue(yearType), 294277);
   useZone("America/New_York");
   // The same instant as the last case of the table: 18:30 on 31 December in New York, so the year
   // stays 2020.
   UnaryExpression inNewYork(Const::create(timestamp(at(2020, 12, 31, 23, 30), instantType)), FunctionDescriptor::extractYear);
   EXPECT_EQ(inNewYork.evaluate(nullptr).getIntegerValue(yearType), 2020);
   UnaryExpression ofNull(Const::createNull(dateType.withNullable(true)), FunctionDescriptor::extractYear);
   // The result type takes over the nullability of the operand.
   EXPECT_EQ(ofNull.getType(), yearType.withNullable(true));
   EXPECT_TRUE(ofNull.evaluate(nullptr).isNull());
   // The constructor itself refuses an Integer operand, so no evaluate() call is needed to get the
   // error.
   EXPECT_EQ(sqlstateOf([] { UnaryExpression(number(2020), FunctionDescriptor::extractYear); }), "0A000");
}

// Of constants, a call that reads the zone is not folded: a prepared query runs it under the zone of each run.
TEST_F(TimeZoneFoldingTest, CallsThatReadTheZoneAreNotConstant) {
   namespace f = functionnumbers;
   const Type intervalType(TypeTag::Interval, false), textType(TypeTag::Varchar, false);
   struct Case {
      uint32_t function;
      std::vector<Type> arguments;
      // The answer depends on function and argument types together. ExtractHour reads the zone for
      // an instant but not for a local timestamp, and ExtractEpoch does not read it even for an
      // instant. ToTimestamp reads it although both arguments are texts, so looking for an instant
      // among the arguments would not be enough.
      bool readsZone;
   } cases[] = {
      {f::ExtractHour, {instantType}, true},
      {f::ExtractYear, {instantType}, true},
      {f::ExtractTimezone, {instantType}, true},
      {f::ExtractEpoch, {instantType}, false},
      {f::ExtractHour, {timestampType}, false},
      {f::DatePart, {textType, instantType}, true},
      {f::DateTrunc, {textType, instantType}, true},
      {f::DateTrunc, {textType, timestampType}, false},
      {f::Age, {instantType, instantType}, true},
      {f::Add, {instantType, intervalType}, true},
      {f::Add, {intervalType, instantType}, true},
      {f::Sub, {instantType, intervalType}, true},
      {f::Add, {timestampType, intervalType}, false},
      // The distance of two instants is the same in every zone.
      {f::Sub, {instantType, instantType}, false},
      {f::ToChar, {instantType, textType}, true},
      {f::ToChar, {timestampType, textType}, false},
      {f::ToTimestamp, {textType, textType}, true},
   };
   for (const Case& c : cases) EXPECT_EQ(readsSessionZone(c.function, c.arguments), c.readsZone) << c.function;
   // The two checks differ only in the type of the constant. A constant operand is not enough: the
   // instant's year depends on the zone and must stay a call, while that of the local timestamp
   // can be folded.
   EXPECT_FALSE(UnaryExpression(Const::create(timestamp(at(2020, 1, 1, 0, 0), instantType)), FunctionDescriptor::extractYear).isConstant());
   EXPECT_TRUE(UnaryExpression(Const::create(timestamp(at(2020, 1, 1, 0, 0), timestampType)), FunctionDescriptor::extractYear).isConstant());
}

}
}
