// DISTINCT and count(DISTINCT) over compressed blocks answer as PostgreSQL 15 does whether the blocks hand on their
// distinct values from their dictionaries (optimize_domain_queries on) or their rows (off): an integer, a text of
// a case-insensitive collation, a double with NaN and both zeros, a uuid and an interval column, each also with
// IS NOT NULL, with a restriction of its own and with a predicate on another column, over 300,000 rows that a
// restart stored compressed and one of whose blocks holds a deleted row. Answers are compared by value: the
// doubles plus 0.0 (so that -0 is 0), the texts through lower(), the intervals by their length.
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> distinctSchema = {
   "CREATE TABLE dv (k integer NOT NULL, g integer NOT NULL, i integer, t text COLLATE \"de_CI\", f double precision, u uuid, "
   "iv interval)",
   "INSERT INTO dv SELECT g, g % 10, CASE WHEN g % 101 = 0 THEN NULL ELSE g % 1000 - 500 END, "
   "CASE WHEN g % 103 = 0 THEN NULL ELSE (ARRAY['apple', 'Apple', 'APPLE', 'Zebra', 'zebra', '\xC3\x84pfel', '', "
   "'a string of more than twelve bytes', 'A STRING OF MORE THAN TWELVE BYTES'])[g % 9 + 1] || (g % 7) END, "
   "CASE g % 10 WHEN 0 THEN NULL WHEN 1 THEN 'NaN'::float8 WHEN 2 THEN '-0'::float8 WHEN 3 THEN '0'::float8 "
   "ELSE (g % 400) / 4.0::float8 - 30 END, "
   "CASE WHEN g % 107 = 0 THEN NULL ELSE (lpad(to_hex(g % 300 * 7919), 8, '0') || '-0000-4000-8000-' || lpad(to_hex(g % 3), 12, '0'))::uuid END, "
   "CASE g % 8 WHEN 0 THEN NULL WHEN 1 THEN INTERVAL '1 day' WHEN 2 THEN INTERVAL '24 hours' WHEN 3 THEN INTERVAL '1 month' "
   "WHEN 4 THEN INTERVAL '30 days' ELSE (g % 60) * INTERVAL '1 hour' END "
   "FROM generate_series(0, 299999) AS g",
};

// One row of the first block deleted after the restart, so that block is read by its rows.
const std::vector<std::string> afterRestart = {"DELETE FROM dv WHERE k = 77"};

struct ColumnView {
   const char* column;
   // The value compared, of the distinct value x.
   const char* value;
   // A restriction of the column's own.
   const char* restriction;
};

const ColumnView columnViews[] = {
   {"i", "x", "i BETWEEN -100 AND 250"},
   {"t", "lower(x) COLLATE \"C\"", "t > 'b'"},
   {"f", "x + 0.0::float8", "f >= 0"},
   {"u", "x", "u < '00100000-0000-4000-8000-000000000000'"},
   {"iv", "extract(epoch FROM x)", "iv > INTERVAL '23 hours'"},
};

std::vector<std::string> distinctQueries() {
   std::vector<std::string> queries;
   for (const ColumnView& view : columnViews) {
      const std::string column = view.column;
      for (const std::string& where :
           {std::string(), " WHERE " + column + " IS NOT NULL", " WHERE " + std::string(view.restriction), std::string(" WHERE g < 3")}) {
         queries.push_back("SELECT DISTINCT " + std::string(view.value) + " FROM (SELECT DISTINCT " + column + " AS x FROM dv" + where +
                           ") s ORDER BY 1");
         queries.push_back("SELECT count(DISTINCT " + column + ") FROM dv" + where);
      }
   }
   // Grouping without aggregates and min/max ignore duplicates too; a count beside count(DISTINCT) does not. The
   // longest intervals, '1 month' and '30 days', are equal: which one max keeps follows the order rows come in.
   for (const char* query : {"SELECT i FROM dv GROUP BY i ORDER BY 1", "SELECT min(f), max(f), min(i), extract(epoch FROM max(iv)) FROM dv",
                             "SELECT count(i), count(DISTINCT i) FROM dv", "SELECT count(*) FROM (SELECT DISTINCT i FROM dv WHERE k > 200000) s"})
      queries.push_back(query);
   return queries;
}

// A server on a database file that outlives it, started again with other settings.
class Restartable {
   public:
   bool start(const std::vector<std::string>& arguments) {
      server.reset();
      server = std::make_unique<ServedNordad>(directory.path, arguments, ServedNordad::ConfiguredWith{{"--default-partition-count=1"}});
      if (!server->ready()) ADD_FAILURE() << server->failure();
      return server->ready();
   }
   bool stop() {
      const bool stopped = server->stop(SIGTERM, 60s).has_value();
      if (!stopped) ADD_FAILURE() << "the server did not stop: " << server->output();
      server.reset();
      return stopped;
   }
   std::string connection() const { return server->connectionInfo(); }

   private:
   ScratchDirectory directory;
   std::unique_ptr<ServedNordad> server;
};

// The rows the table scan of the query handed on, from its EXPLAIN (ANALYZE, VERBOSE) plan.
std::optional<long> scannedRows(const std::string& connection, const std::string& query) {
   const std::string plan = answerOf(connection, {"EXPLAIN (ANALYZE, VERBOSE) " + query});
   const size_t scan = plan.find("\"operator\": \"tablescan\"");
   if (scan == std::string::npos) return std::nullopt;
   const std::string key = "\"tuplecount\": ";
   const size_t count = plan.find(key, scan);
   if (count == std::string::npos) return std::nullopt;
   return std::stol(plan.substr(count + key.size()));
}

void expectSameAnswers(const std::string& nordad, const std::string& postgres, const std::vector<std::string>& queries) {
   const std::string nordadAnswer = answerOf(nordad, queries);
   const std::string postgresAnswer = answerOf(postgres, queries);
   if (nordadAnswer == postgresAnswer && postgresAnswer.find("ERROR") == std::string::npos) return;
   for (const std::string& query : queries) {
      const std::string expected = answerOf(postgres, {query});
      EXPECT_EQ(expected.rfind("ERROR", 0), std::string::npos) << query << ": " << expected;
      EXPECT_EQ(answerOf(nordad, {query}), expected) << query;
   }
}

TEST(DistinctBlockScanQueries, DistinctValuesOfCompressedBlocksAnswerAsPostgresWithTheDomainPathOnAndOff) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   ASSERT_EQ(answerOf(postgres.connectionInfo(), {"CREATE COLLATION \"de_CI\" (provider = icu, locale = 'de-u-ks-level2', deterministic = false)"}),
             "");
   ASSERT_EQ(answerOf(postgres.connectionInfo(), distinctSchema), "");
   ASSERT_EQ(answerOf(postgres.connectionInfo(), afterRestart), "");
   Restartable database;
   ASSERT_TRUE(database.start({}));
   ASSERT_EQ(answerOf(database.connection(), distinctSchema), "");
   // The clean shutdown stores every block compressed.
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start({}));
   ASSERT_EQ(answerOf(database.connection(), afterRestart), "");
   const std::vector<std::string> queries = distinctQueries();
   expectSameAnswers(database.connection(), postgres.connectionInfo(), queries);
   // The scan hands on far fewer rows than the table holds: the blocks without the deleted row gave their values.
   const std::string counted = "SELECT count(DISTINCT i) FROM dv";
   const std::optional<long> withDomainPath = scannedRows(database.connection(), counted);
   ASSERT_TRUE(withDomainPath.has_value());
   EXPECT_LT(*withDomainPath, 200000);
   // A consumer that counts rows gets every row.
   EXPECT_EQ(scannedRows(database.connection(), "SELECT count(i) FROM dv"), std::optional<long>(299999));
   // Machine code takes the same path.
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start({"--initial-compilation-mode=o"}));
   expectSameAnswers(database.connection(), postgres.connectionInfo(), queries);

   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start({"--optimize-domain-queries=false"}));
   expectSameAnswers(database.connection(), postgres.connectionInfo(), queries);
   EXPECT_EQ(scannedRows(database.connection(), counted), std::optional<long>(299999));
}


// The value an error message names: the text between its first quotes, or after "column 1: ", empty if none.
std::string namedValue(const std::string& error) {
   for (const auto& [open, close] : std::vector<std::pair<std::string, std::string>>{{"\"", "\""}, {"column 1: ", "\n"}}) {
      const size_t begin = error.find(open);
      if (begin == std::string::npos) continue;
      const size_t end = error.find(close, begin + open.size());
      if (end != std::string::npos) return error.substr(begin + open.size(), end - begin - open.size());
   }
   return {};
}

// A predicate that raises on a value only some rows hold raises for the first row that holds one, as PostgreSQL's
// scan of the rows one by one does, also where a block's dictionary lists the raising values in another order:
// the block holds 'zz' at row 5,000 and 'aa' from row 15,000 on, both of which the integer cast refuses, and rows
// the predicate drops lie before and after them. The same through a predicate tested on the scan's values (few
// values) and on a column of many values, which is tested on the rows the scan hands on. The table is small enough
// to be scanned on one thread, so that its rows are met in their order with the distinct path on and off.
TEST(DistinctBlockScanQueries, APredicateThatRaisesRaisesForTheFirstRowAsPostgresDoes) {
   const std::vector<std::string> schema = {
      "CREATE TABLE re (k integer NOT NULL, t text, w text, i integer)",
      "INSERT INTO re SELECT g, CASE WHEN g = 5000 THEN 'zz' WHEN g >= 15000 AND g % 100 = 0 THEN 'aa' ELSE (g % 50 - 10)::text END, "
      "CASE WHEN g = 5000 THEN 'zz' WHEN g >= 15000 AND g % 100 = 0 THEN 'aa' ELSE (g % 9000 - 10)::text END, "
      "CASE WHEN g IN (9000, 17000) THEN 7 ELSE g % 5 END FROM generate_series(0, 19999) AS g",
   };
   const std::vector<std::string> queries = {
      "SELECT count(DISTINCT t) FROM re WHERE t::integer > 0",
      "SELECT DISTINCT t FROM re WHERE t::integer > 30 ORDER BY 1",
      "SELECT count(DISTINCT w) FROM re WHERE w::integer > 0",
      "SELECT count(DISTINCT i) FROM re WHERE 100 / (7 - i) > 20",
   };
   // Without a raising row the values come out.
   const std::vector<std::string> answered = {
      "SELECT DISTINCT t FROM re WHERE k < 5000 AND t::integer > 30 ORDER BY 1",
      "SELECT count(DISTINCT i) FROM re WHERE k < 9000 AND 100 / (7 - i) > 20",
   };
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   ASSERT_EQ(answerOf(postgres.connectionInfo(), schema), "");
   Restartable database;
   ASSERT_TRUE(database.start({}));
   ASSERT_EQ(answerOf(database.connection(), schema), "");
   ASSERT_TRUE(database.stop());
   // Machine code raises through the same path.
   for (const char* setting : {"--optimize-domain-queries=true", "--initial-compilation-mode=o", "--optimize-domain-queries=false"}) {
      ASSERT_TRUE(database.start({setting}));
      for (const std::string& query : queries) {
         // The messages are the servers' own; the state and the value named are the same.
         const std::string expected = answerOf(postgres.connectionInfo(), {query});
         ASSERT_EQ(expected.rfind("ERROR", 0), 0u) << query << ": " << expected;
         EXPECT_EQ(answerOf(database.connection(), {query}), expected) << setting << ": " << query;
         const std::string named = namedValue(errorLinesOf(postgres.connectionInfo(), {query}));
         const std::string error = errorLinesOf(database.connection(), {query});
         EXPECT_EQ(namedValue(error), named) << setting << ": " << query << ": " << error;
      }
      expectSameAnswers(database.connection(), postgres.connectionInfo(), answered);
      ASSERT_TRUE(database.stop());
   }
}

}
}
