// Parameters left untyped by the client (OID 0, as libpq, psycopg2's server-side binding and JDBC's strings send
// them) as operands of operators and functions with several signatures, through libpq on nordad and PostgreSQL 15:
// the types the statement's description gives them and the rows the bound values lead to. A parameter added to a
// timestamp or time is an interval, one rounded to places or divided by div a numeric, one raised to a power a
// double precision, and one joined by || to a value that is no string text, but a byte string beside a byte
// string and an array beside an array.
#include "test/tools/nordad/PreparedStatementAnswers.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

using namespace prepared;

struct OverloadedParameterQueries : SharedDifferentialServers<OverloadedParameterQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE moments (k integer, ts timestamp, tz timestamptz, tm time, d date, n numeric(10,2))",
      "INSERT INTO moments VALUES (1, '2024-02-28 10:00:00', '2024-02-28 10:00:00+00', '10:00:00', '2024-02-28', 2.50)",
      "CREATE TABLE pieces (k integer, b bytea)",
      "INSERT INTO pieces VALUES (1, '\\x0102'), (2, NULL)",
   };
};

TEST_F(OverloadedParameterQueries, ValuesAddedToTimestampsAndTimesAreIntervals) {
   const Case cases[] = {
      {"SELECT ts + $1, $1 + ts FROM moments", {}, {{text("1 day 2 hours")}, {text("-1 month")}, {text("10:00")}}},
      {"SELECT tz + $1, tm + $1 FROM moments", {}, {{text("1 day 2 hours")}, {text("90 minutes")}}},
      {"SELECT now() + $1 > now()", {}, {{text("1 hour")}, {text("-1 hour")}}},
      {"SELECT $1::timestamp + $2", {}, {{text("2024-12-31 23:00"), text("2 hours")}}},
      // Taken from a timestamp, a time or a date the value is of the same type.
      {"SELECT ts - $1 = interval '1 day', tm - $2 = interval '1 hour', d - $3 FROM moments", {},
         {{text("2024-02-27 10:00"), text("09:00"), text("2024-01-28")}}},
      {"SELECT k FROM moments WHERE ts + $1 > '2024-03-01'", {}, {{text("2 days")}, {text("1 day")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
   // A date plus a value, which PostgreSQL refuses as ambiguous, stays a count of days.
   EXPECT_EQ(answersOf(nordad->connectionInfo(), {"SELECT d + $1 FROM moments", {}, {{text("2")}}}),
      (std::vector<std::string>{"parameters 23; columns 1082", "2024-03-01"}));
}

TEST_F(OverloadedParameterQueries, NumberFunctionParametersTakeTheTypesOfTheirSignatures) {
   const Case cases[] = {
      {"SELECT round($1, 2), trunc($1, 1)", {}, {{text("2.567")}, {text("-2.567")}, {text("7")}}},
      {"SELECT round($1)", {}, {{text("2.5")}, {text("-3.7")}}},
      // div of numerics answers a bigint here (a numeric in PostgreSQL), so its results are compared as numerics.
      {"SELECT div($1, 2)::numeric, div(9, $1)::numeric", {}, {{text("7.5")}}},
      {"SELECT power($1, 2), power(2, $1), power($1, $2)", {}, {{text("1.5"), text("0.5")}}},
      {"SELECT round(n * $1, 1) FROM moments", {}, {{text("1.25")}}},
      // Beside an integer column a parameter of mod is an integer, as its one exact signature.
      {"SELECT mod($1, k) FROM moments", {}, {{text("7")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
   // log to a base of a numeric parameter is a numeric, as in PostgreSQL, at fourteen places where PostgreSQL
   // shows sixteen.
   EXPECT_EQ(answersOf(nordad->connectionInfo(), {"SELECT log(10, $1)", {}, {{text("1000")}}}),
      (std::vector<std::string>{"parameters 1700; columns 1700", "3.00000000000000"}));
}

TEST_F(OverloadedParameterQueries, ParametersJoinedToValuesThatAreNoStringsAreText) {
   const Case cases[] = {
      {"SELECT k || $1, $1 || k, n || $1 FROM moments", {}, {{text(" x")}, {text("")}, {{}}}},
      {"SELECT k FROM moments WHERE k || $1 = '1a'", {}, {{text("a")}, {text("b")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

TEST_F(OverloadedParameterQueries, ParametersJoinedToByteStringsOrArraysAreOfTheirType) {
   const Case cases[] = {
      {"SELECT $1 || '\\x43'::bytea, '\\x43'::bytea || $1", {}, {{text("\\x41")}, {text("")}, {{}}}},
      {"SELECT k, $1 || b, b || $1 || b FROM pieces ORDER BY k", {}, {{text("\\xff00")}}},
      {"SELECT $1 || 'x'::bytea || $2", {}, {{text("\\x41"), text("\\x42")}}},
      {"SELECT k FROM pieces WHERE b || $1 = '\\x010203'::bytea", {}, {{text("\\x03")}, {text("\\x04")}}},
      {"SELECT $1 || ARRAY[1, 2], ARRAY[1] || $1", {}, {{text("{3,4}")}, {text("{}")}, {{}}}},
      {"SELECT k, a || $1, $2 || s FROM (SELECT k, ARRAY[k, 2] AS a, ARRAY['x', b::text] AS s FROM pieces) p ORDER BY k", {}, {{text("{7}"), text("{y}")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

}
}
