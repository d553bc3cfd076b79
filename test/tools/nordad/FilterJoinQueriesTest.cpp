// Hash joins that only filter their probe side, where the table scan below drops the rows without a partner, joins
// that expect few partners, where the scan drops them too and the join probes the rest, group joins whose right rows
// mostly find no entry, where the scan drops those before the group join folds the others in, and
// stacks of right outer joins that need nothing of their left sides, which count a row's partners in all of them at
// once: the answers are PostgreSQL 15's, with the optimisation on and off, for unique and repeated left keys, right
// semi joins, NULL keys, repeated right keys, text under a collation, keys of different integer types, key sets of
// narrow and wide ranges and negative keys, tables with indexes, scans with other restrictions and parallel scans of a
// large table, a parallel scan that fails, tables with deleted and updated rows and a transaction's own uncommitted
// changes, through the VM and through machine code, and with either optimisation off. With log_filter_join the server
// logs each filter join it makes.
#include "test/tools/nordad/ServerLogRecords.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> filterSchema = {
   // Above 100000 rows the scan and the probe run in parallel.
   "CREATE TABLE fact (id integer, k integer, b bigint, s varchar(10), t varchar(10), v integer)",
   "INSERT INTO fact SELECT g, g % 1000, g % 37, 'x' || (g % 60), 'T' || (g % 40), g FROM generate_series(1, 120000) g",
   "INSERT INTO fact VALUES (0, NULL, NULL, NULL, NULL, 7), (-1, NULL, 5, NULL, 'T3', 8), (-2, 5, NULL, 'x5', NULL, 9)",
   "CREATE TABLE dim (id integer PRIMARY KEY, name varchar(10))",
   "INSERT INTO dim SELECT g, 'n' || g FROM generate_series(1, 40) g",
   "CREATE TABLE keys (k integer, b smallint, s varchar(10), t varchar(10))",
   "INSERT INTO keys VALUES (1, 1, 'x1', 'T1'), (5, 5, 'x5', 't5'), (5, 5, 'x5', 'T5'), (NULL, NULL, NULL, NULL), (999, 36, 'x59', 'T39'), "
   "(2000, 100, 'zz', 'T99')",
   // Keys spread over a third of fact's k, with a NULL row: enough of them for their bits to be made by a sample.
   "CREATE TABLE manykeys (k integer, b smallint)",
   "INSERT INTO manykeys SELECT 3 * g, g % 37 FROM generate_series(1, 300) g",
   "INSERT INTO manykeys VALUES (NULL, NULL), (NULL, 5)",
   "CREATE TABLE indexed (id integer PRIMARY KEY, k integer, v integer)",
   "INSERT INTO indexed SELECT g, g % 100, g FROM generate_series(1, 3000) g",
   "CREATE TABLE lookup (k integer, w integer)",
   "INSERT INTO lookup VALUES (1, 10), (2, 20), (3, 30), (NULL, 40), (5, 50), (5, 51)",
   "CREATE TABLE lookup2 (b bigint, u integer)",
   "INSERT INTO lookup2 VALUES (1, 1), (1, 2), (2, 3), (NULL, 4), (36, 5)",
   // Deleted rows and rows with newer versions among the probed ones.
   "CREATE TABLE churn (id integer, k integer, s varchar(10), v integer)",
   "INSERT INTO churn SELECT g, g % 500, 'c' || (g % 70), g FROM generate_series(1, 150000) g",
   "INSERT INTO churn VALUES (0, NULL, NULL, 1)",
   "DELETE FROM churn WHERE id % 101 = 0",
   "UPDATE churn SET k = k + 3, s = 'c' || (k + 3) WHERE id % 89 = 0",
   // Negative and positive keys of three widths, NULLs among the probed ones: a key set of a narrow range is tested by
   // its bits, one at both ends of a width by its hashes.
   "CREATE TABLE probed (k integer, b bigint, h smallint, v integer)",
   "INSERT INTO probed SELECT CASE WHEN g % 7 = 0 THEN NULL ELSE g % 2000 - 1000 END, (g % 3000 - 1500) * 1000000000::bigint, "
   "CASE WHEN g % 11 = 0 THEN NULL ELSE g % 300 - 150 END, g FROM generate_series(1, 120000) g",
   "CREATE TABLE probekeys (k integer, b bigint, h smallint)",
   "INSERT INTO probekeys VALUES (-1000, -1500000000000, -150), (-1, -1000000000, -1), (0, 0, 0), (999, 1499000000000, 149), "
   "(NULL, NULL, NULL), (2147483647, 9223372036854775807, 32767), (-2147483648, -9223372036854775808, -32768)",
   // Unique keys of tables too large for a core's caches, over a narrow range and over one wider than their directory.
   "CREATE TABLE narrowkeys (id integer PRIMARY KEY, w integer)",
   "INSERT INTO narrowkeys SELECT 3 * g, g FROM generate_series(1, 40000) g",
   "CREATE TABLE widekeys (id integer PRIMARY KEY, w integer)",
   "INSERT INTO widekeys SELECT 1000 * g, g FROM generate_series(1, 40000) g",
   // Numeric keys stored as 64-bit integers at their scale, negative ones just below zero beside positive ones: their
   // unsigned range comes within 63 of every 64-bit value.
   "CREATE TABLE scaled (id integer, k integer, n numeric(10,2))",
   "INSERT INTO scaled SELECT g, g % 13 - 6, ((g * 37) % 20001 - 10000) / 100.0 FROM generate_series(1, 30000) g",
   "CREATE TABLE scaledkeys (id integer, n numeric(10,2))",
   "INSERT INTO scaledkeys VALUES (1, -0.50), (2, -0.56), (3, 0.00), (4, 7.77), (5, NULL), (6, -0.51), (7, 3.00)",
};

const std::vector<std::string> filterQueries = {
   // Inner joins on a unique left key: by a primary key, a grouping, DISTINCT.
   "SELECT f.id, f.v FROM fact f JOIN dim d ON d.id = f.k WHERE f.id < 3000 ORDER BY 1",
   "SELECT count(*), sum(f.v) FROM fact f JOIN dim d ON d.id = f.k",
   "SELECT count(*), sum(f.v) FROM fact f JOIN (SELECT k FROM keys GROUP BY k) g ON g.k = f.k",
   "SELECT count(*), sum(f.k) FROM fact f JOIN (SELECT DISTINCT k FROM keys) g ON g.k = f.k",
   "SELECT f.k, count(*) FROM fact f JOIN (SELECT DISTINCT k FROM keys) g ON g.k = f.k GROUP BY f.k ORDER BY 1",
   // Right semi joins, a repeated left key included.
   "SELECT count(*), sum(v) FROM fact WHERE k IN (SELECT k FROM keys)",
   "SELECT count(*), sum(v) FROM fact WHERE EXISTS (SELECT 1 FROM keys WHERE keys.k = fact.k)",
   "SELECT k, count(*) FROM fact WHERE k IN (SELECT k FROM keys) GROUP BY k ORDER BY 1",
   // Keys of different integer types, text, and text compared under a collation.
   "SELECT count(*), sum(v) FROM fact WHERE b IN (SELECT b FROM keys)",
   "SELECT count(*), sum(v) FROM fact WHERE k IN (SELECT b FROM keys)",
   "SELECT count(*), sum(f.v) FROM fact f JOIN (SELECT DISTINCT b FROM keys) g ON g.b = f.k",
   "SELECT count(*), sum(f.v) FROM fact f JOIN (SELECT DISTINCT k FROM keys) g ON g.k = f.b",
   "SELECT s, count(*) FROM fact WHERE s IN (SELECT s FROM keys) GROUP BY s ORDER BY 1",
   "SELECT t, count(*) FROM fact WHERE t COLLATE \"C\" IN (SELECT t FROM keys) GROUP BY t ORDER BY 1",
   "SELECT count(*) FROM fact f JOIN (SELECT DISTINCT t FROM keys) g ON g.t COLLATE \"C\" = f.t",
   // NULL keys compared null-safely.
   "SELECT count(*), sum(f.v) FROM fact f JOIN (SELECT DISTINCT k FROM keys) g ON g.k IS NOT DISTINCT FROM f.k",
   // Scans restricted by other predicates, and the probed key below another join and a computation.
   "SELECT count(*), sum(v) FROM fact WHERE k IN (SELECT k FROM keys) AND v > 50000 AND s <> 'x5'",
   "SELECT count(*), sum(f.v), sum(l.w) FROM fact f JOIN lookup l ON l.k = f.id WHERE f.k IN (SELECT k FROM keys)",
   "SELECT count(*), sum(x.v) FROM (SELECT k, v * 2 AS v FROM fact WHERE v % 3 = 0) x WHERE x.k IN (SELECT k FROM keys)",
   "SELECT count(*), sum(x.w) FROM (SELECT f.k, g.v AS w FROM fact f JOIN fact g ON g.id = f.id WHERE f.v < 5000) x WHERE x.k IN (SELECT k FROM keys)",
   "SELECT count(*), sum(x.w) FROM (SELECT f.k, l.w FROM fact f LEFT JOIN lookup l ON l.k = f.id) x WHERE x.k IN (SELECT k FROM keys)",
   "SELECT count(*) FROM (SELECT f.k FROM fact f WHERE NOT EXISTS (SELECT 1 FROM lookup l WHERE l.k = f.id)) x WHERE x.k IN (SELECT k FROM keys)",
   // Deleted and updated rows, the probed column delivered or not, a left key computed, NULL-safe keys.
   "SELECT count(*), sum(v) FROM churn WHERE k IN (SELECT k FROM keys)",
   "SELECT k, count(*), sum(v) FROM churn WHERE k IN (SELECT k FROM keys) GROUP BY k ORDER BY 1",
   "SELECT count(*), sum(c.v) FROM churn c JOIN dim d ON d.id = c.k WHERE c.v > 1000",
   "SELECT s, count(*) FROM churn WHERE s IN (SELECT 'c' || k FROM keys) GROUP BY s ORDER BY 1",
   "SELECT count(*), sum(c.v) FROM churn c JOIN (SELECT DISTINCT k FROM keys) g ON g.k IS NOT DISTINCT FROM c.k",
   "SELECT count(*), sum(c.v) FROM churn c WHERE c.k IN (SELECT k FROM keys) AND c.s IN (SELECT 'c' || k FROM lookup)",
   // Keys of narrow and wide ranges, negative ones, NULL keys and NULL rows.
   "SELECT count(*), sum(v) FROM probed WHERE k IN (SELECT k FROM probekeys)",
   "SELECT k, count(*), sum(v) FROM probed WHERE k IN (SELECT k FROM probekeys WHERE k < 0) GROUP BY k ORDER BY 1",
   "SELECT k, count(*) FROM probed WHERE k IN (SELECT k FROM probekeys WHERE k BETWEEN 0 AND 1000) GROUP BY k ORDER BY 1",
   "SELECT count(*), sum(p.v) FROM probed p JOIN (SELECT DISTINCT k FROM probekeys WHERE k < 0 OR k IS NULL) g ON g.k IS NOT DISTINCT FROM p.k",
   "SELECT b, count(*) FROM probed WHERE b IN (SELECT b FROM probekeys WHERE b BETWEEN -1500000000000 AND 0) GROUP BY b ORDER BY 1",
   "SELECT count(*), sum(v) FROM probed WHERE b IN (SELECT b FROM probekeys)",
   "SELECT h, count(*) FROM probed WHERE h IN (SELECT h FROM probekeys WHERE h < 1000) GROUP BY h ORDER BY 1",
   "SELECT count(*), sum(p.v) FROM probed p JOIN (SELECT DISTINCT h FROM probekeys) g ON g.h IS NOT DISTINCT FROM p.h",
   // Keys spread over a range of more bits than a morsel has rows, fewer than the whole parallel scan has: the workers
   // share the bits made for the scan.
   "SELECT v, id FROM fact WHERE v IN (SELECT v * 2003 FROM probed WHERE v < 2000) ORDER BY 1",
   "SELECT count(*), sum(f.id) FROM fact f JOIN (SELECT DISTINCT v * 2003 - 1 AS w FROM probed WHERE v < 2000) g ON g.w = f.v",
   // Not filter joins: a repeated left key, a second key, a residual, a left column needed above, a key computed
   // above the scan, a scan that an index answers.
   "SELECT count(*), sum(f.v) FROM fact f JOIN keys g ON g.k = f.k",
   "SELECT count(*) FROM fact f JOIN (SELECT DISTINCT k, s FROM keys) g ON g.k = f.k AND g.s = f.s",
   "SELECT count(*) FROM fact f JOIN (SELECT DISTINCT k FROM keys) g ON g.k = f.k AND f.v > g.k * 100",
   "SELECT f.k, d.name, count(*) FROM fact f JOIN dim d ON d.id = f.k GROUP BY 1, 2 ORDER BY 1",
   "SELECT count(*) FROM (SELECT k + 1 AS k1 FROM fact) x WHERE x.k1 IN (SELECT k FROM keys)",
   "SELECT i.id, i.v FROM indexed i WHERE i.id = 17 AND i.k IN (SELECT k FROM lookup)",
   "SELECT count(*), sum(i.v) FROM indexed i WHERE i.k IN (SELECT k FROM lookup)",
};

// Joins that expect few partners for their probe rows and need their left sides: the scan drops the rows without a
// partner before it decodes their other columns, and the join probes the rest. Repeated left keys, left columns
// above, residuals, left outer, semi, anti and three-valued joins, keys converted to a wider type (and a key type
// the column does not store, which the scan leaves to the join), text, NULL-safe keys, deleted and updated rows,
// the probe below another join, two joins that probe one scan, and build sides too large for the scan to probe.
const std::vector<std::string> prefilterQueries = {
   "SELECT f.id, g.s, g.t FROM fact f JOIN keys g ON g.k = f.k WHERE f.id < 3000 ORDER BY 1, 2, 3",
   "SELECT g.s, count(*), sum(f.v) FROM fact f JOIN keys g ON g.k = f.k GROUP BY g.s ORDER BY 1",
   "SELECT count(*), sum(g.b) FROM fact f JOIN keys g ON g.k = f.k AND f.v > g.b * 1000",
   "SELECT g.k, g.s, count(f.id), sum(f.v) FROM keys g LEFT JOIN fact f ON f.k = g.k GROUP BY g.k, g.s ORDER BY 1, 2",
   "SELECT g.k, g.s FROM keys g WHERE EXISTS (SELECT 1 FROM fact f WHERE f.k = g.k AND f.v > 100000) ORDER BY 1, 2",
   "SELECT g.k, g.s FROM keys g WHERE NOT EXISTS (SELECT 1 FROM fact f WHERE f.k = g.k AND f.v > 119000) ORDER BY 1, 2",
   "SELECT g.k, g.k IN (SELECT k FROM fact WHERE v > 119000) FROM keys g ORDER BY 1, 2",
   "SELECT g.k FROM keys g WHERE g.k NOT IN (SELECT k FROM fact WHERE v > 119000) ORDER BY 1",
   "SELECT g.b, count(*), sum(f.v) FROM fact f JOIN keys g ON g.b = f.k GROUP BY g.b ORDER BY 1",
   "SELECT g.s, count(*), sum(f.v) FROM fact f JOIN keys g ON g.k = f.b GROUP BY g.s ORDER BY 1",
   "SELECT m.u, count(*), sum(f.v) FROM fact f JOIN lookup2 m ON m.b = f.k GROUP BY m.u ORDER BY 1",
   "SELECT g.k, count(*) FROM fact f JOIN keys g ON g.s = f.s GROUP BY g.k ORDER BY 1",
   "SELECT g.s, count(*) FROM fact f JOIN keys g ON g.t COLLATE \"C\" = f.t GROUP BY g.s ORDER BY 1",
   "SELECT g.s, count(*), sum(f.v) FROM fact f JOIN keys g ON g.k IS NOT DISTINCT FROM f.k GROUP BY g.s ORDER BY 1",
   "SELECT g.s, count(*), sum(c.v) FROM churn c JOIN keys g ON g.k = c.k GROUP BY g.s ORDER BY 1",
   "SELECT count(*), sum(l.w), sum(g.b) FROM fact f JOIN lookup l ON l.k = f.id JOIN keys g ON g.k = f.k",
   "SELECT g.s, m.u, count(*) FROM fact f JOIN keys g ON g.k = f.k JOIN lookup2 m ON m.b = f.b GROUP BY 1, 2 ORDER BY 1, 2",
   "SELECT p.k, q.b, count(*) FROM probed p JOIN probekeys q ON q.k = p.k GROUP BY 1, 2 ORDER BY 1, 2",
   "SELECT q.k, count(*), sum(p.v) FROM probed p JOIN probekeys q ON q.b = p.b GROUP BY 1 ORDER BY 1",
   // A build side too large for a core's caches, which the scan leaves to the join, alone and beside a small one
   // that probes the same scan.
   "SELECT count(*), sum(c.v), sum(f.v) FROM fact f JOIN (SELECT id, v FROM churn WHERE id < 40000) c ON c.id = f.id",
   "SELECT g.s, count(*), sum(c.v) FROM fact f JOIN (SELECT id, v FROM churn WHERE id < 40000) c ON c.id = f.id JOIN keys g ON g.k = f.k "
   "GROUP BY g.s ORDER BY 1",
   "SELECT g.s, count(*), sum(c.v) FROM fact f JOIN keys g ON g.k = f.k JOIN (SELECT id, v FROM churn WHERE id % 3 = 0) c ON c.id = f.id "
   "GROUP BY g.s ORDER BY 1",
   // Large build sides whose keys' bits take no more memory than their directories, and one whose bits would.
   "SELECT count(*), sum(w.w), sum(f.v) FROM fact f JOIN (SELECT id, w FROM narrowkeys WHERE w % 2 = 0) w ON w.id = f.v",
   "SELECT count(*), sum(w.w), sum(f.v) FROM fact f JOIN (SELECT id, w FROM widekeys WHERE w % 2 = 0) w ON w.id = f.v",
   "SELECT f.k, count(*), sum(w.w) FROM fact f LEFT JOIN (SELECT id, w FROM narrowkeys WHERE w % 2 = 0) w ON w.id = f.v GROUP BY f.k "
   "ORDER BY 1 LIMIT 20",
};

// Joins of several keys that expect few partners: the scan drops the rows whose value of one integer key, the one
// least often met, is no left row's, by the bits of that key's values, and the join probes the rest on all keys.
// The other key converted, computed or text; NULLs in either probed column; left outer, semi and anti joins; deleted
// and updated rows; keys of a range too wide for bits (the join alone decides); a left side of 40 000 rows beside a
// second key computed on both sides; a key of a type the column does not store (left to the join).
const std::vector<std::string> severalKeyPrefilterQueries = {
   "SELECT g.s, count(*), sum(f.v) FROM fact f JOIN keys g ON g.k = f.k AND g.b = f.b GROUP BY g.s ORDER BY 1",
   "SELECT f.id, g.t FROM fact f JOIN keys g ON g.b = f.b AND g.k = f.k AND g.s = f.s WHERE f.id < 20000 ORDER BY 1, 2",
   "SELECT g.k, g.s, count(f.id), sum(f.v) FROM keys g LEFT JOIN fact f ON f.k = g.k AND f.v % 37 = g.b GROUP BY g.k, g.s ORDER BY 1, 2",
   "SELECT count(*), sum(v) FROM fact f WHERE EXISTS (SELECT 1 FROM keys g WHERE g.k = f.k AND g.b = f.b)",
   "SELECT count(*), sum(v) FROM fact f WHERE NOT EXISTS (SELECT 1 FROM keys g WHERE g.k = f.k AND g.b = f.b)",
   "SELECT g.s, count(*), sum(c.v) FROM churn c JOIN keys g ON g.k = c.k AND g.s = c.s GROUP BY g.s ORDER BY 1",
   "SELECT q.k, count(*), sum(p.v) FROM probed p JOIN probekeys q ON q.k = p.k AND q.h = p.h GROUP BY 1 ORDER BY 1",
   "SELECT q.h, count(*), sum(p.v) FROM probed p JOIN probekeys q ON q.h = p.h AND q.b = p.b GROUP BY 1 ORDER BY 1",
   "SELECT count(*), sum(w.w), sum(f.v) FROM fact f JOIN narrowkeys w ON w.id = f.v AND w.w % 7 = f.id % 7",
   "SELECT g.s, count(*) FROM fact f JOIN keys g ON g.k = f.b AND g.b = f.k GROUP BY g.s ORDER BY 1",
   "SELECT z.id, count(*), sum(s.id) FROM scaled s JOIN scaledkeys z ON s.k = z.id AND s.n = z.n GROUP BY 1 ORDER BY 1",
   // Keys compared null-safely, NULLs on both sides: a NULL value passes the scan, the join decides it.
   "SELECT g.s, count(*), sum(f.v) FROM fact f JOIN keys g ON g.k IS NOT DISTINCT FROM f.k AND g.b IS NOT DISTINCT FROM f.b "
   "GROUP BY g.s ORDER BY 1",
   "SELECT g.s, count(*), sum(f.v) FROM fact f JOIN keys g ON g.k = f.k AND g.b IS NOT DISTINCT FROM f.b GROUP BY g.s ORDER BY 1",
   "SELECT g.b, count(*), sum(f.v) FROM fact f JOIN manykeys g ON g.k IS NOT DISTINCT FROM f.k AND g.b = f.id % 37 GROUP BY 1 ORDER BY 1",
   "SELECT g.b, count(*), sum(f.v) FROM fact f JOIN manykeys g ON g.k IS NOT DISTINCT FROM f.k AND g.b IS NOT DISTINCT FROM f.b "
   "GROUP BY 1 ORDER BY 1",
   "SELECT count(*), sum(v) FROM fact f WHERE NOT EXISTS (SELECT 1 FROM keys g WHERE g.k IS NOT DISTINCT FROM f.k AND "
   "g.b IS NOT DISTINCT FROM f.b)",
   // A correlated aggregate of two keys: its rows are probed against the outer rows' keys below its grouping.
   "SELECT g.k, g.b, g.s FROM keys g WHERE g.k < (SELECT sum(f.v) / 1000 FROM fact f WHERE f.k = g.k AND f.b = g.b) ORDER BY 1, 2, 3",
   "SELECT p.k, p.h FROM probekeys p WHERE p.k IS NULL OR 0 < (SELECT count(*) FROM probed q WHERE q.k = p.k AND q.h = p.h) "
   "ORDER BY 1, 2",
};

// Group joins whose right rows mostly find no entry: the scan below drops the rows without one before it decodes
// their other columns, and the group join folds the rest in. Inner and outer, distinct aggregates, deleted and
// updated rows, NULL keys, a key of another type (which the scan leaves to the group join), and tables too large for
// a core's caches, tested by their keys' bits or left to the group join.
const std::vector<std::string> groupJoinQueries = {
   "SELECT d.id, d.name, count(f.id), sum(f.v) FROM dim d JOIN fact f ON f.k = d.id GROUP BY d.id, d.name ORDER BY 1",
   "SELECT d.id, count(f.id), sum(f.v) FROM dim d LEFT JOIN fact f ON f.k = d.id AND f.v > 60000 GROUP BY d.id ORDER BY 1",
   "SELECT d.id, count(DISTINCT f.s), count(*), min(f.t) FROM dim d JOIN fact f ON f.k = d.id GROUP BY d.id ORDER BY 1",
   "SELECT d.id, count(*), sum(c.v) FROM dim d JOIN churn c ON c.k = d.id GROUP BY d.id ORDER BY 1",
   "SELECT d.id, count(*), sum(f.v) FROM dim d JOIN fact f ON f.b = d.id GROUP BY d.id ORDER BY 1",
   "SELECT count(*), sum(x.n), sum(x.t) FROM (SELECT w.id, count(f.id) AS n, sum(f.v) AS t FROM narrowkeys w JOIN fact f ON f.v = w.id "
   "GROUP BY w.id) x",
   "SELECT count(*), sum(x.n), sum(x.t) FROM (SELECT w.id, count(f.id) AS n, sum(f.v) AS t FROM widekeys w JOIN fact f ON f.v = w.id "
   "GROUP BY w.id) x",
   "SELECT count(*), sum(x.n), sum(x.t) FROM (SELECT w.id, count(f.id) AS n, sum(f.v) AS t FROM narrowkeys w LEFT JOIN fact f ON f.v = w.id "
   "AND f.k < 500 GROUP BY w.id) x",
};

// Right outer joins whose left sides nothing above needs, alone and stacked: each right row as often as the
// product of its partner counts, a count of 0 taken as 1.
const std::vector<std::string> countChainQueries = {
   "SELECT count(*), sum(f.v) FROM lookup l RIGHT JOIN fact f ON l.k = f.k",
   "SELECT count(*), sum(f.v) FROM lookup2 m RIGHT JOIN (lookup l RIGHT JOIN fact f ON l.k = f.k) ON m.b = f.b",
   "SELECT f.id, f.k, f.b FROM lookup2 m RIGHT JOIN (lookup l RIGHT JOIN fact f ON l.k = f.k) ON m.b = f.b WHERE f.id < 60 ORDER BY 1, 2, 3",
   "SELECT count(*), sum(f.v) FROM keys k3 RIGHT JOIN (lookup2 m RIGHT JOIN (lookup l RIGHT JOIN fact f ON l.k = f.k) ON m.b = f.b) "
   "ON k3.s = f.s",
   "SELECT count(*), sum(f.v) FROM lookup2 m RIGHT JOIN (lookup l RIGHT JOIN fact f ON l.k = f.k AND l.w > 20) ON m.b = f.b AND f.v > 100",
   "SELECT f.k, count(*) FROM lookup2 m RIGHT JOIN (lookup l RIGHT JOIN fact f ON l.k = f.k) ON m.b = f.k GROUP BY f.k ORDER BY 1 LIMIT 12",
   // A left column needed above keeps the normal probe.
   "SELECT count(*), sum(l.w) FROM lookup2 m RIGHT JOIN (lookup l RIGHT JOIN fact f ON l.k = f.k) ON m.b = f.b",
};

std::vector<std::string> allQueries() {
   std::vector<std::string> queries = filterQueries;
   queries.insert(queries.end(), prefilterQueries.begin(), prefilterQueries.end());
   queries.insert(queries.end(), severalKeyPrefilterQueries.begin(), severalKeyPrefilterQueries.end());
   queries.insert(queries.end(), groupJoinQueries.begin(), groupJoinQueries.end());
   queries.insert(queries.end(), countChainQueries.begin(), countChainQueries.end());
   return queries;
}

// Primary keys need the experimental index support.
const std::vector<std::string> indexSettings = {"--allow-experimental", "--experimental-index-creation=true"};

struct FilterJoinQueries : SharedDifferentialServers<FilterJoinQueries> {
   static inline const std::vector<std::string> serverArguments = indexSettings;
   static inline const std::vector<std::string> schema = filterSchema;
};

// The probes' code run by the virtual machine only, and as optimized machine code from the first row on.
struct FilterJoinQueriesInVmCode : SharedDifferentialServers<FilterJoinQueriesInVmCode> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true",
                                                                   "--initial-compilation-mode=v"};
   static inline const std::vector<std::string> schema = filterSchema;
};

struct FilterJoinQueriesInMachineCode : SharedDifferentialServers<FilterJoinQueriesInMachineCode> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true",
                                                                   "--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = filterSchema;
};

struct QueriesWithoutFilterJoins : SharedDifferentialServers<QueriesWithoutFilterJoins> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true",
                                                                   "--optimize-filter-join=false"};
   static inline const std::vector<std::string> schema = filterSchema;
};

struct QueriesWithoutPrefilters : SharedDifferentialServers<QueriesWithoutPrefilters> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true",
                                                                   "--no-early-probes=true"};
   static inline const std::vector<std::string> schema = filterSchema;
};

// The "optimize-filter-join" records once at least count of them are there, or after 60 seconds: the table and
// whether its key column was removed.
std::vector<std::string> awaitFilterJoinRecords(const ServedNordad& server, size_t count) {
   std::vector<std::string> records;
   for (const auto& record : awaitLogRecords(server, "optimize-filter-join", count)) {
      const norda::JSONNode* value = record->tryFindChild("v");
      const norda::JSONNode* table = value ? value->tryFindChild("table") : nullptr;
      const norda::JSONNode* removed = value ? value->tryFindChild("removed-filtered-iu") : nullptr;
      if (table && removed) records.push_back(table->readString() + (removed->readBool() ? " removed" : " kept"));
   }
   return records;
}

// A transaction's own changes, not yet committed, among the probed rows: rows it updated, deleted and inserted.
const std::vector<std::string> ownChanges = {
   "BEGIN",
   "UPDATE churn SET k = 5 WHERE id < 3000",
   "DELETE FROM churn WHERE k = 1 AND id > 100000",
   "INSERT INTO churn VALUES (-1, 999, 'c999', 11), (-2, NULL, NULL, 12), (-3, 998, 'c998', 13)",
   "SELECT count(*), sum(v) FROM churn WHERE k IN (SELECT k FROM keys)",
   "SELECT c.k, count(*), sum(c.v) FROM churn c JOIN (SELECT DISTINCT k FROM keys) g ON g.k = c.k GROUP BY c.k ORDER BY 1",
   "SELECT s, count(*) FROM churn WHERE s IN (SELECT 'c' || k FROM keys) GROUP BY s ORDER BY 1",
   "ROLLBACK",
   "SELECT count(*), sum(v) FROM churn WHERE k IN (SELECT k FROM keys)",
};

TEST_F(FilterJoinQueries, AnswerAsPostgres) { expectSameAnswers(allQueries()); }

TEST_F(FilterJoinQueriesInVmCode, AnswerAsPostgres) { expectSameAnswers(allQueries()); }

TEST_F(FilterJoinQueriesInMachineCode, AnswerAsPostgres) { expectSameAnswers(allQueries()); }

TEST_F(FilterJoinQueries, ATransactionsOwnChangesAnswerAsPostgres) {
   EXPECT_EQ(answerOf(nordad->connectionInfo(), ownChanges), answerOf(postgres->connectionInfo(), ownChanges));
}

TEST_F(FilterJoinQueriesInMachineCode, ATransactionsOwnChangesAnswerAsPostgres) {
   EXPECT_EQ(answerOf(nordad->connectionInfo(), ownChanges), answerOf(postgres->connectionInfo(), ownChanges));
}

// A row that passes the probe raises an error in the parallel scan that shares the table's key bits: the error is
// PostgreSQL's, and the next scans of that table answer as before.
const std::vector<std::string> failingScan = {
   "SELECT count(*) FROM fact WHERE v IN (SELECT v * 2000 FROM probed WHERE v < 2000) AND 100 / (id - 60000) > -1000",
   "SELECT count(*), sum(id) FROM fact WHERE v IN (SELECT v * 2000 FROM probed WHERE v < 2000)",
   "SELECT count(*) FROM fact WHERE v IN (SELECT v * 2000 FROM probed WHERE v < 2000) AND 100 / (id - 60000) > -1000",
};

TEST_F(FilterJoinQueries, AFailingScanLeavesTheNextOnesAsPostgres) { expectSameAnswers(failingScan); }

TEST_F(FilterJoinQueriesInMachineCode, AFailingScanLeavesTheNextOnesAsPostgres) { expectSameAnswers(failingScan); }

TEST_F(QueriesWithoutFilterJoins, AnswerAsPostgres) { expectSameAnswers(allQueries()); }

TEST_F(QueriesWithoutPrefilters, AnswerAsPostgres) { expectSameAnswers(allQueries()); }

// The rows the scan of the table hands on, from the plan of EXPLAIN (ANALYZE, VERBOSE): the tuple count that follows
// the table's name; none when the plan does not name it.
std::optional<uint64_t> scannedRows(const std::string& plan, const std::string& table) {
   const size_t from = plan.find("\"from\": \"" + table + "\"");
   if (from == std::string::npos) return std::nullopt;
   const std::string counted = "\"tuplecount\": ";
   const size_t count = plan.find(counted, from);
   if (count == std::string::npos) return std::nullopt;
   return std::stoull(plan.substr(count + counted.size()));
}

TEST_F(FilterJoinQueries, TheScanOfAJoinOfTwoKeysDropsTheRowsOfTheKeyWithoutPartners) {
   // 361 rows of fact have a k of keys (1, 5 and 999), a few of them also its b; a NULL k meets no key. 36000 have
   // a k of manykeys, 2 more a NULL k, which passes when the keys compare null-safely (k is then the key that every
   // entry holds at one place, the first of the nullable ones). Without the scan's test the join would see all 120003.
   struct Case {
      std::string query;
      uint64_t rows;
   };
   const std::vector<Case> cases = {
      {"SELECT count(*) FROM fact f JOIN keys g ON g.k = f.k AND g.b = f.b", 361},
      {"SELECT count(*) FROM fact f JOIN manykeys g ON g.k IS NOT DISTINCT FROM f.k AND g.b = f.id % 37", 36002},
      {"SELECT count(*) FROM keys g WHERE g.k < (SELECT sum(f.v) FROM fact f WHERE f.k = g.k AND f.b = g.b)", 361},
   };
   for (const Case& c : cases) {
      const std::string plan = answerOf(nordad->connectionInfo(), {"EXPLAIN (ANALYZE, VERBOSE) " + c.query});
      std::optional<uint64_t> rows = scannedRows(plan, "fact");
      ASSERT_TRUE(rows) << c.query << "\n" << plan;
      EXPECT_EQ(*rows, c.rows) << c.query << "\n" << plan;
   }
}

TEST_F(FilterJoinQueries, LogsEachFilterJoin) {
   // Only the session that asks logs; the key column is removed from the scan's output unless it is selected.
   const std::string connection = nordad->connectionInfo();
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM indexed WHERE k IN (SELECT k FROM lookup)"}), "120\n");
   EXPECT_EQ(answerOf(connection, {"SET log_filter_join = true", "SELECT count(*) FROM indexed WHERE k IN (SELECT k FROM lookup)"}), "120\n");
   EXPECT_EQ(answerOf(connection, {"SET log_filter_join = true", "SELECT k, count(*) FROM indexed WHERE k IN (SELECT k FROM lookup) GROUP BY k ORDER BY 1"}),
             "1|30\n2|30\n3|30\n5|30\n");
   // Not filter joins: a left column is needed above; an index answers the scan.
   EXPECT_EQ(answerOf(connection, {"SET log_filter_join = true", "SELECT sum(l.w) FROM indexed i JOIN lookup l ON l.k = i.id WHERE l.k = 2"}), "20\n");
   EXPECT_EQ(answerOf(connection, {"SET log_filter_join = true", "SELECT count(*) FROM indexed i WHERE i.id = 3 AND i.k IN (SELECT k FROM lookup)"}),
             "1\n");
   // Nor through an operator that counts, numbers or shares the rows below it: a limit, a window, a WITH query read
   // twice. A row the scan dropped there would change the answer.
   EXPECT_EQ(answerOf(connection, {"SET log_filter_join = true",
                                   "SELECT count(*) FROM (SELECT k FROM indexed ORDER BY id LIMIT 1000) x WHERE x.k IN (SELECT k FROM lookup)"}),
             "40\n");
   EXPECT_EQ(answerOf(connection, {"SET log_filter_join = true",
                                   "SELECT sum(x.r) FROM (SELECT k, row_number() OVER (ORDER BY id) AS r FROM indexed) x WHERE x.k IN (SELECT k FROM lookup)"}),
             "174330\n");
   EXPECT_EQ(answerOf(connection, {"SET log_filter_join = true", "WITH x AS (SELECT k FROM indexed WHERE id > 1500) "
                                   "SELECT (SELECT count(*) FROM x WHERE x.k IN (SELECT k FROM lookup)), (SELECT count(*) FROM x)"}),
             "60|1500\n");
   EXPECT_EQ(awaitFilterJoinRecords(*nordad, 2), (std::vector<std::string>{"indexed removed", "indexed kept"})) << nordad->output();
}

}
}
