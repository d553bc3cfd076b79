// Constants that the optimizer folds through the compile-time kernels, in a select list and in a condition over a
// table, against PostgreSQL 15: casts that raise, arithmetic and its errors, quotients and their scales, power,
// date/time, string and catalog functions. Where nordad keeps a result of its own (factorial of a negative number,
// abs of -0.0) the answer is checked by itself.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (x integer)",
   "INSERT INTO t VALUES (1), (2)",
   "CREATE TABLE q (k integer, s smallint, i integer, n numeric(10,2), w numeric(15,4), p numeric(3,2))",
   "INSERT INTO q VALUES (1, 7, 7, 2.50, 1.0000, 1.25), (2, -32768, -2147483648, -7.25, 0.3000, -9.99), "
   "(3, 3, 1000000007, 12345678.99, -3.1416, 0.01), (4, NULL, 0, NULL, 2.0000, NULL)",
};

class FoldedKernelQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema);
      servers->runOnBoth("SET IntervalStyle TO postgres");
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   // The expression in a select list, and as a constant in a condition over t, where the optimizer folds it: by its
   // value where the reference value is given, else by whether it raises.
   static void expectSameFolds(const std::vector<std::pair<std::string, std::string>>& expressionsAndValues) {
      std::vector<std::string> queries;
      for (const auto& [expression, value] : expressionsAndValues) {
         queries.push_back("SELECT " + expression + " AS v");
         queries.push_back("SELECT x FROM t WHERE " + (value.empty() ? "(" + expression + ") IS NOT NULL" : "(" + expression + ") = " + value));
      }
      servers->expectSameAnswers(queries);
   }

   static std::string answerOnNordad(const std::string& query) {
      norda::tpch::Outcome outcome = servers->runOnNordad(query);
      if (outcome.error) return "ERROR " + outcome.error->state;
      std::string text;
      for (const auto& row : outcome.result->rows) {
         for (size_t column = 0; column < row.size(); ++column) text += (column ? "|" : "") + row[column].value_or("NULL");
         text += "\n";
      }
      return text;
   }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> FoldedKernelQueries::servers;

TEST_F(FoldedKernelQueries, CastsRoundFirstAndRaiseWithPostgresStates) {
   expectSameFolds({
      {"32767.4::numeric(6,1)::smallint", "32767"},
      {"(-32768.5)::numeric(7,1)::smallint", ""},
      {"'100e-2'::numeric(7,0)", "1"},
      {"1234567890123456789::bigint::numeric(18,0)", ""},
      {"''::int[]", ""},
      {"'{}'::int[]", "'{}'"},
      {"'1e400'::float8", ""},
      {"'-1e400'::float8", ""},
      {"'1e-400'::float8", ""},
      {"'9007199254740993.0000000001'::float8", "9007199254740994"},
      {"'abc'::integer", ""},
      {"'99999'::smallint", ""},
      {"1.5::float8::integer", "2"},
      {"2.5::float8::integer", "2"},
      {"(-2.5)::float8::bigint", "-2"},
      {"1 < 'NaN'::float8", "true"},
      {"'NaN'::float8 > 1e308", "true"},
      {"'1 day'::interval = '24 hours'::interval", "true"},
      {"123.456::text", "'123.456'"},
      {"0.1::float8::text", "'0.1'"},
      {"true::text", "'true'"},
   });
   // The integer becomes the oid 4294967295.
   servers->expectSameAnswers({"SELECT -1 < 5::oid AS v"});
}

TEST_F(FoldedKernelQueries, ArithmeticGuardsItsEdges) {
   expectSameFolds({
      {"(-9223372036854775808)::bigint % -1", "0"},
      {"(-2147483648)::integer % -1", "0"},
      {"(-32768)::smallint % (-1)::smallint", "0"},
      {"(-9223372036854775808)::bigint / -1", ""},
      {"(-2147483648)::integer / -1", ""},
      {"9223372036854775807 * 2", ""},
      {"div(1.9999, 2) = 0", "true"},
      {"div(-7.9, 2) = -3", "true"},
      {"div(9.5, 2)", "4"},
      {"pg_typeof(div(9.5, 2))::text", "'numeric'"},
      {"7 / 2", "3"},
      {"-7 % 3", "-1"},
      {"7.5 % 2", "1.5"},
      {"1::float8 / 0", ""},
      {"1e308::float8 * 10", ""},
      {"1.0::float8 / NULL::float8 IS NULL", "true"},
      {"5 / NULL::integer IS NULL", "true"},
      {"'1 month'::interval / 0.75", "'1 mon 10 days'"},
      {"interval '1 month' * 0.5", "'15 days'"},
      {"-interval '-2147483648 days'", ""},
      {"timestamp '294276-01-01' - timestamp '4713-01-01 BC'", ""},
      {"timestamp '2001-01-02' - timestamp '2001-01-01'", "'1 day'"},
   });
}

// Quotients of every integer width and of numerics of several scales, constant and from columns, at nordad's static
// scale beside PostgreSQL's value rounded to it; a whole divisor keeps at least six places.
TEST_F(FoldedKernelQueries, QuotientsKeepTheirPlacesOverScalesAndWidths) {
   const std::vector<std::string> dividends = {"7::smallint", "7", "8::bigint", "CAST(7 AS numeric) * 2", "2.50::numeric(10,2)", "1.0000::numeric(15,4)",
                                               "(-9.99)::numeric(3,2)", "123456789012::bigint"};
   const std::vector<std::string> divisors = {"4", "CAST(16 AS numeric)", "3::smallint", "7::bigint", "0.3", "(-2.50)::numeric(5,2)", "0.001"};
   std::vector<std::string> queries;
   for (const std::string& dividend : dividends)
      for (const std::string& divisor : divisors) queries.push_back("SELECT " + dividend + " / " + divisor + " AS q");
   for (const char* column : {"s", "i", "n", "w", "p"})
      for (const std::string& divisor : divisors) queries.push_back("SELECT k, " + std::string(column) + "::numeric / " + divisor + " AS q FROM q ORDER BY k");
   queries.push_back("SELECT k, n / i AS q1, w / i AS q2, p / s AS q3 FROM q WHERE i <> 0 ORDER BY k");
   servers->expectSameAnswers(queries);
   // The places themselves: rounding to a scale of 0 would hide a quotient cut to its operands' scale.
   const std::vector<std::pair<std::string, std::string>> exact = {
      {"SELECT CAST(7 AS numeric) * 2 / 4", "3.500000\n"},
      {"SELECT CAST(8 AS bigint) / CAST(16 AS numeric)", "0.500000\n"},
      {"SELECT x FROM t WHERE CAST(7 AS numeric) * 2 / 4 = 3.5 ORDER BY x", "1\n2\n"},
      {"SELECT 7::numeric / 4", "1.7500000\n"},
      {"SELECT 1.0 / 3", "0.3333333333333333\n"},
      // The scale is the type's: a whole divisor's quotient of more than thirteen integer digits has no room for six.
      {"SELECT 123456789012::bigint / CAST(4 AS numeric)", "30864197253.000000\n"},
      {"SELECT 123456789012345::bigint / CAST(4 AS numeric)", "ERROR 22003"},
   };
   for (const auto& [query, answer] : exact) EXPECT_EQ(answerOnNordad(query), answer) << query;
}

// A numeric divided by an integer of any width, 19-digit bigints too, and div() of integers, which is a numeric as in
// PostgreSQL: folded and from the columns of q and b alike.
TEST_F(FoldedKernelQueries, QuotientsByWholeDivisorsAndDivOfIntegers) {
   servers->runOnBoth("CREATE TABLE b (k integer, v bigint, w numeric(15,4))");
   servers->runOnBoth("INSERT INTO b VALUES (1, -9223372036854775807, 0.3000), (2, 9223372036854775807, 1.0000), (3, -9223372036854775808, -2.5000), "
                      "(4, 2147483647, 0.3000), (5, 7, 12345678901.1234)");
   expectSameFolds({
      {"0.3000::numeric(15,4) / -9223372036854775807::bigint", ""},
      {"0.3000::numeric(15,4) / 9223372036854775807::bigint", ""},
      {"(-2.5000)::numeric(15,4) / (-9223372036854775808)::bigint", ""},
      {"12345678901.1234::numeric(15,4) / 7::bigint", "1763668414.4462"},
      {"0.3000::numeric(15,4) / 0::bigint", ""},
      {"div(0.3000::numeric(15,4), 9223372036854775807::bigint)", "0"},
      {"div(12345678901.1234::numeric(15,4), -7::bigint)", "-1763668414"},
      {"div(7, 2) / 2", "1.5"},
      {"div(-7, 2)", "-3"},
      {"div(-2147483648, -1)", "2147483648"},
      {"div(5, 9223372036854775807::bigint)", "0"},
      {"div(7::smallint, 2::smallint) * 1.5", "4.5"},
      {"pg_typeof(div(7, 2))::text", "'numeric'"},
      {"pg_typeof(div(7::smallint, 2::smallint))::text", "'numeric'"},
      {"div(7, 0)", ""},
   });
   servers->expectSameAnswers({
      "SELECT k, w / v AS q, div(w, v) AS d, w / k::smallint AS s FROM b ORDER BY k",
      "SELECT k, div(k, 2) / 2 AS d, pg_typeof(div(k, 2)) AS t FROM b ORDER BY k",
      "SELECT k FROM b WHERE w / v < 1 ORDER BY k",
   });
}

// date_part and date_trunc read their unit as text, from a character(1) too, folded and over columns alike.
TEST_F(FoldedKernelQueries, DateUnitsFromEveryStringType) {
   servers->runOnBoth("CREATE TABLE u (k integer, c char(1), s varchar(10), d date, ts timestamp, i interval)");
   servers->runOnBoth("INSERT INTO u VALUES (1, 'y', 'month', '2020-05-02', '2020-05-02 10:11:12.5', '1 year 2 mons 3 days'), "
                      "(2, 'd', 'quarter', '2019-12-31', '2019-12-31 23:59:59', '40 days 05:00:00')");
   expectSameFolds({
      {"date_part('y'::char(1), date '2020-05-02')", "2020"},
      {"date_part('d'::char(1), interval '3 days')", "3"},
      {"date_part('d'::char(1), timestamp '2020-05-02 10:00')", "2"},
      {"date_trunc('y'::char(1), date '2020-05-02')", "timestamptz '2020-01-01 00:00:00+00'"},
      {"date_trunc('y'::char(1), timestamp '2020-05-02 10:00')", "timestamp '2020-01-01'"},
      {"date_trunc('year'::char(6), date '2020-05-02')", "timestamptz '2020-01-01 00:00:00+00'"},
      {"date_trunc('x'::char(1), date '2020-05-02')", ""},
   });
   servers->expectSameAnswers({
      "SELECT k, date_part(c, d) AS a, date_part(c, ts) AS b, date_part(c, i) AS c, date_part(s, ts) AS e FROM u ORDER BY k",
      "SELECT k, date_trunc(c, ts) AS a, date_trunc(c, i) AS b, date_trunc(s, d) AS c FROM u ORDER BY k",
   });
}

// Functions folded through their kernels in a condition over t and computed by generated code over the columns of
// f's one row give the same answers as PostgreSQL: to_char of numbers, the lengths, digest and trim of byte strings,
// the catalog functions (read when the statement is compiled, and in LIMIT), current_setting (read when it runs).
TEST_F(FoldedKernelQueries, FoldedAndComputedCallsAgree) {
   servers->runOnBoth("CREATE TABLE f (n numeric(10,2), i integer, s smallint, g bigint, d float8, b bytea, c char(1), p text)");
   servers->runOnBoth("INSERT INTO f VALUES (-123.45, 42, -7, 9223372036854775807, 1.5, '\\x000102ff00', 'y', '999D99')");
   servers->runOnBoth("COMMENT ON COLUMN f.n IS 'amount'");
   struct Call {
      std::string folded, computed, value;
   };
   const std::vector<Call> calls = {
      {"to_char((-123.45)::numeric(10,2), '999D99')", "to_char(n, '999D99')", "'-123.45'"},
      {"to_char(42, '0000')", "to_char(i, '0000')", "' 0042'"},
      {"to_char((-7)::smallint, 'S999')", "to_char(s, 'S999')", "'  -7'"},
      {"to_char(9223372036854775807, '9999999999999999999')", "to_char(g, '9999999999999999999')", "' 9223372036854775807'"},
      {"to_char(1.5::float8, '9.9')", "to_char(d, '9.9')", "' 1.5'"},
      {"to_char(42, 'x'::char(1))", "to_char(i, c)", "'x'"},
      {"to_char(12.5::numeric(10,2), '999D99'::text)", "to_char(12.5::numeric(10,2), p)", "'  12.50'"},
      {"length('\\x000102ff00'::bytea)", "length(b)", "5"},
      {"octet_length('\\x000102ff00'::bytea)", "octet_length(b)", "5"},
      {"bit_length('\\x000102ff00'::bytea)", "bit_length(b)", "40"},
      {"md5('\\x000102ff00'::bytea)", "md5(b)", "md5('\\x000102ff00'::bytea)"},
      {"btrim('\\x000102ff00'::bytea, '\\x00'::bytea)", "btrim(b, '\\x00'::bytea)", "'\\x0102ff'::bytea"},
      {"trim(both '\\x00ff'::bytea from '\\x000102ff00'::bytea)", "trim(both '\\x00ff'::bytea from b)", "'\\x0102'::bytea"},
      {"date_part('y'::char(1), date '2020-05-02')", "date_part(c, date '2020-05-02')", "2020"},
      {"col_description('f'::regclass, 1) IS NULL", "col_description('f'::regclass, i) IS NULL", "true"},
      {"pg_table_is_visible('f'::regclass)", "pg_table_is_visible(CASE WHEN i > 0 THEN 'f'::regclass END)", "true"},
      {"pg_table_is_visible(1259::oid)", "pg_table_is_visible(CASE WHEN i > 0 THEN 1259::oid END)", "true"},
      // An identifier that is a constant only once the optimizer folds it.
      {"pg_table_is_visible(CASE WHEN 1 < 2 THEN 'f'::regclass END)", "pg_table_is_visible(CASE WHEN i < 2 THEN 'f'::regclass END) IS NULL", "true"},
      {"pg_function_is_visible(CASE WHEN 1 < 2 THEN 'now'::regproc END)", "pg_function_is_visible(CASE WHEN i < 2 THEN 'now'::regproc END)", "true"},
      {"pg_table_is_visible(NULL::oid) IS NULL", "pg_table_is_visible(CASE WHEN i < 0 THEN 1259::oid END) IS NULL", "true"},
      {"pg_function_is_visible('now'::regproc)", "pg_function_is_visible(CASE WHEN i > 0 THEN 'now'::regproc END)", "true"},
      {"col_description('f'::regclass, 1)", "col_description('f'::regclass, i - 41)", "'amount'"},
      {"col_description('f'::regclass, 2) IS NULL", "col_description('f'::regclass, i - 40) IS NULL", "true"},
      {"col_description('f'::regclass, NULL) IS NULL", "col_description(CASE WHEN i < 0 THEN 'f'::regclass END, 1) IS NULL", "true"},
      {"pg_get_userbyid(NULL) IS NULL", "pg_get_userbyid(CASE WHEN i < 0 THEN 1259::oid END) IS NULL", "true"},
      {"current_setting('datestyle')", "current_setting(substr(p, 1, 0) || 'datestyle')", "'ISO, MDY'"},
   };
   std::vector<std::string> queries;
   for (const Call& call : calls) {
      queries.push_back("SELECT " + call.folded + " AS v");
      queries.push_back("SELECT " + call.computed + " AS v FROM f");
      if (!call.value.empty()) queries.push_back("SELECT x FROM t WHERE (" + call.folded + ") = " + call.value + " ORDER BY x");
   }
   // A LIMIT is computed when the statement is analysed, which needs the call's kernel.
   queries.push_back("SELECT x FROM t ORDER BY x LIMIT length(col_description('f'::regclass, 1)) - 5");
   queries.push_back("SELECT x FROM t ORDER BY x LIMIT coalesce(length(col_description('f'::regclass, 2)), 1)");
   servers->expectSameAnswers(queries);
   // The role names of the two servers differ: the folded name is the one the table of roles gives.
   const std::string user = answerOnNordad("SELECT oid FROM pg_roles WHERE rolname = current_user");
   ASSERT_FALSE(user.empty());
   const std::string oid = user.substr(0, user.size() - 1);
   EXPECT_EQ(answerOnNordad("SELECT x FROM t WHERE pg_get_userbyid(" + oid + ") = current_user ORDER BY x"), "1\n2\n");
   EXPECT_EQ(answerOnNordad("SELECT pg_get_userbyid(" + oid + ") = current_user"), "t\n");
}

TEST_F(FoldedKernelQueries, PowerRoundingAndMathematics) {
   expectSameFolds({
      {"power(0, -1)", ""},
      {"power(0::float8, -1::float8)", ""},
      {"power(10::float8, 400)", ""},
      {"power(2, 10)", "1024"},
      // By value, where PostgreSQL shows more places: the exact power where it fits.
      {"power(2.5, 2)", "6.25"},
      {"1.5 ^ 3", "3.375"},
      {"2 ^ -3.0", "0.125"},
      {"power(99999.5, 2)", "9999900000.25"},
      {"1.0000000001 ^ 2", "1.0000000002"},
      {"power(-8.0, 0.5)", ""},
      {"7 & 3", "3"},
      {"round(2.5)", "3"},
      {"round(-2.5)", "-3"},
      {"round(2.5::float8)", "2"},
      {"round(1.2345, 2)", "1.23"},
      {"trunc(-2.7)", "-2"},
      {"ceil(-0.5)", "0"},
      {"floor(-0.5)", "-1"},
      {"sign(-3.2)", "-1"},
      {"abs(-32768::smallint)", ""},
      {"sqrt(-1::float8)", ""},
      {"ln(0::float8)", ""},
   });
   // nordad's own results: factorial of a negative number is 1, abs keeps -0.0; each folded and run alike.
   const std::vector<std::pair<std::string, std::string>> own = {
      {"SELECT factorial(-5)", "1\n"},
      {"SELECT x FROM t WHERE factorial(-5) = 1 ORDER BY x", "1\n2\n"},
      {"SELECT abs(-0.0::float8)", "-0\n"},
      {"SELECT x, abs(-x * 0.0::float8) FROM t ORDER BY x", "1|-0\n2|-0\n"},
      // A power's places, which a comparison at nordad's scale cannot show: the larger of the scales and 8, folded
      // and from columns alike.
      {"SELECT power(2.5, 2)", "6.25000000\n"},
      {"SELECT k, power(n, 2), p ^ 2 FROM q WHERE k = 1", "1|6.25000000|1.56250000\n"},
      {"SELECT 1.0000000001 ^ 2", "1.0000000002\n"},
      // Bit operations on numerics are refused when the statement is analysed (PostgreSQL: 42883), never computed on
      // the scaled integers.
      {"SELECT 1.00 & 3.00", "ERROR 42601"},
   };
   for (const auto& [query, answer] : own) EXPECT_EQ(answerOnNordad(query), answer) << query;
}

TEST_F(FoldedKernelQueries, DateTimeStringAndCatalogFunctions) {
   expectSameFolds({
      {"make_date(2000, 12, 1) IN (date '2000-12-01')", "true"},
      {"make_date(2000, 2, 30)", ""},
      {"make_time(10, 11, 12.5)", "'10:11:12.5'"},
      {"make_timestamp(2000, 1, 2, 3, 4, 5.5)", "'2000-01-02 03:04:05.5'"},
      {"to_timestamp(0) > timestamptz '1960-01-01'", "true"},
      {"to_timestamp(-1.5) = timestamptz '1969-12-31 23:59:58.5+00'", "true"},
      {"to_timestamp('NaN'::float8)", ""},
      {"age(timestamp '2001-04-10', timestamp '1957-06-13')", "'43 years 9 mons 27 days'"},
      {"chr(0)", ""},
      {"chr(65)", "'A'"},
      {"bit_length('abc')", "24"},
      {"octet_length('ab'::char(4))", "4"},
      {"current_setting('no_such_setting')", ""},
      {"pg_table_is_visible(NULL) IS NULL", "true"},
      {"pg_table_is_visible('t'::regclass)", "true"},
      {"obj_description(1259, 'pg_class') IS NULL", "true"},
      {"'{\"a\": \"x\", \"n\": null}'::json ->> 'a'", "'x'"},
      {"('{\"a\": \"x\", \"n\": null}'::json ->> 'n') IS NULL", "true"},
      {"('{\"a\": 1}'::json -> 'b') IS NULL", "true"},
      {"('[1, 2, 3]'::json -> 2)::text", "'3'"},
      {"'abc' ~ 'b'", "true"},
      {"'abc' ~ '('", ""},
   });
   // A setting the statement changes before it reads it is read when it runs.
   servers->expectSameAnswers({"SELECT set_config('application_name', 'folded', false) AS s, current_setting('application_name') AS c"});
}

}
}
