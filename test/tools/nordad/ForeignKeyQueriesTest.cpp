// Foreign keys over psql on nordad against PostgreSQL 15: the pg_constraint rows of ASSUMED keys beside those of
// PostgreSQL's checked keys, the referenced table kept while a key references it (CASCADE drops the keys), the refusals with their SQL
// states (a key into another attached database among them), and the keys and what the referencing tables
// depend on surviving a restart and a kill -9.
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

struct ForeignKeyQueries : SharedDifferentialServers<ForeignKeyQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true",
      "--experimental-udt-creation=true", "--experimental-persisted-udt-creation=true", "--experimental-data-type-persistence=true"};
   static inline const std::vector<std::string> schema = {"CREATE TABLE n (a integer)"};

   // nordad's statement, ASSUMED where the key is one, answers as PostgreSQL's checked equivalent.
   void expectAnswersAs(const std::vector<std::pair<std::string, std::string>>& pairs) const {
      for (const auto& [statement, equivalent] : pairs)
         EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answerOf(postgres->connectionInfo(), {equivalent})) << statement;
   }
};

const char* const foreignKeyListing =
   "SELECT c.relname, r.relname, k.contype, k.conkey, k.confkey, k.confupdtype, k.confdeltype FROM pg_constraint k "
   "JOIN pg_class c ON c.oid = k.conrelid JOIN pg_class r ON r.oid = k.confrelid WHERE k.contype = 'f' ORDER BY c.relname, k.conkey";

TEST_F(ForeignKeyQueries, KeysAreListedAndKeepTheirReferencedTables) {
   expectAnswersAs({
      {"CREATE TABLE q (k integer ASSUMED PRIMARY KEY, v text)", "CREATE TABLE q (k integer PRIMARY KEY, v text)"},
      {"CREATE TABLE p (a integer, b text, ASSUMED PRIMARY KEY (a, b))", "CREATE TABLE p (a integer, b text, PRIMARY KEY (a, b))"},
      // Written in the key's order: PostgreSQL keeps the order written, nordad the key's.
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q, y text, z integer, ASSUMED FOREIGN KEY (z, y) REFERENCES p (a, b) MATCH FULL)",
         "CREATE TABLE c (x integer REFERENCES q, y text, z integer, FOREIGN KEY (z, y) REFERENCES p (a, b) MATCH FULL)"},
      {"CREATE TABLE d (x bigint, w integer)", "CREATE TABLE d (x bigint, w integer)"},
      {"ALTER TABLE d ADD ASSUMED FOREIGN KEY (x) REFERENCES public.q (k)", "ALTER TABLE d ADD FOREIGN KEY (x) REFERENCES public.q (k)"},
   });
   expectSameAnswers({
      foreignKeyListing,
      "DROP TABLE q",
      "DROP TABLE p",
      "SELECT count(*) FROM q",
      "INSERT INTO q VALUES (1, 'one')",
      "INSERT INTO c VALUES (1, NULL, NULL)",
      "SELECT x, y, z FROM c",
   });
   // CASCADE drops the keys into the table, never the referencing tables with their rows.
   expectSameAnswers({
      "DROP TABLE q CASCADE",
      foreignKeyListing,
      "SELECT x, y, z FROM c",
      "INSERT INTO c VALUES (2, NULL, NULL)",
      "INSERT INTO d VALUES (5, 1)",
      "SELECT count(*) FROM c",
      "SELECT x, w FROM d",
      "DROP TABLE c",
      "DROP TABLE p",
      foreignKeyListing,
      "DROP TABLE d",
   });
}

// A checked key dropped with the table it references checks no more, and the referencing table's other keys still
// do; tables dropped together with CASCADE take nothing else.
TEST_F(ForeignKeyQueries, CascadeDropsOnlyTheKeysIntoTheDroppedTable) {
   expectSameAnswers({
      "CREATE TABLE kp (k integer PRIMARY KEY)",
      "CREATE TABLE kq (k integer PRIMARY KEY)",
      "CREATE TABLE kc (a integer REFERENCES kp ON DELETE CASCADE, b integer REFERENCES kq, c integer PRIMARY KEY)",
      "CREATE TABLE kd (c integer REFERENCES kc, a integer REFERENCES kp)",
      "INSERT INTO kp VALUES (1), (2)",
      "INSERT INTO kq VALUES (1)",
      "INSERT INTO kc VALUES (1, 1, 10), (2, NULL, 20)",
      "INSERT INTO kd VALUES (10, 1)",
      "DROP TABLE kp",
      "DROP TABLE kp RESTRICT",
      "DROP TABLE kp CASCADE",
      foreignKeyListing,
      "INSERT INTO kc VALUES (7, NULL, 30)",
      "INSERT INTO kc VALUES (1, 9, 40)",
      "INSERT INTO kd VALUES (30, 99)",
      "INSERT INTO kd VALUES (31, 1)",
      "DELETE FROM kc WHERE c = 10",
      "SELECT a, b, c FROM kc ORDER BY c",
      "SELECT c, a FROM kd ORDER BY c",
      "DROP TABLE kq, kc CASCADE",
      foreignKeyListing,
      "INSERT INTO kd VALUES (77, 77)",
      "SELECT c, a FROM kd ORDER BY c",
      "DROP TABLE kd",
      // A schema takes its tables, and of a table of another schema, which stays with its rows and views, the keys.
      "CREATE SCHEMA ks",
      "CREATE TABLE kr (k integer PRIMARY KEY)",
      "CREATE TABLE ks.p (k integer PRIMARY KEY)",
      "CREATE TABLE ks.q (k integer PRIMARY KEY, p integer REFERENCES ks.p)",
      "CREATE TABLE ko (x integer REFERENCES ks.p, y integer REFERENCES ks.q, z integer REFERENCES kr)",
      "INSERT INTO ks.p VALUES (1)",
      "INSERT INTO ks.q VALUES (1, 1)",
      "INSERT INTO ko VALUES (1, 1, NULL)",
      "DROP SCHEMA ks",
      "DROP SCHEMA ks CASCADE",
      foreignKeyListing,
      "INSERT INTO ko VALUES (5, 5, NULL)",
      "INSERT INTO ko VALUES (6, 6, 6)",
      "SELECT x, y, z FROM ko ORDER BY x",
      "DROP TABLE ko",
      "DROP TABLE kr",
   });
}

TEST_F(ForeignKeyQueries, TemporaryAndPermanentTablesReferenceOnlyTheirLike) {
   expectAnswersAs({
      {"CREATE TABLE tq (k integer ASSUMED PRIMARY KEY)", "CREATE TABLE tq (k integer PRIMARY KEY)"},
   });
   const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> sessions = {
      {{"CREATE TEMP TABLE tc (x integer ASSUMED REFERENCES tq)"}, {"CREATE TEMP TABLE tc (x integer REFERENCES tq)"}},
      {{"CREATE TEMP TABLE tk (k integer ASSUMED PRIMARY KEY)", "CREATE TABLE pc (x integer ASSUMED REFERENCES tk)"},
         {"CREATE TEMP TABLE tk (k integer PRIMARY KEY)", "CREATE TABLE pc (x integer REFERENCES tk)"}},
      {{"CREATE TEMP TABLE tk (k integer ASSUMED PRIMARY KEY)", "CREATE TEMP TABLE tt (x integer ASSUMED REFERENCES tk)",
          "INSERT INTO tt VALUES (NULL)", "SELECT count(*) FROM tt"},
         {"CREATE TEMP TABLE tk (k integer PRIMARY KEY)", "CREATE TEMP TABLE tt (x integer REFERENCES tk)", "INSERT INTO tt VALUES (NULL)",
            "SELECT count(*) FROM tt"}},
   };
   for (const auto& [statements, equivalents] : sessions)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), answerOf(postgres->connectionInfo(), equivalents)) << statements.back();
   expectSameAnswers({"DROP TABLE tq"});
}

// Where PostgreSQL names the fault with another state (42P01, 42830, 42804), nordad answers as its key checks
// say; a checked key into a table whose primary key is ASSUMED has no index to look its rows up in (0A000), and
// the actions SET NULL and SET DEFAULT are not taken.
TEST_F(ForeignKeyQueries, RefusalsCarryTheirStates) {
   expectAnswers({
      {"CREATE TABLE rq (k integer ASSUMED PRIMARY KEY, v text)", ""},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES nosuch)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES n)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES rq (v))", "ERROR 42601"},
      {"CREATE TABLE r1 (x date ASSUMED REFERENCES rq)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer, y integer, ASSUMED FOREIGN KEY (x, y) REFERENCES rq)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES rq MATCH PARTIAL)", "ERROR 0A000"},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES rq ON DELETE CASCADE)", "ERROR 0A000"},
      {"CREATE TABLE r1 (x integer REFERENCES rq ON DELETE SET NULL)", "ERROR 0A000"},
      {"CREATE TABLE r1 (x integer REFERENCES rq)", "ERROR 0A000"},
      {"CREATE TABLE rk (k integer PRIMARY KEY)", ""},
      {"CREATE TABLE r1 (x integer REFERENCES rk ON UPDATE SET DEFAULT)", "ERROR 0A000"},
      {"DROP TABLE rk", ""},
      {"CREATE TABLE rs (k integer ASSUMED PRIMARY KEY)", ""},
      {"ALTER TABLE rs ADD ASSUMED FOREIGN KEY (k) REFERENCES rs", ""},
      {"DROP TABLE rs", ""},
      {"CREATE TABLE r1 (x integer REFERENCES r1)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer, y integer PRIMARY KEY, FOREIGN KEY (x, y) REFERENCES r1)", "ERROR 42601"},
      {"SELECT count(*) FROM pg_class WHERE relname = 'r1'", "0\n"},
   });
   ServedNordad plain;
   ASSERT_TRUE(plain.ready()) << plain.failure();
   // Without index support the checked form stops at the index gate.
   EXPECT_EQ(answerOf(plain.connectionInfo(), {"CREATE TABLE k (a integer ASSUMED PRIMARY KEY)", "CREATE TABLE r (x integer REFERENCES k)"}),
      "ERROR 0A000");
}

// Checked keys hold as PostgreSQL's do: an orphan is refused whether inserted, updated or copied, a referenced row
// is neither deleted nor given another key, a NULL key references nothing, MATCH FULL refuses a partly NULL key,
// ON DELETE CASCADE deletes the referencing rows (and fails with everything undone where those are referenced in
// turn), and a referenced table is not truncated.
TEST_F(ForeignKeyQueries, CheckedKeysHoldAsInPostgres) {
   expectSameAnswers({
      "CREATE TABLE fp (k integer PRIMARY KEY, v text)",
      "CREATE TABLE fc (x integer REFERENCES fp, y text)",
      "INSERT INTO fp VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')",
      "INSERT INTO fc VALUES (1, 'one'), (1, 'uno'), (NULL, 'none'), (3, 'three')",
      "INSERT INTO fc VALUES (5, 'orphan')",
      "INSERT INTO fc SELECT k + 10, v FROM fp",
      "INSERT INTO fc SELECT k, v FROM fp WHERE k = 4",
      "DELETE FROM fp WHERE k = 1",
      "EXPLAIN (ANALYZE, VERBOSE) DELETE FROM fp WHERE k = 1",
      "DELETE FROM fp WHERE k IN (2, 3)",
      "DELETE FROM fp WHERE k = 2",
      "UPDATE fp SET k = 10 WHERE k = 1",
      "UPDATE fp SET v = 'A' WHERE k = 1",
      "UPDATE fp SET k = 40 WHERE k = 4",
      "UPDATE fc SET x = 7 WHERE y = 'three'",
      "UPDATE fc SET x = 40 WHERE y = 'three'",
      "UPDATE fc SET x = NULL WHERE y = 'uno'",
      "DELETE FROM fp WHERE k = 40",
      "DELETE FROM fc WHERE y = 'd'",
      "DELETE FROM fp WHERE k = 40",
      "TRUNCATE fp",
      "SELECT x, y FROM fc ORDER BY y",
      "SELECT k, v FROM fp ORDER BY k",
      "TRUNCATE fc",
      "TRUNCATE fp",
      "DELETE FROM fp",
      "SELECT count(*) FROM fp",
      "DROP TABLE fc",
      "DROP TABLE fp",
   });
   // Several columns, MATCH FULL and a cascade.
   expectSameAnswers({
      "CREATE TABLE mp (a integer, b text, PRIMARY KEY (a, b))",
      "CREATE TABLE mc (a integer, b text, FOREIGN KEY (a, b) REFERENCES mp MATCH FULL ON DELETE CASCADE)",
      "INSERT INTO mp VALUES (1, 'x'), (2, 'y'), (3, 'z')",
      "INSERT INTO mc VALUES (1, 'x'), (1, 'x'), (2, 'y'), (NULL, NULL)",
      "INSERT INTO mc VALUES (1, NULL)",
      "INSERT INTO mc VALUES (2, 'x')",
      "UPDATE mp SET b = 'w' WHERE a = 2",
      "UPDATE mc SET b = NULL WHERE a = 2",
      "DELETE FROM mp WHERE a = 1",
      "SELECT a, b FROM mc ORDER BY a",
      "DELETE FROM mp WHERE a >= 2",
      "SELECT count(*) FROM mc",
      "DROP TABLE mc",
      "DROP TABLE mp",
   });
   // A cascade into rows that others reference stops, and takes nothing.
   expectSameAnswers({
      "CREATE TABLE g1 (k integer PRIMARY KEY)",
      "CREATE TABLE g2 (k integer PRIMARY KEY, p integer REFERENCES g1 ON DELETE CASCADE)",
      "CREATE TABLE g3 (q integer REFERENCES g2 ON DELETE RESTRICT)",
      "INSERT INTO g1 VALUES (1), (2)",
      "INSERT INTO g2 VALUES (10, 1), (20, 2), (21, 2)",
      "INSERT INTO g3 VALUES (20)",
      "DELETE FROM g1 WHERE k = 2",
      "SELECT k, p FROM g2 ORDER BY k",
      "DELETE FROM g1 WHERE k = 1",
      "SELECT k, p FROM g2 ORDER BY k",
      "DROP TABLE g3",
      "DROP TABLE g2",
      "DROP TABLE g1",
   });
}

// ON UPDATE CASCADE sets the referencing rows to the new key, converted to their columns' types, and cascades on
// down chains and trees of keys; a cascade that breaks another constraint (a unique key, a key into a third
// table, RESTRICT further down, a value its column cannot hold) fails the statement with nothing changed.
// RESTRICT refuses a change of a referenced key even where another row takes the key in the same statement,
// NO ACTION only when the key is gone at the statement's end.
TEST_F(ForeignKeyQueries, KeyChangesCascadeAsInPostgres) {
   expectSameAnswers({
      "CREATE TABLE kp (k integer PRIMARY KEY, v text)",
      "CREATE TABLE kb (x bigint REFERENCES kp ON UPDATE CASCADE, y text)",
      "CREATE TABLE ks (x smallint REFERENCES kp ON UPDATE CASCADE ON DELETE CASCADE, y text)",
      "INSERT INTO kp VALUES (1, 'a'), (2, 'b'), (3, 'c')",
      "INSERT INTO kb VALUES (1, 'one'), (1, 'uno'), (2, 'two'), (NULL, 'none')",
      "INSERT INTO kb VALUES (1099511627776, 'huge')",
      "INSERT INTO ks VALUES (1, 'one'), (3, 'three')",
      "INSERT INTO ks VALUES (40000, 'big')",
      "UPDATE kp SET k = 10 WHERE k = 1",
      "UPDATE kp SET k = k + 100",
      "UPDATE kp SET v = 'B', k = k WHERE k = 102",
      "SELECT x, y FROM kb ORDER BY y",
      "SELECT x, y FROM ks ORDER BY y",
      "UPDATE kp SET k = 100000 WHERE k = 103",
      "SELECT k, v FROM kp ORDER BY k",
   });
   // A cascade in a block goes with its ROLLBACK; the block's own uncommitted rows are referencing rows.
   const std::vector<std::vector<std::string>> blocks = {
      {"BEGIN", "UPDATE kp SET k = 7 WHERE k = 110", "SELECT x, y FROM kb ORDER BY y", "ROLLBACK"},
      {"BEGIN", "INSERT INTO kb VALUES (103, 'new')", "UPDATE kp SET k = 8 WHERE k = 103", "SELECT x, y FROM kb ORDER BY y",
         "DELETE FROM kp WHERE k = 8", "ROLLBACK"},
   };
   for (const std::vector<std::string>& block : blocks)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), block), answerOf(postgres->connectionInfo(), block)) << block[1];
   expectSameAnswers({
      "SELECT x, y FROM kb ORDER BY y",
      "DELETE FROM kp WHERE k = 103",
      "SELECT x, y FROM ks ORDER BY y",
   });
   // A new key is converted for the rows that reference the old one: where none does (in ks), nothing is
   // converted and nothing fails, where PostgreSQL casts the new key for ks anyway (22003).
   expectAnswers({
      {"UPDATE kp SET k = 100002 WHERE k = 102", ""},
      {"SELECT x FROM kb WHERE y = 'two'", "100002\n"},
   });
   expectSameAnswers({
      "DROP TABLE ks",
      "DROP TABLE kb",
      "DROP TABLE kp",
   });
   // Several columns, MATCH FULL, values that need quoting, and a unique key of the referencing table.
   expectSameAnswers({
      "CREATE TABLE wp (a integer, b text, PRIMARY KEY (a, b))",
      "CREATE TABLE wc (a integer UNIQUE, b text, n integer, FOREIGN KEY (a, b) REFERENCES wp MATCH FULL ON UPDATE CASCADE)",
      "CREATE TABLE wd (a integer UNIQUE, b text, FOREIGN KEY (a, b) REFERENCES wp ON UPDATE CASCADE)",
      "INSERT INTO wp VALUES (1, 'x'), (2, 'x'), (3, 'z')",
      "INSERT INTO wc VALUES (1, 'x', 1), (2, 'x', 2), (NULL, NULL, 3)",
      "INSERT INTO wd VALUES (1, NULL), (3, 'z')",
      "UPDATE wp SET a = a * 10, b = b || 'it''s' WHERE a < 3",
      "SELECT a, b, n FROM wc ORDER BY n",
      "UPDATE wp SET a = 1, b = 'y' WHERE a = 3",
      "SELECT a, b FROM wp ORDER BY a",
      "SELECT a, b FROM wd ORDER BY a",
      "DROP TABLE wd",
      "DROP TABLE wc",
      "DROP TABLE wp",
   });
   // Chains: a referencing primary key passes its change on; RESTRICT below it stops the whole statement.
   expectSameAnswers({
      "CREATE TABLE h1 (k integer PRIMARY KEY)",
      "CREATE TABLE h2 (k integer PRIMARY KEY REFERENCES h1 ON UPDATE CASCADE, v text)",
      "CREATE TABLE h3 (q integer REFERENCES h2 ON UPDATE CASCADE)",
      "CREATE TABLE h4 (q integer REFERENCES h2 ON UPDATE RESTRICT)",
      "CREATE TABLE h5 (x integer REFERENCES h1 REFERENCES h2 ON UPDATE CASCADE)",
      "INSERT INTO h1 VALUES (1), (2), (3), (30)",
      "INSERT INTO h2 VALUES (1, 'a'), (2, 'b'), (30, 'c')",
      "INSERT INTO h3 VALUES (1), (2), (2)",
      "UPDATE h1 SET k = k + 10 WHERE k < 3",
      "SELECT k, v FROM h2 ORDER BY k",
      "SELECT q FROM h3 ORDER BY q",
      "INSERT INTO h4 VALUES (11)",
      "UPDATE h1 SET k = 21 WHERE k = 11",
      "SELECT k FROM h1 ORDER BY k",
      "SELECT k, v FROM h2 ORDER BY k",
      "INSERT INTO h5 VALUES (30)",
      "UPDATE h2 SET k = 3 WHERE k = 30",
      "SELECT x FROM h5",
      "DROP TABLE h5",
      "DROP TABLE h4",
      "DROP TABLE h3",
      "DROP TABLE h2",
      "DROP TABLE h1",
   });
   // Keys of a user-defined type and of dates.
   expectSameAnswers({
      "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')",
      "CREATE TABLE ep (k mood PRIMARY KEY, d date)",
      "CREATE TABLE ec (x mood REFERENCES ep ON UPDATE CASCADE)",
      "CREATE TABLE dp (k date PRIMARY KEY)",
      "CREATE TABLE dc (x date REFERENCES dp ON UPDATE CASCADE)",
      "INSERT INTO ep VALUES ('sad', NULL), ('ok', NULL)",
      "INSERT INTO ec VALUES ('sad'), ('ok')",
      "INSERT INTO dp VALUES ('2020-01-31'), ('2020-02-29')",
      "INSERT INTO dc VALUES ('2020-01-31'), ('2020-02-29')",
      "UPDATE ep SET k = 'happy' WHERE k = 'sad'",
      "UPDATE dp SET k = k + 1",
      "SELECT x FROM ec ORDER BY x",
      "SELECT x FROM dc ORDER BY x",
      "DROP TABLE dc",
      "DROP TABLE dp",
      "DROP TABLE ec",
      "DROP TABLE ep",
      "DROP TYPE mood",
   });
   // A key into its own table.
   expectSameAnswers({
      "CREATE TABLE tr (id integer PRIMARY KEY, up integer REFERENCES tr ON UPDATE CASCADE, name text)",
      "INSERT INTO tr VALUES (1, NULL, 'root'), (2, 1, 'a'), (3, 2, 'b'), (4, 4, 'self')",
      "UPDATE tr SET id = id * 10",
      "UPDATE tr SET id = 5, up = 5 WHERE id = 40",
      "SELECT id, up, name FROM tr ORDER BY id",
      "DROP TABLE tr",
   });
   // RESTRICT against NO ACTION: key 1 moves to 0 while key 2 takes 1.
   expectSameAnswers({
      "CREATE TABLE rp (k integer PRIMARY KEY)",
      "CREATE TABLE rn (x integer REFERENCES rp ON UPDATE NO ACTION)",
      "CREATE TABLE rr (x integer REFERENCES rp ON UPDATE RESTRICT)",
      "INSERT INTO rp VALUES (1), (2), (5), (6)",
      "INSERT INTO rn VALUES (1)",
      "INSERT INTO rr VALUES (5)",
      "UPDATE rp SET k = k - 1 WHERE k IN (1, 2)",
      "UPDATE rp SET k = k - 1 WHERE k IN (5, 6)",
      "UPDATE rp SET k = k WHERE k = 5",
      "UPDATE rp SET k = 7 WHERE k = 6",
      "SELECT k FROM rp ORDER BY k",
      "DROP TABLE rr",
      "DROP TABLE rn",
      "DROP TABLE rp",
   });
}

// ALTER TABLE ... ADD FOREIGN KEY over rows already there: an orphan among them fails the statement, which leaves
// no key behind; a key that holds is then enforced and acts as one made with its table.
TEST_F(ForeignKeyQueries, AddedKeysHoldOverTheRowsThere) {
   expectSameAnswers({
      "CREATE TABLE ap (k integer PRIMARY KEY)",
      "CREATE TABLE ac (x integer, y text)",
      "INSERT INTO ap VALUES (1), (2)",
      "INSERT INTO ac VALUES (1, 'one'), (NULL, 'none'), (3, 'three')",
      "ALTER TABLE ac ADD FOREIGN KEY (x) REFERENCES ap ON UPDATE CASCADE",
      "INSERT INTO ac VALUES (4, 'four')",
      "DELETE FROM ac WHERE x >= 3",
      "ALTER TABLE ac ADD FOREIGN KEY (x) REFERENCES ap ON UPDATE CASCADE",
      "INSERT INTO ac VALUES (4, 'four')",
      "DELETE FROM ap WHERE k = 1",
      "UPDATE ap SET k = 10 WHERE k = 1",
      "SELECT x, y FROM ac ORDER BY y",
      "DROP TABLE ac",
      "DROP TABLE ap",
   });
}

// Columns added to and dropped from a referenced table: the referencing table's code is made anew while the
// statement holds the referenced table, and goes on checking and cascading over the rewritten rows.
TEST_F(ForeignKeyQueries, ColumnChangesOfAReferencedTableKeepItsKeys) {
   expectSameAnswers({
      "CREATE TABLE rp (pre integer, mid text, k integer PRIMARY KEY)",
      "INSERT INTO rp SELECT g, 'm', g FROM generate_series(1, 100) g",
      "CREATE TABLE rc (id integer PRIMARY KEY, k integer REFERENCES rp ON DELETE CASCADE)",
      "INSERT INTO rc VALUES (1, 5), (2, 6), (3, 7)",
      "ALTER TABLE rp DROP COLUMN pre",
      "INSERT INTO rc VALUES (4, 1000)",
      "INSERT INTO rc VALUES (4, 8)",
      "DELETE FROM rp WHERE k = 5",
      "ALTER TABLE rp ADD COLUMN late integer DEFAULT 1",
      "INSERT INTO rc VALUES (5, 1001)",
      "INSERT INTO rc VALUES (5, 9)",
      "DELETE FROM rp WHERE k = 6",
      "UPDATE rp SET k = 700 WHERE k = 7",
      "SELECT id, k FROM rc ORDER BY id",
      "DROP TABLE rc",
      "DROP TABLE rp",
   });
}

// The same statements over a referencing table and the table referencing it, run again after each change of
// the referenced table's indexes and constraints: their plans, cached before, called the code the change made
// anew, so they are compiled again and go on checking the keys.
TEST_F(ForeignKeyQueries, StatementsOverReferencingTablesRunAgainAfterChangesOfTheReferencedTable) {
   expectSameAnswers({
      "CREATE TABLE fp (id integer PRIMARY KEY, v integer)",
      "INSERT INTO fp SELECT g, g FROM generate_series(1, 100) g",
      "CREATE TABLE fc (id integer PRIMARY KEY, pid integer REFERENCES fp, w integer)",
      "INSERT INTO fc SELECT g, g % 100 + 1, g FROM generate_series(1, 1000) g",
      "CREATE TABLE fg (id integer, cid integer REFERENCES fc)",
   });
   const std::vector<std::string> again = {
      "UPDATE fc SET w = w + 1 WHERE id % 3 = 0",
      "INSERT INTO fc SELECT max(id) + 1, 7, 0 FROM fc",
      "INSERT INTO fc SELECT max(id) + 1, 700, 0 FROM fc",
      "UPDATE fc SET pid = pid + 1 WHERE id = 10",
      "UPDATE fc SET pid = 500 WHERE id = 11",
      "INSERT INTO fg SELECT max(id), max(id) FROM fc",
      "INSERT INTO fg VALUES (0, 5000)",
      "DELETE FROM fc WHERE id % 50 = 1 AND id NOT IN (SELECT cid FROM fg)",
      "SELECT count(*), sum(w), sum(pid) FROM fc",
      "SELECT count(*), sum(cid) FROM fg",
   };
   const std::pair<std::string, std::string> changes[] = {
      {"CREATE INDEX fp_v ON fp (v)", "CREATE INDEX fp_v ON fp (v)"},
      {"DROP INDEX fp_v", "DROP INDEX fp_v"},
      {"ALTER TABLE fp ADD ASSUMED UNIQUE (v)", "ALTER TABLE fp ADD UNIQUE (v)"},
      {"CREATE INDEX fc_w ON fc (w)", "CREATE INDEX fc_w ON fc (w)"},
   };
   expectSameAnswers(again);
   for (const auto& change : changes) {
      SCOPED_TRACE(change.first);
      expectAnswersAs({change});
      expectSameAnswers(again);
   }
   EXPECT_TRUE(nordad->running());
   expectSameAnswers({"DROP TABLE fg", "DROP TABLE fc", "DROP TABLE fp"});
}

// A table's key into itself, its primary key declared before or after it or the key added by ALTER TABLE over
// rows already there (refused while one references no row): a row may reference itself or rows its statement
// inserts after it, a delete fails or cascades down the tree (also round a circle), and the table truncates.
TEST_F(ForeignKeyQueries, KeysIntoTheirOwnTableHoldAsInPostgres) {
   expectSameAnswers({
      "CREATE TABLE tree (parent integer REFERENCES tree ON DELETE CASCADE, id integer PRIMARY KEY, name text)",
      "INSERT INTO tree VALUES (NULL, 1, 'root'), (1, 2, 'a'), (2, 3, 'b'), (5, 4, 'c'), (4, 5, 'd')",
      "INSERT INTO tree VALUES (9, 6, 'orphan')",
      "INSERT INTO tree VALUES (7, 7, 'self')",
      "UPDATE tree SET parent = 8 WHERE id = 3",
      "UPDATE tree SET id = 10 WHERE id = 1",
      "DELETE FROM tree WHERE id = 2",
      "SELECT id, parent, name FROM tree ORDER BY id",
      "DELETE FROM tree WHERE id = 4",
      "SELECT id FROM tree ORDER BY id",
      "TRUNCATE tree",
      "SELECT count(*) FROM tree",
      "DROP TABLE tree",
   });
   expectSameAnswers({
      "CREATE TABLE public.emp (id integer PRIMARY KEY, boss integer, FOREIGN KEY (boss) REFERENCES public.emp (id))",
      "INSERT INTO emp VALUES (1, NULL), (2, 1), (3, 2)",
      "INSERT INTO emp SELECT id + 10, id + 20 FROM emp",
      "DELETE FROM emp WHERE id = 2",
      "UPDATE emp SET id = 20 WHERE id = 2",
      "UPDATE emp SET id = 30 WHERE id = 3",
      "DELETE FROM emp WHERE id >= 2",
      "SELECT id, boss FROM emp ORDER BY id",
      foreignKeyListing,
      "DROP TABLE emp",
   });
   expectSameAnswers({
      "CREATE TABLE node (id integer PRIMARY KEY, up integer, label text)",
      "INSERT INTO node VALUES (1, NULL, 'root'), (2, 1, 'a'), (3, 2, 'b'), (4, 9, 'lost')",
      "ALTER TABLE node ADD FOREIGN KEY (up) REFERENCES node ON DELETE CASCADE",
      "DELETE FROM node WHERE id = 4",
      "ALTER TABLE node ADD FOREIGN KEY (up) REFERENCES node ON DELETE CASCADE",
      "INSERT INTO node VALUES (5, 8, 'orphan')",
      "INSERT INTO node VALUES (6, 6, 'self'), (7, 3, 'c')",
      "UPDATE node SET up = 8 WHERE id = 7",
      "DELETE FROM node WHERE id = 2",
      "SELECT id, up, label FROM node ORDER BY id",
      foreignKeyListing,
      "DROP TABLE node",
      "SELECT count(*) FROM pg_class WHERE relname = 'node'",
   });
}

TEST_F(ForeignKeyQueries, CopiedRowsAreChecked) {
   const std::string setup = "CREATE TABLE cp (k integer PRIMARY KEY);\nCREATE TABLE cc (x integer REFERENCES cp, y text);\n"
                             "INSERT INTO cp VALUES (1), (2);\n";
   const std::vector<std::string> scripts = {
      setup + "COPY cc FROM STDIN;\n1\tone\n\\N\tnone\n2\ttwo\n\\.\nSELECT x, y FROM cc ORDER BY y;\n",
      "COPY cc FROM STDIN;\n1\tuno\n3\tthree\n\\.\n",
      "SELECT count(*) FROM cc;\nDROP TABLE cc;\nDROP TABLE cp;\n",
   };
   for (const std::string& script : scripts)
      EXPECT_EQ(answerOfScript(nordad->connectionInfo(), script), answerOfScript(postgres->connectionInfo(), script)) << script;
}

// A violation is the one foreign key error; the detail of a referenced row names its key values and the
// referencing table as PostgreSQL's does.
TEST_F(ForeignKeyQueries, ViolationsNameTheKeyAndTheRow) {
   ScratchDirectory home;
   auto errorOf = [&](const std::vector<std::string>& statements) {
      std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t"};
      for (const std::string& statement : statements) arguments.insert(arguments.end(), {"-c", statement});
      arguments.push_back(nordad->connectionInfo());
      return runClient(PSQL_PROGRAM, arguments, {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"},
         std::chrono::seconds(120)).err;
   };
   EXPECT_EQ(errorOf({"CREATE TABLE vp (k integer, j text, PRIMARY KEY (k, j))", "CREATE TABLE vc (x integer, y text, FOREIGN KEY (x, y) REFERENCES vp)",
      "INSERT INTO vp VALUES (1, 'a')", "INSERT INTO vc VALUES (1, 'a')"}), "");
   EXPECT_EQ(errorOf({"DELETE FROM vp"}),
      "ERROR:  foreign key constraint violation\n"
      "DETAIL:  Key (k, j)=(1, a) is still referenced from table \"vc\".\n");
   // A row that goes in is looked up in the referenced key as it goes in, and the lookup names the row's key.
   EXPECT_EQ(errorOf({"UPDATE vc SET y = 'b'"}),
      "ERROR:  foreign key constraint violation\nDETAIL:  Key (x, y)=(1, b) is not present in table \"vp\".\n");
   EXPECT_EQ(errorOf({"INSERT INTO vc VALUES (2, 'a')"}),
      "ERROR:  foreign key constraint violation\nDETAIL:  Key (x, y)=(2, a) is not present in table \"vp\".\n");
   EXPECT_EQ(errorOf({"TRUNCATE vp"}),
      "ERROR:  cannot truncate a table referenced in a foreign key constraint\nDETAIL:  Table \"vc\" references \"vp\".\n"
      "HINT:  Delete the rows of \"vp\" instead.\n");
   // An empty referencing table does not lift the refusal.
   EXPECT_EQ(errorOf({"TRUNCATE vc", "TRUNCATE vp"}),
      "ERROR:  cannot truncate a table referenced in a foreign key constraint\nDETAIL:  Table \"vc\" references \"vp\".\n"
      "HINT:  Delete the rows of \"vp\" instead.\n");
   EXPECT_EQ(errorOf({"DROP TABLE vc", "DROP TABLE vp"}), "");
}

// A script's embedded statements run without the checks that follow a statement: a DELETE or UPDATE that a
// checked key would have to check is refused, an INSERT is looked up as it goes in.
TEST(ForeignKeyScripts, ScriptsDoNotChangeRowsKeysGuard) {
   ServedNordad nordad({"--allow-experimental", "--experimental-index-creation=true", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE TABLE sp (k integer PRIMARY KEY)", "CREATE TABLE sc (x integer REFERENCES sp)",
      "INSERT INTO sp VALUES (1), (2)", "INSERT INTO sc VALUES (1)"}), "");
   const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"CREATE FUNCTION dp() RETURNS integer AS $$ delete from sp where k = 1; return 1; $$ LANGUAGE nordascript", "SELECT dp()"},
         "ERROR 0A000"},
      {{"CREATE FUNCTION up() RETURNS integer AS $$ update sp set k = 3 where k = 2; return 1; $$ LANGUAGE nordascript", "SELECT up()"},
         "ERROR 0A000"},
      {{"CREATE FUNCTION uc() RETURNS integer AS $$ update sc set x = 5; return 1; $$ LANGUAGE nordascript", "SELECT uc()"},
         "ERROR 0A000"},
      {{"CREATE FUNCTION ic() RETURNS integer AS $$ insert into sc values (5); return 1; $$ LANGUAGE nordascript", "SELECT ic()"},
         "ERROR 23503"},
      {{"CREATE FUNCTION dc() RETURNS integer AS $$ delete from sc; return 1; $$ LANGUAGE nordascript", "SELECT dc()",
          "SELECT count(*) FROM sc"}, "1\n0\n"},
   };
   for (const auto& [statements, answer] : cases) EXPECT_EQ(answerOf(nordad.connectionInfo(), statements), answer) << statements[0];
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT k FROM sp ORDER BY k"}), "1\n2\n");
}

TEST(ForeignKeyDatabases, AKeyIntoAnotherDatabaseIsRefused) {
   ScratchDirectory directory;
   ServedNordad nordad(directory.path, {});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string other = "\"" + (directory.path / "other.norda").string() + "\"";
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE DATABASE " + other, "CREATE TABLE k (a integer ASSUMED PRIMARY KEY)"}), "");
   const std::string attach = "ATTACH DATABASE " + other + " AS other";
   // With a second database attached, the main one is named by its path.
   const std::string main = "\"" + nordad.databasePath() + "\".public";
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {attach, "CREATE TABLE other.public.k (a integer ASSUMED PRIMARY KEY)",
      "CREATE TABLE " + main + ".c (x integer ASSUMED REFERENCES other.public.k)"}), "ERROR 42P17");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {attach, "CREATE TABLE other.public.c (x integer ASSUMED REFERENCES " + main + ".k)"}),
      "ERROR 42P17");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {attach, "CREATE TABLE other.public.c (x integer)",
      "ALTER TABLE other.public.c ADD ASSUMED FOREIGN KEY (x) REFERENCES " + main + ".k"}), "ERROR 42P17");
   // Within the attached database a key is taken.
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {attach, "CREATE TABLE other.public.d (x integer ASSUMED REFERENCES other.public.k)",
      "DROP TABLE other.public.k"}), "ERROR 2BP01");
}

TEST(ForeignKeyDurability, KeysAndDependenciesSurviveARestartAndAKill) {
   const std::vector<std::string> settings = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true"};
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, settings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE TABLE q (k integer ASSUMED PRIMARY KEY)",
         "CREATE TABLE c (x integer ASSUMED REFERENCES q)", "CREATE TABLE d (x integer)",
         "ALTER TABLE d ADD ASSUMED FOREIGN KEY (x) REFERENCES q",
         "CREATE FUNCTION seven() RETURNS integer IMMUTABLE AS $$ SELECT 7 $$ LANGUAGE sql",
         "CREATE TABLE e (a integer DEFAULT seven())", "ALTER TABLE d ADD COLUMN b integer DEFAULT seven() + 1"}), "");
      first.kill();
   }
   const std::vector<std::pair<std::string, std::string>> checks = {
      {"DROP TABLE q", "ERROR 2BP01"},
      {"DROP FUNCTION seven", "ERROR 2BP01"},
      {"INSERT INTO d (x) VALUES (1)", ""},
      {"SELECT x, b FROM d", "1|8\n"},
   };
   {
      ServedNordad second(directory.path, settings);
      ASSERT_TRUE(second.ready()) << second.failure();
      for (const auto& [statement, answer] : checks) EXPECT_EQ(answerOf(second.connectionInfo(), {statement}), answer) << statement;
      EXPECT_EQ(answerOf(second.connectionInfo(), {"DELETE FROM d"}), "");
   }
   ServedNordad third(directory.path, settings);
   ASSERT_TRUE(third.ready()) << third.failure();
   for (const auto& [statement, answer] : checks) EXPECT_EQ(answerOf(third.connectionInfo(), {statement}), answer) << statement;
   EXPECT_EQ(answerOf(third.connectionInfo(), {"DROP TABLE c", "DROP TABLE d", "DROP TABLE e", "DROP FUNCTION seven", "DROP TABLE q"}), "");
}

// The keys a DROP ... CASCADE took are gone after a kill -9 and the referencing rows are there; the table's
// other key still holds.
TEST(ForeignKeyDurability, KeysDroppedWithTheirTableStayGoneAfterAKill) {
   const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true"};
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, settings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE TABLE p (k integer PRIMARY KEY)", "CREATE TABLE q (k integer PRIMARY KEY)",
         "CREATE TABLE c (x integer REFERENCES p, y integer REFERENCES q)", "INSERT INTO p VALUES (1)",
         "INSERT INTO q VALUES (1)", "INSERT INTO c VALUES (1, 1)", "DROP TABLE p CASCADE", "INSERT INTO c VALUES (5, 1)"}), "");
      first.kill();
   }
   ServedNordad second(directory.path, settings);
   ASSERT_TRUE(second.ready()) << second.failure();
   const std::vector<std::pair<std::string, std::string>> checks = {
      {"SELECT x, y FROM c ORDER BY x", "1|1\n5|1\n"},
      {"INSERT INTO c VALUES (6, 1)", ""},
      {"INSERT INTO c VALUES (7, 2)", "ERROR 23503"},
      {"SELECT count(*) FROM pg_constraint WHERE contype = 'f'", "1\n"},
      {"CREATE TABLE p (k integer PRIMARY KEY)", ""},
      {"DROP TABLE p", ""},
      {"DROP TABLE q", "ERROR 2BP01"},
   };
   for (const auto& [statement, answer] : checks) EXPECT_EQ(answerOf(second.connectionInfo(), {statement}), answer) << statement;
}

TEST(ForeignKeyDurability, CheckedKeysHoldAfterAKillAndARestart) {
   const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true"};
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, settings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE TABLE p (k integer PRIMARY KEY)",
         "CREATE TABLE c (x integer REFERENCES p ON DELETE CASCADE)", "CREATE TABLE d (y integer REFERENCES p)",
         "CREATE TABLE t (id integer PRIMARY KEY, up integer REFERENCES t)", "INSERT INTO t VALUES (1, NULL), (2, 1)",
         "CREATE TABLE u (id integer PRIMARY KEY, up integer)", "INSERT INTO u VALUES (1, NULL), (2, 1)",
         "ALTER TABLE u ADD FOREIGN KEY (up) REFERENCES u",
         "INSERT INTO p VALUES (1), (2), (3)", "INSERT INTO c VALUES (1), (2)", "INSERT INTO d VALUES (2)"}), "");
      first.kill();
   }
   const std::vector<std::pair<std::string, std::string>> checks = {
      {"INSERT INTO c VALUES (4)", "ERROR 23503"},
      {"INSERT INTO d VALUES (4)", "ERROR 23503"},
      {"DELETE FROM p WHERE k = 2", "ERROR 23503"},
      {"TRUNCATE p", "ERROR 0A000"},
      {"INSERT INTO t VALUES (3, 4)", "ERROR 23503"},
      {"DELETE FROM t WHERE id = 1", "ERROR 23503"},
      // A key into its own table added by ALTER TABLE.
      {"INSERT INTO u VALUES (3, 4)", "ERROR 23503"},
      {"DELETE FROM u WHERE id = 1", "ERROR 23503"},
   };
   {
      ServedNordad second(directory.path, settings);
      ASSERT_TRUE(second.ready()) << second.failure();
      for (const auto& [statement, answer] : checks) EXPECT_EQ(answerOf(second.connectionInfo(), {statement}), answer) << statement;
      EXPECT_EQ(answerOf(second.connectionInfo(), {"DELETE FROM p WHERE k = 1", "SELECT x FROM c ORDER BY x"}), "2\n");
      second.kill();
   }
   ServedNordad third(directory.path, settings);
   ASSERT_TRUE(third.ready()) << third.failure();
   for (const auto& [statement, answer] : checks) EXPECT_EQ(answerOf(third.connectionInfo(), {statement}), answer) << statement;
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT x FROM c ORDER BY x"}), "2\n");
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT k FROM p ORDER BY k"}), "2\n3\n");
}

// A key change that cascaded is in the log: after a kill -9 the referencing rows hold the new keys, and the key
// still cascades, also after a clean restart; a checked key added by ALTER TABLE is still checked.
TEST(ForeignKeyDurability, CascadedKeyChangesSurviveAKill) {
   const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true"};
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, settings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE TABLE p (k integer PRIMARY KEY)",
         "CREATE TABLE c (x bigint REFERENCES p ON UPDATE CASCADE, y text)", "CREATE TABLE r (z integer REFERENCES p ON UPDATE RESTRICT)",
         "INSERT INTO p VALUES (1), (2), (3)", "INSERT INTO c VALUES (1, 'a'), (2, 'b')", "INSERT INTO r VALUES (3)",
         "UPDATE p SET k = k * 10 WHERE k < 3", "CREATE TABLE e (w integer)", "ALTER TABLE e ADD FOREIGN KEY (w) REFERENCES p"}), "");
      first.kill();
   }
   {
      ServedNordad second(directory.path, settings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT x, y FROM c ORDER BY y"}), "10|a\n20|b\n");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"UPDATE p SET k = 30 WHERE k = 3"}), "ERROR 23503");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"INSERT INTO e VALUES (99)"}), "ERROR 23503");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"UPDATE p SET k = 11 WHERE k = 10", "SELECT x, y FROM c ORDER BY y"}), "11|a\n20|b\n");
   }
   ServedNordad third(directory.path, settings);
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"UPDATE p SET k = 21 WHERE k = 20", "SELECT x, y FROM c ORDER BY y"}), "11|a\n21|b\n");
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT k FROM p ORDER BY k"}), "3\n11\n21\n");
}

}
}
