// Dates and local timestamps compared with instants (timestamps with time zone) on nordad against PostgreSQL 15,
// in several session zones, on the VM and as machine code: join keys, IN and EXISTS subqueries that pair a date
// with an instant, and the bounds of a scan that compare a local timestamp column with an instant, or an instant
// column with a local timestamp, where the clocks jump forward or back.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "SET TimeZone = 'UTC'",
   // A few days, the build side of a hash join: the days of the spring and autumn clock changes of Europe and
   // North America, and one day far from them.
   "CREATE TABLE days (k integer, d date)",
   "INSERT INTO days VALUES (1, date '2021-03-28'), (2, date '2021-10-31'), (3, date '2021-03-14'), (4, date '2021-06-15'), (5, NULL)",
   // Instants every 25 minutes over the days around those changes, none of them at a midnight, the probe side;
   // their local timestamps in UTC beside them, and the local times of the changes in Europe/Dublin and
   // Europe/Berlin, where one local time names two instants or two local times name one.
   "CREATE TABLE moments AS SELECT k, timestamptz '2021-03-27 00:05+00' + k * interval '25 minutes' AS tz, "
   "timestamp '2021-03-27 00:05' + k * interval '25 minutes' AS ts FROM generate_series(0, 400) k",
   "INSERT INTO moments VALUES (1001, timestamptz '2021-03-28 01:30+00', timestamp '2021-03-28 01:30'), "
   "(1002, timestamptz '2021-03-28 01:30+00', timestamp '2021-03-28 02:30'), (1003, timestamptz '2021-10-31 00:30+00', timestamp '2021-10-31 02:30'), "
   "(1004, timestamptz '2021-10-31 01:30+00', timestamp '2021-10-31 01:30'), (1005, NULL, NULL)",
};

class InstantComparisonQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      vm = std::make_unique<DifferentialServers>(schema);
      compiled = std::make_unique<DifferentialServers>(schema, std::vector<std::string>{"--initial-compilation-mode=o"});
   }
   static void TearDownTestSuite() {
      compiled.reset();
      vm.reset();
   }
   void SetUp() override {
      ASSERT_EQ(vm->failure(), "");
      ASSERT_EQ(compiled->failure(), "");
   }
   static void expectSameAnswersIn(const std::vector<std::string>& zones, const std::vector<std::string>& queries) {
      for (const DifferentialServers* servers : {vm.get(), compiled.get()})
         for (const std::string& zone : zones) {
            SCOPED_TRACE((servers == compiled.get() ? "machine code, " : "VM, ") + zone);
            servers->runOnBoth("SET TimeZone = '" + zone + "'");
            servers->expectSameAnswers(queries);
         }
   }

   static std::unique_ptr<DifferentialServers> vm, compiled;
};

std::unique_ptr<DifferentialServers> InstantComparisonQueries::vm, InstantComparisonQueries::compiled;

// A date equals an instant only at the instant of its local midnight, whichever side of the join builds the hash
// table: no instant of the day in between matches it.
TEST_F(InstantComparisonQueries, ADateMatchesOnlyTheInstantOfItsMidnight) {
   expectSameAnswersIn({"UTC", "Europe/Berlin", "America/New_York", "Asia/Kathmandu"}, {
      "SELECT count(*) AS n FROM moments m JOIN days y ON m.tz = y.d",
      "SELECT count(*) AS n FROM moments m JOIN days y ON y.d = m.tz",
      "SELECT count(*) AS n FROM days y JOIN moments m ON m.tz = y.d",
      "SELECT count(*) AS n FROM moments WHERE tz IN (SELECT d FROM days)",
      "SELECT count(*) AS n FROM moments m WHERE EXISTS (SELECT 1 FROM days y WHERE y.d = m.tz)",
      "SELECT count(*) AS n FROM moments m WHERE NOT EXISTS (SELECT 1 FROM days y WHERE y.d = m.tz)",
      "SELECT count(*) AS n FROM moments m LEFT JOIN days y ON y.d = m.tz WHERE y.k IS NOT NULL",
      "SELECT count(*) AS n FROM days y FULL JOIN moments m ON y.d = m.tz WHERE y.k IS NOT NULL AND m.k IS NOT NULL",
      "SELECT y.k, (SELECT count(*) FROM moments m WHERE m.tz = y.d) AS n FROM days y ORDER BY y.k",
      // The day without a date keeps its row, although its key has no instant.
      "SELECT y.k, count(m.k) AS n FROM days y LEFT JOIN moments m ON y.d = m.tz GROUP BY y.k ORDER BY y.k",
      "SELECT y.k, y.d, m.k FROM days y LEFT JOIN (SELECT * FROM moments WHERE k < 3) m ON y.d = m.tz ORDER BY y.k",
      // Grouped by the date that is the join key.
      "SELECT y.d, count(m.k) AS n FROM days y LEFT JOIN moments m ON y.d = m.tz GROUP BY y.d ORDER BY y.d",
      // The instants of the local midnights themselves do match.
      "SELECT count(*) AS n FROM (SELECT d::timestamptz AS tz FROM days UNION ALL SELECT tz FROM moments) m JOIN days y ON m.tz = y.d",
      "SELECT y.k, m.tz::date AS day, count(*) AS n FROM moments m JOIN days y ON m.tz::date = y.d GROUP BY 1, 2 ORDER BY 1",
   });
}

// Where the clocks jump forward, a skipped local time names the instant of the local time an hour later: a local
// timestamp column holds both for one instant, and a bound given as a local timestamp names an instant that no
// local time reads back as. Where they jump back, one local time names the later of its two instants only.
TEST_F(InstantComparisonQueries, LocalTimestampsMeetInstantsAcrossClockChanges) {
   expectSameAnswersIn({"Europe/Dublin", "Europe/Berlin", "UTC"}, {
      "SELECT k FROM moments WHERE ts = timestamptz '2021-03-28 01:30+00' ORDER BY k",
      "SELECT k FROM moments WHERE ts BETWEEN timestamptz '2021-03-28 01:30+00' AND timestamptz '2021-03-28 01:30+00' ORDER BY k",
      "SELECT k FROM moments WHERE ts >= timestamptz '2021-03-28 01:00+00' AND ts <= timestamptz '2021-03-28 01:40+00' ORDER BY k",
      "SELECT k FROM moments WHERE ts = timestamptz '2021-10-31 00:30+00' OR ts = timestamptz '2021-10-31 01:30+00' ORDER BY k",
      "SELECT count(*) AS n FROM moments WHERE ts < timestamptz '2021-03-28 01:30+00'",
      "SELECT k FROM moments WHERE tz = timestamp '2021-03-28 01:30' ORDER BY k",
      "SELECT k FROM moments WHERE tz = timestamp '2021-03-28 02:30' ORDER BY k",
      "SELECT k FROM moments WHERE tz BETWEEN timestamp '2021-03-28 02:30' AND timestamp '2021-03-28 02:30' ORDER BY k",
      "SELECT k FROM moments WHERE tz = timestamp '2021-10-31 02:30' ORDER BY k",
      "SELECT k FROM moments WHERE tz IN (timestamp '2021-03-28 02:30', timestamp '2021-10-31 02:30') ORDER BY k",
      // A local timestamp that is NULL keeps its row of an outer join on instants.
      "SELECT a.k, count(b.k) AS n FROM (SELECT * FROM moments WHERE k > 1000) a LEFT JOIN moments b ON a.ts = b.tz GROUP BY a.k ORDER BY a.k",
   });
}

}
}
