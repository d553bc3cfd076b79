// Strings computed for a tuple live in temporary memory when only a value of another type is made of them, and
// that memory is given back after each tuple: the same strings where they outlive the tuple (grouping and sort
// keys, hash-join build sides, DISTINCT, window partitions, min/max states, output) must be copies that stay.
// Each query computes a string first where it dies with the tuple and then again where it must stay; answered as
// PostgreSQL 15 does, through the VM and as machine code.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// Strings beyond 12 bytes are held outside the run-time value, in the memory they are computed into.
const std::vector<std::string> tables = {
   "CREATE TABLE words (k integer NOT NULL, s text, g integer)",
   "INSERT INTO words SELECT i, CASE WHEN i % 17 = 0 THEN NULL ELSE repeat(chr(97 + i % 7), 10 + i % 5) || 'tail-' || (i % 23) END, i % 4 "
   "FROM generate_series(1, 3000) i",
   "CREATE TABLE names (k integer NOT NULL, s text)",
   "INSERT INTO names SELECT i, repeat(chr(65 + i % 7), 10 + i % 5) || 'TAIL-' || (i % 23) FROM generate_series(1, 200) i",
};

const std::vector<std::string> queries = {
   // Grouping keys.
   "SELECT upper(s) AS u, count(*) AS n FROM words WHERE length(upper(s)) > 17 GROUP BY upper(s) ORDER BY u",
   "SELECT upper(s || s) AS u, count(*) AS n FROM words WHERE upper(s || s) LIKE '%C%' GROUP BY 1 ORDER BY 1",
   "SELECT length(concat(s, '-', k)) AS l, count(*) AS n FROM words GROUP BY 1 ORDER BY 1",
   // Sort keys and output.
   "SELECT k, lower(s || 'X') AS l FROM words WHERE position('c' IN lower(s || 'X')) > 0 ORDER BY lower(s || 'X'), k",
   "SELECT concat(s, '-', k) AS c FROM words WHERE length(concat(s, '-', k)) % 3 = 0 ORDER BY 1 LIMIT 50",
   // DISTINCT.
   "SELECT DISTINCT upper(s) AS u FROM words WHERE upper(s) LIKE '%E%' ORDER BY 1",
   "SELECT count(DISTINCT upper(s)) AS n, count(DISTINCT length(upper(s))) AS l FROM words",
   // Aggregate states.
   "SELECT g, min(upper(s)) AS lo, max(upper(s)) AS hi, sum(length(upper(s))) AS total FROM words WHERE upper(s) <> '' GROUP BY g ORDER BY g",
   "SELECT min(s || k) AS lo, max(s || k) AS hi FROM words WHERE length(s || k) > 16",
   // Hash-join build and probe keys.
   "SELECT w.k, n.k AS nk FROM words w JOIN names n ON upper(w.s) = n.s WHERE length(upper(w.s)) > 18 ORDER BY 1, 2",
   "SELECT n.k, count(*) AS c FROM names n JOIN words w ON lower(n.s) = w.s WHERE lower(n.s) LIKE '%tail-1%' GROUP BY n.k ORDER BY 1",
   // Window partitions, orders and values.
   "SELECT k, upper(s) AS u, row_number() OVER (PARTITION BY upper(s) ORDER BY k) AS r FROM words WHERE length(upper(s)) > 18 ORDER BY k",
   "SELECT k, first_value(upper(s)) OVER (PARTITION BY g ORDER BY k) AS f, lag(upper(s)) OVER (ORDER BY k) AS p FROM words "
   "WHERE upper(s) LIKE '%B%' ORDER BY k",
   // Strings that die with the tuple alone, over more rows than one tuple's memory would hold together.
   "SELECT sum(length(upper(s || s || s))) AS l, sum(CASE WHEN upper(s) LIKE '%TAIL-22' THEN 1 ELSE 0 END) AS c FROM words",
   "SELECT count(*) AS c FROM generate_series(1, 200000) i WHERE length(repeat(chr(97 + i % 26), 20 + i % 9) || i) > 28",
   // A CASE whose string result stays, with its branches' strings computed for a condition first.
   "SELECT k, CASE WHEN length(upper(s)) > 17 THEN upper(s) ELSE lower(s || '!') END AS c FROM words WHERE k % 7 = 0 ORDER BY k",
   "SELECT k, coalesce(upper(s), 'none') AS c, length(coalesce(upper(s), 'none')) AS l FROM words WHERE k % 11 = 0 ORDER BY k",
};

template <class Code>
class TemporaryMemorySuite : public SharedDifferentialServers<TemporaryMemorySuite<Code>> {
   public:
   inline static const std::vector<std::string> schema = tables;
   inline static const std::vector<std::string> serverArguments = Code::arguments();
};

using TemporaryMemoryQueries = TemporaryMemorySuite<VMCode>;
using MachineCodeTemporaryMemoryQueries = TemporaryMemorySuite<MachineCode>;

TEST_F(TemporaryMemoryQueries, StringsThatOutliveTheirTupleAreKept) { expectSameAnswers(queries); }
TEST_F(MachineCodeTemporaryMemoryQueries, StringsThatOutliveTheirTupleAreKept) { expectSameAnswers(queries); }

}
}
