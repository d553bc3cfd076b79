// Index nested-loop joins over psql on nordad, against PostgreSQL 15 holding the same tables and indexes: a few
// probing rows against a large keyed table look their partners up in its index (inner, outer, semi and anti joins; keys
// of one and of two columns, integer and text, in tables of both layouts; NULL and absent keys; restrictions and
// predicates on the looked-up rows; rows changed in the transaction, keys deleted and inserted again), EXPLAIN
// names the index the join looks up, and machine code of the joins passes the module verification.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> indexSettings = {"--allow-experimental", "--experimental-index-creation=true",
   "--experimental-storage-options=true", "--experimental-layout-columndynamic=true"};

const std::vector<std::string> schema = {
   "CREATE TABLE p (id integer PRIMARY KEY, name text, grp integer)",
   "INSERT INTO p SELECT g, 'p' || g, g % 7 FROM generate_series(1, 100000) g",
   "CREATE TABLE pt (k text PRIMARY KEY, v integer)",
   "INSERT INTO pt SELECT 'k' || g, g FROM generate_series(1, 50000) g",
   "CREATE TABLE p2 (a integer, b integer, v text, PRIMARY KEY (a, b))",
   "INSERT INTO p2 SELECT g / 10, g % 10, 'v' || g FROM generate_series(0, 99999) g",
   "CREATE TABLE s (a integer, w text)",
   "INSERT INTO s SELECT g % 50000, 'w' || g FROM generate_series(1, 100000) g",
   "CREATE TABLE q (pid integer, x integer, k text)",
   "INSERT INTO q VALUES (1, 10, 'k1'), (5, 50, 'k5'), (5, 51, 'k'), (NULL, 0, NULL), (200000, 1, 'k50001'), (99999, 3, 'k49999'), "
   "(7, 2, 'k7')",
   "ANALYZE p",
   "ANALYZE pt",
   "ANALYZE p2",
   "ANALYZE q",
};

// Each server's spelling of the same indexes, and a keyed table of the other layout on nordad.
const std::vector<std::string> nordadIndexes = {"CREATE INDEX s_a ON s USING oahash (a)", "ANALYZE s",
   "CREATE TABLE pc (id integer PRIMARY KEY, name text) WITH (layout = columndynamic, keyindextype = tree)",
   "INSERT INTO pc SELECT g, 'c' || g FROM generate_series(1, 100000) g", "ANALYZE pc"};
const std::vector<std::string> postgresIndexes = {"CREATE INDEX s_a ON s USING hash (a)", "ANALYZE s",
   "CREATE TABLE pc (id integer PRIMARY KEY, name text)", "INSERT INTO pc SELECT g, 'c' || g FROM generate_series(1, 100000) g",
   "ANALYZE pc"};

class IndexJoinQueries : public PsqlServerPairSuite<IndexJoinQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(indexSettings, schema, nordadIndexes, postgresIndexes); }
};

TEST_F(IndexJoinQueries, PartnersAreLookedUpAsTheHashJoinFindsThem) {
   servers->expectSameAnswers({
      {"SELECT q.x, p.id, p.name, p.grp FROM q JOIN p ON p.id = q.pid ORDER BY q.x"},
      {"SELECT q.x, p.name FROM q, p WHERE q.pid = p.id AND p.grp = 5 ORDER BY q.x"},
      {"SELECT q.x, p.name FROM q JOIN p ON p.id = q.pid AND p.grp < q.x ORDER BY q.x"},
      {"SELECT q.x, p.name FROM q JOIN p ON p.id = q.pid WHERE p.id > 4 AND q.x > 2 ORDER BY q.x"},
      {"SELECT q.x, p.name FROM q JOIN p ON p.id = q.pid WHERE p.name <> 'p5' ORDER BY q.x"},
      {"SELECT q.x, p.name FROM q JOIN p ON p.id = q.pid + 1 ORDER BY q.x"},
      {"SELECT count(*) FROM q JOIN p ON p.id = q.pid"},
      {"SELECT count(*) FROM (SELECT q.x FROM q JOIN p ON p.id = q.pid LIMIT 2) l"},
      {"SELECT q.x, pt.v FROM q JOIN pt ON pt.k = q.k ORDER BY q.x"},
      {"SELECT q.x, p2.v FROM q JOIN p2 ON p2.a = q.pid AND p2.b = q.x % 10 ORDER BY q.x"},
      {"SELECT q.x, p2.b, p2.v FROM q JOIN p2 ON p2.a = q.pid ORDER BY q.x, p2.b"},
      {"SELECT q.x, p2.b, p2.v FROM q JOIN p2 ON p2.a = q.pid AND p2.b > q.x % 10 ORDER BY q.x, p2.b"},
      {"SELECT q.x, p2.b FROM q LEFT JOIN p2 ON p2.a = q.pid AND p2.b < 3 ORDER BY q.x, p2.b"},
      {"SELECT q.x, s.w FROM q JOIN s ON s.a = q.pid ORDER BY q.x, s.w"},
      {"SELECT q.x, p.name, pt.v FROM q JOIN p ON p.id = q.pid JOIN pt ON pt.k = q.k ORDER BY q.x"},
      {"SELECT q.x, pc.name FROM q JOIN pc ON pc.id = q.pid ORDER BY q.x"},
      {"SELECT q.x, pc.name FROM q LEFT JOIN pc ON pc.id = q.pid ORDER BY q.x"},
      {"SELECT x FROM q WHERE NOT EXISTS (SELECT 1 FROM pc WHERE pc.id = q.pid) ORDER BY x"},
      {"BEGIN", "DELETE FROM pc WHERE id = 5", "UPDATE pc SET name = 'changed' WHERE id = 7", "SELECT q.x, pc.name FROM q JOIN pc ON pc.id = q.pid ORDER BY q.x",
       "ROLLBACK"},
   });
}

// A left row without a partner is handed on once, with NULL right columns.
TEST_F(IndexJoinQueries, OuterJoinsKeepRowsWithoutPartners) {
   servers->expectSameAnswers({
      {"SELECT q.x, p.id, p.name FROM q LEFT JOIN p ON p.id = q.pid ORDER BY q.x"},
      {"SELECT q.x, p.name FROM q LEFT JOIN p ON p.id = q.pid AND p.grp = 5 ORDER BY q.x"},
      {"SELECT q.x, p.name FROM q LEFT JOIN p ON p.id = q.pid AND q.x > 5 ORDER BY q.x"},
      {"SELECT q.x, p.name FROM q LEFT JOIN p ON p.id = q.pid AND p.grp < q.x ORDER BY q.x"},
      {"SELECT q.x FROM q LEFT JOIN p ON p.id = q.pid WHERE p.id IS NULL ORDER BY q.x"},
      {"SELECT q.x, s.w FROM q LEFT JOIN s ON s.a = q.pid ORDER BY q.x, s.w"},
      {"SELECT q.x, pt.v, p.name FROM q LEFT JOIN pt ON pt.k = q.k LEFT JOIN p ON p.id = pt.v ORDER BY q.x"},
      {"SELECT count(*) FROM (SELECT q.x FROM q LEFT JOIN s ON s.a = q.pid LIMIT 3) l"},
      {"SELECT q.x, coalesce(p.name, 'none') FROM q LEFT JOIN p ON p.id = q.pid ORDER BY q.x"},
   });
}

TEST_F(IndexJoinQueries, SemiAndAntiJoinsLookUpOnePartner) {
   servers->expectSameAnswers({
      {"SELECT x FROM q WHERE EXISTS (SELECT 1 FROM p WHERE p.id = q.pid) ORDER BY x"},
      {"SELECT x FROM q WHERE NOT EXISTS (SELECT 1 FROM p WHERE p.id = q.pid) ORDER BY x"},
      {"SELECT x FROM q WHERE EXISTS (SELECT 1 FROM p WHERE p.id = q.pid AND p.grp = 1) ORDER BY x"},
      {"SELECT x FROM q WHERE NOT EXISTS (SELECT 1 FROM p WHERE p.id = q.pid AND p.grp = 1) ORDER BY x"},
      {"SELECT x FROM q WHERE EXISTS (SELECT 1 FROM s WHERE s.a = q.pid) ORDER BY x"},
      {"SELECT x FROM q WHERE NOT EXISTS (SELECT 1 FROM s WHERE s.a = q.pid AND s.w <> 'w5') ORDER BY x"},
      {"SELECT x FROM q WHERE EXISTS (SELECT 1 FROM pt WHERE pt.k = q.k AND q.x > 5) ORDER BY x"},
      {"SELECT x FROM q WHERE NOT EXISTS (SELECT 1 FROM pt WHERE pt.k = q.k AND q.x > 5) ORDER BY x"},
      {"SELECT x FROM q WHERE pid IN (SELECT id FROM p) ORDER BY x"},
   });
}

// Rows the transaction changed are looked up as it sees them; a rollback brings the old ones back.
TEST_F(IndexJoinQueries, ChangedRowsArePartnersAsTheTransactionSeesThem) {
   servers->expectSameAnswers({
      {"BEGIN", "DELETE FROM p WHERE id = 1", "UPDATE p SET name = 'changed' WHERE id = 5", "INSERT INTO p VALUES (200000, 'new', 0)",
       "SELECT q.x, p.name FROM q JOIN p ON p.id = q.pid ORDER BY q.x", "SELECT x FROM q WHERE NOT EXISTS (SELECT 1 FROM p WHERE p.id = q.pid) ORDER BY x",
       "ROLLBACK"},
      {"SELECT q.x, p.name FROM q JOIN p ON p.id = q.pid ORDER BY q.x"},
      // A key deleted and inserted again, in both layouts: its index holds both rows, of which the join takes the one it sees.
      {"BEGIN", "DELETE FROM p WHERE id IN (1, 5)", "INSERT INTO p VALUES (5, 'again', 1), (1, 'once more', 2)",
       "DELETE FROM p WHERE id = 5", "INSERT INTO p VALUES (5, 'and again', 3)", "SELECT q.x, p.name, p.grp FROM q JOIN p ON p.id = q.pid ORDER BY q.x",
       "SELECT q.x, p.name FROM q LEFT JOIN p ON p.id = q.pid ORDER BY q.x",
       "DELETE FROM pc WHERE id = 7", "INSERT INTO pc VALUES (7, 'back')", "SELECT q.x, pc.name FROM q JOIN pc ON pc.id = q.pid ORDER BY q.x",
       "SELECT q.x, pc.name FROM q LEFT JOIN pc ON pc.id = q.pid ORDER BY q.x", "ROLLBACK"},
   });
}

TEST_F(IndexJoinQueries, ExplainNamesTheIndexTheJoinLooksUp) {
   struct Case {
      const char* query;
      const char* index;
   };
   const Case cases[] = {
      {"SELECT q.x, p.name FROM q JOIN p ON p.id = q.pid", "index p_pkey"},
      {"SELECT q.x, pt.v FROM q JOIN pt ON pt.k = q.k", "index pt_pkey"},
      {"SELECT q.x, p2.v FROM q JOIN p2 ON p2.a = q.pid AND p2.b = q.x", "index p2_pkey"},
      {"SELECT q.x, s.w FROM q JOIN s ON s.a = q.pid", "index s_a"},
      {"SELECT q.x, p2.v FROM q JOIN p2 ON p2.a = q.pid", "index p2_pkey"},
      {"SELECT q.x, pc.name FROM q JOIN pc ON pc.id = q.pid", "index pc_pkey"},
      {"SELECT x FROM q WHERE NOT EXISTS (SELECT 1 FROM p WHERE p.id = q.pid)", "index p_pkey"},
      {"SELECT q.x, p.name FROM q LEFT JOIN p ON p.id = q.pid", "index p_pkey"},
   };
   for (const Case& c : cases) {
      std::string plan = explained(c.query);
      EXPECT_NE(plan.find("indexnl"), std::string::npos) << c.query << "\n" << plan;
      EXPECT_NE(plan.find(c.index), std::string::npos) << c.query << "\n" << plan;
   }
   // The looked-up table is never scanned: its scan hands on no row.
   for (const char* query : {"SELECT q.x, p.name FROM q JOIN p ON p.id = q.pid", "SELECT q.x, p.name FROM q LEFT JOIN p ON p.id = q.pid",
                             "SELECT x FROM q WHERE NOT EXISTS (SELECT 1 FROM p WHERE p.id = q.pid)"}) {
      std::string analyzed = explained(std::string("(ANALYZE, VERBOSE) ") + query);
      size_t right = analyzed.find("\"from\": \"p\"");
      ASSERT_NE(right, std::string::npos) << query << "\n" << analyzed;
      size_t count = analyzed.find("\"tuplecount\"", right);
      ASSERT_NE(count, std::string::npos) << query << "\n" << analyzed;
      EXPECT_EQ(analyzed.substr(count, 16), "\"tuplecount\": 0}") << query << "\n" << analyzed;
   }
}

// Machine code with every generated module verified. An outer join's ways out before the lookup (a NULL key, a
// failed predicate of the left row, a rule-out by the restrictions) enter its loop over the partners, so the
// values that loop reads must be computed before the first of them; a module that breaks this is refused, or
// crashes the compiler when it is not verified.
const std::vector<std::string> compiledSettings = {"--allow-experimental", "--experimental-index-creation=true",
   "--initial-compilation-mode=o", "--verify-llvm-module=true"};

const std::vector<std::string> smallSchema = {
   "CREATE TABLE k (id integer PRIMARY KEY, name text, grp integer)",
   "INSERT INTO k SELECT g, 'k' || g, g % 3 FROM generate_series(1, 2000) g",
   "CREATE TABLE k2 (a integer, b integer, v text, PRIMARY KEY (a, b))",
   "INSERT INTO k2 SELECT g / 4, g % 4, 'v' || g FROM generate_series(0, 3999) g",
   "CREATE TABLE r (pid integer, x integer, t text)",
   "INSERT INTO r VALUES (1, 10, 'a'), (5, 50, 'b'), (NULL, 0, 'c'), (99999, 1, NULL), (7, 2, 'a'), (2, NULL, 'b')",
   "ANALYZE k",
   "ANALYZE k2",
   "ANALYZE r",
};

class CompiledIndexJoinQueries : public PsqlServerPairSuite<CompiledIndexJoinQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(compiledSettings, smallSchema); }
};

TEST_F(CompiledIndexJoinQueries, OuterJoinsWithoutALookupCompileAndAnswer) {
   const std::vector<std::string> queries = {
      "SELECT r.x, k.name FROM r LEFT JOIN k ON k.id = r.pid ORDER BY r.x",
      "SELECT r.x, k.name FROM r LEFT JOIN k ON k.id = r.pid AND r.x > 5 ORDER BY r.x",
      "SELECT r.x, k.name FROM r LEFT JOIN k ON k.id = r.pid AND k.grp = 1 ORDER BY r.x",
      "SELECT r.x, k.name FROM r LEFT JOIN k ON k.id = r.pid + 1 AND k.grp < r.x ORDER BY r.x",
      "SELECT r.x, k2.b, k2.v FROM r LEFT JOIN k2 ON k2.a = r.pid ORDER BY r.x, k2.b",
      "SELECT r.x, k2.v FROM r LEFT JOIN k2 ON k2.a = r.pid AND k2.b = r.x % 4 ORDER BY r.x",
      // The filter above the join keeps the rows of the missing partners.
      "SELECT r.x FROM r LEFT JOIN k ON k.id = r.pid WHERE r.t >= ANY (SELECT t FROM r WHERE false) OR k.grp = r.x ORDER BY r.x",
      "SELECT r.x, k.name FROM r JOIN k ON k.id = r.pid ORDER BY r.x",
      "SELECT r.x FROM r WHERE NOT EXISTS (SELECT 1 FROM k WHERE k.id = r.pid) ORDER BY r.x",
   };
   for (const std::string& query : queries) {
      servers->expectSameAnswers({{query}});
      EXPECT_NE(explained(query).find("indexnl"), std::string::npos) << query;
   }
}

}
}
