// UPDATE and DELETE on nordad against PostgreSQL 15: each statement ends with PostgreSQL's command tag or SQL
// state, and the table reads as on PostgreSQL after it. SET of one and several columns from expressions over
// the row, the row and subquery forms, DEFAULT, RETURNING, WHERE with subqueries, FROM and USING whose joins
// match a row several times (the row changes once), RETURNING lists of expressions over the changed and the
// joined rows, of subqueries alone or of system columns (set-returning functions refused there), NOT NULL and
// conversion errors that change nothing, text too long for its column (also character(1), and values repeated
// over many rows, on the VM and as machine code), untyped NULLs from below the select list, which are text, and
// blocks whose ROLLBACK undoes their changes.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Each test changes tables of its own.
const std::vector<std::string> schema = {
   "CREATE TABLE sets (a integer, b integer DEFAULT 42, s text, d numeric(8, 2))",
   "INSERT INTO sets VALUES (1, 10, 'x1', 1.25), (2, 20, 'y2', NULL), (3, NULL, 'x3', 3.50), (4, 40, NULL, 4.00)",
   "CREATE TABLE probed (a integer, b integer)",
   "INSERT INTO probed VALUES (1, 1), (2, 2), (3, 3), (4, 4), (NULL, 5)",
   "CREATE TABLE probes (k integer, v integer)",
   "INSERT INTO probes VALUES (1, 100), (3, 5), (3, 5), (5, 50), (NULL, 7)",
   "CREATE TABLE joined (a integer, b integer)",
   "INSERT INTO joined VALUES (1, 0), (2, 0), (3, 0), (4, 0)",
   "CREATE TABLE matches (k integer, v integer)",
   "INSERT INTO matches VALUES (1, 10), (1, 10), (1, 10), (2, 20), (3, 30), (3, 30)",
   "CREATE TABLE checked (a integer NOT NULL, c varchar(3), i smallint, g bigint)",
   "INSERT INTO checked VALUES (1, 'ab', 1, 1), (2, 'cd', 2, 2)",
   "CREATE TABLE stored (k integer, i integer, b boolean, c varchar(3), f char(2))",
   "INSERT INTO stored VALUES (1, 1, true, 'ab', 'a')",
   "CREATE TABLE defaulted (a integer, d date DEFAULT current_date, n integer DEFAULT abs(-2) + 1, "
   "s text DEFAULT upper('x') || 'y', r double precision DEFAULT random(), b bytea DEFAULT 'ab')",
   "CREATE TABLE nulled (a integer, s text, d date, c varchar(3))",
   "CREATE TABLE renulled (a integer, s text, c varchar(3))",
   "INSERT INTO renulled VALUES (10, 'x', 'y'), (11, 'z', 'zz')",
   "CREATE TABLE blocks (a integer, b text)",
   "INSERT INTO blocks VALUES (1, 'one'), (2, 'two'), (3, 'three')",
   "CREATE TABLE returned (a integer, b text)",
   "CREATE TABLE reshaped (a integer, b integer DEFAULT 42, s text, n numeric(6, 2), d date DEFAULT date '2020-01-01')",
   "INSERT INTO reshaped VALUES (1, 10, 'x', 1.5, NULL), (2, 20, 'y', 2.5, NULL), (3, 30, NULL, NULL, NULL)",
   "CREATE TABLE reshapers (a integer, w text)",
   "INSERT INTO reshapers VALUES (10, 'ten'), (20, 'twenty'), (3, 'three')",
   "CREATE TABLE spread (a integer, b text)",
   "INSERT INTO spread VALUES (1, 'x'), (2, 'y')",
};

class DataChangeQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameChanges(const std::vector<std::string>& statements) { servers->expectSameChanges(statements); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> DataChangeQueries::servers;

TEST_F(DataChangeQueries, ExpressionDefaultsAreEvaluatedForEachRow) {
   expectSameChanges({
      "INSERT INTO defaulted (a) VALUES (1), (2)",
      "INSERT INTO defaulted VALUES (3, DEFAULT, DEFAULT, 'own', 0.5)",
      "UPDATE defaulted SET s = DEFAULT, r = DEFAULT WHERE a = 3",
      "SELECT a, d = current_date, n, s, r >= 0 AND r < 1, b, count(*) OVER () FROM defaulted ORDER BY a",
      "SELECT count(DISTINCT r) FROM defaulted",
   });
}

TEST_F(DataChangeQueries, SetAssignsExpressionsOverTheOldRow) {
   expectSameChanges({
      "UPDATE sets SET b = b * 2 WHERE a <= 2",
      "SELECT * FROM sets",
      "UPDATE sets SET s = s || '-' || a, d = d + 0.5",
      "SELECT * FROM sets",
      // Both values read the old row.
      "UPDATE sets SET (a, b) = (b, a) WHERE a = 4",
      "SELECT * FROM sets",
      "UPDATE sets SET b = NULL WHERE s LIKE 'x%'",
      "SELECT * FROM sets",
      "UPDATE sets SET b = DEFAULT, d = DEFAULT WHERE a = 1",
      "SELECT * FROM sets",
      "UPDATE sets SET a = a WHERE false",
      "UPDATE sets SET s = 'a string well beyond the inline form of short strings' WHERE a = 2",
      "SELECT * FROM sets",
      "UPDATE sets SET (b, d) = (SELECT 7, 7.75) WHERE a = 3",
      "SELECT * FROM sets",
      "UPDATE sets SET a = a + 100 RETURNING a, b, s",
      "UPDATE sets AS x SET b = x.a - 100 WHERE x.a > 102 RETURNING x.b, x.a",
      "SELECT * FROM sets",
      "DELETE FROM sets WHERE b IS NULL RETURNING *",
      "DELETE FROM sets WHERE a = 101 RETURNING s",
      "SELECT * FROM sets",
   });
}

TEST_F(DataChangeQueries, WhereAndSetReadSubqueries) {
   expectSameChanges({
      "UPDATE probed SET b = 0 WHERE a IN (SELECT k FROM probes)",
      "SELECT * FROM probed",
      "UPDATE probed SET b = (SELECT max(v) FROM probes WHERE probes.k = probed.a)",
      "SELECT * FROM probed",
      "UPDATE probed SET b = -1 WHERE EXISTS (SELECT 1 FROM probes WHERE probes.k = probed.a AND probes.v > 10)",
      "SELECT * FROM probed",
      "UPDATE probed SET b = (SELECT count(*) FROM probed p WHERE p.a < probed.a)",
      "SELECT * FROM probed",
      // More than one row for a row is an error, and nothing changes.
      "UPDATE probed SET b = (SELECT v FROM probes WHERE probes.k = probed.a)",
      "SELECT * FROM probed",
      "DELETE FROM probed WHERE a NOT IN (SELECT k FROM probes WHERE k IS NOT NULL)",
      "SELECT * FROM probed",
      "DELETE FROM probed WHERE a NOT IN (SELECT k FROM probes)",
      "DELETE FROM probed WHERE b > (SELECT avg(v) FROM probes)",
      "SELECT * FROM probed",
   });
}

TEST_F(DataChangeQueries, FromAndUsingChangeARowOnceWhateverItsMatches) {
   expectSameChanges({
      "UPDATE joined SET b = matches.v FROM matches WHERE joined.a = matches.k",
      "SELECT * FROM joined",
      // Every row matches every row of matches: it still changes once.
      "UPDATE joined SET b = b + 1 FROM matches",
      "SELECT * FROM joined",
      "UPDATE joined j SET b = m.v * 2 FROM matches m WHERE j.a = m.k AND m.v > 10 RETURNING j.a, j.b",
      "SELECT * FROM joined",
      "DELETE FROM joined USING matches WHERE joined.a = matches.k AND matches.v = 10",
      "SELECT * FROM joined",
      "DELETE FROM joined USING matches m WHERE joined.a <> m.k",
      "SELECT * FROM joined",
   });
}

TEST_F(DataChangeQueries, ConstraintAndConversionErrorsChangeNothing) {
   expectSameChanges({
      "UPDATE checked SET a = NULL",
      "UPDATE checked SET a = NULL WHERE a = 2",
      "UPDATE checked SET a = (SELECT k FROM probes WHERE k IS NULL)",
      "UPDATE checked SET i = 40000",
      "UPDATE checked SET i = i * 20000",
      "UPDATE checked SET g = 9223372036854775807 + a",
      "UPDATE checked SET a = 'x'",
      "UPDATE checked SET c = 'abcd'",
      "UPDATE checked SET c = c || 'xy'",
      "INSERT INTO checked VALUES (3, 'abcd', 3, 3)",
      "INSERT INTO checked SELECT a + 10, c || c, i, g FROM checked",
      "SELECT * FROM checked",
      // Blanks beyond the limit are cut.
      "UPDATE checked SET c = 'e   ' WHERE a = 2",
      "UPDATE checked SET c = c || '     ' WHERE a = 2",
      "SELECT a, c, length(c) FROM checked",
      "UPDATE checked SET c = 'xyz', i = -32768 WHERE a = 1",
      "SELECT * FROM checked",
   });
}

// A text too long for its column is refused wherever it comes from, also when the optimizer sees it is constant;
// a cast written in the statement cuts it.
TEST_F(DataChangeQueries, TextLongerThanItsColumnIsRefusedWhateverItsSource) {
   expectSameChanges({
      "INSERT INTO stored (k, c) SELECT 2, 'abcd'",
      "INSERT INTO stored (k, c) SELECT 2, 'ab' || 'cd'",
      "INSERT INTO stored (k, f) SELECT 2, 'abc'",
      "INSERT INTO stored (k, c) SELECT 2, s FROM (SELECT 'wxyz' AS s) AS q",
      "UPDATE stored SET c = (SELECT 'wxyz')",
      "UPDATE stored SET f = 'a' || 'bc'",
      "SELECT * FROM stored",
      "INSERT INTO stored (k, c, f) SELECT 3, 'ab    ', 'c   '",
      "INSERT INTO stored (k, c, f) SELECT 4, 'abcd'::varchar(3), 'xyz'::char(2)",
      "INSERT INTO stored (k, c) VALUES (5, 'abcdef'::varchar(3) || '')",
      "SELECT k, c, f, length(c) FROM stored",
   });
}

// character(1) holds one character: more than one is refused as for longer limits, whether constant, computed,
// copied or given as a parameter; trailing blanks are cut, and a cast written in the statement cuts the rest. The
// check is the stored value's code, so it runs on the VM and as machine code.
template <class Code>
class SingleCharacterColumns : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(
         std::vector<std::string>{"CREATE TABLE single (k integer, one char(1))", "INSERT INTO single VALUES (1, 'a')"}, Code::arguments());
   }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(SingleCharacterColumns, CodeKinds);

TYPED_TEST(SingleCharacterColumns, LongerTextIsRefused) {
   this->servers->expectSameChanges({
      "INSERT INTO single VALUES (2, 'zz')",
      "INSERT INTO single (k, one) SELECT 2, 'zz'::text",
      "INSERT INTO single (k, one) SELECT 2, 'zz'::char(2)",
      "INSERT INTO single (k, one) SELECT k + 1, one || 'x' FROM single",
      "INSERT INTO single (k, one) SELECT 2, coalesce('zz'::char(2), 'y'::char(3))",
      "UPDATE single SET one = 'yy'",
      "UPDATE single SET one = one || one",
      "SELECT * FROM single",
      "INSERT INTO single VALUES (3, 'b  '), (4, ''), (5, 'zz'::char(1)), (6, 'é')",
      "INSERT INTO single (k, one) SELECT 7, 'q' || '  '",
      "UPDATE single SET one = 'c ' WHERE k = 3",
      "SELECT k, one, length(one), one = 'c' FROM single ORDER BY k",
      "PREPARE single_put(integer, text) AS INSERT INTO single VALUES ($1, $2)",
      "EXECUTE single_put(8, 'ab')",
      "EXECUTE single_put(8, 'd')",
      "SELECT k, one FROM single ORDER BY k",
      "DEALLOCATE single_put",
   });
}

// A value of another type repeated over many changed rows, whose conversion into text the optimizer keeps in a cache
// across rows, is still refused where its text is too long for the column; a cast written in the statement cuts it.
template <class Code>
class RepeatedValuesIntoLimitedColumns : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(
         std::vector<std::string>{"CREATE TABLE wide (k integer, c varchar(3), f char(2), o char(1))",
            "INSERT INTO wide SELECT g, 'x', 'y', 'z' FROM generate_series(1, 40) g",
            "CREATE TABLE source (b boolean, d date, n numeric(6,2), i integer, s text)",
            "INSERT INTO source VALUES (true, date '2020-01-31', 1.5, 7, 'abc')"},
         Code::arguments());
   }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

TYPED_TEST_SUITE(RepeatedValuesIntoLimitedColumns, CodeKinds);

TYPED_TEST(RepeatedValuesIntoLimitedColumns, AreRefusedWhereTheirTextIsTooLong) {
   this->servers->expectSameChanges({
      "UPDATE wide SET c = source.b FROM source",
      "UPDATE wide SET f = source.d FROM source",
      "UPDATE wide SET o = source.n FROM source",
      "UPDATE wide SET c = source.s || 'x' FROM source",
      "INSERT INTO wide (k, c) SELECT g, source.b FROM generate_series(1, 40) g, source",
      "INSERT INTO wide (k, o) SELECT g, source.n FROM generate_series(1, 40) g, source",
      "SELECT c, f, o, count(*) FROM wide GROUP BY 1, 2, 3",
      "UPDATE wide SET c = source.b::text::varchar(3), f = source.i FROM source",
      "UPDATE wide SET o = source.i FROM source",
      "SELECT c, f, o, count(*) FROM wide GROUP BY 1, 2, 3",
   });
}

// A NULL without a type that an INSERT's query takes from a subquery or a WITH query is text, which the text and
// character columns take.
TEST_F(DataChangeQueries, AnUntypedNullFromBelowTheSelectListIsText) {
   expectSameChanges({
      "INSERT INTO nulled (s) SELECT z FROM (SELECT NULL AS z) AS q",
      "INSERT INTO nulled SELECT 1, z, NULL, z FROM (SELECT NULL AS z ORDER BY 1) AS q",
      "INSERT INTO nulled SELECT * FROM (SELECT 2, NULL, date '2020-01-01', 'abc') AS q",
      "INSERT INTO nulled (c, a) SELECT z, 3 FROM (SELECT DISTINCT NULL AS z) AS q",
      "INSERT INTO nulled (a, s) WITH w AS (SELECT 5 AS a, NULL AS s) SELECT * FROM w",
      "SELECT a, s, d, c, s IS NULL AND c IS NULL FROM nulled ORDER BY a NULLS FIRST",
   });
}

// The same NULL that an UPDATE reads from a FROM item or a subquery's column sets a text or character column.
TEST_F(DataChangeQueries, AnUntypedNullReadByAnUpdateIsText) {
   expectSameChanges({
      "UPDATE renulled SET s = q.z FROM (SELECT NULL AS z) AS q WHERE a = 10 RETURNING a, s, c",
      "UPDATE renulled SET s = 'w', c = q.z FROM (SELECT DISTINCT NULL AS z) AS q WHERE a = 10 RETURNING a, s, c",
      "UPDATE renulled SET (s, c) = ('v', 'u') WHERE a = 10",
      "UPDATE renulled SET (s, c) = (SELECT NULL, NULL) WHERE a = 10 RETURNING a, s, c",
      "UPDATE renulled SET c = w.z FROM (WITH n AS (SELECT NULL AS z) SELECT z FROM n) AS w RETURNING a, c",
      "SELECT a, s, c FROM renulled ORDER BY a",
   });
}

// Truth values and numbers convert into each other only by a cast the statement writes; PostgreSQL names the
// refusal 42804, nordad's analysis 42601 as for every other type error.
TEST_F(DataChangeQueries, TruthValuesAndNumbersAreNotStoredInEachOthersColumns) {
   servers->expectRefusals({
      {"INSERT INTO stored (k, i) VALUES (6, true)", "42601"},
      {"INSERT INTO stored (k, b) VALUES (6, 1)", "42601"},
      {"INSERT INTO stored (k, i) SELECT 6, b FROM stored", "42601"},
      {"INSERT INTO stored (k, b) SELECT 6, 1.5", "42601"},
      {"UPDATE stored SET i = b", "42601"},
      {"UPDATE stored SET b = 0", "42601"},
   });
   expectSameChanges({
      "INSERT INTO stored (k, i, b) VALUES (6, true::integer, 1::boolean)",
      // Text of another type's value is checked against the column's length too.
      "INSERT INTO stored (k, c) VALUES (7, true)",
      "INSERT INTO stored (k, c) VALUES (7, false::text)",
      "INSERT INTO stored (k, c, f) VALUES (8, 12, 3)",
      "UPDATE stored SET c = 1234 WHERE k = 8",
      "SELECT k, i, b, c, f FROM stored WHERE k >= 6",
   });
}

// A RETURNING list that reads none of the changed row's columns still returns, and keeps, every row changed; a
// statement of one row is no exception.
TEST_F(DataChangeQueries, ReturningOnlySubqueriesKeepsTheChangedRows) {
   expectSameChanges({
      "INSERT INTO returned VALUES (1, 'one') RETURNING (SELECT max(v) FROM probes)",
      "INSERT INTO returned (a) VALUES (2) RETURNING (SELECT k FROM probes WHERE v = 100), 'constant'",
      "INSERT INTO returned SELECT 3, 'three' RETURNING (SELECT count(*) FROM probes)",
      "INSERT INTO returned VALUES (4, 'four'), (5, 'five') RETURNING (SELECT min(v) FROM probes)",
      "INSERT INTO returned VALUES (6, 'six') RETURNING EXISTS (SELECT 1 FROM probes WHERE v > 60)",
      "INSERT INTO returned VALUES (7, 'seven') RETURNING (SELECT v FROM probes WHERE k = 1) + 1",
      "SELECT * FROM returned",
      "UPDATE returned SET b = b || '!' WHERE a = 1 RETURNING (SELECT max(v) FROM probes)",
      "DELETE FROM returned WHERE a = 2 RETURNING (SELECT max(v) FROM probes)",
      "SELECT * FROM returned",
   });
}

// RETURNING lists compute over the changed rows and the rows of FROM and USING; SET reads the old row whatever
// the order of its assignments; INSERT takes DEFAULT in any row of a VALUES list and casts what a query gives.
TEST_F(DataChangeQueries, ReturningListsComputeOverTheChangedAndJoinedRows) {
   expectSameChanges({
      "UPDATE reshaped SET a = b, b = a WHERE a < 3 RETURNING a, b, a - b",
      "UPDATE reshaped SET n = n * 2 + a, s = coalesce(s, '?') || a RETURNING *",
      "UPDATE reshaped SET n = v.x FROM (VALUES (10, 1.25), (20, 2.125)) v(k, x) WHERE v.k = reshaped.a RETURNING reshaped.a, reshaped.n",
      "UPDATE reshaped SET s = r.w FROM reshapers r WHERE r.a = reshaped.a RETURNING reshaped.*, upper(r.w), length(r.w) + reshaped.a",
      "INSERT INTO reshaped (a, s) VALUES (4, DEFAULT), (DEFAULT, 'z'), (5, 'v') RETURNING a * 2 AS twice, b, s || '!', d + 1",
      "INSERT INTO reshaped (a, b, n) SELECT a + 100, '7', a::numeric / 8 FROM reshapers RETURNING a, b, n",
      "INSERT INTO reshaped (a, n, d) SELECT 200, 3, '2021-02-03' RETURNING n + 1, d - date '2021-01-01'",
      "DELETE FROM reshaped USING reshapers r, (VALUES (3), (20)) v(k) WHERE r.a = reshaped.a AND v.k = reshaped.a "
      "RETURNING reshaped.a, r.w, v.k",
      "SELECT * FROM reshaped",
   });
}

// A set-returning function in a RETURNING list is refused (0A000), whatever the statement and wherever in an
// expression it stands, and nothing changes; one in a subquery of the list gives its one value. The list gave a
// row for each of the function's rows, and the command tag counted those instead of the changed rows.
TEST_F(DataChangeQueries, SetReturningFunctionsAreRefusedInReturningLists) {
   expectSameChanges({
      "UPDATE spread SET b = b || '!' RETURNING a, generate_series(1, a)",
      "DELETE FROM spread WHERE a = 2 RETURNING unnest(ARRAY[1, 2, 3])",
      "INSERT INTO spread VALUES (3, 'z') RETURNING generate_series(1, a)",
      "INSERT INTO spread SELECT 4, 'w' RETURNING a, coalesce(generate_series(1, 2), 0)",
      "SELECT * FROM spread",
      "INSERT INTO spread VALUES (5, 'v') RETURNING a, (SELECT max(g) FROM generate_series(1, 4) g), (SELECT generate_series(1, 1))",
      "UPDATE spread SET b = upper(b) WHERE a < 5 RETURNING a, b, (SELECT count(*) FROM generate_series(1, a))",
      "SELECT * FROM spread",
   });
}

// The system columns of an inserted row are read as those of a scanned one; their values differ from PostgreSQL's
// but for the table.
TEST_F(DataChangeQueries, InsertReturningReadsTheSystemColumns) {
   expectSameChanges({
      "INSERT INTO returned VALUES (20, 'twenty') RETURNING tableoid::regclass, a",
      "INSERT INTO returned (b, a) SELECT 'more', g FROM generate_series(21, 23) g "
      "RETURNING a, tableoid::regclass, ctid IS NOT NULL, xmin IS NOT NULL, cmin IS NOT NULL",
      "UPDATE returned SET b = upper(b) WHERE a > 20 RETURNING tableoid::regclass, a, b",
      "SELECT tableoid::regclass, * FROM returned WHERE a >= 20",
   });
}

TEST_F(DataChangeQueries, ARollbackUndoesTheChangesOfItsBlock) {
   expectSameChanges({
      "BEGIN",
      "UPDATE blocks SET b = upper(b) WHERE a < 3",
      "SELECT * FROM blocks",
      "DELETE FROM blocks WHERE a = 1",
      "UPDATE blocks SET a = a * 10",
      "SELECT * FROM blocks",
      "ROLLBACK",
      "SELECT * FROM blocks",
      "BEGIN",
      "DELETE FROM blocks WHERE a = 3",
      "UPDATE blocks SET b = b || '!'",
      "UPDATE blocks SET b = b || '?' WHERE a = 2",
      "COMMIT",
      "SELECT * FROM blocks",
      "TRUNCATE blocks",
      "SELECT * FROM blocks",
   });
}

}
}
