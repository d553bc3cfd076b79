// A table whose rows come back from the redo log after kill -9 is stored and planned as after a clean stop of
// the same data: its blocks compressed (the database file about as large) and its statistics there, so that
// the plans carry the same row estimates; its answers are PostgreSQL's.
#include "PostgresCluster.hpp"
#include "RestartedDatabase.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace server::test {
namespace {

using norda::tpch::SqlConnection;

// Several blocks of 131072 rows and a part-filled last one; texts of a few hundred distinct values.
const std::vector<std::string> load = {
   "CREATE TABLE facts (id integer NOT NULL, grp integer, amount numeric(12, 2), label text)",
   "INSERT INTO facts SELECT i, i % 97, (i % 10000) / 100.0, 'label ' || (i % 300) FROM generate_series(1, 450000) i",
};

const std::vector<std::string> queries = {
   "SELECT count(*), sum(amount), min(label), max(id) FROM facts",
   "SELECT grp, count(*), sum(amount) FROM facts WHERE id > 100000 GROUP BY grp ORDER BY grp",
   "SELECT label, count(*) FROM facts WHERE amount BETWEEN 10 AND 12 GROUP BY label ORDER BY label LIMIT 5",
   "SELECT count(*) FROM facts a JOIN facts b ON a.id = b.id + 1 WHERE a.grp = 3",
};

// The row estimates of the plan, in the order it prints them.
std::vector<double> estimatesOf(SqlConnection& connection, const std::string& query) {
   std::string plan;
   for (const auto& row : rowsOf(connection, "EXPLAIN (COSTS) " + query))
      for (const auto& value : row) plan += value.value_or("") + "\n";
   std::vector<double> estimates;
   const std::regex card("card[^0-9]*([0-9]+(\\.[0-9]+)?(e[+-]?[0-9]+)?)");
   for (auto match = std::sregex_iterator(plan.begin(), plan.end(), card); match != std::sregex_iterator(); ++match)
      estimates.push_back(std::stod((*match)[1]));
   EXPECT_FALSE(estimates.empty()) << plan;
   return estimates;
}

std::string answerOf(SqlConnection& connection, const std::string& query) {
   std::string text;
   for (const auto& row : rowsOf(connection, query)) {
      for (const auto& value : row) text += value.value_or("NULL") + "|";
      text += "\n";
   }
   return text;
}

uint64_t fileSize(const RestartedDatabase& database) { return boost::filesystem::file_size(database.path() / "main.norda"); }

TEST(ReplayedTableSpeed, RowsFromTheRedoLogAreStoredAndPlannedAsAfterACleanStop) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   SqlConnection reference(postgres.connectionInfo());
   RestartedDatabase killed, clean;
   for (RestartedDatabase* database : {&killed, &clean}) {
      ASSERT_TRUE(database->start());
      auto connection = database->connect();
      for (const std::string& statement : load) run(*connection, statement);
   }
   for (const std::string& statement : load) run(reference, statement);
   // Nothing was saved before the kill: every row comes back from the redo log.
   killed.kill();
   ASSERT_TRUE(killed.start()) << "the redo log did not replay";
   ASSERT_TRUE(clean.stop());
   ASSERT_TRUE(clean.start());
   auto fromKilled = killed.connect();
   auto fromClean = clean.connect();

   // Both samples are drawn with the same seed from the same rows at the same tuple ids; 1% covers an
   // estimate printed rounded after a sample taken at another moment of the same contents.
   for (const std::string& query : queries) {
      std::vector<double> expected = estimatesOf(*fromClean, query);
      std::vector<double> found = estimatesOf(*fromKilled, query);
      ASSERT_EQ(found.size(), expected.size()) << query;
      for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], expected[i] * 0.01 + 1) << query;
   }
   // The estimate of the whole table is its row count, not the guess for a table without statistics.
   EXPECT_NEAR(estimatesOf(*fromKilled, "SELECT id FROM facts").front(), 450000, 4500);

   // The replayed blocks are compressed as the loaded ones are. A database file grows by an eighth of its size
   // at a time, so files of the same contents differ by up to that much: 15% allows it, far below the factor
   // of almost two that blocks left uncompressed cost this table.
   uint64_t killedSize = fileSize(killed), cleanSize = fileSize(clean);
   EXPECT_LT(killedSize, cleanSize + cleanSize * 15 / 100) << "after the kill " << killedSize << " bytes, after the clean stop " << cleanSize;
   EXPECT_GT(killedSize, cleanSize - cleanSize * 15 / 100) << "after the kill " << killedSize << " bytes, after the clean stop " << cleanSize;

   for (const std::string& query : queries) {
      std::string expected = answerOf(reference, query);
      EXPECT_EQ(answerOf(*fromKilled, query), expected) << query;
      EXPECT_EQ(answerOf(*fromClean, query), expected) << query;
   }
}

}
}
