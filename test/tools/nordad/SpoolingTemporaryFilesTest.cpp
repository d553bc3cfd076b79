// The temporary files of queries that spool: a query whose sort, window, temporary result, recursion or grouping outgrows
// its memory budget writes the query's spooling file into the server's temporary directory, and the file is gone once the
// query has ended, whether it succeeded, failed or was cancelled.
#include "test/tools/nordad/CollidingKeys.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

class SpoolingTemporaryFiles : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      temporary = new ScratchDirectory();
      nordad = new ServedNordad({"--spooling-operator-default-memory=32768", "--spooling-buffer-manager-size=3145728",
                                 "--norda-temp-directory-override=" + temporary->path.string()});
      if (!nordad->ready()) return;
      schemaAnswer = answerOf(nordad->connectionInfo(),
                              {"CREATE TABLE t (id integer, s text)",
                               "INSERT INTO t SELECT i, 'a string beyond the inline form ' || i FROM generate_series(1, 100000) i",
                               "CREATE TABLE u (id integer, s text)", "INSERT INTO u SELECT id, s FROM t",
                               // Keys of one hash: a grouping of them beyond the budget runs in passes.
                               "CREATE TABLE hk (q integer, k bigint)", "INSERT INTO hk VALUES " + collidingKeyRows(3000)});
   }
   static void TearDownTestSuite() {
      delete nordad;
      delete temporary;
      nordad = nullptr;
      temporary = nullptr;
   }
   void SetUp() override {
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
      ASSERT_EQ(schemaAnswer, "");
   }

   // The files in the temporary directory, once it is empty or 10 seconds have passed: the server may end the
   // query's resources after the client has its answer.
   static std::vector<std::string> temporaryFilesLeft() {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
         std::vector<std::string> names;
         for (const auto& entry : boost::filesystem::directory_iterator(temporary->path)) names.push_back(entry.path().filename().string());
         if (names.empty() || std::chrono::steady_clock::now() > deadline) return names;
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
   }
   // How many spooling files the server has logged creating, once there are more than before or 10 seconds have
   // passed: the log is written behind the queries.
   static size_t spoolingFilesCreatedBeyond(size_t before) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
         std::string log = nordad->output();
         size_t count = 0;
         for (size_t at = log.find("spooling-file-created"); at != std::string::npos; at = log.find("spooling-file-created", at + 1)) ++count;
         if (count > before || std::chrono::steady_clock::now() > deadline) return count;
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
   }
   // The q-th key of one hash for an integer q below 2^17, in SQL: the carry-less product of q and the polynomial.
   static std::string collidingKeyOf(const std::string& q) {
      std::string key = "0::bigint";
      for (int bit = 0; bit < 17; ++bit)
         key += " # CASE WHEN " + q + " & " + std::to_string(1 << bit) + " <> 0 THEN " + std::to_string(crc32cReflectedPolynomial << bit) + "::bigint ELSE 0 END";
      return "(" + key + ")";
   }
   static std::string spooled(const std::vector<std::string>& statements) {
      std::vector<std::string> all{"SET use_spooling_operators = on"};
      all.insert(all.end(), statements.begin(), statements.end());
      return answerOf(nordad->connectionInfo(), all);
   }

   inline static ScratchDirectory* temporary = nullptr;
   inline static ServedNordad* nordad = nullptr;
   inline static std::string schemaAnswer;
};

TEST_F(SpoolingTemporaryFiles, AreRemovedWhenTheQueryEnds) {
   struct Case {
      const char* what;
      std::vector<std::string> statements;
      std::string answer;
   };
   const std::vector<Case> cases = {
      {"a sort that succeeds", {"SELECT count(*), max(x) FROM (SELECT s AS x FROM t ORDER BY s DESC LIMIT 99990) y"}, "99990|a string beyond the inline form 99999\n"},
      // The rows a table gives to itself are kept in a temporary result first.
      {"a temporary result", {"INSERT INTO u SELECT id, s FROM u", "SELECT count(*), count(DISTINCT id), max(s) FROM u"},
       "200000|100000|a string beyond the inline form 99999\n"},
      {"a recursion", {"WITH RECURSIVE r(n, s) AS (SELECT 1, 'a string beyond the inline form' UNION ALL SELECT n + 1, s FROM r WHERE n < 20000) "
                       "SELECT count(*) FROM r"},
       "20000\n"},
      // Each percentile alone: two of them share one window, which the spooling translator does not serve.
      {"a continuous percentile", {"SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY id) FROM t"}, "50000.5\n"},
      {"a discrete percentile", {"SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY s) FROM t"}, "a string beyond the inline form 54998\n"},
      // The sort has written runs of the rows before the one that meets the division by zero.
      {"a sort whose input fails", {"SELECT 1 / (id - 50000) FROM t ORDER BY s"}, "ERROR 22012"},
      {"a grouping", {"SELECT count(*), sum(c), max(m) FROM (SELECT id, count(*) AS c, max(s) AS m FROM t GROUP BY id) x"},
       "100000|100000|a string beyond the inline form 99999\n"},
      {"a DISTINCT aggregate", {"SELECT count(DISTINCT s), count(*) FROM t"}, "100000|100000\n"},
      // The groups before the division by zero have been spilled.
      {"a grouping whose input fails", {"SELECT id, sum(1 / (id - 50000)) FROM t GROUP BY id"}, "ERROR 22012"},
      // One group larger than the memory budget, after many spilled ones.
      {"a group larger than the budget",
       {"SELECT length(k), count(*) FROM (SELECT CASE WHEN id = 90000 THEN repeat(s, 1000) ELSE s END AS k FROM t) x GROUP BY k"}, "ERROR 54S01"},
      {"groups of one hash in passes", {"SELECT count(*), sum(c), max(m) FROM (SELECT k, count(*) AS c, max(q) AS m FROM hk, generate_series(1, 3) i GROUP BY k) x"},
       "3000|9000|2999\n"},
      // The output of a later pass meets the division by zero.
      {"groups of one hash whose output fails", {"SELECT k, 1 / (max(q) - 2500) FROM hk, generate_series(1, 3) i GROUP BY k"}, "ERROR 22012"},
      {"groups of one hash in passes, cancelled",
       {"SET statement_timeout = 1000", "SELECT count(*) FROM (SELECT " + collidingKeyOf("id") + " AS k FROM t GROUP BY 1) x"}, "ERROR 57014"},
      {"a recursion without end, cancelled",
       {"SET statement_timeout = 1000", "WITH RECURSIVE r(n, s) AS (SELECT 1, 'a string beyond the inline form' UNION ALL SELECT n + 1, s FROM r) "
                                        "SELECT count(*) FROM r"},
       "ERROR 57014"},
   };
   size_t created = 0;
   for (const Case& c : cases) {
      EXPECT_EQ(spooled(c.statements), c.answer) << c.what;
      // The query spooled into a file of its own, which is gone.
      size_t now = spoolingFilesCreatedBeyond(created);
      EXPECT_GT(now, created) << c.what;
      created = now;
      EXPECT_EQ(temporaryFilesLeft(), std::vector<std::string>()) << c.what;
   }
}

}
}
