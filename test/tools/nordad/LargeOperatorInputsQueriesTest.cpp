// Groupings, joins, sorts and windows over inputs large enough that the in-memory hash tables grow past their first
// size and partition, the sorts form several runs and merge them, and the scans' morsels split at the tables' block
// edges across the workers, on nordad against PostgreSQL 15, on the VM, as machine code and with the spooling
// operators, and on the VM with every pipeline serial and with every pipeline parallel that may be: many distinct keys, skewed keys and one group of every row; build sides larger than the probe side,
// with repeated and missing keys; ORDER BY with LIMIT and OFFSET near both ends, DISTINCT and ties; and scans of a
// table whose blocks lost rows to DELETE and changed rows by UPDATE in their middle and at their edges. Answers
// fold many rows into a few values where listing them all would not say more.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// facts: id unique; wide 250000 keys of one or two rows; skew is 42 in two rows of three, else one of 100000 keys;
// one the same in every row; v NULL in every 13th row; s strings beyond the inline form, 50000 of them, NULL in
// every 17th row. dim: 300000 keys, of which facts.wide misses some, with 60000 labels shared with facts.s.
// edges: 400000 rows over three full blocks of 131072 and a fourth, then rows deleted inside and across the
// block edges and in every 1024-row group, and rows updated at the last edge and throughout.
const std::vector<std::string> tables = {
   "CREATE TABLE facts (id integer NOT NULL, wide integer NOT NULL, skew integer NOT NULL, one integer NOT NULL, v bigint, "
   "amount numeric(14,2) NOT NULL, s text)",
   "INSERT INTO facts SELECT i, (i::bigint * 7919) % 250000, CASE WHEN i % 3 = 0 THEN i % 100000 ELSE 42 END, 1, "
   "CASE WHEN i % 13 = 0 THEN NULL ELSE (i::bigint * 31) % 1000003 END, ((i * 37) % 1000000) / 100.0, "
   "CASE WHEN i % 17 = 0 THEN NULL ELSE 'label of a fact ' || lpad((i % 50000)::text, 6, '0') END FROM generate_series(1, 400000) i",
   "CREATE TABLE dim (key integer NOT NULL, label text NOT NULL, weight numeric(10,3) NOT NULL)",
   "INSERT INTO dim SELECT i, 'label of a fact ' || lpad((i % 60000)::text, 6, '0'), (i % 997) / 8.0 FROM generate_series(0, 299999) i",
   "CREATE TABLE edges (id integer NOT NULL, r integer NOT NULL, x bigint)",
   "INSERT INTO edges SELECT i, i % 1000, i::bigint * 3 FROM generate_series(1, 400000) i",
   "DELETE FROM edges WHERE id BETWEEN 131000 AND 131200 OR id BETWEEN 262100 AND 262200 OR id % 1024 = 5 OR id > 399990",
   "UPDATE edges SET x = -x WHERE id % 4099 = 0 OR id BETWEEN 393200 AND 393240",
   "UPDATE edges SET x = NULL, r = -1 WHERE id BETWEEN 131060 AND 131080 OR id % 65536 = 1",
};

const std::vector<std::string> groupings = {
   // Many distinct keys: every group's count and sums, the number of groups, and groups near both ends.
   "SELECT count(*), sum(c), sum(t), min(wide), max(wide), sum(m) FROM (SELECT wide, count(*) AS c, sum(amount) AS t, max(v) AS m "
   "FROM facts GROUP BY wide) g",
   "SELECT wide, count(*), sum(amount), min(s), max(v) FROM facts GROUP BY wide ORDER BY wide LIMIT 12",
   "SELECT wide, count(*), sum(amount), min(s), max(v) FROM facts GROUP BY wide ORDER BY wide OFFSET 249990",
   "SELECT count(*), sum(c), sum(n) FROM (SELECT wide, skew, count(*) AS c, count(v) AS n FROM facts GROUP BY wide, skew) g",
   // Skewed keys, and one group of every row.
   "SELECT skew, count(*), sum(amount), round(avg(v), 4), min(s), max(s) FROM facts GROUP BY skew ORDER BY count(*) DESC, skew LIMIT 8",
   "SELECT count(*), sum(c), max(c), sum(t) FROM (SELECT skew, count(*) AS c, sum(amount) AS t FROM facts GROUP BY skew) g",
   "SELECT one, count(*), count(v), sum(amount), sum(v), round(avg(amount), 4), min(s), max(s), count(DISTINCT s), count(DISTINCT skew) "
   "FROM facts GROUP BY one",
   "SELECT skew, count(*) FROM facts GROUP BY skew HAVING count(*) > 3 ORDER BY skew",
   // String keys beyond the inline form, NULL among them.
   "SELECT s, count(*), sum(amount) FROM facts GROUP BY s ORDER BY s NULLS FIRST LIMIT 5",
   "SELECT s, count(*), sum(amount) FROM facts GROUP BY s ORDER BY s DESC LIMIT 5",
   "SELECT count(*), sum(c), sum(length(s)) FROM (SELECT s, count(*) AS c FROM facts GROUP BY s) g",
   "SELECT count(DISTINCT wide), count(DISTINCT s), count(DISTINCT v), sum(DISTINCT skew) FROM facts",
   "SELECT amount, count(*) FROM facts GROUP BY amount ORDER BY count(*) DESC, amount LIMIT 5",
   "SELECT count(*), sum(c) FROM (SELECT amount, v, count(*) AS c FROM facts GROUP BY amount, v) g",
   "SELECT skew % 10, count(DISTINCT wide), count(DISTINCT s) FROM facts GROUP BY 1 ORDER BY 1",
   "SELECT wide, sum(amount) FROM facts GROUP BY wide HAVING sum(amount) > 9000 ORDER BY 2 DESC, 1 LIMIT 10",
   "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY amount), percentile_disc(0.99) WITHIN GROUP (ORDER BY v), "
   "mode() WITHIN GROUP (ORDER BY skew) FROM facts",
};

const std::vector<std::string> joins = {
   // A build side of 300000 rows, probed by every key, by skewed keys and by keys it lacks.
   "SELECT count(*), sum(f.amount), sum(d.weight), min(d.label), max(f.id) FROM facts f JOIN dim d ON d.key = f.wide",
   "SELECT count(*), sum(f.amount), sum(d.weight) FROM facts f JOIN dim d ON d.key = f.skew",
   "SELECT count(*), count(d.key), sum(d.weight), sum(f.amount) FROM facts f LEFT JOIN dim d ON d.key = f.wide + 100000",
   "SELECT count(*), count(f.id), count(d.key), sum(d.key) FROM facts f FULL JOIN dim d ON d.key = f.id",
   "SELECT count(*), sum(d.key) FROM dim d WHERE d.key IN (SELECT wide FROM facts WHERE id % 2 = 0)",
   "SELECT count(*), sum(d.key) FROM dim d WHERE NOT EXISTS (SELECT 1 FROM facts f WHERE f.wide = d.key)",
   // String keys, each matching several rows on both sides.
   "SELECT count(*), sum(d.weight), sum(f.amount) FROM facts f JOIN dim d ON d.label = f.s",
   // The join's rows grouped by a key of each side.
   "SELECT d.key % 10, count(*), sum(f.amount) FROM facts f JOIN dim d ON d.key = f.wide GROUP BY 1 ORDER BY 1",
   // The larger table as the build side, its key repeated in two rows of three; keys of two columns and numerics.
   "SELECT count(*), sum(f.amount) FROM dim d JOIN facts f ON f.skew = d.key WHERE d.key < 100",
   "SELECT count(*), sum(f.id) FROM facts f JOIN dim d ON f.wide = d.key AND f.skew % 7 = d.key % 7",
   "SELECT count(*), sum(f.id) FROM facts f JOIN dim d ON d.weight = f.amount",
   "SELECT count(*) FROM facts a JOIN facts b ON a.id = b.wide",
   "SELECT count(*), sum(a.amount) FROM facts a LEFT JOIN facts b ON a.wide = b.id WHERE b.id IS NULL",
   // Set operations over both tables.
   "SELECT count(*) FROM (SELECT wide FROM facts UNION SELECT key FROM dim) x",
   "SELECT count(*) FROM (SELECT wide FROM facts INTERSECT SELECT key FROM dim) x",
   "SELECT count(*) FROM (SELECT wide FROM facts EXCEPT ALL SELECT key FROM dim) x",
   "SELECT count(*), sum(s) FROM (SELECT skew AS s FROM facts UNION ALL SELECT key FROM dim) x",
};

// NOT IN of a subquery with NULLs, and without, on either side and empty; IN beside another condition. The spooling
// operators once compared every pair of rows here, which took minutes.
const std::vector<std::string> exclusions = {
   "SELECT count(*) FROM dim WHERE key NOT IN (SELECT v FROM facts WHERE id < 40000)",
   "SELECT count(*), sum(key) FROM dim WHERE key NOT IN (SELECT v FROM facts WHERE v IS NOT NULL AND id < 40000)",
   "SELECT count(*), count(x), sum(CASE WHEN x THEN 1 ELSE 0 END) FROM (SELECT v NOT IN (SELECT key FROM dim WHERE key < 40000) AS x FROM facts) t",
   "SELECT count(*), count(x), sum(CASE WHEN x THEN 1 ELSE 0 END) FROM (SELECT key NOT IN (SELECT v FROM facts WHERE id % 10 = 0) AS x FROM dim) t",
   "SELECT count(*), sum(id) FROM facts WHERE v NOT IN (SELECT key FROM dim WHERE key < 0)",
   // A few outer rows beside a large subquery.
   "SELECT count(*), count(x), sum(CASE WHEN x THEN 1 ELSE 0 END) FROM (SELECT key NOT IN (SELECT v FROM facts WHERE id % 8 = 0) AS x "
   "FROM dim WHERE key < 1000) t",
   "SELECT count(*), count(x), sum(CASE WHEN x THEN 1 ELSE 0 END) FROM (SELECT v NOT IN (SELECT key FROM dim WHERE key % 8 = 0) AS x "
   "FROM facts WHERE id < 1000) t",
   "SELECT count(*), sum(id) FROM facts WHERE id < 1000 AND v NOT IN (SELECT key FROM dim WHERE key < 0)",
   "SELECT count(*), sum(key) FROM dim WHERE key IN (SELECT wide FROM facts WHERE id < 40000) OR weight > 100",
};

const std::vector<std::string> sorts = {
   "SELECT id, amount FROM facts ORDER BY amount DESC, id LIMIT 10",
   "SELECT id, amount FROM facts ORDER BY amount, id OFFSET 399990",
   // Around the end of the NULLs, placed first and last.
   "SELECT id, v FROM facts ORDER BY v NULLS FIRST, id LIMIT 6 OFFSET 30765",
   "SELECT id, v FROM facts ORDER BY v DESC NULLS LAST, id OFFSET 369225 LIMIT 10",
   "SELECT id, s FROM facts ORDER BY s DESC NULLS LAST, id LIMIT 10 OFFSET 376460",
   // Ties broken by a second and third key, in the middle of the skewed key's large group.
   "SELECT id, skew, amount FROM facts ORDER BY skew, amount DESC, id LIMIT 10 OFFSET 170000",
   "SELECT DISTINCT skew FROM facts ORDER BY skew DESC LIMIT 10",
   "SELECT count(*), sum(skew) FROM (SELECT DISTINCT s, skew FROM facts) x",
   "SELECT DISTINCT ON (wide) wide, id, amount FROM facts ORDER BY wide, amount DESC, id OFFSET 249990",
   // Every row's place in a sort of all of them.
   "SELECT sum(r * id), max(r) FROM (SELECT id, row_number() OVER (ORDER BY amount DESC, s NULLS FIRST, id) AS r FROM facts) x",
   "SELECT sum(r * id), sum(r * skew) FROM (SELECT id, skew, rank() OVER (ORDER BY skew, amount) AS r FROM facts) x",
   "SELECT id, s FROM facts ORDER BY s COLLATE \"C\" DESC, id LIMIT 5 OFFSET 100000",
   "SELECT count(*) FROM (SELECT DISTINCT wide, amount FROM facts) x",
};

const std::vector<std::string> windows = {
   // The skewed key's group of 266667 rows beside thousands of small ones.
   "SELECT sum(r * id), max(r), sum(d) FROM (SELECT id, rank() OVER w AS r, dense_rank() OVER w AS d FROM facts "
   "WINDOW w AS (PARTITION BY skew ORDER BY amount)) x",
   "SELECT sum(t), min(t), max(t) FROM (SELECT sum(amount) OVER (PARTITION BY skew ORDER BY id ROWS BETWEEN 5 PRECEDING AND CURRENT ROW) "
   "AS t FROM facts) x",
   "SELECT sum(coalesce(p, 0) - id), count(p), sum(c) FROM (SELECT id, lag(id) OVER (PARTITION BY skew ORDER BY id) AS p, "
   "count(v) OVER (PARTITION BY skew) AS c FROM facts) x",
   "SELECT sum(n * id), sum(round(cd * 1000000)) FROM (SELECT id, ntile(7) OVER w AS n, cume_dist() OVER w AS cd FROM facts "
   "WINDOW w AS (PARTITION BY skew ORDER BY amount, id)) x",
   "SELECT sum(t), count(f) FROM (SELECT sum(amount) OVER (PARTITION BY skew ORDER BY amount RANGE BETWEEN 10 PRECEDING AND CURRENT ROW) AS t, "
   "first_value(s) OVER (PARTITION BY skew ORDER BY amount) AS f FROM facts) x",
   "SELECT sum(l), sum(t) FROM (SELECT last_value(id) OVER (PARTITION BY one ORDER BY amount RANGE BETWEEN UNBOUNDED PRECEDING AND "
   "UNBOUNDED FOLLOWING) AS l, sum(v) OVER (ORDER BY skew) AS t FROM facts) x",
   "SELECT count(*), sum(r) FROM (SELECT row_number() OVER (PARTITION BY wide ORDER BY id) AS r FROM facts) x",
};

const std::vector<std::string> scans = {
   "SELECT count(*), count(x), sum(x), min(x), max(x), min(id), max(id), sum(r) FROM edges",
   // Each block, and each 1024-row group, alone.
   "SELECT id / 131072, count(*), sum(x), min(x), max(x), min(id), max(id) FROM edges GROUP BY 1 ORDER BY 1",
   "SELECT count(*), sum(b * c), sum(b * s), sum(lo), sum(hi) FROM (SELECT id / 1024 AS b, count(*) AS c, sum(x) AS s, min(x) AS lo, "
   "max(x) AS hi FROM edges GROUP BY 1) g",
   // Restrictions that start or end at a block edge or within the rows deleted or updated there.
   "SELECT count(*), sum(x), min(id), max(id) FROM edges WHERE id BETWEEN 131060 AND 131090",
   "SELECT count(*), sum(x), min(id), max(id) FROM edges WHERE id >= 131072 AND id < 262144",
   "SELECT count(*), sum(x), min(id), max(id) FROM edges WHERE id > 393200",
   "SELECT count(*), sum(x), min(id), max(id) FROM edges WHERE x < 0",
   "SELECT count(*), min(id), max(id) FROM edges WHERE x IS NULL",
   "SELECT id, r, x FROM edges WHERE id BETWEEN 262095 AND 262205 ORDER BY id",
   "SELECT id, r, x FROM edges WHERE id BETWEEN 393190 AND 393250 AND (x < 0 OR id % 3 = 0) ORDER BY id",
   "SELECT r, count(*), sum(x) FROM edges WHERE r < 3 GROUP BY r ORDER BY r",
   "SELECT count(*), sum(f.id) FROM edges e JOIN facts f ON f.id = e.id WHERE e.x IS NOT NULL",
   "SELECT count(*), sum(x) FROM edges WHERE r BETWEEN 100 AND 200 AND id % 1024 < 10",
   "SELECT min(x), max(x), min(r), max(r) FROM edges WHERE id BETWEEN 131073 AND 262143",
   "SELECT id, x FROM edges ORDER BY x DESC NULLS FIRST, id LIMIT 30",
   "SELECT id, x FROM edges ORDER BY x NULLS FIRST, id OFFSET 398000 LIMIT 5",
};

// The VM's code under the setting "parallel": "off" runs every pipeline on one thread, "force" every pipeline in
// parallel whose operators allow it, also those whose inputs are estimated too small to pay off.
template <const char* Mode>
struct VMCodeInParallelism {
   static std::vector<std::string> arguments() {
      std::vector<std::string> all = VMCode::arguments();
      all.push_back(std::string("--parallel=") + Mode);
      return all;
   }
};
constexpr char serialMode[] = "off";
constexpr char forcedMode[] = "force";

template <class Code>
class LargeOperatorInputsSuite : public SharedDifferentialServers<LargeOperatorInputsSuite<Code>> {
   public:
   inline static const std::vector<std::string> schema = tables;
   inline static const std::vector<std::string> serverArguments = Code::arguments();
};

using LargeOperatorInputsQueries = LargeOperatorInputsSuite<VMCode>;
using MachineCodeLargeOperatorInputsQueries = LargeOperatorInputsSuite<MachineCode>;
using SpoolingLargeOperatorInputsQueries = LargeOperatorInputsSuite<SpooledVMCode>;
using SerialLargeOperatorInputsQueries = LargeOperatorInputsSuite<VMCodeInParallelism<serialMode>>;
using ForcedParallelLargeOperatorInputsQueries = LargeOperatorInputsSuite<VMCodeInParallelism<forcedMode>>;

TEST_F(LargeOperatorInputsQueries, GroupingsAnswerAsPostgres) { expectSameAnswers(groupings); }
TEST_F(LargeOperatorInputsQueries, JoinsAnswerAsPostgres) { expectSameAnswers(joins); }
TEST_F(LargeOperatorInputsQueries, ExclusionsAnswerAsPostgres) { expectSameAnswers(exclusions); }
TEST_F(LargeOperatorInputsQueries, SortsAnswerAsPostgres) { expectSameAnswers(sorts); }
TEST_F(LargeOperatorInputsQueries, WindowsAnswerAsPostgres) { expectSameAnswers(windows); }
TEST_F(LargeOperatorInputsQueries, ScansOfChangedBlocksAnswerAsPostgres) { expectSameAnswers(scans); }

TEST_F(MachineCodeLargeOperatorInputsQueries, GroupingsAnswerAsPostgres) { expectSameAnswers(groupings); }
TEST_F(MachineCodeLargeOperatorInputsQueries, JoinsAnswerAsPostgres) { expectSameAnswers(joins); }
TEST_F(MachineCodeLargeOperatorInputsQueries, ExclusionsAnswerAsPostgres) { expectSameAnswers(exclusions); }
TEST_F(MachineCodeLargeOperatorInputsQueries, SortsAnswerAsPostgres) { expectSameAnswers(sorts); }
TEST_F(MachineCodeLargeOperatorInputsQueries, WindowsAnswerAsPostgres) { expectSameAnswers(windows); }
TEST_F(MachineCodeLargeOperatorInputsQueries, ScansOfChangedBlocksAnswerAsPostgres) { expectSameAnswers(scans); }

TEST_F(SpoolingLargeOperatorInputsQueries, GroupingsAnswerAsPostgres) { expectSameAnswers(groupings); }
TEST_F(SpoolingLargeOperatorInputsQueries, JoinsAnswerAsPostgres) { expectSameAnswers(joins); }
TEST_F(SpoolingLargeOperatorInputsQueries, ExclusionsAnswerAsPostgres) { expectSameAnswers(exclusions); }
TEST_F(SpoolingLargeOperatorInputsQueries, SortsAnswerAsPostgres) { expectSameAnswers(sorts); }
TEST_F(SpoolingLargeOperatorInputsQueries, WindowsAnswerAsPostgres) { expectSameAnswers(windows); }
TEST_F(SpoolingLargeOperatorInputsQueries, ScansOfChangedBlocksAnswerAsPostgres) { expectSameAnswers(scans); }


TEST_F(SerialLargeOperatorInputsQueries, GroupingsAnswerAsPostgres) { expectSameAnswers(groupings); }
TEST_F(SerialLargeOperatorInputsQueries, JoinsAnswerAsPostgres) { expectSameAnswers(joins); }
TEST_F(SerialLargeOperatorInputsQueries, ExclusionsAnswerAsPostgres) { expectSameAnswers(exclusions); }
TEST_F(SerialLargeOperatorInputsQueries, SortsAnswerAsPostgres) { expectSameAnswers(sorts); }
TEST_F(SerialLargeOperatorInputsQueries, WindowsAnswerAsPostgres) { expectSameAnswers(windows); }
TEST_F(SerialLargeOperatorInputsQueries, ScansOfChangedBlocksAnswerAsPostgres) { expectSameAnswers(scans); }

TEST_F(ForcedParallelLargeOperatorInputsQueries, GroupingsAnswerAsPostgres) { expectSameAnswers(groupings); }
TEST_F(ForcedParallelLargeOperatorInputsQueries, JoinsAnswerAsPostgres) { expectSameAnswers(joins); }
TEST_F(ForcedParallelLargeOperatorInputsQueries, ExclusionsAnswerAsPostgres) { expectSameAnswers(exclusions); }
TEST_F(ForcedParallelLargeOperatorInputsQueries, SortsAnswerAsPostgres) { expectSameAnswers(sorts); }
TEST_F(ForcedParallelLargeOperatorInputsQueries, WindowsAnswerAsPostgres) { expectSameAnswers(windows); }
TEST_F(ForcedParallelLargeOperatorInputsQueries, ScansOfChangedBlocksAnswerAsPostgres) { expectSameAnswers(scans); }

}
}
