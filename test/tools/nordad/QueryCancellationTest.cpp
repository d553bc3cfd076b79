// A cancel request and the statement time limits reach a statement while it runs, over the simple and the
// extended protocol, in autocommit and inside a block: the statement ends with 57014 and no result, and a
// block is failed afterwards as in PostgreSQL.
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace server::test {
namespace {

using namespace std::chrono_literals;
using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

// Far longer than any cancellation may take; the query below runs for many minutes.
constexpr auto statementDeadline = 60s;
// 10^15 triples: nothing ends it but a cancellation. (10^10 pairs take about a second in parallel machine code,
// which raced the one-second limits below.)
constexpr const char* endlessQuery = "SELECT count(*) FROM big b1, big b2, big b3 WHERE b1.a + b2.a + b3.a < 0";

class QueryCancellation : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.ready()) << server.failure();
      connection = std::make_unique<SqlConnection>(server.connectionInfo());
      ASSERT_TRUE(connection->run("CREATE TABLE big (a bigint)", statementDeadline).ok());
      std::ostringstream rows;
      for (int i = 1; i <= 100000; ++i) rows << i << '\n';
      std::istringstream data(rows.str());
      Outcome loaded = connection->copyIn("COPY big FROM STDIN", data, statementDeadline);
      ASSERT_TRUE(loaded.ok()) << loaded.error->describe();
   }

   Outcome run(const std::string& statement, bool extended) {
      return extended ? connection->runExtended(statement, statementDeadline) : connection->run(statement, statementDeadline);
   }
   // The statement, with cancel requests sent every 200 ms while it runs, as a user presses Ctrl-C again.
   Outcome runCanceled(const std::string& statement, bool extended) {
      std::atomic<bool> ended{false};
      std::thread canceler([&] {
         while (!ended.load()) {
            std::this_thread::sleep_for(200ms);
            if (!ended.load()) connection->requestCancel();
         }
      });
      Outcome outcome = run(statement, extended);
      ended = true;
      canceler.join();
      return outcome;
   }
   static std::string describe(const Outcome& outcome) { return outcome.ok() ? "a result" : outcome.error->describe(); }

   ServedNordad server;
   std::unique_ptr<SqlConnection> connection;
};

TEST_F(QueryCancellation, ACancelRequestEndsTheRunningStatement) {
   for (bool extended : {false, true}) {
      for (bool block : {false, true}) {
         SCOPED_TRACE(std::string(extended ? "extended" : "simple") + (block ? " in a block" : " in autocommit"));
         if (block) {
            ASSERT_TRUE(connection->run("BEGIN", statementDeadline).ok());
         }
         EXPECT_EQ(describe(runCanceled(endlessQuery, extended)), "57014: canceled");
         if (block) {
            EXPECT_EQ(describe(connection->run("SELECT 1", statementDeadline)),
               "25P02: current transaction is aborted, commands ignored until end of transaction block");
            ASSERT_TRUE(connection->run("ROLLBACK", statementDeadline).ok());
         }
         // The connection goes on serving.
         Outcome after = run("SELECT count(*) FROM big", extended);
         ASSERT_TRUE(after.ok()) << describe(after);
         EXPECT_EQ(after.result->rows.at(0).at(0), "100000");
      }
   }
}

TEST_F(QueryCancellation, TimeLimitsEndTheRunningStatement) {
   struct Case {
      const char* setting;
      const char* error;
   };
   const Case cases[] = {
      // Limits wide enough that the count below, compiled and run on a loaded machine, stays within them.
      {"SET statement_timeout = '1s'", "57014: canceling statement due to statement timeout"},
      {"SET statement_timeout = 1000", "57014: canceling statement due to statement timeout"},
      {"SET query_total_time_limit = '1s'", "57014: canceling statement due to query_total_time_limit"},
   };
   for (const Case& c : cases) {
      for (bool extended : {false, true}) {
         SCOPED_TRACE(std::string(c.setting) + (extended ? " over the extended protocol" : ""));
         ASSERT_TRUE(connection->run(c.setting, statementDeadline).ok());
         EXPECT_EQ(describe(run(endlessQuery, extended)), c.error);
         // A statement within the limit is not touched by it.
         Outcome within = run("SELECT count(*) FROM big", extended);
         EXPECT_TRUE(within.ok()) << describe(within);
         ASSERT_TRUE(connection->run("RESET statement_timeout", statementDeadline).ok());
         ASSERT_TRUE(connection->run("RESET query_total_time_limit", statementDeadline).ok());
      }
   }
   // Inside a block the time limit fails the block.
   ASSERT_TRUE(connection->run("SET statement_timeout = '300ms'", statementDeadline).ok());
   ASSERT_TRUE(connection->run("BEGIN", statementDeadline).ok());
   EXPECT_EQ(describe(connection->run(endlessQuery, statementDeadline)), "57014: canceling statement due to statement timeout");
   Outcome ended = connection->run("COMMIT", statementDeadline);
   ASSERT_TRUE(ended.ok()) << describe(ended);
   EXPECT_EQ(ended.result->commandTag, "ROLLBACK");
   auto shown = connection->run("SHOW statement_timeout", statementDeadline);
   ASSERT_TRUE(shown.ok()) << describe(shown);
   EXPECT_EQ(shown.result->rows.at(0).at(0), "300ms");
   EXPECT_EQ(describe(connection->run("SET statement_timeout = 'soon'", statementDeadline)).substr(0, 5), "22023");
}

TEST_F(QueryCancellation, ABacktrackingRegularExpressionEndsOnCancelAndTimeLimit) {
   // The matcher would try 2^40 ways of splitting the a's before giving up on the '!'.
   ASSERT_TRUE(connection->run("CREATE TABLE subjects (s text)", statementDeadline).ok());
   ASSERT_TRUE(connection->run("INSERT INTO subjects VALUES (repeat('a', 40) || '!')", statementDeadline).ok());
   const char* statements[] = {
      // The back reference keeps the pattern from the linear-time matcher.
      "SELECT count(*) FROM subjects WHERE s ~ '(a+)+\\1$'",
      "SELECT regexp_replace(s, '(a+)+$', 'x') FROM subjects",
      "SELECT count(*) FROM subjects, regexp_matches(s, '(a+)+$', 'g') AS m",
   };
   for (const char* statement : statements) {
      SCOPED_TRACE(statement);
      EXPECT_EQ(describe(runCanceled(statement, false)), "57014: canceled");
      ASSERT_TRUE(connection->run("SET statement_timeout = '300ms'", statementDeadline).ok());
      EXPECT_EQ(describe(run(statement, true)), "57014: canceling statement due to statement timeout");
      ASSERT_TRUE(connection->run("RESET statement_timeout", statementDeadline).ok());
   }
}

}
}
