// Restrictions on tables whose blocks are compressed answer as PostgreSQL 15 does, through the VM and through
// machine code: a column of every value class (booleans, integers of each width, numerics, dates, timestamps,
// doubles with NaN, signed zeros and infinities, intervals, UUIDs, strings short, long and empty, a
// case-insensitive collation), each with NULLs, of one value, all NULL, of few values (dictionaries of 1-, 2- and
// 4-bit codes) and of many, compared with =, <>, <, <=, >, >=, BETWEEN, IN, IS [NOT] NULL and IS [NOT] DISTINCT
// FROM constants below, at, between and above the block's values, long lists, constants of other types,
// collations the query gives; restrictions on several columns together, joins whose keys filter the scan and
// predicates that call functions. The table is one block of rows (compressed when they commit), several blocks
// with an uncompressed tail, and one block with deleted rows and rows updated after compression; each answer is
// the count and an order-insensitive checksum of the rows' keys, which determine the rows.
#include "test/tools/nordad/RestartedDatabase.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace server::test {
namespace {

// The columns as functions of the row number g; the NULLs of each column fall on rows of their own modulus.
std::string columnsOf(long rows) {
   return "SELECT g, CASE WHEN g % 11 = 0 THEN NULL ELSE g % 3 = 0 END, "
          "CASE WHEN g % 13 = 0 THEN NULL ELSE ((g % 4 - 2) * 1000)::smallint END, "
          "CASE WHEN g % 17 = 0 THEN NULL ELSE (g::bigint * 7919 % 1000003 - 500000)::integer END, "
          "CASE WHEN g % 19 = 0 THEN NULL ELSE (g % 16) * 1000000000000 - 5 END, "
          "(g % 2) * 3 + 10, g % 4, (g % 16) * 3, 7, NULL::integer, "
          "CASE WHEN g % 23 = 0 THEN NULL ELSE ((g % 2000) - 1000) * 0.25 END, "
          "CASE WHEN g % 29 = 0 THEN NULL ELSE (g % 50) * 12345678901.234 - 300000000000 END, "
          "CASE WHEN g % 31 = 0 THEN NULL ELSE DATE '1995-01-01' + g % 3000 END, "
          "CASE WHEN g % 37 = 0 THEN NULL ELSE TIMESTAMP '2001-01-01 00:00:00' + g * INTERVAL '17 seconds' END, "
          "CASE g % 10 WHEN 0 THEN NULL WHEN 1 THEN 'NaN'::float8 WHEN 2 THEN '-0'::float8 WHEN 3 THEN '0'::float8 "
          "WHEN 4 THEN 'Infinity'::float8 WHEN 5 THEN '-Infinity'::float8 ELSE (g % 1000) / 8.0::float8 - 60 END, "
          "(ARRAY['NaN', '-0', '0', '1.5'])[g % 4 + 1]::float8, g * 0.001::float8, "
          "CASE g % 6 WHEN 0 THEN NULL WHEN 1 THEN INTERVAL '1 day' WHEN 2 THEN INTERVAL '24 hours' WHEN 3 THEN INTERVAL '1 month' "
          "WHEN 4 THEN INTERVAL '30 days' ELSE (g % 100) * INTERVAL '1 hour' END, "
          "CASE WHEN g % 41 = 0 THEN NULL ELSE (lpad((g % 300 * 13)::text, 8, '0') || '-0000-4000-8000-' || "
          "lpad((g % 7)::text, 12, '0'))::uuid END, "
          "CASE WHEN g % 43 = 0 THEN NULL WHEN g % 43 = 1 THEN '' WHEN g % 3 = 0 THEN 'short' || (g % 100) "
          "ELSE 'a rather long string value ' || g END, "
          "CASE WHEN g % 47 = 0 THEN NULL ELSE (ARRAY['', 'AIR', 'MAIL', 'a long string of many bytes'])[g % 4 + 1] END, "
          "CASE WHEN g % 53 = 0 THEN NULL ELSE (ARRAY['apple', 'Apple', 'APPLE', 'Zebra', 'zebra', '\xC3\x84pfel', ''])[g % 7 + 1] END "
          "FROM generate_series(0, " +
          std::to_string(rows - 1) + ") AS g";
}

std::string tableOf(const std::string& name) {
   return "CREATE TABLE " + name +
          " (k integer NOT NULL, b boolean, sm smallint, i integer, big bigint, two bigint NOT NULL, four integer NOT NULL, "
          "sixteen integer NOT NULL, one integer NOT NULL, nul integer, n numeric(12, 2), w numeric(18, 3), d date, ts timestamp, "
          "f double precision, fd double precision NOT NULL, fm double precision NOT NULL, iv interval, u uuid, t text, c text, "
          "ci text COLLATE \"de_CI\")";
}

// one: a single full block of 131072 rows; many: three full blocks and part of a fourth, which stays uncompressed.
const std::vector<std::string> restrictionSchema = {
   tableOf("one"),
   "INSERT INTO one " + columnsOf(131072),
   tableOf("many"),
   "INSERT INTO many " + columnsOf(3 * 131072 + 5000),
   // changed: one compressed block with deleted rows and rows updated after it was compressed.
   tableOf("changed"),
   "INSERT INTO changed " + columnsOf(131072),
   "DELETE FROM changed WHERE k % 1000 = 3",
   "UPDATE changed SET sm = 5, t = 'updated', f = 'NaN', iv = NULL, c = 'AIR' WHERE k % 5000 = 7",
   "CREATE TABLE keys (v integer, big bigint, t text, d date, u uuid)",
   "INSERT INTO keys VALUES (-2000, 999999999995, 'short7', DATE '1996-02-29', '00000013-0000-4000-8000-000000000001'), "
   "(1000, -5, 'a rather long string value 1000', DATE '1990-01-01', NULL), (NULL, NULL, '', NULL, NULL), "
   "(123, 14999999999995, 'none', DATE '2003-03-18', '00003887-0000-4000-8000-000000000002')",
};

// A column and constants below, at, between and above its values; the pairs (first, last) and (second, third) of
// the constants are BETWEEN's bounds, and all of them its IN list.
struct ColumnConstants {
   const char* column;
   std::vector<std::string> constants;
};

const std::vector<ColumnConstants> columnConstants = {
   {"k", {"-1", "0", "65536", "131071", "131072", "398215", "500000"}},
   {"b", {"false", "true"}},
   {"sm", {"-3000", "-2000", "-1500", "0", "1000", "1001"}},
   {"i", {"-600000", "-500000", "-12345", "0", "500002", "600000"}},
   {"big", {"-6", "-5", "3000000000000", "2999999999995", "14999999999995", "15000000000000"}},
   {"two", {"9", "10", "11", "13", "14"}},
   {"four", {"-1", "0", "2", "3", "4"}},
   {"sixteen", {"-1", "0", "7", "24", "45", "46"}},
   {"one", {"6", "7", "8"}},
   {"nul", {"0", "1"}},
   {"n", {"-251", "-250", "-0.1", "12.25", "249.75", "250"}},
   {"w", {"-300000000001", "-300000000000", "-290000000000", "-287654321098.766", "0", "304938266160.466", "400000000000"}},
   {"d", {"DATE '1990-01-01'", "DATE '1995-01-01'", "DATE '1999-06-15'", "DATE '2003-03-18'", "DATE '2010-01-01'"}},
   {"ts", {"TIMESTAMP '2000-12-31 00:00:00'", "TIMESTAMP '2001-01-01 00:00:00'", "TIMESTAMP '2001-01-10 12:00:03'",
           "TIMESTAMP '2001-01-16 04:53:50'", "TIMESTAMP '2030-01-01 00:00:00'"}},
   {"f", {"'-Infinity'::float8", "'-60'::float8", "'-0'::float8", "'3.3'::float8", "'64.875'::float8", "'Infinity'::float8", "'NaN'::float8"}},
   {"fd", {"'-1'::float8", "'-0'::float8", "'0'::float8", "'1.5'::float8", "'2'::float8", "'NaN'::float8"}},
   {"fm", {"'-1'::float8", "'0'::float8", "'65.5'::float8", "'131.0715'::float8", "'1e9'::float8"}},
   {"iv", {"INTERVAL '0'", "INTERVAL '1 day'", "INTERVAL '24 hours'", "INTERVAL '30 days'", "INTERVAL '1 month'", "INTERVAL '99 hours'",
           "INTERVAL '1 year'"}},
   {"u", {"'00000000-0000-4000-8000-000000000000'", "'00000013-0000-4000-8000-000000000001'", "'00001000-0000-4000-8000-000000000000'",
          "'00003887-0000-4000-8000-000000000006'", "'ffffffff-0000-4000-8000-000000000000'"}},
   {"t", {"''", "'a'", "'a rather long string value 5'", "'short'", "'short5'", "'zzz'"}},
   {"c", {"''", "'AIR'", "'B'", "'MAIL'", "'a long string of many bytes'", "'zz'"}},
   {"ci", {"''", "'APPLE'", "'apple'", "'b'", "'ZEBRA'", "'\xC3\xA4pfel'", "'zzz'"}},
};

// The restrictions of one column: each comparison with each constant, the ranges, the list and the NULL tests.
std::vector<std::string> restrictionsOf(const ColumnConstants& entry) {
   const std::string column = entry.column;
   const std::vector<std::string>& c = entry.constants;
   std::vector<std::string> predicates;
   for (const std::string& constant : c)
      for (const char* op : {" = ", " <> ", " < ", " <= ", " > ", " >= "}) predicates.push_back(column + op + constant);
   predicates.push_back(column + " BETWEEN " + c.front() + " AND " + c.back());
   predicates.push_back(column + " BETWEEN " + c[1] + " AND " + c[c.size() - 2]);
   predicates.push_back(column + " BETWEEN " + c[c.size() - 2] + " AND " + c[1]);
   predicates.push_back(column + " NOT BETWEEN " + c[1] + " AND " + c[c.size() - 2]);
   std::string list;
   for (const std::string& constant : c) list += (list.empty() ? "" : ", ") + constant;
   predicates.push_back(column + " IN (" + list + ")");
   predicates.push_back(column + " IN (" + c[1] + ", " + c.back() + ")");
   predicates.push_back(column + " NOT IN (" + c[1] + ", " + c[c.size() - 2] + ")");
   predicates.push_back(column + " IS NULL");
   predicates.push_back(column + " IS NOT NULL");
   predicates.push_back(column + " IS NOT DISTINCT FROM NULL");
   predicates.push_back(column + " IS NOT DISTINCT FROM " + c[1]);
   predicates.push_back(column + " IS DISTINCT FROM " + c[1]);
   predicates.push_back(column + " = NULL");
   return predicates;
}

// Restrictions on several columns at once, some of them disjoint, and predicates that call functions.
const std::vector<std::string> combinedRestrictions = {
   "sm = 1000 AND big >= 0 AND c = 'AIR'",
   "i < 0 AND d > DATE '1999-01-01' AND f > 0",
   "k BETWEEN 1000 AND 200000 AND t <> ''",
   "k = 5 AND k = 200000",
   "k < 100 AND big = -5",
   "k >= 131000 AND k < 131200 AND four = 3",
   "sm = 1000 AND sm = -1000",
   "two = 10 AND four = 1 AND sixteen = 9",
   "one = 7 AND nul IS NULL AND fd = 0",
   "fd = 'NaN'::float8 AND f = 'NaN'::float8",
   "iv = INTERVAL '1 day' AND u IS NOT NULL AND ci = 'APPLE'",
   "n BETWEEN -10 AND 10 AND w > 0 AND ts < TIMESTAMP '2001-01-20 00:00:00'",
   "b AND c IN ('', 'MAIL') AND t IS NOT NULL",
   "b IS NULL OR sm IS NULL",
   "upper(c) = 'AIR'",
   "abs(sm) > 1000",
   "c LIKE 'a%'",
   "length(t) > 20 AND sixteen < 10",
   "coalesce(big, 0) = 0",
   "extract(year FROM d) = 1996",
   "u::text LIKE '00000013%'",
   "sm % 3 = 1",
   "k % 1000 = 7 AND lower(ci) = 'apple'",
   "CASE WHEN four > 1 THEN true ELSE NULL END",
};

// Constants of another type than the column's or out of its range, NULLs in lists, collations given by the query,
// the truth tests of booleans and the order of NaN and the infinities.
const std::vector<std::string> edgeRestrictions = {
   "sm = 70000",
   "sm < 70000",
   "sm > -70000",
   "sm = 1000.0",
   "sm < 999.5",
   "i < 3000000000",
   "i > -3000000000 AND i < -499990",
   "k = 1.5",
   "k <= 65535.5",
   "big > 1e30",
   "big = 2999999999995.0",
   "n = 12.255",
   "n > 12.249",
   "d < TIMESTAMP '1999-01-01 12:00:00'",
   "d = TIMESTAMP '1999-01-01 00:00:00'",
   "ts >= DATE '2001-01-02'",
   "f = 1.5",
   "fd = 0",
   "fd = -0.0",
   "f IN ('NaN', '-0', 'Infinity')",
   "f BETWEEN '-Infinity' AND 'Infinity'",
   "f > 'Infinity'",
   "f >= 'NaN'",
   "fd <> 'NaN'",
   "fd < 'NaN'",
   "sm IN (1000, NULL)",
   "sm NOT IN (1000, NULL)",
   "c IN ('AIR', NULL, '')",
   "b = true",
   "NOT b",
   "b IS TRUE",
   "b IS NOT FALSE",
   "b IS UNKNOWN",
   "t = 'short5 '",
   "t < 'short'",
   "t BETWEEN 'a rather long string value 1' AND 'a rather long string value 2'",
   "t LIKE 'short1%'",
   "c >= ''",
   "c = 'air' COLLATE \"de_CI\"",
   "c < 'b' COLLATE \"de_CI\"",
   "c COLLATE \"de_CI\" IN ('air', 'mail')",
   "ci = 'apple' COLLATE \"C\"",
   "ci < 'a' COLLATE \"C\"",
   "ci BETWEEN 'a' AND 'Z'",
   "ci IN ('APPLE', 'zebra')",
   "ci <> 'Apple'",
   "iv > INTERVAL '23 hours 59 minutes'",
   "iv BETWEEN INTERVAL '1 day' AND INTERVAL '30 days'",
   "iv IN (INTERVAL '24 hours', INTERVAL '1 month')",
   "u > '00003000-0000-4000-8000-000000000000' AND u < '00003100-0000-4000-8000-000000000000'",
   "u IN ('00000013-0000-4000-8000-000000000001', '00001300-0000-4000-8000-000000000000')",
   "sm = 1000 OR sm IS NULL",
   "four = 1 OR four = 3",
};

// Lists longer than a few constants, of every class: the scan tests them on the decoded values, NULL rows
// included, before it looks at their NULL bits.
std::vector<std::string> longListRestrictions() {
   auto list = [](const char* column, const char* negation, int first, int end, int step, auto constant) {
      std::string text = std::string(column) + negation + " IN (";
      for (int v = first; v < end; v += step) text += (v == first ? "" : ", ") + constant(v);
      return text + ")";
   };
   auto number = [](long scale, long offset) { return [=](int v) { return std::to_string(v * scale + offset); }; };
   auto quoted = [](const char* prefix) { return [=](int v) { return "'" + std::string(prefix) + std::to_string(v) + "'"; }; };
   return {
      list("k", "", 0, 400000, 3571, number(1, 0)),
      list("k", " NOT", 0, 400000, 3571, number(1, 0)),
      list("i", "", 0, 1000003, 9973, number(1, -500000)),
      list("big", "", 0, 16, 2, number(1000000000000, -5)),
      list("t", "", 0, 100, 3, quoted("short")),
      list("t", " NOT", 0, 100, 3, quoted("short")),
      list("t", "", 1, 400000, 7919, quoted("a rather long string value ")),
      list("c", "", 0, 40, 1, quoted("AIR")),
      list("ci", "", 0, 40, 1, quoted("apple")),
      list("d", "", 0, 3000, 37, [](int v) { return "DATE '1995-01-01' + " + std::to_string(v); }),
      list("u", "", 0, 300, 7, [](int v) {
         std::string high = std::to_string(v * 13), low = std::to_string(v % 7);
         return "'" + std::string(8 - high.size(), '0') + high + "-0000-4000-8000-" + std::string(12 - low.size(), '0') + low + "'";
      }),
      list("iv", "", 0, 100, 3, [](int v) { return "INTERVAL '" + std::to_string(v) + " hours'"; }),
      list("fm", "", 0, 400000, 4999, [](int v) { return std::to_string(v) + " * 0.001::float8"; }),
   };
}

// Joins whose keys filter the scanned table through its probe of the other side.
std::vector<std::string> joinsOf(const std::string& table) {
   const std::string count = "SELECT count(*), coalesce(sum(x.k), 0), coalesce(sum(x.k::bigint * x.k % 1000003), 0) FROM " + table + " x";
   return {
      count + " JOIN keys ON x.sm = keys.v",
      count + " JOIN keys ON x.i = keys.v",
      count + " JOIN keys ON x.k = keys.v",
      count + " JOIN keys ON x.big = keys.big",
      count + " JOIN keys ON x.t = keys.t",
      count + " JOIN keys ON x.c = keys.t",
      count + " JOIN keys ON x.d = keys.d",
      count + " JOIN keys ON x.u = keys.u",
      count + " JOIN keys ON x.sixteen = keys.v AND x.four = 1",
      count + " WHERE x.big IN (SELECT big FROM keys)",
      count + " WHERE x.t IN (SELECT t FROM keys) AND x.k > 100",
   };
}

std::string checksumQuery(const std::string& table, const std::string& predicate) {
   return "SELECT count(*), coalesce(sum(k), 0), coalesce(sum(k::bigint * k % 1000003), 0) FROM " + table + " WHERE " + predicate;
}

// The restrictions of each column of [first, end) of columnConstants alone: integers (from 0), numbers and times
// (from 10), 128-bit values and strings (from 17).
std::vector<std::string> columnQueriesOf(const std::string& table, size_t first, size_t end) {
   std::vector<std::string> queries;
   for (size_t c = first; c < end && c < columnConstants.size(); ++c)
      for (const std::string& predicate : restrictionsOf(columnConstants[c])) queries.push_back(checksumQuery(table, predicate));
   return queries;
}
constexpr size_t numbersFrom = 10, wideFrom = 17, allColumns = ~size_t{0};

// Edge constants, long lists, several columns together and the joins.
std::vector<std::string> mixedQueriesOf(const std::string& table) {
   std::vector<std::string> queries;
   for (const std::string& predicate : edgeRestrictions) queries.push_back(checksumQuery(table, predicate));
   for (const std::string& predicate : longListRestrictions()) queries.push_back(checksumQuery(table, predicate));
   for (const std::string& predicate : combinedRestrictions) queries.push_back(checksumQuery(table, predicate));
   for (const std::string& join : joinsOf(table)) queries.push_back(join);
   return queries;
}

template <class Suite>
struct RestrictionSuite : SharedDifferentialServers<Suite> {
   static inline const std::vector<std::string> postgresPreparation = {
      "CREATE COLLATION \"de_CI\" (provider = icu, locale = 'de-u-ks-level2', deterministic = false)",
   };
   static inline const std::vector<std::string> schema = restrictionSchema;
   // Both tables' rows in one partition, so that the blocks fill.
   static inline const std::vector<std::string> configureArguments = {"--default-partition-count=1"};

   // The queries run in one session each side, a line of answer per query; a batch that differs or stops at an
   // error is run again query by query to name the queries that differ or fail.
   void expectSameChecksums(const std::vector<std::string>& queries) const {
      const std::string nordadAnswer = answerOf(this->nordad->connectionInfo(), queries);
      const std::string postgresAnswer = answerOf(this->postgres->connectionInfo(), queries);
      if (nordadAnswer == postgresAnswer && std::count(postgresAnswer.begin(), postgresAnswer.end(), '\n') == std::ssize(queries)) return;
      for (const std::string& query : queries) {
         const std::string postgres = answerOf(this->postgres->connectionInfo(), {query});
         EXPECT_EQ(postgres.rfind("ERROR", 0), std::string::npos) << query << ": " << postgres;
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), {query}), postgres) << query;
      }
   }
};

struct CompressedBlockRestrictionQueries : RestrictionSuite<CompressedBlockRestrictionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=v"};
};

struct CompressedBlockRestrictionQueriesInMachineCode : RestrictionSuite<CompressedBlockRestrictionQueriesInMachineCode> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
};

TEST_F(CompressedBlockRestrictionQueries, OneBlockIntegerColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("one", 0, numbersFrom)); }
TEST_F(CompressedBlockRestrictionQueries, OneBlockNumberAndTimeColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("one", numbersFrom, wideFrom)); }
TEST_F(CompressedBlockRestrictionQueries, OneBlockWideAndStringColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("one", wideFrom, allColumns)); }
TEST_F(CompressedBlockRestrictionQueries, OneBlockMixedRestrictionsAnswerAsPostgres) { expectSameChecksums(mixedQueriesOf("one")); }
TEST_F(CompressedBlockRestrictionQueries, SeveralBlocksIntegerColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("many", 0, numbersFrom)); }
TEST_F(CompressedBlockRestrictionQueries, SeveralBlocksNumberAndTimeColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("many", numbersFrom, wideFrom)); }
TEST_F(CompressedBlockRestrictionQueries, SeveralBlocksWideAndStringColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("many", wideFrom, allColumns)); }
TEST_F(CompressedBlockRestrictionQueries, SeveralBlocksMixedRestrictionsAnswerAsPostgres) { expectSameChecksums(mixedQueriesOf("many")); }
TEST_F(CompressedBlockRestrictionQueries, ChangedBlockIntegerColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("changed", 0, numbersFrom)); }
TEST_F(CompressedBlockRestrictionQueries, ChangedBlockNumberAndTimeColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("changed", numbersFrom, wideFrom)); }
TEST_F(CompressedBlockRestrictionQueries, ChangedBlockWideAndStringColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("changed", wideFrom, allColumns)); }
TEST_F(CompressedBlockRestrictionQueries, ChangedBlockMixedRestrictionsAnswerAsPostgres) { expectSameChecksums(mixedQueriesOf("changed")); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, OneBlockIntegerColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("one", 0, numbersFrom)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, OneBlockNumberAndTimeColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("one", numbersFrom, wideFrom)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, OneBlockWideAndStringColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("one", wideFrom, allColumns)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, OneBlockMixedRestrictionsAnswerAsPostgres) { expectSameChecksums(mixedQueriesOf("one")); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, SeveralBlocksIntegerColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("many", 0, numbersFrom)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, SeveralBlocksNumberAndTimeColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("many", numbersFrom, wideFrom)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, SeveralBlocksWideAndStringColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("many", wideFrom, allColumns)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, SeveralBlocksMixedRestrictionsAnswerAsPostgres) { expectSameChecksums(mixedQueriesOf("many")); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, ChangedBlockIntegerColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("changed", 0, numbersFrom)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, ChangedBlockNumberAndTimeColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("changed", numbersFrom, wideFrom)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, ChangedBlockWideAndStringColumnsAnswerAsPostgres) { expectSameChecksums(columnQueriesOf("changed", wideFrom, allColumns)); }
TEST_F(CompressedBlockRestrictionQueriesInMachineCode, ChangedBlockMixedRestrictionsAnswerAsPostgres) { expectSameChecksums(mixedQueriesOf("changed")); }

// A table of 300,000 rows with a column of every fixed-width type, their ends among the values, and the constants
// each is tested with: the ends of the type, values inside and outside the column's, NaN, both zeros and the
// infinities. After loading, a restart stores every block compressed, the tail's too.
const std::vector<std::string> fixedWidthSchema = {
   "CREATE TABLE fw (k integer NOT NULL, b boolean, s smallint, i integer, big bigint, n numeric(18, 2), f double precision, "
   "fs double precision, fu double precision, c char(1), d date, o oid, tm time, ts timestamp, iv interval, u uuid)",
   "INSERT INTO fw SELECT g, CASE WHEN g % 11 = 0 THEN NULL ELSE g % 3 = 0 END, "
   "CASE WHEN g % 13 = 0 THEN NULL WHEN g % 1000 = 1 THEN -32768 WHEN g % 1000 = 2 THEN 32767 ELSE g % 200 - 100 END, "
   "CASE WHEN g % 17 = 0 THEN NULL WHEN g % 1000 = 3 THEN -2147483648 WHEN g % 1000 = 4 THEN 2147483647 "
   "ELSE (g::bigint * 7919 % 1000003 - 500000)::integer END, "
   "CASE WHEN g % 19 = 0 THEN NULL WHEN g % 1000 = 5 THEN -9223372036854775808 WHEN g % 1000 = 6 THEN 9223372036854775807 "
   "ELSE g::bigint * 1000000007 - 150000000000000 END, "
   "CASE WHEN g % 23 = 0 THEN NULL ELSE (g % 5000 - 2500) * 0.25 END, "
   "CASE g % 10 WHEN 0 THEN NULL WHEN 1 THEN 'NaN'::float8 WHEN 2 THEN '-0'::float8 WHEN 3 THEN '0'::float8 "
   "WHEN 4 THEN 'Infinity'::float8 WHEN 5 THEN '-Infinity'::float8 ELSE (g % 1000) / 8.0::float8 - 60 END, "
   "CASE WHEN g % 29 = 0 THEN NULL WHEN g % 1000 = 7 THEN 'NaN'::float8 WHEN g % 1000 = 8 THEN '-0'::float8 "
   "WHEN g % 1000 = 9 THEN '-Infinity'::float8 ELSE g * 0.5::float8 - 1000 END, "
   "CASE WHEN g % 31 = 0 THEN NULL WHEN g % 1000 = 10 THEN 'NaN'::float8 WHEN g % 1000 = 11 THEN 'Infinity'::float8 "
   "WHEN g % 1000 = 12 THEN '-0'::float8 ELSE g * 1.000001::float8 - 1000 END, "
   "CASE WHEN g % 37 = 0 THEN NULL ELSE chr(65 + g % 26) END, "
   "CASE WHEN g % 41 = 0 THEN NULL ELSE DATE '1995-01-01' + (g * 7 % 9000) END, "
   "CASE WHEN g % 43 = 0 THEN NULL WHEN g % 1000 = 13 THEN 4294967295 ELSE g * 13 END::oid, "
   "CASE WHEN g % 47 = 0 THEN NULL WHEN g % 1000 = 14 THEN TIME '23:59:59.999999' ELSE TIME '00:00:00' + (g % 86400) * INTERVAL '1 second' END, "
   "CASE WHEN g % 53 = 0 THEN NULL ELSE TIMESTAMP '2001-01-01 00:00:00' + g * INTERVAL '17 seconds' END, "
   "CASE g % 7 WHEN 0 THEN NULL WHEN 1 THEN INTERVAL '1 day' WHEN 2 THEN INTERVAL '24 hours' WHEN 3 THEN INTERVAL '1 month' "
   "WHEN 4 THEN INTERVAL '30 days' WHEN 5 THEN INTERVAL '-1 day' ELSE (g % 1000) * INTERVAL '1 minute' END, "
   "CASE WHEN g % 59 = 0 THEN NULL WHEN g % 1000 = 15 THEN '00000000-0000-0000-0000-000000000000' "
   "WHEN g % 1000 = 16 THEN 'ffffffff-ffff-ffff-ffff-ffffffffffff' "
   "ELSE (lpad(to_hex(g * 2654435761 % 4294967296), 8, '0') || '-0000-4000-8000-' || lpad(to_hex(g), 12, '0')) END::uuid "
   "FROM generate_series(0, 299999) AS g",
};

const std::vector<ColumnConstants> fixedWidthConstants = {
   {"b", {"false", "true"}},
   {"s", {"-32768", "-32767", "-100", "0", "2", "-2", "99", "32766", "32767"}},
   {"i", {"-2147483648", "-2147483647", "-500000", "-1", "0", "499999", "2147483646", "2147483647"}},
   {"big", {"-9223372036854775808", "-9223372036854775807", "-150000000000000", "0", "149999699999999993", "9223372036854775806",
            "9223372036854775807"}},
   {"n", {"-625.00", "-625.01", "-0.25", "0", "12.5", "624.75", "625"}},
   {"f", {"'-Infinity'::float8", "'-60'::float8", "'-0'::float8", "'0'::float8", "'3.375'::float8", "'64.875'::float8", "'Infinity'::float8",
          "'NaN'::float8"}},
   {"fs", {"'-Infinity'::float8", "'-1000'::float8", "'-0'::float8", "'0.5'::float8", "'0.1'::float8", "'149000'::float8", "'Infinity'::float8",
           "'NaN'::float8"}},
   {"fu", {"'-Infinity'::float8", "'-1000'::float8", "'-0'::float8", "'0'::float8", "'1.000001'::float8", "'299999.299999'::float8",
           "'1e300'::float8", "'NaN'::float8"}},
   {"c", {"'@'", "'A'", "'B'", "'M'", "'Z'", "'a'"}},
   {"d", {"DATE '1990-01-01'", "DATE '1995-01-01'", "DATE '1999-06-15'", "DATE '2019-08-22'", "DATE '2019-08-23'", "DATE '2030-01-01'"}},
   {"o", {"0", "13", "1300", "3899987", "4294967294", "4294967295"}},
   {"tm", {"TIME '00:00:00'", "TIME '00:00:01'", "TIME '12:00:00'", "TIME '23:59:59'", "TIME '23:59:59.999999'"}},
   {"ts", {"TIMESTAMP '2000-12-31 00:00:00'", "TIMESTAMP '2001-01-01 00:00:00'", "TIMESTAMP '2001-01-10 12:00:03'",
           "TIMESTAMP '2001-02-28 23:59:43'", "TIMESTAMP '2030-01-01 00:00:00'"}},
   {"iv", {"INTERVAL '-2 days'", "INTERVAL '-1 day'", "INTERVAL '0'", "INTERVAL '24 hours'", "INTERVAL '30 days'", "INTERVAL '1 month'",
           "INTERVAL '999 minutes'", "INTERVAL '1 year'"}},
   {"u", {"'00000000-0000-0000-0000-000000000000'", "'00000000-0000-4000-8000-000000000000'", "'7fffffff-0000-4000-8000-000000000000'",
          "'9e3779b1-0000-4000-8000-000000000001'", "'ffffffff-ffff-ffff-ffff-fffffffffffe'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'"}},
};

// Ranges whose bounds leave no value of the type, or none of its values.
const std::vector<std::string> fixedWidthEdges = {
   "s BETWEEN 2 AND -2",          "i > 2147483647",          "i >= 2147483647",      "i < -2147483648",
   "s > 32767",                   "s <= -32768",             "big > 9223372036854775807", "big >= 9223372036854775807",
   "big < -9223372036854775808",  "o > 4294967295",          "o < 0",                "f > 'NaN'",
   "f >= 'NaN'",                  "f < 'NaN'",               "f = -0.0",             "f > '-Infinity' AND f < 'Infinity'",
   "fs = 0.1",                    "fs > 0.1 AND fs < 0.6",   "fs >= -0.0 AND fs <= 0", "fs IS NULL",
   "fu = 'NaN'",                  "fu > 299999",             "c >= 'C' AND c <= 'A'", "tm >= TIME '23:59:59.999999'",
   "iv = INTERVAL '720 hours'",   "iv > INTERVAL '1 month'", "u > 'ffffffff-ffff-ffff-ffff-fffffffffffe'",
   "d BETWEEN DATE '2000-01-01' AND DATE '1999-01-01'",
};

// Per fixed-width type the comparisons, ranges, lists and NULL tests, on nordad after a restart that compressed every
// block and on PostgreSQL 15, as the count and a checksum of the keys of the rows they keep.
TEST(CompressedFixedWidthRestrictionQueries, EveryTypeAnswersAsPostgresWithEveryBlockCompressed) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   ASSERT_EQ(answerOf(postgres.connectionInfo(), fixedWidthSchema), "");
   ASSERT_EQ(answerOf(database.served().connectionInfo(), fixedWidthSchema), "");
   // The clean shutdown stores every block compressed.
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   std::vector<std::string> queries;
   for (const ColumnConstants& column : fixedWidthConstants)
      for (const std::string& predicate : restrictionsOf(column)) queries.push_back(checksumQuery("fw", predicate));
   for (const std::string& predicate : fixedWidthEdges) queries.push_back(checksumQuery("fw", predicate));
   const std::string nordadAnswer = answerOf(database.served().connectionInfo(), queries);
   const std::string postgresAnswer = answerOf(postgres.connectionInfo(), queries);
   if (nordadAnswer == postgresAnswer && std::count(postgresAnswer.begin(), postgresAnswer.end(), '\n') == std::ssize(queries)) return;
   for (const std::string& query : queries) {
      const std::string expected = answerOf(postgres.connectionInfo(), {query});
      EXPECT_EQ(expected.rfind("ERROR", 0), std::string::npos) << query << ": " << expected;
      EXPECT_EQ(answerOf(database.served().connectionInfo(), {query}), expected) << query;
   }
}

}
}
