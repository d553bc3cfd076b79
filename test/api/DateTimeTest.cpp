// Date, time and interval conversions against hand-computed calendar values.
#include "api/include/norda/nordaapi.h"

#include <gtest/gtest.h>

namespace {

norda_date_components_t date(int32_t year, int16_t month, int16_t day) { return {year, month, day}; }

void expectDate(norda_date_t julian, int32_t year, int16_t month, int16_t day) {
   // The day number is printed with each failure, as several calls share these expectations.
   norda_date_components_t decoded = norda_decode_date(julian);
   EXPECT_EQ(decoded.year, year) << julian;
   EXPECT_EQ(decoded.month, month) << julian;
   EXPECT_EQ(decoded.day, day) << julian;
}

TEST(DateTimeTest, DatesBothWays) {
   expectDate(2451545, 2000, 1, 1);
   // Years are counted with a year zero, so -4713 is 4714 BC.
   expectDate(0, -4713, 11, 24);
   expectDate(5373484, 9999, 12, 31);
   // The Gregorian calendar is extended backwards: 14 and 15 October 1582 are neighbours, without
   // the ten days skipped historically.
   EXPECT_EQ(norda_encode_date(date(1582, 10, 14)), 2299160u);
   EXPECT_EQ(norda_encode_date(date(1582, 10, 15)), 2299161u);
   EXPECT_EQ(norda_encode_date(date(2024, 2, 29)), 2460370u);
   expectDate(2460370, 2024, 2, 29);
   // Days past the end of a month roll over: February 2023 has 28 days, so the 30th is 2 March.
   EXPECT_EQ(norda_encode_date(date(2023, 2, 30)), norda_encode_date(date(2023, 3, 2)));
   EXPECT_EQ(norda_encode_date(date(1970, 1, 1)), 2440588u);
}

TEST(DateTimeTest, Times) {
   norda_time_components_t parts = norda_decode_time(45296789000);
   EXPECT_EQ(parts.hour, 12);
   EXPECT_EQ(parts.minute, 34);
   EXPECT_EQ(parts.second, 56);
   EXPECT_EQ(parts.microsecond, 789000);
   EXPECT_EQ(norda_encode_time(parts), 45296789000u);
   // Negative times wrap in the unsigned result: 2^64 - 3600000000. Hours past 24 are likewise not
   // reduced to a day.
   EXPECT_EQ(norda_encode_time({-1, 0, 0, 0}), 18446744070109551616u);
   EXPECT_EQ(norda_encode_time({25, 0, 0, 0}), 90000000000u);
}

TEST(DateTimeTest, Intervals) {
   norda_interval_t encoded = norda_encode_interval({1, 2, 3, 4, 5, 6, 7});
   // 4 h 5 min 6 s are 14706 seconds, plus 7 microseconds; the year joins the months as 12 + 2 =
   // 14.
   EXPECT_EQ(encoded.microseconds, 14706000007);
   EXPECT_EQ(encoded.days, 3);
   EXPECT_EQ(encoded.months, 14);
   // Division truncates toward zero, so every nonzero part carries the sign: -90 minutes become -1
   // hour and -30 minutes.
   norda_interval_components_t negative = norda_decode_interval({-5400000000, 0, -13});
   EXPECT_EQ(negative.years, -1);
   EXPECT_EQ(negative.months, -1);
   EXPECT_EQ(negative.hours, -1);
   EXPECT_EQ(negative.minutes, -30);
   EXPECT_EQ(negative.seconds, 0);
   // Hours are not carried into days, which an interval stores separately; 200 hours therefore
   // survive the round trip.
   norda_interval_components_t long_hours = norda_decode_interval({720000000000, 0, 0});
   EXPECT_EQ(long_hours.hours, 200);
   EXPECT_EQ(long_hours.minutes, 0);
   norda_interval_t again = norda_encode_interval(long_hours);
   EXPECT_EQ(again.microseconds, 720000000000);
   EXPECT_EQ(sizeof(norda_interval_t), 16u);
}

}
