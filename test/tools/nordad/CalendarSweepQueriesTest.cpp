// Date/time answers over runs of generated values on nordad against PostgreSQL 15, on the VM and as machine code:
// every calendar field, truncation unit and week or century pattern of dates spread from 2191 BC to AD 2190; to_char
// of every date/time type under thirty patterns read from a column; age() over pairs that cross month ends both
// ways; instants stepped across the daylight-saving changes of zones that move by an hour at 02:00 (Berlin), at
// midnight (Sao Paulo), by half an hour (Lord Howe) or skip a whole day (Apia); instants of the local mean times
// before standard time, whose offsets have seconds; intervals of mixed signs times and over fractions, justified, as
// seconds and as text, and times and over factors of every number type read from a column.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

template <class Code>
class CalendarSweepQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(std::vector<std::string>{}, Code::arguments());
      // nordad writes intervals as ISO 8601 by default.
      if (servers->failure().empty()) servers->runOnBoth("SET IntervalStyle TO postgres");
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }
   static void expectSameAnswers(const std::vector<std::string>& queries, const char* zone = "UTC") {
      SCOPED_TRACE(std::string("in ") + zone);
      servers->runOnBoth(std::string("SET TimeZone = '") + zone + "'");
      servers->expectSameAnswers(queries);
      servers->runOnBoth("SET TimeZone = 'UTC'");
   }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(CalendarSweepQueries, CodeKinds);

// 701 dates 1237 days apart: every weekday, day of the year and place in a leap cycle, on both sides of year 1.
const std::string spreadDates = "(SELECT g, date '0001-01-01' + g * 1237 - 800000 AS d FROM generate_series(0, 700) g) s";

TYPED_TEST(CalendarSweepQueries, EveryCalendarFieldOfDatesBeforeAndAfterYearOne) {
   this->expectSameAnswers({
      "SELECT g, d, extract(week from d) AS w, extract(isoyear from d) AS iy, extract(isodow from d) AS id, extract(dow from d) AS dw, "
      "extract(doy from d) AS dy, extract(decade from d) AS de, extract(century from d) AS c, extract(millennium from d) AS m, "
      "extract(year from d) AS y, extract(quarter from d) AS q, extract(epoch from d) AS e FROM " + spreadDates + " ORDER BY g",
      "SELECT g, date_trunc('week', d::timestamp) AS w, date_trunc('decade', d::timestamp) AS de, date_trunc('century', d::timestamp) AS c, "
      "date_trunc('millennium', d::timestamp) AS m, date_trunc('quarter', d::timestamp) AS q, date_trunc('year', d::timestamp) AS y, "
      "date_trunc('month', d::timestamp) AS mo FROM " + spreadDates + " ORDER BY g",
      "SELECT g, to_char(d, 'YYYY IYYY IY I IW IDDD ID WW W CC Q J DDD D Y,YYY BC') AS a, to_char(d, 'FMDay FMMonth FMDDth FMCCth FMIWth') AS b "
      "FROM " + spreadDates + " ORDER BY g",
   });
}

// Patterns from a column are read per row: every pattern meets every value. Intervals and times (which to_char
// takes as intervals) have no names of days or months, no era, zone or weekday.
TYPED_TEST(CalendarSweepQueries, ToCharUnderPatternsFromAColumn) {
   const std::string patterns = "FROM (VALUES ('YYYY-MM-DD HH24:MI:SS.US'), ('FMDay, FMDD FMMonth YYYY'), ('Dy Mon DD'), ('IYYY-IW-ID'), "
                                "('WW W Q'), ('J'), ('DDD IDDD'), ('HH12:MI AM'), ('hh12 pm a.m.'), ('SSSS SSSSS'), ('MS US FF1 FF6'), "
                                "('CC BC bc AD'), ('Y,YYY YYY YY Y'), ('RM rm'), ('DDth DDTH FMDDth'), ('TZ tz OF TZH:TZM'), "
                                "('\"at\" HH24\"h\"'), ('FXYYYY'), ('FMHH12 FMMI FMSS'), ('SP DDSP'), (''), ('x'), ('MONTH month Month'), "
                                "('DAY day'), ('Mon DD, YYYY HH12:MI:SS PM'), ('YYYYMMDDHH24MISS'), ('IYYY IYY IY I'), ('FMIW FMWW FMQ'), "
                                "('D ID'), ('\\\\YYYY')) a(p), ";
   const std::string withoutCalendarNames = " WHERE p NOT IN ('FMDay, FMDD FMMonth YYYY', 'Dy Mon DD', 'IYYY-IW-ID', 'CC BC bc AD', "
                                            "'TZ tz OF TZH:TZM', 'MONTH month Month', 'DAY day', 'Mon DD, YYYY HH12:MI:SS PM', 'D ID')";
   this->expectSameAnswers({
      "SELECT p, to_char(v, p) AS c " + patterns + "(VALUES (timestamp '2021-03-04 05:06:07.089123'), ('2000-01-01 00:00'), "
      "('2020-12-31 23:59:59.999999'), ('0044-03-15 12:00 BC'), ('2021-01-03 12:00'), ('1999-01-01 13:00'), ('2024-02-29 00:00:00.5'), "
      "('12345-06-07 08:09:10')) b(v) ORDER BY p, c",
      "SELECT p, to_char(v, p) AS c " + patterns + "(VALUES (date '2021-03-04'), ('0001-01-01 BC'), ('2021-01-01'), ('2020-12-28')) b(v) ORDER BY p, c",
      "SELECT p, to_char(v, p) AS c " + patterns + "(VALUES (interval '1 year 2 mons 3 days 04:05:06.7'), ('-5 hours'), ('25:30:00'), "
      "('-1 year -2 mons'), ('0')) b(v)" + withoutCalendarNames + " ORDER BY p, c",
      "SELECT p, to_char(v, p) AS c " + patterns + "(VALUES (time '05:06:07.089'), ('00:00'), ('23:59:59.999999'), ('12:00')) b(v)" +
         withoutCalendarNames + " ORDER BY p, c",
   });
   this->expectSameAnswers({"SELECT p, to_char(v, p) AS c " + patterns + "(VALUES (timestamptz '2021-03-28 01:30+00'), ('2021-10-31 00:30+00'), "
                      "('1900-01-01 12:00+00'), ('2000-06-01 00:00+00')) b(v) ORDER BY p, c"},
      "Europe/Berlin");
}

// The days of a month that the later one lacks (31 March less a month) count from the end of the earlier month.
TYPED_TEST(CalendarSweepQueries, AgeAcrossMonthEndsBothWays) {
   this->expectSameAnswers({
      "SELECT g, a, b, age(a, b) AS ab, age(b, a) AS ba, age(a::date, b::date) AS dd FROM (SELECT g, timestamp '2000-01-31' + g * interval '1 day 7 hours' AS a, "
      "timestamp '2000-03-31' + g * interval '13 days' AS b FROM generate_series(0, 400) g) s ORDER BY g",
   });
}

// Calendar steps keep the wall clock, steps of hours keep the elapsed time, and a wall clock that does not exist
// moves forward by the gap.
TYPED_TEST(CalendarSweepQueries, InstantsSteppedAcrossDaylightSavingChanges) {
   const std::vector<std::pair<const char*, std::string>> zonesAndStarts = {
      {"Europe/Berlin", "2021-03-27 20:00+00"}, {"Europe/Berlin", "2021-10-30 20:00+00"}, {"America/Sao_Paulo", "2018-11-03 00:00+00"},
      {"Australia/Lord_Howe", "2021-04-03 10:00+00"}, {"Australia/Lord_Howe", "2021-10-02 10:00+00"}, {"Pacific/Apia", "2011-12-29 00:00+00"},
   };
   for (const auto& [zone, start] : zonesAndStarts) {
      const std::string instants = "(SELECT g, timestamptz '" + start + "' + g * interval '37 minutes' AS a FROM generate_series(0, 120) g) s";
      this->expectSameAnswers({
         "SELECT g, a, a + interval '1 day' AS d, a - interval '1 day' AS e, a + interval '24 hours' AS h, a + interval '1 mon' AS m, "
         "a - timestamptz '" + start + "' AS elapsed, age(a, timestamptz '" + start + "') AS age FROM " + instants + " ORDER BY g",
         "SELECT g, a::date AS d, a::timestamp AS t, date_trunc('day', a) AS td, date_trunc('hour', a) AS th, extract(hour from a) AS h, "
         "extract(minute from a) AS mi, extract(timezone from a) AS z, to_char(a, 'YYYY-MM-DD HH24:MI TZ OF') AS c FROM " + instants + " ORDER BY g",
         "SELECT g, (a::timestamp)::timestamptz AS back, (a::date)::timestamptz AS midnight FROM " + instants + " ORDER BY g",
      }, zone);
   }
}

// Fractions of months carry into days (a month as 30 days) and fractions of days into time; each field keeps its
// sign.
TYPED_TEST(CalendarSweepQueries, IntervalsOfMixedSignsTimesAndOverFractions) {
   this->expectSameAnswers({
      "SELECT g, i, i * 0.37 AS a, i / 1.7 AS b, i * 2.5 AS c, -i AS n, justify_interval(i) AS ji, justify_days(i) AS jd, justify_hours(i) AS jh, "
      "extract(epoch from i) AS e, extract(day from i) AS d, extract(hour from i) AS h, extract(month from i) AS m, extract(year from i) AS y, "
      "to_char(i, 'HH24:MI:SS DD MM YYYY HH12 FMHH') AS t FROM (SELECT g, (g - 50) * interval '1 mon 7 days 3 hours 17 minutes 0.3 seconds' + "
      "(g % 7) * interval '-40 days' AS i FROM generate_series(0, 100) g) s ORDER BY g",
      // Equal intervals of other fields (1 mon and 30 days) fall in one group; which of them names it is not fixed.
      "SELECT extract(epoch from i) AS e, count(*) AS n FROM (SELECT (g % 5) * interval '30 days' + (g % 3) * interval '1 mon' - (g % 4) * interval '24 hours' AS i "
      "FROM generate_series(0, 60) g) s GROUP BY i ORDER BY e",
   });
}


// Offsets of local mean time are not whole minutes (Amsterdam +00:19:32, Monrovia -00:43:08): a value's text carries
// the seconds and reads back as the same instant, its zone fields and to_char's TZH:TZM cut them off, and truncation
// to the day keeps the offset of the day's local midnight.
TYPED_TEST(CalendarSweepQueries, InstantsOfLocalMeanTimesCarryOffsetsWithSeconds) {
   const std::string instants =
      "(SELECT g, timestamptz '1850-01-01 00:00+00' + g * interval '1111 days 7 hours 13 minutes' AS a FROM generate_series(0, 40) g) s";
   for (const char* zone : {"Asia/Kolkata", "Europe/Amsterdam", "Africa/Monrovia"})
      this->expectSameAnswers({
         "SELECT g, a, a::timestamp AS t, extract(timezone from a) AS z, extract(timezone_minute from a) AS zm, "
         "to_char(a, 'YYYY-MM-DD HH24:MI:SS TZH:TZM') AS c, date_trunc('day', a) AS d, a::text::timestamptz = a AS back FROM " + instants +
         " ORDER BY g",
         "SELECT timestamptz '1930-06-01 12:00' AS a, timestamptz '1930-06-01 12:00:00+01:19:32' AS b, timestamp '1930-06-01 12:00'::timestamptz AS c, "
         "date '1930-06-01'::timestamptz AS d",
      }, zone);
}

// A factor or divisor from a column scales as a constant does, whatever its number type and on either side: whole
// numbers part by part, numerics with places and doubles carrying fractions down. A zero divisor of each type is a
// division by zero and a product beyond an interval's parts is out of range, also on a later row.
TYPED_TEST(CalendarSweepQueries, IntervalsScaledByFactorsOfEveryNumberTypeFromAColumn) {
   const std::string factors =
      "(SELECT g, (g - 20)::smallint AS s, ((g - 20) * 13)::integer AS i, (g - 20)::bigint * 1000003 AS b, ((g - 20) / 7.0)::numeric(10,3) AS n, "
      "(g - 20)::float8 / 7 AS f, (g - 20) * interval '1 mon 10 days 01:02:03.000007' + (g % 3) * interval '-7 days 00:00:00.5' AS iv "
      "FROM generate_series(0, 40) g) x";
   this->expectSameAnswers({
      "SELECT g, iv * s AS a, s * iv AS b, iv * i AS c, i * iv AS d, iv / nullif(s, 0) AS e, iv / nullif(i, 0) AS h FROM " + factors + " ORDER BY g",
      "SELECT g, interval '3 microseconds' * b AS a, interval '1 day' / nullif(b, 0) AS b FROM " + factors + " ORDER BY g",
      "SELECT g, iv * n AS a, n * iv AS b, iv / nullif(n, 0) AS c, iv * f AS d, f * iv AS e, iv / nullif(f, 0) AS h FROM " + factors + " ORDER BY g",
      "SELECT g, iv / s FROM " + factors + " ORDER BY g",
      "SELECT g, iv / i FROM " + factors + " ORDER BY g",
      "SELECT g, iv / n FROM " + factors + " ORDER BY g",
      "SELECT g, iv / f FROM " + factors + " ORDER BY g",
      "SELECT g, interval '10000000 years' * i FROM " + factors + " ORDER BY g",
      "SELECT g, interval '1 day' * f * 1e12 FROM " + factors + " ORDER BY g",
   });
}

}
}
