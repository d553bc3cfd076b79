// Built-in functions and aggregates at the edges of their inputs, answering as PostgreSQL 15 answers them over
// constants (folded) and over table columns (generated code), on the VM and as machine code: the signs of zeros
// that a cotangent and a mean carry through, and the fields, truncations, ages and texts of dates and timestamps at
// the ends of the range.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> edgeSchema = {
   "CREATE TABLE zeros (k integer, f double precision)",
   "INSERT INTO zeros VALUES (1, '-0'), (2, 0), (3, NULL), (4, '-0'), (5, 'NaN'), (6, '-Infinity')",
   "CREATE TABLE angles (k integer, f double precision)",
   "INSERT INTO angles VALUES (1, '-0'), (2, 0), (3, NULL), (4, 'NaN'), (5, 1)",
   "CREATE TABLE ends (k integer, d date, ts timestamp, iv interval)",
   "INSERT INTO ends VALUES (1, '4713-01-01 BC', '4713-01-01 00:00 BC', '-178000000 years'), "
   "(2, '4713-11-24 BC', '4713-11-24 00:00 BC', '-1 year 2 mons -3 days -04:05:06'), (3, '0001-01-01', '0001-01-01 00:00:00.000001', '0'), "
   "(4, '0001-12-31 BC', '0001-12-31 23:59:59.999999 BC', '1 day -1 second'), (5, '294276-12-31', '294276-12-31 23:59:59.999999', "
   "'178000000 years'), (6, NULL, NULL, NULL)",
};

// The cotangent of a zero is the infinity of the zero's sign; an infinite angle is out of range (22003), also in a
// column.
const std::vector<std::string> cotangents = {
   "SELECT cot('-0'::float8), cot(0::float8), cot(-0.0::float8)",
   "SELECT cot('Infinity'::float8)",
   "SELECT cot('NaN'::float8)",
   "SELECT k, cot(f) FROM angles ORDER BY k",
   "SELECT k, cot(f) FROM zeros ORDER BY k",
};

// A mean is a total begun at +0: zeros of either sign average to 0, alone, in groups and over window frames, while
// sum keeps the sign of a lone -0.
const std::vector<std::string> meansOfZeros = {
   "SELECT avg(f), sum(f) FROM zeros WHERE k = 1",
   "SELECT avg(f), sum(f) FROM zeros WHERE k IN (1, 3, 4)",
   "SELECT avg(x), sum(x) FROM (VALUES ('-0'::float8), ('-0'::float8)) v(x)",
   "SELECT k > 2 AS later, avg(f), sum(f) FROM zeros WHERE k <> 5 GROUP BY k > 2 ORDER BY 1",
   "SELECT k, avg(f) OVER (ORDER BY k ROWS 1 PRECEDING), avg(f) OVER (ORDER BY k ROWS BETWEEN CURRENT ROW AND CURRENT ROW) "
   "FROM zeros ORDER BY k",
   "SELECT avg(f) FROM zeros WHERE k IN (1, 6)",
};

// Fields, truncations, ages and texts at the first and last days of the range and around year 1; constants too.
const std::vector<std::string> endsOfTheRange = {
   "SELECT k, extract(year FROM d), extract(isoyear FROM d), extract(week FROM d), extract(dow FROM d), extract(doy FROM d), "
   "extract(century FROM d), extract(millennium FROM d), extract(decade FROM d) FROM ends ORDER BY k",
   "SELECT k, extract(second FROM ts), extract(microseconds FROM ts), date_part('quarter', ts), date_part('isodow', ts) FROM ends ORDER BY k",
   "SELECT k, date_trunc('year', ts), date_trunc('month', ts), date_trunc('quarter', ts), date_trunc('day', ts), date_trunc('century', ts), "
   "date_trunc('millennium', ts), date_trunc('decade', ts), date_trunc('second', ts) FROM ends ORDER BY k",
   "SELECT k, age(ts, '2000-01-01'::timestamp), age('2000-01-01'::timestamp, ts), ts - '2000-01-01'::timestamp FROM ends ORDER BY k",
   "SELECT k, to_char(ts, 'YYYY-MM-DD HH24:MI:SS.US BC IYYY IW CC Q J DDD'), to_char(d, 'FMDay FMMonth Y,YYY'), d::text FROM ends ORDER BY k",
   "SELECT k, extract(year FROM iv), extract(month FROM iv), extract(day FROM iv), extract(second FROM iv), justify_interval(iv), "
   "date_trunc('month', iv), iv * 0.5, iv / 3 FROM ends ORDER BY k",
   "SELECT extract(isoyear FROM '4713-01-01 BC'::date), date_trunc('century', '0001-12-31 BC'::timestamp), "
   "to_char('294276-12-31 23:59:59.999999'::timestamp, 'YYYY-MM-DD HH24:MI:SS.US IYYY IW'), age('0001-01-01'::timestamp, '0001-12-31 BC'::timestamp)",
};

// Each statement after SET IntervalStyle TO postgres, in a session of its own on both servers.
void expectSameIntervalStyleAnswers(const std::string& nordad, const std::string& postgres) {
   for (const std::string& statement : endsOfTheRange)
      EXPECT_EQ(answerOf(nordad, {"SET IntervalStyle TO postgres", statement}), answerOf(postgres, {"SET IntervalStyle TO postgres", statement}))
         << statement;
}

struct EdgeInputAgreementQueries : SharedDifferentialServers<EdgeInputAgreementQueries> {
   static inline const std::vector<std::string> schema = edgeSchema;
};

struct MachineCodeEdgeInputAgreementQueries : SharedDifferentialServers<MachineCodeEdgeInputAgreementQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = edgeSchema;
};

TEST_F(EdgeInputAgreementQueries, CotangentsKeepTheSignOfZeroAndRefuseInfinities) { expectSameAnswers(cotangents); }
TEST_F(EdgeInputAgreementQueries, MeansOfZerosArePositive) { expectSameAnswers(meansOfZeros); }
TEST_F(EdgeInputAgreementQueries, DatesAtTheEndsOfTheRange) {
   expectSameIntervalStyleAnswers(nordad->connectionInfo(), postgres->connectionInfo());
}

TEST_F(MachineCodeEdgeInputAgreementQueries, CotangentsKeepTheSignOfZeroAndRefuseInfinities) { expectSameAnswers(cotangents); }
TEST_F(MachineCodeEdgeInputAgreementQueries, MeansOfZerosArePositive) { expectSameAnswers(meansOfZeros); }
TEST_F(MachineCodeEdgeInputAgreementQueries, DatesAtTheEndsOfTheRange) {
   expectSameIntervalStyleAnswers(nordad->connectionInfo(), postgres->connectionInfo());
}

}
}
