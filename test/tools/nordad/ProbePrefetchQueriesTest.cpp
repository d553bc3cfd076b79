// Hash-join probes straight over a table scan read the directory slots of a chunk's rows ahead in machine code
// before the rows probe, and then the first entries of those slots' chains: inner, semi, anti, outer and mark joins
// over keys of every conversion (integer against bigint and numeric, numeric scales, varchar against text, char(n),
// dates, two keys, NULL keys, a key expression that can fail, a residual of the scan) answer as PostgreSQL 15 does,
// on a server that compiles machine code first. The read-ahead runs only for tables whose directory holds more
// than 4096 slots, so the joins with `wide` (either side built) and `mids` (a directory a core's cache keeps, whose
// entries each worker still meets cold) and `rich` (built tuples of several lines) take it, those with `dims` do
// not; it reads a group of a chunk's rows ahead and consumes them before the next group.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct ProbePrefetchQueries : SharedDifferentialServers<ProbePrefetchQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE facts (k integer, v integer, n numeric(10, 2), s varchar(12), c char(4), d date)",
      "INSERT INTO facts SELECT g % 1499, g, (g % 700) / 4.0, 'w' || (g % 611), 'c' || (g % 37), DATE '1995-01-01' + g % 400 "
      "FROM generate_series(1, 20000) g",
      "INSERT INTO facts VALUES (NULL, 1, NULL, NULL, NULL, NULL), (NULL, 2, 1.25, 'w5', 'c5', DATE '1995-01-06')",
      "CREATE TABLE dims (k integer, b bigint, n numeric(12, 3), s text, c char(4), d date)",
      "INSERT INTO dims SELECT g * 3, g * 3, g / 8.0, 'w' || (g * 2), 'c' || (g % 11), DATE '1995-01-01' + g * 2 "
      "FROM generate_series(1, 400) g",
      "INSERT INTO dims VALUES (NULL, NULL, NULL, NULL, NULL, NULL)",
      // Keys below 15000 twice, the others once; chains of several entries with equal and unequal keys.
      "CREATE TABLE wide (k integer, s varchar(12), w integer)",
      "INSERT INTO wide SELECT g % 25000, 'w' || (g % 9000), g FROM generate_series(1, 40000) g",
      "INSERT INTO wide VALUES (NULL, NULL, 0), (NULL, 'w7', -1)",
      // Between 4096 and 32768 directory slots; keys 1 to 1000 twice.
      "CREATE TABLE mids (k integer, b bigint, s varchar(12))",
      "INSERT INTO mids SELECT g % 5000, g, 'w' || (g % 700) FROM generate_series(1, 6000) g",
      "INSERT INTO mids VALUES (NULL, NULL, NULL)",
      // Built tuples of one to several lines: long strings behind the fixed part, some of them over 192 bytes.
      "CREATE TABLE rich (k integer, a varchar(70), e char(30), d numeric(18, 4), b text)",
      "INSERT INTO rich SELECT g, 'long text of row ' || g || repeat('-', g % 40), 'e' || (g % 13), g / 7.0, "
      "CASE WHEN g % 5 = 0 THEN repeat('y', 180 + g % 90) || g WHEN g % 5 = 1 THEN NULL ELSE 'b' || g END "
      "FROM generate_series(1, 12000) g",
      "INSERT INTO rich VALUES (NULL, 'null key', 'e', 0, 'b')",
   };
};

TEST_F(ProbePrefetchQueries, AnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.k = f.k",
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.b = f.k",
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.n = f.n",
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.s = f.s",
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.c = f.c",
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.d = f.d",
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.k = f.k AND t.c = f.c",
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.k = f.k * 2",
      "SELECT count(*), sum(f.v) FROM facts f JOIN dims t ON t.k = f.k WHERE f.v < f.k + 5000",
      "SELECT count(*), sum(v) FROM facts f WHERE EXISTS (SELECT 1 FROM dims t WHERE t.k = f.k)",
      "SELECT count(*), sum(v) FROM facts f WHERE NOT EXISTS (SELECT 1 FROM dims t WHERE t.s = f.s)",
      "SELECT count(*), sum(v) FROM facts f WHERE f.k NOT IN (SELECT k FROM dims)",
      "SELECT count(*), sum(v) FROM facts f WHERE f.k NOT IN (SELECT k FROM dims WHERE k IS NOT NULL)",
      "SELECT f.k IN (SELECT b FROM dims) AS found, count(*) FROM facts f GROUP BY 1 ORDER BY 1",
      "SELECT count(*), count(t.k), sum(t.b) FROM facts f LEFT JOIN dims t ON t.k = f.k",
      "SELECT t.c, count(*), min(f.d), max(f.n) FROM facts f JOIN dims t ON t.d = f.d GROUP BY t.c ORDER BY 1",
   });
}

TEST_F(ProbePrefetchQueries, LargeTablesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*), sum(f.v), sum(w.w) FROM facts f JOIN wide w ON w.k = f.k",
      "SELECT count(*), sum(f.v), sum(w.w) FROM facts f JOIN wide w ON w.k = f.v",
      "SELECT count(*), sum(f.v), sum(w.w) FROM facts f JOIN wide w ON w.s = f.s AND w.k = f.k",
      "SELECT count(*), sum(f.v), sum(w.w) FROM facts f JOIN wide w ON w.k = f.v WHERE w.s <> f.s",
      "SELECT count(*), count(w.k), sum(w.w) FROM facts f LEFT JOIN wide w ON w.k = f.k * 17",
      "SELECT count(*), count(f.k), sum(w.w) FROM facts f RIGHT JOIN wide w ON w.k = f.v",
      "SELECT count(*), count(f.v), count(w.w) FROM facts f FULL JOIN wide w ON w.k = f.v + 20000",
      "SELECT count(*), sum(v) FROM facts f WHERE EXISTS (SELECT 1 FROM wide w WHERE w.k = f.v)",
      "SELECT count(*), sum(v) FROM facts f WHERE NOT EXISTS (SELECT 1 FROM wide w WHERE w.s = f.s)",
      "SELECT count(*), sum(w) FROM wide w WHERE NOT EXISTS (SELECT 1 FROM facts f WHERE f.v = w.k)",
      "SELECT count(*), sum(v) FROM facts f WHERE f.v NOT IN (SELECT k FROM wide WHERE k IS NOT NULL)",
      "SELECT f.v IN (SELECT k FROM wide WHERE k IS NOT NULL) AS found, count(*) FROM facts f GROUP BY 1 ORDER BY 1",
      // The rows of a chunk are read ahead and consumed in groups of 128; a limit leaves the scan within a group.
      "SELECT count(*) FROM (SELECT f.v FROM facts f JOIN wide w ON w.k = f.v LIMIT 700) s",
   });
}

// The read-ahead fetches every line of a matched entry's stored tuple that the probe's consumer reads.
TEST_F(ProbePrefetchQueries, WideStoredTuplesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*), sum(length(r.a)), max(r.a), min(r.e), sum(r.d), sum(length(r.b)), max(r.b) "
      "FROM facts f JOIN rich r ON r.k = f.v",
      "SELECT r.e, r.a, count(*), sum(f.v) FROM facts f JOIN rich r ON r.k = f.k GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2 LIMIT 20",
      "SELECT count(*), count(r.b), sum(length(r.b)), max(r.e) FROM facts f LEFT JOIN rich r ON r.k = f.v - 9000",
      "SELECT f.v, r.a, r.e, r.d, r.b FROM facts f JOIN rich r ON r.k = f.v WHERE f.v % 997 = 0 ORDER BY 1",
   });
}

TEST_F(ProbePrefetchQueries, MidSizeTablesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*), sum(f.v), sum(m.b) FROM facts f JOIN mids m ON m.k = f.v",
      "SELECT count(*), sum(f.v), sum(m.b) FROM facts f JOIN mids m ON m.b = f.k",
      "SELECT count(*), sum(f.v), sum(m.b) FROM facts f JOIN mids m ON m.k = f.v AND m.s = f.s",
      "SELECT count(*), count(m.k), sum(m.b) FROM facts f LEFT JOIN mids m ON m.k = f.v - 3",
      "SELECT count(*), sum(v) FROM facts f WHERE EXISTS (SELECT 1 FROM mids m WHERE m.k = f.v)",
      "SELECT count(*), sum(v) FROM facts f WHERE NOT EXISTS (SELECT 1 FROM mids m WHERE m.s = f.s)",
      "SELECT count(*), sum(v) FROM facts f WHERE f.v NOT IN (SELECT k FROM mids)",
      "SELECT count(*) FROM (SELECT f.v FROM facts f JOIN mids m ON m.k = f.v LIMIT 300) s",
   });
}

}
}
