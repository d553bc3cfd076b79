// Values of composite types over psql on nordad against PostgreSQL 15: record literals read into columns and
// written back (NULL and empty fields, quoting, nested records, enum, numeric and array fields), casts from and into
// text, the field-wise order in comparisons, ORDER BY, GROUP BY, DISTINCT and joins, COPY in and out, and the
// malformed literals, temporary records and enums beside the database's; text made at run time read as records and
// IS [NOT] NULL over a record's fields through both kinds of generated code; records and arrays whose equal values differ in their bytes (double and
// interval fields, NULL fields, numeric arrays of two scales) grouped, joined and compared as sets by value, also
// through the spooling operators. ROW(...) and field selection are refused here, where PostgreSQL builds and selects,
// except under IS [NOT] NULL and in comparisons of two rows (tested with the application queries' pages).
#include "test/tools/nordad/DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

struct CompositeValueQueries : SharedDifferentialServers<CompositeValueQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udt-creation=true",
      "--experimental-persisted-udt-creation=true", "--experimental-data-type-persistence=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TYPE pair AS (x integer, y text)",
      "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')",
      "CREATE TYPE tagged AS (m mood, v numeric(6,2), flag boolean, d date)",
      "CREATE TYPE outer_pair AS (n smallint, p pair)",
      "CREATE TYPE listed AS (a integer[], t text)",
      "CREATE TABLE pairs (k integer, p pair)",
      "INSERT INTO pairs VALUES (1, '(1,abc)'), (2, '(2,\"a b\")'), (3, NULL), (4, '(,)'), (5, '(10,)'), (6, '(2,ab)'), "
      "(7, '(1,abc)'), (8, '(-3,\"\")'), (9, '(256,\"with \\\\\"quotes\\\\\" and \\\\\\\\ slash\")'), (10, ' (4, padded ) ')",
      "CREATE TABLE tags (k integer, t tagged, o outer_pair)",
      "INSERT INTO tags VALUES (1, '(happy,12.5,t,2024-02-29)', '(1,\"(2,x)\")'), (2, '(sad,,f,)', '(2,)'), (3, NULL, '(,\"(,)\")'), "
      "(4, '(ok,-0.01,,1999-12-31)', NULL)",
      "CREATE TABLE firm_pairs (k integer, p pair NOT NULL)",
      "INSERT INTO firm_pairs VALUES (1, '(,)'), (2, '(1,)'), (3, '(1,a)')",
      // Fields whose equal values differ in their bytes: -0 and 0, NaNs, 1 day and 24 hours, NULL fields; nested
      // and in arrays.
      "CREATE TYPE measured AS (n integer, d double precision)",
      "CREATE TYPE spanned AS (n integer, i interval)",
      "CREATE TYPE wrapped AS (k integer, m measured, ds double precision[])",
      "CREATE TABLE loose (k integer, m measured, s spanned, w wrapped, ms measured[], ds double precision[], iv interval[])",
      "INSERT INTO loose VALUES (1, '(1,0)', '(1,\"1 day\")', '(1,\"(1,0)\",{0})', '{\"(1,0)\"}', '{0,1}', '{\"1 day\"}'), "
      "(2, '(1,-0)', '(1,\"24 hours\")', '(1,\"(1,-0)\",{-0})', '{\"(1,-0)\"}', '{-0,1}', '{\"24 hours\"}'), "
      "(3, '(1,NaN)', '(1,\"30 days\")', '(1,\"(1,NaN)\",{NaN})', '{\"(1,NaN)\"}', '{NaN}', '{\"1 mon\"}'), "
      "(4, '(1,)', '(1,)', '(1,\"(1,)\",)', '{\"(1,)\"}', '{NULL}', '{NULL}'), "
      "(5, '(1,)', '(1,\"1 mon\")', '(1,\"(1,)\",)', '{\"(1,)\"}', '{NULL}', '{\"720 hours\"}'), "
      "(6, '(-1,-0)', '(2,\"-1 day\")', NULL, NULL, NULL, NULL), (7, NULL, NULL, NULL, NULL, NULL, NULL), "
      "(8, '(1,\"-NaN\")', '(1,\"2592000 seconds\")', '(1,\"(1,NaN)\",{NaN})', '{\"(1,NaN)\"}', '{-NaN}', '{\"30 days\"}')",
      "CREATE TABLE scaled (k integer, a numeric(10,2)[], b numeric(12,4)[])",
      "INSERT INTO scaled VALUES (1, '{1.5,2}', '{1.5000,2}'), (2, '{1.25}', '{1.2500}'), (3, '{3}', '{3.0001}'), (4, NULL, '{NULL,1}'), "
      "(5, '{NULL,1}', NULL)",
      // Record literals as text values, read by casts at run time; the last row's text is no pair.
      "CREATE TABLE written (k integer, s text, v varchar(40))",
      "INSERT INTO written VALUES (1, '(1,abc)', '(1,\"(2,x)\")'), (2, ' ( 2 , \"a \\\"b\\\" c\" ) ', '(,)'), (3, NULL, NULL), "
      "(4, '(,)', '(3,)'), (5, '(x,y)', '(1,\"(a,b)\")')",
   };
};

TEST_F(CompositeValueQueries, LiteralsAreReadAndWrittenAsInPostgres) {
   expectSameAnswers({
      "SELECT k, p FROM pairs",
      "SELECT k, t, o FROM tags",
      "SELECT '(1,abc)'::pair, CAST('(2,\"x,y\")' AS pair), '( 3 ,z)'::pair, '(,)'::pair",
      "SELECT '(1,\"(2,x)\")'::outer_pair, '(happy,1,t,2000-01-01)'::tagged",
      "SELECT k, p::text, length(p::text), CAST(p AS varchar(4)) FROM pairs",
      "SELECT '(5,a\"\"b)'::pair, '(6,\"a\"\"b\")'::pair, '(7,\"a\\\\b\")'::pair",
      "SELECT NULL::pair, CAST(NULL AS pair) IS NULL",
      "SELECT '{\"(1,abc)\",NULL,\"(,)\",\"(2,\\\"a b\\\")\"}'::pair[]",
      "SELECT ('{\"(1,abc)\",\"(3,a text longer than twelve bytes)\"}'::pair[])[2]",
      "SELECT '{\"(1,abc,x)\"}'::pair[]",
      "SELECT '{\"(1,abc)\",NULL,\"(2,\\\"a b\\\")\"}'::pair[]::text[], '{\"(1,abc)\",NULL}'::text[]::pair[]",
      "SELECT '{\"(x,y)\"}'::text[]::pair[]",
      "SELECT '(\"{1,NULL}\",\"a,b\")'::listed, '(,)'::listed, '({},x)'::listed::text, '(\"[0:1]={5,6}\",)'::listed",
   });
}

TEST_F(CompositeValueQueries, MalformedLiteralsAreRefusedAsInPostgres) {
   expectSameAnswers({
      "SELECT '(1)'::pair",
      "SELECT '(1,a,b)'::pair",
      "SELECT '1,abc'::pair",
      "SELECT '(1,abc'::pair",
      "SELECT '(1,abc)x'::pair",
      "SELECT '(1,\"abc)'::pair",
      "SELECT '(x,abc)'::pair",
      "SELECT '(99999,1,t,)'::tagged",
      "SELECT '(glad,1,t,)'::tagged",
      "SELECT ''::pair",
      "SELECT '(\"{1,a}\",x)'::listed",
      "INSERT INTO pairs VALUES (11, '(1,2,3)')",
   });
}

TEST_F(CompositeValueQueries, RecordsCompareFieldByFieldAsInPostgres) {
   expectSameAnswers({
      "SELECT k, p FROM pairs ORDER BY p, k",
      "SELECT k, p FROM pairs ORDER BY p DESC, k",
      "SELECT k FROM pairs WHERE p = '(1,abc)'::pair ORDER BY k",
      "SELECT k FROM pairs WHERE p < '(2,b)'::pair ORDER BY k",
      "SELECT k FROM pairs WHERE p >= '(2,ab)'::pair AND p <> '(10,)'::pair ORDER BY k",
      "SELECT k FROM pairs WHERE p IS DISTINCT FROM '(1,abc)'::pair ORDER BY k",
      "SELECT p, count(*) FROM pairs GROUP BY p ORDER BY p",
      "SELECT DISTINCT p FROM pairs ORDER BY p",
      "SELECT count(DISTINCT p) FROM pairs",
      "SELECT a.k, b.k FROM pairs a JOIN pairs b ON a.p = b.p AND a.k < b.k ORDER BY 1, 2",
      "SELECT k, t FROM tags ORDER BY t, k",
      "SELECT k, o FROM tags ORDER BY o DESC, k",
      "SELECT p FROM pairs WHERE k < 3 UNION SELECT '(1,abc)'::pair ORDER BY 1",
      "SELECT x FROM (VALUES ('(\"{1,2}\",x)'::listed), ('({},)'), ('({NULL},y)'), (NULL), ('({1},)')) v(x) ORDER BY x",
      // Records compare, yet PostgreSQL has no max or min of them.
      "SELECT max(p) FROM pairs",
      "SELECT k, min(t) FROM tags GROUP BY k",
   });
}

TEST_F(CompositeValueQueries, TablesOfRecordsAreChangedAndCopiedAsInPostgres) {
   expectSameAnswers({
      "CREATE TABLE changed AS SELECT k, p FROM pairs",
      "UPDATE changed SET p = '(0,zero)' WHERE k = 3",
      "DELETE FROM changed WHERE p > '(5,)'::pair",
      "SELECT k, p FROM changed ORDER BY k",
      "COPY (SELECT k, p FROM pairs ORDER BY k) TO STDOUT",
      "COPY (SELECT k, t, o FROM tags ORDER BY k) TO STDOUT (FORMAT csv)",
      "DROP TABLE changed",
   });
   const std::string script = "CREATE TABLE copied (k integer, p pair);\n"
                              "COPY copied FROM STDIN;\n1\t(1,abc)\n2\t\\N\n3\t(3,\"a b\")\n\\.\n"
                              "COPY copied FROM STDIN (FORMAT csv);\n4,\"(4,\"\"x,y\"\")\"\n5,\n\\.\n"
                              "SELECT k, p FROM copied ORDER BY k;\n"
                              "COPY copied FROM STDIN;\n6\t(6)\n\\.\n"
                              "SELECT count(*) FROM copied;\n"
                              "DROP TABLE copied;\n";
   EXPECT_EQ(answerOfScript(nordad->connectionInfo(), script), answerOfScript(postgres->connectionInfo(), script));
}

// The session's temporary types are numbered apart from the database's, from the same first number on: the
// temporary record and enum share their numbers with pair and mood, yet read their own fields and labels.
TEST_F(CompositeValueQueries, TemporaryTypesAreNotTakenForTheDatabasesTypes) {
   const std::vector<std::string> prelude = {
      "CREATE TYPE pg_temp.label_pair AS (label text, n integer)",
      "CREATE TYPE pg_temp.toggle AS ENUM ('x', 'y')",
      "CREATE TEMP TABLE marks (k integer, b pg_temp.toggle, bs pg_temp.toggle[], p pg_temp.label_pair)",
      "INSERT INTO marks VALUES (1, 'y', '{x,y}', '(q,1)'), (2, 'x', NULL, NULL), (3, NULL, '{y,NULL}', '(,2)')",
   };
   const std::vector<std::string> queries = {
      "SELECT 'y'::pg_temp.toggle, 'x'::pg_temp.toggle < 'y'::pg_temp.toggle, '{y,x}'::pg_temp.toggle[]",
      "SELECT '(q,1)'::pg_temp.label_pair, '(\"a b\",)'::pg_temp.label_pair::text",
      "SELECT k, b, bs, p, b::text AS label FROM marks ORDER BY b, k",
      "SELECT count(*) FROM marks WHERE p = '(q,1)'::pg_temp.label_pair",
      "SELECT 'sad'::pg_temp.toggle",
      "SELECT '(1,abc,3)'::pg_temp.label_pair",
      "INSERT INTO marks (k, b) VALUES (4, 'happy')",
      "SELECT typname FROM pg_type WHERE oid = pg_typeof('x'::pg_temp.toggle)",
      "SELECT pg_typeof('x'::pg_temp.toggle), pg_typeof('(q,1)'::pg_temp.label_pair), format_type(pg_typeof(bs), -1) FROM marks WHERE k = 1",
   };
   std::vector<std::string> session = prelude;
   for (const std::string& query : queries) {
      session.push_back(query);
      EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session)) << query;
      session.pop_back();
   }
   // Values of two enumerations do not compare: PostgreSQL finds no operator (42883), nordad no comparison.
   session.push_back("SELECT 'x'::pg_temp.toggle = 'sad'::mood");
   EXPECT_EQ(answerOf(nordad->connectionInfo(), session), "ERROR 42601");
   const std::string script = "CREATE TYPE pg_temp.toggle AS ENUM ('x', 'y');\n"
                              "CREATE TEMP TABLE copied (k integer, b pg_temp.toggle);\n"
                              "COPY copied FROM STDIN;\n1\ty\n2\t\\N\n\\.\n"
                              "SELECT k, b FROM copied ORDER BY b, k;\n"
                              "COPY copied FROM STDIN;\n3\tsad\n\\.\n";
   EXPECT_EQ(answerOfScript(nordad->connectionInfo(), script), answerOfScript(postgres->connectionInfo(), script));
}

TEST_F(CompositeValueQueries, RowConstructorsAndFieldSelectionAreRefused) {
   // PostgreSQL reads an untyped literal compared with a record as an anonymous record (0A000); here it takes the
   // record's type.
   expectAnswers({
      {"SELECT count(*) FROM pairs WHERE p = '(1,abc)'", "2\n"},
      {"SELECT ROW(1, 'abc')::pair", "ERROR 0A000"},
      {"INSERT INTO pairs VALUES (12, (1, 'abc'))", "ERROR 0A000"},
      {"SELECT (p).x FROM pairs", "ERROR 0A000"},
   });
}

// Servers of both kinds of generated code over the records' schema (and the spooling operators for the suites that
// group, join and compare sets).
//
// A record IS NULL when it is NULL or all its fields are, IS NOT NULL when none is; a field that is a record of
// NULLs is not NULL. The tests stand in the select list, in WHERE (where a column's own NULL test could be taken
// for a restriction on the column), under NOT and CASE, and over ROW constructors; COALESCE and IS DISTINCT FROM
// still test the record's own NULL.
template <class Code>
class RecordNullTests : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      std::vector<std::string> arguments = CompositeValueQueries::serverArguments;
      for (const std::string& argument : Code::arguments()) arguments.push_back(argument);
      servers = std::make_unique<DifferentialServers>(CompositeValueQueries::schema, arguments);
   }
   static void TearDownTestSuite() { servers.reset(); }
   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(RecordNullTests, CodeKinds);

template <class Code>
class TextCastTests : public RecordNullTests<Code> {};
TYPED_TEST_SUITE(TextCastTests, CodeKinds);

template <class Code>
class LooseValueTests : public RecordNullTests<Code> {};
using GroupingCodeKinds = testing::Types<VMCode, MachineCode, SpooledVMCode>;
TYPED_TEST_SUITE(LooseValueTests, GroupingCodeKinds);

// Records and arrays whose equal values differ in their bytes (-0 and 0, NaNs of either sign, 1 day and 24 hours
// and 30 days and 1 month, the NULL fields of a record) make one group, one distinct value and one join partner,
// nested records and arrays of records too, as they compare equal. The groups show as text of their counts: which
// of the equal values a group keeps is not fixed.
TYPED_TEST(LooseValueTests, EqualRecordsAndArraysGroupAndJoinAsOne) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT count(*), min(k), max(k) FROM loose GROUP BY m ORDER BY 2",
      "SELECT count(*), min(k), max(k) FROM loose GROUP BY s ORDER BY 2",
      "SELECT count(*), min(k), max(k) FROM loose GROUP BY w ORDER BY 2",
      "SELECT count(*), min(k), max(k) FROM loose GROUP BY ms ORDER BY 2",
      "SELECT count(*), min(k), max(k) FROM loose GROUP BY ds, iv ORDER BY 2",
      "SELECT count(*), min(k), max(k) FROM loose GROUP BY m, s, k > 4 ORDER BY 2",
      "SELECT count(DISTINCT m), count(DISTINCT s), count(DISTINCT w), count(DISTINCT ms), count(DISTINCT ds), count(DISTINCT iv) FROM loose",
      "SELECT count(*) FROM (SELECT DISTINCT m, s FROM loose) d",
      "SELECT a.k, b.k FROM loose a JOIN loose b ON a.m = b.m ORDER BY 1, 2",
      "SELECT a.k, b.k FROM loose a JOIN loose b ON a.s = b.s AND a.w IS NOT DISTINCT FROM b.w ORDER BY 1, 2",
      "SELECT a.k, b.k FROM loose a JOIN loose b ON a.ms = b.ms ORDER BY 1, 2",
      "SELECT a.k, b.k FROM loose a LEFT JOIN loose b ON a.iv = b.iv AND a.k <> b.k ORDER BY 1, 2",
      "SELECT k FROM loose WHERE m IN (SELECT m FROM loose WHERE k = 2) ORDER BY k",
      "SELECT k FROM loose WHERE s NOT IN (SELECT s FROM loose WHERE k IN (1, 6)) ORDER BY k",
      "SELECT k FROM loose a WHERE EXISTS (SELECT 1 FROM loose b WHERE b.w = a.w AND b.k <> a.k) ORDER BY k",
      "SELECT count(*) FROM (SELECT m, s FROM loose WHERE k < 4 UNION SELECT m, s FROM loose WHERE k >= 2) u",
      "SELECT count(*) FROM (SELECT ms, iv FROM loose WHERE k IN (1, 3) INTERSECT SELECT ms, iv FROM loose WHERE k IN (2, 8)) i",
      "SELECT count(*) FROM (SELECT m FROM loose WHERE k IN (1, 3, 6) EXCEPT SELECT m FROM loose WHERE k IN (2, 8)) e",
      "SELECT k, count(*) OVER (PARTITION BY m), count(*) OVER (PARTITION BY s), count(*) OVER (PARTITION BY ms) FROM loose ORDER BY k",
      "SELECT k, rank() OVER (PARTITION BY w ORDER BY k) FROM loose ORDER BY k",
      // A record's NULL fields are equal to each other in = as in the groups.
      "SELECT a.k, b.k, a.m = b.m, a.m IS NOT DISTINCT FROM b.m FROM loose a, loose b WHERE a.k < b.k ORDER BY 1, 2",
   });
}

// Enough groups, join rows and set members that the spooling operators' small budget sends them to disk, where
// the groups and partitions are found again by the same hashes.
TYPED_TEST(LooseValueTests, ManyEqualRecordsGroupAndJoinAsOne) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT count(*), min(c), max(c) FROM (SELECT i % 500, m, count(*) AS c FROM generate_series(1, 2000) i, loose GROUP BY 1, 2) g",
      "SELECT count(*) FROM (SELECT DISTINCT i % 300, s, ms FROM generate_series(1, 1500) i, loose) d",
      "SELECT count(*) FROM (SELECT i, m FROM generate_series(1, 300) i, loose) a JOIN (SELECT i, m FROM generate_series(1, 300) i, loose) b "
      "ON a.i = b.i AND a.m = b.m",
      "SELECT count(*) FROM (SELECT i, w FROM generate_series(1, 600) i, loose WHERE k < 5 INTERSECT SELECT i, w FROM generate_series(1, 600) i, "
      "loose WHERE k >= 2) x",
      "SELECT count(*) FROM (SELECT i, iv FROM generate_series(1, 600) i, loose EXCEPT SELECT i, iv FROM generate_series(1, 600) i, loose WHERE k <> 5) x",
   });
}

// Arrays of numerics of two scales or precisions meet in one type, as PostgreSQL's numeric[] (shown as text cast to
// one scale where the two servers keep different places): joins, IN lists, CASE, VALUES, greatest and least, set
// operations, concatenation; equal values make one group.
TYPED_TEST(LooseValueTests, NumericArraysOfTwoScalesMeetInOneType) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT x.k, y.k FROM scaled x JOIN scaled y ON x.a = y.b ORDER BY 1, 2",
      "SELECT x.k, y.k FROM scaled x LEFT JOIN scaled y ON x.b = y.a ORDER BY 1, 2",
      "SELECT k FROM scaled WHERE a IN (b, '{3}') ORDER BY k",
      "SELECT k FROM scaled WHERE b IN (SELECT a FROM scaled) ORDER BY k",
      "SELECT k, (CASE WHEN k < 3 THEN a ELSE b END)::numeric(12,4)[] FROM scaled ORDER BY k",
      "SELECT k, greatest(a, b)::numeric(12,4)[], least(a, b)::numeric(12,4)[] FROM scaled ORDER BY k",
      "SELECT x::numeric(12,4)[] FROM (SELECT a FROM scaled UNION SELECT b FROM scaled) u(x) ORDER BY 1",
      "SELECT x::numeric(12,4)[], count(*) FROM (SELECT a FROM scaled UNION ALL SELECT b FROM scaled) u(x) GROUP BY x ORDER BY 1",
      "SELECT count(*) FROM (SELECT a FROM scaled INTERSECT SELECT b FROM scaled) i",
      "SELECT k, (a || b)::numeric(12,4)[], array_cat(b, a)::numeric(12,4)[] FROM scaled ORDER BY k",
      "SELECT count(DISTINCT x) FROM (VALUES (ARRAY[1.5]), (ARRAY[1.50]), (ARRAY[1.505])) v(x)",
      "SELECT k, a::numeric(12,4)[], b::numeric(10,2)[], b::numeric(5,1)[], coalesce(a, b)::numeric(12,4)[] FROM scaled ORDER BY k",
      "SELECT '{123.45}'::numeric(5,2)[]::numeric(4,2)[]",
      "SELECT '{-2.25,2.35,NULL}'::numeric(5,2)[]::numeric(5,1)[]",
   });
}

// Text made at run time (columns, expressions, parameters) read as records: quoted and escaped fields, white space,
// NULL fields, nested records and arrays in fields, in the select list, filters, joins, grouping and under CASE; bad
// text raises 22P02 (a field its type refuses raises that type's state).
TYPED_TEST(TextCastTests, RunTimeTextIsReadAsRecordsAsInPostgres) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->runOnBoth("PREPARE readpair(text) AS SELECT $1::pair::text, CAST($1 AS outer_pair) IS NULL");
   this->servers->runOnBoth("PREPARE matchpair(text, integer) AS SELECT k FROM written WHERE ('(' || k || ',' || $1 || ')')::pair = "
                            "('(' || $2 || ',' || $1 || ')')::pair ORDER BY k");
   this->servers->expectSameAnswers({
      "SELECT k, s::pair::text, v::outer_pair::text, CAST(v AS pair) IS NULL FROM written WHERE k < 5 ORDER BY k",
      // Blank-padded text reads with its padding after the record; a cut one is malformed.
      "SELECT k, s::char(24)::pair::text, v::varchar(40)::outer_pair::text FROM written WHERE k < 5 ORDER BY k",
      "SELECT s::char(3)::pair FROM written WHERE k = 1",
      "SELECT ('(' || i || ',0)')::pair::text, (' ( ' || i || ' , \"q,r\" ) ')::pair::text, ('(' || i || ',\"a\\\"b\\\\c\")')::pair::text "
      "FROM generate_series(1, 3) i",
      "SELECT ('(' || i || ',\"(' || i || ',\"\"n m\"\")\")')::outer_pair::text, ('(' || i || ',)')::outer_pair IS NULL FROM generate_series(1, 2) i",
      "SELECT ('(\"{' || i || ',NULL}\",' || i || ')')::listed::text, ('(' || repeat('{}', i % 2) || ',)')::listed::text FROM generate_series(1, 3) i",
      "SELECT k, ('(' || k || ',\"' || coalesce(s, 'n') || '\")')::pair::text FROM written ORDER BY k",
      "SELECT k, CASE WHEN k = 5 THEN NULL ELSE s::pair END::text FROM written ORDER BY k",
      "SELECT k FROM written WHERE k <> 5 AND s::pair < '(2,b)'::pair ORDER BY k",
      "SELECT count(*) FROM generate_series(1, 100) i WHERE ('(' || i % 7 || ',z)')::pair < '(3,a)'::pair",
      "SELECT p::text, count(*) FROM (SELECT ('(' || i % 3 || ',' || CASE WHEN i % 2 = 0 THEN '' ELSE 'odd' END || ')')::pair AS p "
      "FROM generate_series(1, 12) i) g GROUP BY p ORDER BY p",
      // Texts that differ read as equal records (a leading zero, white space around a number) and make one group.
      "SELECT p::text, count(*) FROM (SELECT ('(' || CASE WHEN i % 2 = 0 THEN '0' ELSE ' ' END || i % 3 || ',x)')::pair AS p "
      "FROM generate_series(1, 12) i) g GROUP BY p ORDER BY p",
      "SELECT count(DISTINCT ('(' || repeat(' ', i % 4) || i % 5 || ',)')::pair) FROM generate_series(1, 40) i",
      "SELECT a.k, b.k FROM written a JOIN written b ON a.s::pair = ('(' || b.k || ',abc)')::pair WHERE a.k < 5 ORDER BY 1, 2",
      "EXECUTE readpair('(1,\"(2,x)\")')",
      "EXECUTE readpair(NULL)",
      "EXECUTE readpair('(1')",
      "EXECUTE matchpair('a', 2)",
      // Malformed text: a wrong field, no parentheses, too many or too few fields, an open quote, text after the
      // record, an empty text, a bad array field, a nested field out of range.
      "SELECT s::pair FROM written",
      "SELECT ('(' || repeat('x', i) || ',1)')::pair FROM generate_series(1, 2) i",
      "SELECT (i || ',1')::pair FROM generate_series(1, 2) i",
      "SELECT ('(' || i || ',1,2)')::pair FROM generate_series(1, 2) i",
      "SELECT ('(' || i || ')')::pair FROM generate_series(1, 2) i",
      "SELECT ('(' || i || ',\"1)')::pair FROM generate_series(1, 2) i",
      "SELECT ('(' || i || ',1)x')::pair FROM generate_series(1, 2) i",
      "SELECT repeat('(', i - 1)::pair FROM generate_series(1, 1) i",
      "SELECT ('(\"{' || i || ',a}\",x)')::listed FROM generate_series(1, 2) i",
      "SELECT ('(9999' || i || ',\"(1,a)\")')::outer_pair FROM generate_series(1, 2) i",
   });
}

TYPED_TEST(RecordNullTests, RecordsAreNullWhenAllTheirFieldsAre) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT k, p IS NULL, p IS NOT NULL, NOT p IS NULL, NOT p IS NOT NULL FROM pairs ORDER BY k",
      "SELECT k FROM pairs WHERE p IS NULL ORDER BY k",
      "SELECT k FROM pairs WHERE p IS NOT NULL ORDER BY k",
      "SELECT k FROM pairs WHERE NOT (p IS NULL) ORDER BY k",
      "SELECT k FROM pairs WHERE p IS NULL OR k = 1 ORDER BY k",
      "SELECT k, CASE WHEN p IS NULL THEN 'none' WHEN p IS NOT NULL THEN 'all' ELSE 'some' END FROM pairs ORDER BY k",
      "SELECT sum(CASE WHEN p IS NULL THEN 1 END), sum(CASE WHEN p IS NOT NULL THEN 1 END), count(p) FROM pairs",
      "SELECT k, t IS NULL, t IS NOT NULL, o IS NULL, o IS NOT NULL FROM tags ORDER BY k",
      // A column that cannot hold a NULL record still holds records of NULLs.
      "SELECT k, p IS NULL, p IS NOT NULL FROM firm_pairs ORDER BY k",
      "SELECT k FROM firm_pairs WHERE p IS NULL",
      "SELECT '(,)'::pair IS NULL, '(1,)'::pair IS NULL, '(1,)'::pair IS NOT NULL, '(1,a)'::pair IS NOT NULL, '(,\"\")'::pair IS NULL",
      "SELECT '({},)'::listed IS NULL, '(,)'::listed IS NULL, '({NULL},x)'::listed IS NOT NULL",
      "SELECT NULL::pair IS NULL, NULL::pair IS NOT NULL, '(,\"(,)\")'::outer_pair IS NULL, '(1,\"(,)\")'::outer_pair IS NOT NULL",
      "SELECT ROW(NULL, NULL) IS NULL, ROW(1, NULL) IS NOT NULL, ROW(1, NULL) IS NULL, ROW(1, 'a') IS NOT NULL, (NULL, NULL) IS NULL",
      "SELECT k, ROW(p, NULL) IS NULL, ROW(k, p) IS NOT NULL, (p, k) IS NULL FROM pairs ORDER BY k",
      "SELECT k, p IS DISTINCT FROM NULL, p IS NOT DISTINCT FROM NULL, coalesce(p, '(0,z)')::text FROM pairs ORDER BY k",
   });
}

// Records in arrays order as records do, field by field with NULL fields last and numbers by value, in the
// comparison of arrays, in ORDER BY and in the ORDER BY of array_agg.
TYPED_TEST(RecordNullTests, ArraysOfRecordsOrderFieldByField) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      // The arrays are shown as text: the two servers number the array types of records differently.
      "SELECT array_agg(p ORDER BY p)::text FROM pairs",
      "SELECT array_agg(p ORDER BY p DESC)::text FROM pairs",
      "SELECT array_agg(t ORDER BY t)::text, array_agg(o ORDER BY o DESC NULLS LAST)::text FROM tags",
      "SELECT k, rank() OVER (ORDER BY ARRAY[p]) AS r, rank() OVER (ORDER BY ARRAY[p, NULL] DESC) AS d FROM pairs ORDER BY r, k",
      "SELECT a.k, b.k, ARRAY[a.p] < ARRAY[b.p], ARRAY[a.p] = ARRAY[b.p], ARRAY[a.p, b.p] >= ARRAY[b.p, a.p] "
      "FROM pairs a, pairs b WHERE a.k < 6 AND b.k > 3 ORDER BY 1, 2",
      "SELECT x.k, y.k, ARRAY[x.t] > ARRAY[y.t] FROM tags x, tags y ORDER BY 1, 2",
   });
}

}
}
