// A LIMIT that ends its input on nordad against PostgreSQL 15: once the limit has passed its rows, the scans,
// sequences and VALUES lists below it stop, so inputs far too long to run to their end answer, rows past the
// limit are never computed (a later row that would raise leaves no error, also where parallel workers of a table,
// sequence, hash table or temporary result scan reach it),
// and parallel workers still pass exactly the limit's number of rows. Limits inside subqueries, joins, UNION ALL branches, LATERAL and cursors
// stop their own pipeline only; a limit above a join stops its probing side, one above UNION ALL keeps the later
// branches from starting once it has its rows; a limit above a sorted subquery folds into its sort and keeps its order, one above DISTINCT without an
// order keeps any distinct rows, and an uncorrelated EXISTS reads its subquery's first row only.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// The rows after the limit's last one are not looked at: the row that would divide by zero comes later.
const std::vector<std::string> rowsPastTheLimit = {
   "SELECT x FROM far WHERE 1 / (x - 20000) <> 7 LIMIT 2",
   "SELECT x FROM far WHERE 1 / (x - 5000) <> 7 AND x % 3 = 0 LIMIT 3",
   "SELECT g FROM generate_series(1, 10) g WHERE 1 / (g - 4) <> 7 LIMIT 3",
   "SELECT g FROM generate_series(1.5, 10.5, 1) g WHERE 1 / (g - 4.5) <> 7 LIMIT 3",
   "SELECT x FROM (VALUES (1), (2), (3), (4)) v(x) WHERE 1 / (x - 4) <> 7 LIMIT 3",
   // The limit is not reached before the faulty row: both raise.
   "SELECT x FROM t WHERE 1 / (x - 4) <> 7 LIMIT 4",
   "SELECT g FROM generate_series(1, 10) g WHERE 1 / (g - 4) <> 7 LIMIT 4",
   "SELECT count(*) FROM (SELECT x FROM t LIMIT 20) s",
   // An offset's rows count as the limit's: the faulty row comes after both, or among them.
   "SELECT g FROM generate_series(1, 10) g WHERE 1 / (g - 4) <> 7 OFFSET 1 LIMIT 2",
   "SELECT x FROM (VALUES (1), (2), (3), (4)) v(x) WHERE 1 / (x - 4) <> 7 OFFSET 2 LIMIT 1",
   "SELECT g FROM generate_series(1, 10) g WHERE 1 / (g - 4) <> 7 OFFSET 1 LIMIT 3",
};

// Parallel workers run pieces of the input side by side: one reaching a faulty row far behind the rows the limit
// passes leaves no error (the rows with c from 150000 on divide by zero or overflow), also where the limit ends a
// pipeline nested into the scan's (LATERAL). Where the limit is not used up without the faulty rows, or a row the
// limit passed is faulty, both raise.
const std::vector<std::string> parallelRowsPastTheLimit = {
   "SELECT count(*) FROM (SELECT c FROM big WHERE 1 / (c / 150000 - 1) <> 7 LIMIT 1000) l",
   "SELECT count(*) FROM (SELECT g FROM generate_series(1, 1000000) g WHERE 1 / (g / 500000 - 1) <> 7 LIMIT 5) l",
   "SELECT count(*) FROM (SELECT * FROM big, LATERAL (SELECT c * 10000 AS m) b LIMIT 5) l",
   "SELECT count(*) FROM (SELECT * FROM big, LATERAL generate_series(1, c * 10000) g LIMIT 5) l",
   "SELECT count(*) FROM (SELECT * FROM big b, LATERAL (SELECT * FROM generate_series(1, 3) g WHERE 1 / (b.c / 150000 - 1) <> 7) s LIMIT 5) l",
   "SELECT count(*) FROM (SELECT c FROM big WHERE 1 / (c / 150000 - 1) <> 7 LIMIT 200000) l",
   "SELECT count(*) FROM (SELECT g FROM generate_series(1, 1000000) g WHERE 1 / (g / 500000 - 1) <> 7 LIMIT 600000) l",
   "SELECT sum(1 / (c - 150000)) FROM (SELECT c FROM big LIMIT 300000) l",
   "SELECT sum(c * 10000) FROM (SELECT c FROM big LIMIT 300000) l",
   // With an offset the limit's rows come after the offset's.
   "SELECT count(*) FROM (SELECT c FROM big WHERE 1 / (c / 150000 - 1) <> 7 OFFSET 10 LIMIT 1000) l",
   "SELECT count(*) FROM (SELECT g FROM generate_series(1, 1000000) g WHERE 1 / (g / 500000 - 1) <> 7 OFFSET 3 LIMIT 5) l",
   "SELECT count(*) FROM (SELECT c FROM big WHERE 1 / (c / 150000 - 1) <> 7 OFFSET 149990 LIMIT 20) l",
   // The scan's first piece of rows (c from 1 to 1024) runs before the others: its faulty row comes after the
   // limit's rows or among them, and the limit is used up in it, just past it, or pieces later.
   "SELECT count(*) FROM (SELECT c FROM big WHERE 1 / (c - 500) <> 7 LIMIT 5) l",
   "SELECT count(*) FROM (SELECT c FROM big WHERE 1 / (c - 500) <> 7 LIMIT 600) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big WHERE 1 / (c - 2000) <> 7 LIMIT 1024) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big WHERE 1 / (c - 2000) <> 7 LIMIT 1025) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big WHERE 1 / (c - 200000) <> 7 LIMIT 1500) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big WHERE c % 1000 = 0 LIMIT 2) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big WHERE c > 299000 LIMIT 999) l",
};

// The same where the parallel source is a hash table (the groups of a GROUP BY, built from a parallel and from a
// serial input, and an outer join's rows) or a temporary result (a limited WITH query read twice): the filter's
// faulty rows (c a multiple of 50000) are rare, so the limit passes its rows before PostgreSQL reaches one; where
// the limit needs every row, both raise.
const std::vector<std::string> otherSourcesRowsPastTheLimit = {
   "SELECT count(*) FROM (SELECT k FROM (SELECT c AS k, count(*) AS n FROM big GROUP BY 1) g WHERE 1 / (n + k % 50000 - 1) <> 7 LIMIT 1000) l",
   "SELECT count(*) FROM (SELECT k FROM (SELECT c AS k, count(*) AS n FROM big GROUP BY 1) g WHERE 1 / (n + k % 50000 - 1) <> 7 LIMIT 299995) l",
   "SELECT count(*) FROM (SELECT k FROM (SELECT x AS k, count(*) AS n FROM far GROUP BY 1) g WHERE 1 / (n + k % 5000 - 1) <> 7 LIMIT 5) l",
   "SELECT count(*) FROM (SELECT * FROM small RIGHT JOIN big b ON small.a = b.a WHERE 1 / (b.c % 50000 + coalesce(small.a, 0)) <> 7 LIMIT 41) l",
   "SELECT count(*) FROM (SELECT * FROM small FULL JOIN big b ON small.a = b.a WHERE 1 / (b.c % 50000 + coalesce(small.a, 0)) <> 7 LIMIT 41) l",
   "WITH l AS (SELECT c FROM big LIMIT 300000) SELECT * FROM (SELECT count(*) FROM (SELECT c FROM l WHERE 1 / (c % 50000) <> 7 LIMIT 1000) x) a, "
   "(SELECT count(*) FROM l) b",
   "WITH l AS (SELECT c FROM big LIMIT 300000) SELECT * FROM (SELECT count(*) FROM (SELECT c FROM l WHERE 1 / (c % 50000) <> 7 LIMIT 299995) x) a, "
   "(SELECT count(*) FROM l) b",
};

// Inputs that would not end in a day end at the limit; parallel workers pass exactly its number of rows, each once.
const std::vector<std::string> longInputs = {
   "SELECT count(*), count(DISTINCT g) FROM (SELECT g FROM generate_series(1, 1000000000000) g LIMIT 3) l",
   "SELECT count(*), count(DISTINCT g), sum(g % 1000) FROM (SELECT g FROM generate_series(1, 1000000000000) g WHERE g % 1000 = 7 LIMIT 5) l",
   "SELECT count(*), count(DISTINCT g) FROM (SELECT g FROM generate_series(1, 1000000000000) g LIMIT 54321) l",
   // The one row that passes ends the workers that look for a next one.
   "SELECT g FROM generate_series(1, 1000000000000) g WHERE g = 17 LIMIT 1",
   // Any passing row may be the one fetched (workers race for it); the count is what must agree.
   "SELECT count(*), min(g) > 5 FROM (SELECT g FROM generate_series(1, 1000000000000) g WHERE g > 5 FETCH FIRST ROW ONLY) l",
   "SELECT sum(g) FROM (SELECT g FROM generate_series(1, 1000000000000) g WHERE g IN (17, 40000, 3000000) LIMIT 3) l",
   "SELECT c FROM big WHERE c = 299999 LIMIT 1",
   // Sequences of other types, sequences per row of a table, and a table per row of a sequence.
   "SELECT count(*) FROM (SELECT * FROM generate_series(1.5, 1000000000000.5, 1) g LIMIT 3) l",
   "SELECT count(*) FROM (SELECT * FROM generate_series(timestamp '2000-01-01', timestamp '9000-01-01', interval '1 second') g LIMIT 3) l",
   "SELECT count(*) FROM (SELECT * FROM big, LATERAL generate_series(1, big.c::bigint * 1000000000) g LIMIT 5) l",
   "SELECT count(*) FROM (SELECT * FROM generate_series(1, 1000000000000) g, big LIMIT 5) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big LIMIT 1) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big LIMIT 25000) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big LIMIT 299999) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big LIMIT 300000) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT c FROM big LIMIT 1000000) l",
   "SELECT count(*), min(c), max(c) FROM (SELECT c FROM big WHERE c > 299990 LIMIT 5) l",
   "SELECT count(*) FROM (SELECT c FROM big WHERE c % 7 = 3 LIMIT 30000) l",
   // Recursions without end, whose rows a limit reads one for one (through columns computed from them): once a step
   // has left the limit's rows (and the offset's) no further step runs.
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r LIMIT 5",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM r) SELECT n FROM r LIMIT 5",
   "WITH RECURSIVE r(n, s) AS (SELECT 1, 'a'::text UNION ALL SELECT n + 1, s || 'b' FROM r) SELECT n * 2, s FROM r LIMIT 4",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r LIMIT 3 OFFSET 2",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r OFFSET 2 ROWS FETCH FIRST ROW ONLY",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*), sum(n) FROM (SELECT n FROM r LIMIT 54321) l",
   // Each step doubles the rows: the limit is reached inside a step.
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n * 2 + b FROM r, (VALUES (0), (1)) v(b)) "
   "SELECT count(*), count(DISTINCT n) FROM (SELECT n FROM r LIMIT 1000) l",
   "SELECT (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r LIMIT 1)",
   "SELECT x FROM t WHERE x IN (WITH RECURSIVE r(n) AS (SELECT 2 UNION ALL SELECT n + 2 FROM r) SELECT n FROM r LIMIT 3) ORDER BY x",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT * FROM (SELECT n FROM r LIMIT 4) a JOIN t ON t.x = a.n ORDER BY 1",
};

// A limit stops the pipeline that ends in it, never one that feeds something else: a join's other side is built in
// full, and a limit per branch or per outer row counts its own rows.
const std::vector<std::string> insideLargerQueries = {
   // Every row of the limited side has one partner among the c up to 100.
   "SELECT count(*) FROM (SELECT * FROM big LIMIT 700) b JOIN (SELECT a FROM big WHERE c <= 100) p ON b.a = p.a",
   "SELECT count(*) FROM (SELECT a FROM big WHERE c <= 100) p JOIN (SELECT * FROM big LIMIT 70000) b ON b.a = p.a",
   "SELECT count(*) FROM big JOIN (SELECT 5 AS k FROM generate_series(1, 1000000000000) g LIMIT 3) s ON big.a = s.k",
   "SELECT count(*) FROM (SELECT * FROM big JOIN small ON big.a = small.a LIMIT 700) j",
   "SELECT count(*) FROM (SELECT * FROM small JOIN big ON big.a = small.a LIMIT 8000) j",
   // UNION ALL: a limit above all branches, and one inside each.
   "SELECT count(*) FROM (SELECT * FROM (SELECT c FROM big UNION ALL SELECT g FROM generate_series(1, 1000000000000) g) u LIMIT 400000) l",
   "SELECT count(*) FROM (SELECT * FROM (SELECT c FROM big UNION ALL SELECT x FROM t) u LIMIT 300005) l",
   "SELECT count(*) FROM ((SELECT c FROM big LIMIT 5) UNION ALL (SELECT g FROM generate_series(1, 1000000000000) g LIMIT 6) "
   "UNION ALL (SELECT x FROM t LIMIT 2) UNION ALL (SELECT h FROM generate_series(1, 1000000000000) h LIMIT 4)) u",
   // In the select list and WHERE.
   "SELECT (SELECT count(*) FROM (SELECT 1 FROM generate_series(1, 1000000000000) g LIMIT 4) q), "
   "(SELECT count(*) FROM (SELECT 1 FROM big LIMIT 9) r)",
   "SELECT x FROM t WHERE EXISTS (SELECT 1 FROM generate_series(1, 1000000000000) g WHERE g > 5 LIMIT 1) ORDER BY x",
   "SELECT x FROM t WHERE x IN (SELECT x FROM far WHERE 1 / (x - 20000) <> 7 LIMIT 3) ORDER BY x",
   // A limit in a WITH query read twice.
   "WITH l AS (SELECT c FROM big LIMIT 10) SELECT count(*) FROM l a, l b",
   // LATERAL: the limit counts the rows of each outer row.
   "SELECT s.a, count(*) FROM small s, LATERAL (SELECT * FROM generate_series(1, 100000) g WHERE g % 10 = s.a LIMIT 2) l "
   "GROUP BY s.a ORDER BY s.a",
   "SELECT s.a, count(*), count(DISTINCT l.x) FROM small s, LATERAL (SELECT x FROM far WHERE x >= s.a LIMIT 2000) l "
   "GROUP BY s.a ORDER BY s.a",
};

// Above operators that produce their rows in a pipeline of their own (outer joins' unmatched rows, groups, windows,
// set operations, recursion, samples).
const std::vector<std::string> aboveOtherOperators = {
   "SELECT count(*) FROM (SELECT * FROM big b WHERE NOT EXISTS (SELECT 1 FROM small WHERE small.a = b.a) LIMIT 31) l",
   "SELECT count(*) FROM (SELECT * FROM big b LEFT JOIN small ON small.a = b.a LIMIT 37) l",
   "SELECT count(*) FROM (SELECT * FROM small RIGHT JOIN big b ON small.a = b.a LIMIT 41) l",
   "SELECT count(*) FROM (SELECT * FROM small FULL JOIN big b ON small.a = b.a LIMIT 43) l",
   "SELECT count(*) FROM (SELECT * FROM small FULL JOIN t ON small.a = t.x + 2 LIMIT 11) l",
   "SELECT count(*) FROM (SELECT * FROM small, big LIMIT 47) l",
   "SELECT count(*) FROM (SELECT c FROM big WHERE c IN (SELECT a FROM big) LIMIT 29) l",
   "SELECT count(*) FROM (SELECT a, count(*) FROM big GROUP BY a LIMIT 13) l",
   "SELECT count(*) FROM (SELECT DISTINCT a FROM big LIMIT 19) l",
   "SELECT count(*) FROM (SELECT c, row_number() OVER (ORDER BY c) FROM big LIMIT 11) l",
   "SELECT count(*) FROM (SELECT a FROM big INTERSECT SELECT c FROM big LIMIT 17) l",
   "SELECT count(*) FROM (SELECT c FROM big TABLESAMPLE SYSTEM (50) LIMIT 23) l",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300000) SELECT count(*) FROM (SELECT n FROM r LIMIT 7) l",
   // A limit above a sort, a filter, DISTINCT or an aggregate of the recursion's rows reads them all.
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 20) SELECT n FROM r ORDER BY n DESC LIMIT 3",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 100) SELECT n FROM r WHERE n % 7 = 0 LIMIT 2",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 100) SELECT count(*) FROM (SELECT DISTINCT n / 10 FROM r LIMIT 5) l",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 100) SELECT count(*), sum(n) FROM r LIMIT 1",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 100) SELECT n % 3, count(*) FROM r GROUP BY 1 ORDER BY 1 LIMIT 2",
   // Limits in a row, the smaller one ending the pipeline.
   "SELECT count(*) FROM (SELECT * FROM (SELECT c FROM big LIMIT 50000) a LIMIT 3) b",
   "SELECT count(*) FROM (SELECT * FROM (SELECT c FROM big LIMIT 3) a LIMIT 50000) b",
   "SELECT count(*) FROM (SELECT c FROM big LIMIT 0) l",
};

// A limit above a sorted subquery, through columns computed from its rows, keeps the sort's first rows in its order
// (PostgreSQL reads the subquery's rows in its order too): the sort keeps only those, so that a computed column of
// a row past them raises nothing. Offsets of both add up; where the outer offset passes all the sort's rows, or a
// filter or DISTINCT lies in between, the answer is what must agree.
const std::vector<std::string> sortedThenLimitedAgain = {
   "SELECT * FROM (SELECT c FROM big ORDER BY c DESC LIMIT 50000) s LIMIT 5",
   "SELECT c * 2, c % 7 FROM (SELECT a, c FROM big ORDER BY a, c DESC LIMIT 100000) s LIMIT 4",
   "SELECT * FROM (SELECT c FROM big ORDER BY c DESC LIMIT 50000 OFFSET 7) s OFFSET 3 LIMIT 4",
   "SELECT * FROM (SELECT c FROM big ORDER BY c LIMIT 20) s OFFSET 15",
   "SELECT * FROM (SELECT c FROM big ORDER BY c LIMIT 20) s OFFSET 15 LIMIT 100",
   "SELECT * FROM (SELECT c FROM big ORDER BY c LIMIT 20) s OFFSET 20 LIMIT 3",
   "SELECT * FROM (SELECT c FROM big ORDER BY c LIMIT 20) s OFFSET 25 LIMIT 3",
   "SELECT * FROM (SELECT * FROM (SELECT c FROM big ORDER BY c DESC LIMIT 1000) a LIMIT 100) b LIMIT 3",
   "SELECT 1 / (c - 299990) FROM (SELECT c FROM big ORDER BY c LIMIT 299995) s LIMIT 4",
   "SELECT 1 / (c - 299990) FROM (SELECT c FROM big ORDER BY c LIMIT 299995) s LIMIT 299992",
   "SELECT count(*), sum(c) FROM (SELECT * FROM (SELECT c FROM big ORDER BY c DESC LIMIT 100) s LIMIT 30) l",
   "SELECT count(*) FROM (SELECT * FROM (SELECT c FROM big ORDER BY c LIMIT 100) s WHERE c % 2 = 0 LIMIT 30) l",
   "SELECT count(*) FROM (SELECT * FROM (SELECT DISTINCT a FROM big ORDER BY a LIMIT 50) s LIMIT 30) l",
   "SELECT count(*) FROM (SELECT * FROM (SELECT c FROM big ORDER BY c LIMIT 10) s LIMIT 0) l",
   // A WITH query read twice keeps all its rows for the reference without the limit; per outer row, each limit
   // counts that row's sorted rows.
   "WITH s AS (SELECT c FROM big ORDER BY c LIMIT 100) SELECT * FROM (SELECT * FROM s LIMIT 5) a, (SELECT count(*) FROM s) b ORDER BY 1",
   "SELECT x, (SELECT count(*) FROM (SELECT * FROM (SELECT c FROM big WHERE big.a = t.x ORDER BY c DESC LIMIT 10) s LIMIT 3) q), "
   "(SELECT sum(c) FROM (SELECT * FROM (SELECT c FROM big WHERE big.a = t.x ORDER BY c DESC LIMIT 10) s OFFSET 8) q) FROM t ORDER BY x",
};

// A subquery's order holds above it where a LIMIT or OFFSET cuts its rows or they are the result, also through a
// WHERE, a select list, another subquery and a UNION's order, for a key outside the select list, and where the
// subquery cuts rows of its own; an aggregate over it reads all its rows.
const std::vector<std::string> orderedSubqueriesBelow = {
   "SELECT * FROM (SELECT c FROM big ORDER BY c) s LIMIT 3",
   "SELECT * FROM (SELECT c FROM big ORDER BY c) s LIMIT 3 OFFSET 5",
   "SELECT * FROM (SELECT c FROM big ORDER BY c DESC) s OFFSET 299995",
   "SELECT c FROM (SELECT a, c FROM big ORDER BY a DESC, c) s WHERE c % 7 = 0 LIMIT 4",
   "SELECT c + 1, a FROM (SELECT a, c FROM big ORDER BY c DESC LIMIT 1000) s WHERE c % 2 = 0 LIMIT 3",
   "SELECT * FROM (SELECT * FROM (SELECT c FROM big ORDER BY c) a) b LIMIT 3",
   "SELECT * FROM (SELECT c FROM big WHERE c < 20 ORDER BY c DESC) s",
   "SELECT c FROM (SELECT c FROM big ORDER BY c % 1000 DESC, c) s LIMIT 5",
   "SELECT * FROM (SELECT c FROM big WHERE c < 5 UNION ALL SELECT c FROM big WHERE c > 299997 ORDER BY 1 DESC) s LIMIT 4",
   "SELECT count(*), min(c), max(c) FROM (SELECT c FROM big ORDER BY c DESC) s",
};

// A limit above a join stops the side that feeds it row by row once it has its rows; the other side is built in
// full. Inner, semi, anti and outer joins (whose unmatched rows of the built side come after the others), joins
// above a grouping and joined again, offsets, limits of 0 and beyond the join's rows, and a limit per outer row of
// a correlated subquery. The c from 1 to 300000 have a = c % 100; the row c = 250001 (a = 1) would divide by zero.
const std::vector<std::string> joinsUnderALimit = {
   "SELECT count(*) FROM (SELECT * FROM big JOIN small ON big.a = small.a LIMIT 0) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT * FROM big JOIN small ON big.a = small.a LIMIT 1000000) l",
   "SELECT count(*), count(DISTINCT c), min(sa) >= 1, max(sa) <= 3 FROM (SELECT big.c, small.a AS sa FROM big JOIN small ON big.a = small.a LIMIT 50) l",
   "SELECT count(*) FROM (SELECT * FROM big JOIN small ON big.a = small.a OFFSET 8990 LIMIT 20) l",
   "SELECT count(*) FROM (SELECT * FROM big JOIN small ON big.a = small.a OFFSET 9000 LIMIT 20) l",
   "SELECT count(*) FROM (SELECT b.c FROM big b JOIN small s ON b.a = s.a WHERE 1 / (b.c - 250001) <> 7 LIMIT 30) l",
   "SELECT count(*) FROM (SELECT b.c FROM big b JOIN small s ON b.a = s.a WHERE 1 / (b.c - 250001) <> 7 LIMIT 9000) l",
   "SELECT count(*) FROM (SELECT c FROM big WHERE a IN (SELECT a FROM small) AND 1 / (c - 250001) <> 7 LIMIT 50) l",
   "SELECT count(*) FROM (SELECT c FROM big b WHERE NOT EXISTS (SELECT 1 FROM small s WHERE s.a = b.a) AND 1 / (c - 250000) <> 7 LIMIT 50) l",
   "SELECT count(*) FROM (SELECT c FROM big b WHERE EXISTS (SELECT 1 FROM small s WHERE s.a = b.a AND s.a > 1) LIMIT 6000) l",
   // Outer joins: the unmatched rows of the built side come last, with the limit reached before, at or after them.
   "SELECT count(*) FROM (SELECT * FROM t LEFT JOIN small s ON s.a = t.x LIMIT 9) l",
   "SELECT count(*), count(sa), sum(x) FROM (SELECT t.x, s.a AS sa FROM t LEFT JOIN small s ON s.a = t.x LIMIT 10) l",
   "SELECT count(*), count(bc) FROM (SELECT s.a, b.c AS bc FROM small s LEFT JOIN (SELECT * FROM big WHERE c <= 2) b ON b.a = s.a LIMIT 3) l",
   "SELECT count(*) FROM (SELECT s.a, b.c AS bc FROM small s LEFT JOIN (SELECT * FROM big WHERE c <= 2) b ON b.a = s.a LIMIT 2) l",
   "SELECT count(*) FROM (SELECT s.a AS sa, t.x FROM small s FULL JOIN t ON s.a = t.x + 8 LIMIT 12) l",
   "SELECT count(*), count(sa), count(x) FROM (SELECT s.a AS sa, t.x FROM small s FULL JOIN t ON s.a = t.x + 8 LIMIT 20) l",
   "SELECT count(*) FROM (SELECT s.name, b.c FROM small s RIGHT JOIN big b ON s.a = b.a LIMIT 299999) l",
   // Above a grouping, and a join's result joined again.
   "SELECT * FROM (SELECT g.a, g.n, s.name FROM (SELECT a, count(*) AS n FROM big GROUP BY a) g JOIN small s ON g.a = s.a LIMIT 5) l ORDER BY 1",
   "SELECT count(*) FROM (SELECT g.a FROM (SELECT a, count(*) AS n FROM big GROUP BY a) g JOIN small s ON g.a = s.a LIMIT 2) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT j.c FROM (SELECT b.a, b.c FROM big b JOIN small s ON b.a = s.a) j JOIN t ON t.x = j.a LIMIT 40) l",
   "SELECT count(*) FROM (SELECT j.c FROM (SELECT b.a, b.c FROM big b JOIN small s ON b.a = s.a) j JOIN t ON t.x = j.a LIMIT 90000) l",
   // Per outer row.
   "SELECT x, (SELECT count(*) FROM (SELECT 1 FROM big JOIN small ON big.a = small.a WHERE big.c < t.x * 200 LIMIT 3) q) FROM t ORDER BY x",
   "SELECT x, (SELECT count(*) FROM (SELECT 1 FROM big JOIN small ON big.a = small.a WHERE small.a < t.x OFFSET 5990 LIMIT 20) q) FROM t ORDER BY x",
};

// Once the limit has its rows, the later branches of a UNION ALL below it do not start: neither their grouping nor
// the built side of their join, whose rows would divide by zero, is computed (PostgreSQL runs the branches one after
// another and stops at the limit). Where the rows before leave the limit short, both raise; a WITH query that a
// later branch shares with the rest of the query is computed all the same. The outer queries read the branches'
// values, which nordad would not compute otherwise.
const std::vector<std::string> unionBranchesAfterTheLimit = {
   "SELECT count(*), sum(c) FROM (SELECT * FROM (SELECT c FROM big UNION ALL SELECT sum(1 / (c - c)) FROM big) u LIMIT 5) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT sum(1 / (c - c)) FROM big) u LIMIT 10) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT sum(1 / (c - c)) FROM big) u LIMIT 11) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT sum(1 / (c - c)) FROM big) u OFFSET 4 LIMIT 6) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT sum(1 / (c - c)) FROM big) u OFFSET 4 LIMIT 7) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT c FROM big UNION ALL SELECT sum(1 / (c - c)) FROM big) u LIMIT 20) l",
   "SELECT count(*), sum(c) FROM (SELECT * FROM (SELECT c FROM big UNION ALL "
   "SELECT b.c + s.m FROM big b JOIN (SELECT a, max(1 / (a - a)) AS m FROM small GROUP BY a) s ON b.a = s.a) u LIMIT 7) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL "
   "SELECT b.c + s.m FROM big b JOIN (SELECT a, max(1 / (a - a)) AS m FROM small GROUP BY a) s ON b.a = s.a) u LIMIT 11) l",
   "SELECT count(*), count(DISTINCT c) FROM (SELECT * FROM (SELECT c FROM big WHERE c <= 5 UNION ALL SELECT c FROM big) u LIMIT 7000) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT b.c FROM big b JOIN small s ON b.a = s.a) u LIMIT 9010) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT b.c FROM big b JOIN small s ON b.a = s.a) u LIMIT 9011) l",
   // A branch's parallel scan runs its first piece of rows (c from 1 to 1024) alone, as a scan right below the limit
   // does: the limit takes the first rows, and the row of a later piece that divides by zero is never computed.
   "SELECT count(*), sum(c) FROM (SELECT * FROM (SELECT c FROM big WHERE 1 / (c - 1500) <> 7 UNION ALL SELECT x FROM t) u LIMIT 5) l",
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT c FROM big WHERE 1 / (c - 1500) <> 7) u LIMIT 15) l",
   // Unions nest left-deep: the middle branch's scan belongs to the inner union, below the outer one's limit.
   "SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT c FROM big WHERE 1 / (c - 1500) <> 7 UNION ALL SELECT x FROM t) u "
   "LIMIT 15) l",
   "WITH w AS (SELECT sum(c) AS s FROM big) SELECT count(*), max(w.s) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT s FROM w) u LIMIT 3) a, w",
   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) "
   "SELECT count(*) FROM (SELECT * FROM (SELECT n FROM r UNION ALL SELECT c FROM big) u LIMIT 3) l",
   // Per outer row the later branch runs, as the earlier one leaves the limit short: each limit takes all the rows.
   "SELECT s.a, count(*), sum(u) FROM small s, LATERAL (SELECT * FROM (SELECT x AS u FROM t WHERE x > s.a * 3 UNION ALL "
   "SELECT c FROM big WHERE c < s.a * 3) v LIMIT 9) l GROUP BY s.a ORDER BY 1",
   "SELECT x, (SELECT sum(u) FROM (SELECT * FROM (SELECT y.x AS u FROM t y WHERE y.x > t.x UNION ALL "
   "SELECT c FROM big WHERE c <= t.x) v LIMIT 10) l) FROM t ORDER BY x",
};

// The same statement run again in a session, each run with its own limit.
const std::vector<std::vector<std::string>> repeatedUnionSessions = {
   {"PREPARE p(bigint) AS SELECT count(*) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT count(*) FROM big) u LIMIT $1) l",
    "EXECUTE p(5)", "EXECUTE p(100)", "EXECUTE p(5)", "EXECUTE p(11)"},
   {"PREPARE q(bigint) AS SELECT count(*), sum(x) FROM (SELECT * FROM (SELECT x FROM t UNION ALL SELECT sum(1 / (c - c)) FROM big) u LIMIT $1) l",
    "EXECUTE q(10)", "EXECUTE q(11)", "EXECUTE q(3)"},
};

// DISTINCT with a limit and no order keeps any of the distinct rows: what they are must agree, and with an order
// the first ones. The 300 distinct pairs of (a, c % 3), the NULL among the values of a once.
const std::vector<std::string> distinctWithLimits = {
   "SELECT count(*), count(DISTINCT a * 3 + m), min(m), max(m) FROM (SELECT DISTINCT a, c % 3 AS m FROM big LIMIT 250) l",
   "SELECT count(*), count(DISTINCT a * 3 + m) FROM (SELECT DISTINCT a, c % 3 AS m FROM big LIMIT 400) l",
   "SELECT count(*), count(DISTINCT a * 3 + m) FROM (SELECT DISTINCT a, c % 3 AS m FROM big OFFSET 290) l",
   "SELECT count(*), count(DISTINCT a * 3 + m) FROM (SELECT DISTINCT a, c % 3 AS m FROM big OFFSET 290 LIMIT 4) l",
   "SELECT count(*), count(DISTINCT n), count(n) FROM (SELECT DISTINCT nullif(a, 3) AS n FROM big LIMIT 1000) l",
   "SELECT count(*) FROM (SELECT DISTINCT a FROM big OFFSET 300) l",
   "SELECT DISTINCT a FROM big ORDER BY a DESC LIMIT 3",
   "SELECT DISTINCT a, c % 3 FROM big ORDER BY 2, 1 OFFSET 98 LIMIT 4",
   "SELECT count(*), sum(x) FROM (SELECT DISTINCT x FROM t LIMIT 20) l",
   "SELECT x, (SELECT count(*) FROM (SELECT DISTINCT a FROM big WHERE big.c < t.x * 3 LIMIT 4) q) FROM t ORDER BY x",
   "SELECT x, (SELECT count(*) FROM (SELECT DISTINCT a % 7 FROM big WHERE big.a < t.x OFFSET 2) q) FROM t ORDER BY x",
};

// An EXISTS subquery that reads nothing of the rows around it is decided by its first row, as in PostgreSQL: a row
// behind it that would raise is never computed. One over no rows, over its own offset or a UNION ALL, and a
// correlated one, which is answered per outer row, answer alike.
const std::vector<std::string> existsDecidedByTheFirstRow = {
   "SELECT x FROM t WHERE EXISTS (SELECT 1 FROM big WHERE 1 / (c - 200000) <> 7) ORDER BY x",
   "SELECT x FROM t WHERE NOT EXISTS (SELECT 1 FROM big WHERE 1 / (c - 200000) <> 7) ORDER BY x",
   "SELECT count(*) FROM t WHERE EXISTS (SELECT 1 FROM big WHERE c % 1000 = 0 AND 1 / (c - 250000) <> 7)",
   "SELECT x, EXISTS (SELECT 1 FROM big WHERE c = 299999) FROM t ORDER BY x",
   "SELECT EXISTS (SELECT 1 FROM big WHERE c > 299990), EXISTS (SELECT 1 FROM big WHERE c > 300000)",
   "SELECT EXISTS (SELECT 1 FROM big OFFSET 299999), EXISTS (SELECT 1 FROM big OFFSET 300000), EXISTS (SELECT 1 FROM big LIMIT 0)",
   "SELECT EXISTS (SELECT count(*) FROM big WHERE c < 0), EXISTS (SELECT c FROM big WHERE c > 300000 UNION ALL SELECT x FROM t WHERE x = 10)",
   "SELECT x FROM t WHERE EXISTS (SELECT 1 FROM big WHERE big.c = t.x * 3) ORDER BY x",
   "SELECT x FROM t WHERE NOT EXISTS (SELECT 1 FROM big WHERE big.a = t.x + 95) ORDER BY x",
   "SELECT x FROM t WHERE EXISTS (SELECT 1 FROM big WHERE c > 299995 AND EXISTS (SELECT 1 FROM small WHERE small.a = big.a)) ORDER BY x",
   "SELECT x FROM t WHERE EXISTS (SELECT 1 FROM big WHERE c > 299995 AND big.a = t.x % 3) ORDER BY x",
};

// The same queries run again in one session, and limited inserts.
const std::vector<std::vector<std::string>> repeatedSessions = {
   {"SELECT count(*) FROM (SELECT c FROM big LIMIT 25000) l", "SELECT count(*) FROM (SELECT c FROM big LIMIT 25000) l",
    "SELECT g FROM generate_series(1, 1000000000000) g WHERE g = 17 LIMIT 1", "SELECT g FROM generate_series(1, 1000000000000) g WHERE g = 17 LIMIT 1"},
   {"CREATE TEMPORARY TABLE k (c bigint)", "INSERT INTO k SELECT g FROM generate_series(1, 1000000000000) g LIMIT 4",
    "INSERT INTO k SELECT c FROM big LIMIT 20001", "SELECT count(*) FROM k"},
};

// A cursor reads the limited rows as the query gives them.
const std::vector<std::vector<std::string>> cursorSessions = {
   {"BEGIN", "DECLARE c CURSOR FOR SELECT x FROM far WHERE 1 / (x - 20000) <> 7 LIMIT 3", "FETCH 1 FROM c", "FETCH ALL FROM c", "COMMIT"},
   {"BEGIN", "DECLARE c CURSOR FOR SELECT count(*) FROM (SELECT g FROM generate_series(1, 1000000000000) g LIMIT 5) l",
    "FETCH ALL FROM c", "COMMIT"},
   {"BEGIN", "DECLARE c CURSOR WITH HOLD FOR SELECT count(*) FROM (SELECT c FROM big LIMIT 12345) l", "COMMIT", "FETCH ALL FROM c"},
};

template <class Suite>
struct LimitServers : SharedDifferentialServers<Suite> {
   using Base = SharedDifferentialServers<Suite>;

   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (x integer)",
      "INSERT INTO t SELECT g FROM generate_series(1, 10) g",
      // Scanned by one worker in order, with its predicates tested a batch of rows at a time: the row that divides
      // by zero lies batches behind the first ones.
      "CREATE TABLE far (x integer)",
      "INSERT INTO far SELECT g FROM generate_series(1, 20000) g",
      // Large enough for parallel scans; each a in 0 .. 99 once among the c up to 100.
      "CREATE TABLE big (a integer, c integer)",
      "INSERT INTO big SELECT g % 100, g FROM generate_series(1, 300000) g",
      "CREATE TABLE small (a integer, name text)",
      "INSERT INTO small VALUES (1, 'one'), (2, 'two'), (3, 'three')",
   };

   // PostgreSQL materialises a set-returning function in FROM before its first row, so a sequence too long for
   // that is given to it in the select list, which it runs row by row.
   static std::string forPostgres(std::string query) {
      const std::pair<std::string, std::string> forms[] = {
         {"generate_series(1, 1000000000000) g", "(SELECT generate_series(1, 1000000000000) AS g) s0"},
         {"generate_series(1, 1000000000000) h", "(SELECT generate_series(1, 1000000000000) AS h) s1"},
         {"generate_series(1.5, 1000000000000.5, 1) g", "(SELECT generate_series(1.5, 1000000000000.5, 1) AS g) s2"},
         {"generate_series(timestamp '2000-01-01', timestamp '9000-01-01', interval '1 second') g",
          "(SELECT generate_series(timestamp '2000-01-01', timestamp '9000-01-01', interval '1 second') AS g) s3"},
         {"LATERAL generate_series(1, big.c::bigint * 1000000000) g", "LATERAL (SELECT generate_series(1, big.c::bigint * 1000000000) AS g) s4"},
      };
      for (const auto& [ours, theirs] : forms)
         for (std::string::size_type at = query.find(ours); at != std::string::npos; at = query.find(ours, at + theirs.size()))
            query.replace(at, ours.size(), theirs);
      return query;
   }

   // Each list of statements in a session of its own, answered by nordad as PostgreSQL answers its form of them.
   void expectSameAnswersInSessions(const std::vector<std::vector<std::string>>& sessions) const {
      for (const std::vector<std::string>& statements : sessions) {
         std::vector<std::string> theirs;
         for (const std::string& statement : statements) theirs.push_back(forPostgres(statement));
         EXPECT_EQ(answerOf(Base::nordad->connectionInfo(), statements), answerOf(Base::postgres->connectionInfo(), theirs)) << statements.back();
      }
   }
   void expectSameAnswersOf(const std::vector<std::string>& queries) const {
      std::vector<std::vector<std::string>> sessions;
      for (const std::string& query : queries) sessions.push_back({query});
      expectSameAnswersInSessions(sessions);
   }
};

struct LimitEndsInputQueries : LimitServers<LimitEndsInputQueries> {};

// The same through machine code from the first row on.
struct MachineCodeLimitEndsInputQueries : LimitServers<MachineCodeLimitEndsInputQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
};

TEST_F(LimitEndsInputQueries, RowsPastTheLimitAreNotComputed) { expectSameAnswersOf(rowsPastTheLimit); }
TEST_F(LimitEndsInputQueries, ParallelWorkersLeaveNoErrorOfRowsPastTheLimit) { expectSameAnswersOf(parallelRowsPastTheLimit); }
TEST_F(LimitEndsInputQueries, ParallelHashTableAndTempScansLeaveNoErrorOfRowsPastTheLimit) { expectSameAnswersOf(otherSourcesRowsPastTheLimit); }
TEST_F(LimitEndsInputQueries, LongInputsEndAtTheLimit) { expectSameAnswersOf(longInputs); }
TEST_F(LimitEndsInputQueries, LimitsInsideLargerQueries) { expectSameAnswersOf(insideLargerQueries); }
TEST_F(LimitEndsInputQueries, LimitsAboveOtherOperators) {
   expectSameAnswersOf(aboveOtherOperators);
   expectSameAnswersInSessions(repeatedSessions);
}
TEST_F(LimitEndsInputQueries, CursorsReadTheLimitedRows) { expectSameAnswersInSessions(cursorSessions); }
TEST_F(LimitEndsInputQueries, LimitsFoldIntoTheSortBelow) { expectSameAnswersOf(sortedThenLimitedAgain); }
TEST_F(LimitEndsInputQueries, OrderedSubqueriesKeepTheirOrderAbove) { expectSameAnswersOf(orderedSubqueriesBelow); }
TEST_F(LimitEndsInputQueries, DistinctRowsUnderALimit) { expectSameAnswersOf(distinctWithLimits); }
TEST_F(LimitEndsInputQueries, JoinsUnderALimit) { expectSameAnswersOf(joinsUnderALimit); }
TEST_F(LimitEndsInputQueries, LaterUnionBranchesDoNotStartOnceTheLimitHasItsRows) {
   expectSameAnswersOf(unionBranchesAfterTheLimit);
   expectSameAnswersInSessions(repeatedUnionSessions);
}
TEST_F(LimitEndsInputQueries, UncorrelatedExistsEndsAtItsFirstRow) { expectSameAnswersOf(existsDecidedByTheFirstRow); }

TEST_F(MachineCodeLimitEndsInputQueries, RowsPastTheLimitAreNotComputed) { expectSameAnswersOf(rowsPastTheLimit); }
TEST_F(MachineCodeLimitEndsInputQueries, ParallelWorkersLeaveNoErrorOfRowsPastTheLimit) {
   expectSameAnswersOf(parallelRowsPastTheLimit);
}
TEST_F(MachineCodeLimitEndsInputQueries, ParallelHashTableAndTempScansLeaveNoErrorOfRowsPastTheLimit) {
   expectSameAnswersOf(otherSourcesRowsPastTheLimit);
}
TEST_F(MachineCodeLimitEndsInputQueries, LongInputsEndAtTheLimit) { expectSameAnswersOf(longInputs); }
TEST_F(MachineCodeLimitEndsInputQueries, LimitsInsideLargerQueries) { expectSameAnswersOf(insideLargerQueries); }
TEST_F(MachineCodeLimitEndsInputQueries, LimitsAboveOtherOperators) {
   expectSameAnswersOf(aboveOtherOperators);
   expectSameAnswersInSessions(repeatedSessions);
}
TEST_F(MachineCodeLimitEndsInputQueries, CursorsReadTheLimitedRows) { expectSameAnswersInSessions(cursorSessions); }
TEST_F(MachineCodeLimitEndsInputQueries, LimitsFoldIntoTheSortBelow) { expectSameAnswersOf(sortedThenLimitedAgain); }
TEST_F(MachineCodeLimitEndsInputQueries, OrderedSubqueriesKeepTheirOrderAbove) { expectSameAnswersOf(orderedSubqueriesBelow); }
TEST_F(MachineCodeLimitEndsInputQueries, DistinctRowsUnderALimit) { expectSameAnswersOf(distinctWithLimits); }
TEST_F(MachineCodeLimitEndsInputQueries, JoinsUnderALimit) { expectSameAnswersOf(joinsUnderALimit); }
TEST_F(MachineCodeLimitEndsInputQueries, LaterUnionBranchesDoNotStartOnceTheLimitHasItsRows) {
   expectSameAnswersOf(unionBranchesAfterTheLimit);
   expectSameAnswersInSessions(repeatedUnionSessions);
}
TEST_F(MachineCodeLimitEndsInputQueries, UncorrelatedExistsEndsAtItsFirstRow) { expectSameAnswersOf(existsDecidedByTheFirstRow); }

}
}
