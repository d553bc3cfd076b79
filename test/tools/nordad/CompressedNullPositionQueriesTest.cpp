// Queries that read nullable columns of compressed blocks answer as PostgreSQL 15 does, through the VM and through
// machine code: NULLs sit between other values of every class (short and long strings of few and of many values,
// numerics, intervals, UUIDs, doubles), and each consumer of the decoded rows must go by the NULL flag, never by
// what the value position of a NULL row holds: grouping, DISTINCT and COUNT(DISTINCT), joins on the columns (NULL
// keys of compressed rows beside NULL keys of rows in memory), ORDER BY with NULLS FIRST and LAST, min and max,
// first_value, array_agg, window partitions, comparisons of neighbouring rows and COPY TO STDOUT. The tables are
// one compressed block, two compressed blocks with an uncompressed tail, and one block whose rows were updated
// after it was compressed, its columns indexed.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace server::test {
namespace {

// The nullable columns, each NULL on rows of its own modulus so that NULLs and values alternate differently.
struct NullableColumn {
   const char* name;
   const char* type;
   const char* value;   // of the row number g
   const char* nullOn;  // when g is a NULL row
   bool text;
};

const std::vector<NullableColumn> nullableColumns = {
   {"s", "text", "'s' || (g % 50)", "g % 7 = 0", true},
   {"sp", "text", "'x' || g", "g % 5 = 0", true},
   {"l", "text", "'a long string between nulls ' || (g % 40)", "g % 6 = 0", true},
   {"lp", "text", "'a long string of the row ' || g", "g % 9 = 0", true},
   {"n", "numeric(12, 2)", "(g % 1000) * 0.5", "g % 8 = 0", false},
   {"iv", "interval", "(g % 90) * INTERVAL '1 hour'", "g % 4 = 1", false},
   {"u", "uuid", "(lpad((g * 7)::text, 8, '0') || '-0000-4000-8000-' || lpad((g % 977)::text, 12, '0'))::uuid", "g % 10 = 3", false},
   {"f", "double precision", "(g % 200) / 4.0::float8", "g % 3 = 2", false},
};

std::string tableOf(const std::string& name) {
   std::string columns = "k integer NOT NULL, gp integer NOT NULL";
   for (const NullableColumn& c : nullableColumns) columns += std::string(", ") + c.name + " " + c.type;
   return "CREATE TABLE " + name + " (" + columns + ")";
}

std::string rowsOf(const std::string& name, long rows) {
   std::string values = "g, g % 5";
   for (const NullableColumn& c : nullableColumns) values += std::string(", CASE WHEN ") + c.nullOn + " THEN NULL ELSE " + c.value + " END";
   return "INSERT INTO " + name + " SELECT " + values + " FROM generate_series(0, " + std::to_string(rows - 1) + ") AS g";
}

// one: a single full block of 131072 rows; many: two full blocks and part of a third, which stays uncompressed;
// changed: one compressed block with indexes on two nullable columns, some of its rows updated from NULL to a value
// and from a value to NULL after compression. keys: rows in memory, a NULL row and one of values the tables hold.
const std::vector<std::string> nullPositionSchema = {
   tableOf("one"),
   rowsOf("one", 131072),
   tableOf("many"),
   rowsOf("many", 2 * 131072 + 3000),
   tableOf("changed"),
   rowsOf("changed", 131072),
   "CREATE INDEX changed_s ON changed (s)",
   "CREATE INDEX changed_u ON changed (u)",
   "UPDATE changed SET s = CASE WHEN s IS NULL THEN 'was null' END, u = CASE WHEN u IS NULL THEN "
   "'00000000-0000-4000-8000-000000000001'::uuid END, lp = NULL, f = CASE WHEN f IS NULL THEN -1 END WHERE k % 101 < 3",
   tableOf("keys"),
   "INSERT INTO keys VALUES (-1, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(-2, 1, 's3', 'x17', 'a long string between nulls 5', 'a long string of the row 100', 10.50, INTERVAL '5 hours', "
   "'00000700-0000-4000-8000-000000000100', 12.5)",
};

// The queries over one nullable column c of a table.
std::vector<std::string> queriesOf(const std::string& table, const NullableColumn& column) {
   const std::string c = column.name, t = table;
   const std::string asText = column.text ? c : c + "::text";
   const std::string ordered = c == "u" ? asText : c;
   return {
      // Grouping: one NULL group of every NULL row, and the groups of the values.
      "SELECT count(*), sum(m), max(m) FROM (SELECT " + c + " AS x, count(*) AS m FROM " + t + " GROUP BY " + c + ") q WHERE x IS NULL",
      "SELECT count(*), sum(m), max(m), min(m) FROM (SELECT " + c + ", count(*) AS m FROM " + t + " GROUP BY " + c + ") q",
      "SELECT count(*), sum(m) FROM (SELECT gp, " + c + " AS x, count(*) AS m FROM " + t + " GROUP BY gp, " + c + ") q WHERE x IS NULL",
      // DISTINCT and COUNT(DISTINCT).
      "SELECT count(*), count(x) FROM (SELECT DISTINCT " + c + " AS x FROM " + t + ") q",
      "SELECT count(*), count(x) FROM (SELECT DISTINCT gp, " + c + " AS x FROM " + t + ") q",
      "SELECT count(*), count(" + c + "), count(DISTINCT " + c + ") FROM " + t,
      "SELECT gp, count(DISTINCT " + c + ") FROM " + t + " GROUP BY gp ORDER BY gp",
      // Joins on the column: equal keys never match NULLs; NOT DISTINCT keys match NULL to NULL, across the
      // compressed rows and the rows in memory.
      "SELECT count(*) FROM " + t + " a JOIN " + t + " b ON a." + c + " = b." + c + " AND a.k = b.k",
      "SELECT count(*) FROM " + t + " a JOIN " + t + " b ON a." + c + " IS NOT DISTINCT FROM b." + c + " AND a.k = b.k",
      "SELECT count(*), sum(a.k) FROM " + t + " a JOIN keys ON a." + c + " = keys." + c,
      "SELECT count(*), sum(a.k) FROM " + t + " a JOIN keys ON a." + c + " IS NOT DISTINCT FROM keys." + c,
      "SELECT count(*) FROM keys WHERE " + c + " IN (SELECT " + c + " FROM " + t + ")",
      "SELECT count(*) FROM keys WHERE " + c + " NOT IN (SELECT " + c + " FROM " + t + " WHERE k < 1000)",
      // Neighbouring rows compared: a NULL beside a value, and two NULLs.
      "SELECT count(*) FROM " + t + " a JOIN " + t + " b ON a.k = b.k + 1 WHERE a." + c + " IS NOT DISTINCT FROM b." + c,
      "SELECT count(*) FROM " + t + " a JOIN " + t + " b ON a.k = b.k + 1 WHERE a." + c + " < b." + c,
      // Sorting with the NULLs first and last, ascending and descending, and an order-sensitive checksum of the
      // whole order.
      "SELECT k, " + c + " FROM " + t + " ORDER BY " + c + " NULLS FIRST, k LIMIT 4",
      "SELECT k, " + c + " FROM " + t + " ORDER BY " + c + " NULLS LAST, k DESC LIMIT 4",
      "SELECT k, " + c + " FROM " + t + " ORDER BY " + c + " DESC NULLS FIRST, k LIMIT 4",
      "SELECT k, " + c + " FROM " + t + " ORDER BY " + c + " DESC NULLS LAST, k LIMIT 4",
      "SELECT sum(r * (k % 1009)) FROM (SELECT k, row_number() OVER (ORDER BY " + c + " NULLS FIRST, k) AS r FROM " + t + ") q",
      "SELECT sum(r * (k % 1009)) FROM (SELECT k, row_number() OVER (ORDER BY " + c + " DESC NULLS LAST, k) AS r FROM " + t + ") q",
      // min, max (of the text of UUIDs, which PostgreSQL does not order by aggregates) and first_value, where a
      // partition's first row is NULL.
      "SELECT min(" + ordered + "), max(" + ordered + ") FROM " + t,
      "SELECT gp, min(" + ordered + "), max(" + ordered + "), count(" + c + ") FROM " + t + " GROUP BY gp ORDER BY gp",
      "SELECT gp, fv FROM (SELECT gp, first_value(" + c + ") OVER (PARTITION BY gp ORDER BY k) AS fv, row_number() OVER (PARTITION BY gp "
      "ORDER BY k DESC) AS r FROM " + t + ") q WHERE r = 1 ORDER BY gp",
      // Aggregates of the values themselves: NULLs stay NULL in an array, and text lengths skip them.
      "SELECT gp, array_agg(" + c + " ORDER BY " + c + ") FROM " + t + " WHERE k % 1000 < 12 GROUP BY gp ORDER BY gp",
      "SELECT gp, sum(length(" + asText + ")), count(" + asText + ") FROM " + t + " GROUP BY gp ORDER BY gp",
      // Window partitions by the column: one partition of the NULL rows.
      "SELECT x, m FROM (SELECT " + c + " AS x, count(*) OVER (PARTITION BY " + c + ") AS m, row_number() OVER (PARTITION BY " + c +
         " ORDER BY k) AS r FROM " + t + ") q WHERE r = 1 AND x IS NULL",
      "SELECT count(*), sum(m) FROM (SELECT count(*) OVER (PARTITION BY " + c + ") AS m, row_number() OVER (PARTITION BY " + c +
         " ORDER BY k) AS r FROM " + t + ") q WHERE r = 1",
      // The column alone, and COPY of NULLs among values.
      "SELECT " + c + " FROM " + t + " WHERE k % 4099 < 3 ORDER BY k",
      "COPY (SELECT k, " + c + " FROM " + t + " WHERE k % 997 < 7 ORDER BY k) TO STDOUT",
      "COPY (SELECT k, " + c + " FROM " + t + " WHERE k % 991 < 5 ORDER BY k) TO STDOUT (FORMAT csv)",
   };
}

// Every column's queries, and queries over all columns at once.
std::vector<std::string> tableQueries(const std::string& table) {
   std::vector<std::string> queries;
   for (const NullableColumn& column : nullableColumns)
      for (std::string& query : queriesOf(table, column)) queries.push_back(std::move(query));
   queries.push_back("SELECT count(*), sum(m) FROM (SELECT s, l, n, iv, u, f, count(*) AS m FROM " + table + " GROUP BY s, l, n, iv, u, f) q");
   queries.push_back("SELECT count(*) FROM (SELECT DISTINCT s, sp, l, lp, n, iv, u, f FROM " + table + ") q");
   queries.push_back("COPY (SELECT * FROM " + table + " WHERE k % 2003 < 4 ORDER BY k) TO STDOUT");
   return queries;
}

// Index lookups of the changed table after its updates: old values gone, new ones found, NULLs by IS NULL.
const std::vector<std::string> indexQueries = {
   "SELECT count(*), sum(k) FROM changed WHERE s = 'was null'",
   "SELECT count(*), sum(k) FROM changed WHERE s = 's3'",
   "SELECT count(*), sum(k) FROM changed WHERE s IS NULL",
   "SELECT k FROM changed WHERE s = 's0' ORDER BY k LIMIT 5",
   "SELECT count(*), sum(k) FROM changed WHERE u = '00000000-0000-4000-8000-000000000001'",
   "SELECT count(*), sum(k) FROM changed WHERE u = '00000007-0000-4000-8000-000000000001'",
   "SELECT count(*), sum(k) FROM changed WHERE u IS NULL",
   "SELECT count(*) FROM changed a JOIN keys ON a.s = keys.s",
   "SELECT count(*) FROM changed a JOIN keys ON a.u IS NOT DISTINCT FROM keys.u",
};

template <class Suite>
struct NullPositionSuite : SharedDifferentialServers<Suite> {
   static inline const std::vector<std::string> schema = nullPositionSchema;
   // Every table's rows in one partition, so that the blocks fill.
   static inline const std::vector<std::string> configureArguments = {"--default-partition-count=1"};

   // The queries run in one session each side; a batch that differs or stops at an error is run again query by
   // query to name the queries that differ or fail.
   // Intervals are shown in PostgreSQL's default style on both sides.
   void expectSameAnswersInOneSession(const std::vector<std::string>& queries) const {
      const std::string style = "SET IntervalStyle TO postgres";
      std::vector<std::string> batch = {style};
      batch.insert(batch.end(), queries.begin(), queries.end());
      const std::string nordadAnswer = answerOf(this->nordad->connectionInfo(), batch);
      const std::string postgresAnswer = answerOf(this->postgres->connectionInfo(), batch);
      if (nordadAnswer == postgresAnswer && postgresAnswer.rfind("ERROR", 0) == std::string::npos &&
          postgresAnswer.rfind("failed", 0) == std::string::npos)
         return;
      for (const std::string& query : queries) {
         const std::string postgres = answerOf(this->postgres->connectionInfo(), {style, query});
         EXPECT_EQ(postgres.rfind("ERROR", 0), std::string::npos) << query << ": " << postgres;
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), {style, query}), postgres) << query;
      }
   }
};

struct CompressedNullPositionQueries : NullPositionSuite<CompressedNullPositionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=v", "--allow-experimental", "--experimental-index-creation=true"};
};

struct CompressedNullPositionQueriesInMachineCode : NullPositionSuite<CompressedNullPositionQueriesInMachineCode> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o", "--allow-experimental", "--experimental-index-creation=true"};
};

TEST_F(CompressedNullPositionQueries, OneBlockAnswersAsPostgres) { expectSameAnswersInOneSession(tableQueries("one")); }
TEST_F(CompressedNullPositionQueries, SeveralBlocksAnswerAsPostgres) { expectSameAnswersInOneSession(tableQueries("many")); }
TEST_F(CompressedNullPositionQueries, UpdatedIndexedBlockAnswersAsPostgres) {
   expectSameAnswersInOneSession(tableQueries("changed"));
   expectSameAnswersInOneSession(indexQueries);
}
TEST_F(CompressedNullPositionQueriesInMachineCode, OneBlockAnswersAsPostgres) { expectSameAnswersInOneSession(tableQueries("one")); }
TEST_F(CompressedNullPositionQueriesInMachineCode, SeveralBlocksAnswerAsPostgres) { expectSameAnswersInOneSession(tableQueries("many")); }
TEST_F(CompressedNullPositionQueriesInMachineCode, UpdatedIndexedBlockAnswersAsPostgres) {
   expectSameAnswersInOneSession(tableQueries("changed"));
   expectSameAnswersInOneSession(indexQueries);
}

}
}
