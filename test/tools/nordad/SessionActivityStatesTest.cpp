// pg_stat_activity tells what each session does as PostgreSQL does: "active" while a statement runs, "idle" once it
// finished (whichever way it was compiled or run), "idle in transaction" inside a block and "idle in transaction
// (aborted)" in a block that failed.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace server::test {
namespace {

// What the observer reads of the session named by its application name.
std::string stateOf(PgConnection& observer, const std::string& applicationName) {
   const std::string query = "SELECT state FROM pg_stat_activity WHERE application_name = '" + applicationName + "'";
   PgResult result(PQexec(observer.connection, query.c_str()));
   if (result.status() != PGRES_TUPLES_OK) return "ERROR " + result.sqlstate() + ": " + result.message();
   std::string states;
   for (int row = 0; row < PQntuples(result.result); ++row) states += (row ? "," : "") + std::string(PQgetvalue(result.result, row, 0));
   return states;
}

// Runs one step on the session: a simple query, or a statement prepared and run through the extended protocol.
using Step = std::function<void(PGconn*)>;

Step simple(const std::string& statement) {
   return [statement](PGconn* connection) { PgResult result(PQexec(connection, statement.c_str())); };
}

Step extended(const std::string& name, const std::string& statement) {
   return [name, statement](PGconn* connection) {
      { PgResult prepared(PQprepare(connection, name.c_str(), statement.c_str(), 0, nullptr)); }
      PgResult result(PQexecPrepared(connection, name.c_str(), 0, nullptr, nullptr, nullptr, 0));
   };
}

// The states after each step, read by another session, and the reader's own state.
std::vector<std::string> statesAfterSteps(const std::string& info, const std::vector<std::pair<std::string, Step>>& steps) {
   PgConnection observed(info + " application_name=observed");
   PgConnection observer(info + " application_name=observer");
   if (PQstatus(observed.connection) != CONNECTION_OK) return {PQerrorMessage(observed.connection)};
   if (PQstatus(observer.connection) != CONNECTION_OK) return {PQerrorMessage(observer.connection)};
   std::vector<std::string> states = {"connected: " + stateOf(observer, "observed"), "reader: " + stateOf(observer, "observer")};
   for (const auto& [name, step] : steps) {
      step(observed.connection);
      states.push_back(name + ": " + stateOf(observer, "observed"));
   }
   return states;
}

TEST(SessionActivityStates, StatesAreThoseOfPostgreSQL) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::vector<std::pair<std::string, Step>> steps = {
      {"a query", simple("SELECT 1")},
      {"the same query again, from the plan cache", simple("SELECT 1")},
      {"a table made", simple("CREATE TABLE activity_rows (n integer)")},
      {"rows inserted", simple("INSERT INTO activity_rows VALUES (1), (2)")},
      {"an extended query", extended("counted", "SELECT count(*) FROM activity_rows")},
      {"PREPARE", simple("PREPARE summed AS SELECT sum(n) FROM activity_rows")},
      {"EXECUTE", simple("EXECUTE summed")},
      {"EXECUTE again", simple("EXECUTE summed")},
      {"BEGIN", simple("BEGIN")},
      {"a query in the block", simple("SELECT n FROM activity_rows")},
      {"an extended query in the block", extended("inblock", "SELECT n FROM activity_rows WHERE n = 2")},
      {"COMMIT", simple("COMMIT")},
      {"a failed query", simple("SELECT n / 0 FROM activity_rows")},
      {"BEGIN again", simple("BEGIN")},
      {"a failed query in the block", simple("SELECT n / 0 FROM activity_rows")},
      {"ROLLBACK", simple("ROLLBACK")},
      {"a query that failed to compile", simple("SELECT missing FROM activity_rows")},
      // Long enough for its pipelines to be compiled to machine code, and a result that fills the write buffer.
      {"a long query", simple("SELECT sum(g % 7) FROM generate_series(1, 3000000) g")},
      {"a large result", simple("SELECT g FROM generate_series(1, 300000) g")},
      {"a large result in a block", [](PGconn* connection) {
          for (const char* statement : {"BEGIN", "SELECT g FROM generate_series(1, 300000) g"}) PgResult result(PQexec(connection, statement));
       }},
   };
   const std::vector<std::string> expected = statesAfterSteps(postgres.connectionInfo(), steps);
   EXPECT_EQ(statesAfterSteps(nordad.connectionInfo(), steps), expected);
   // The reference itself: the reader runs, the other session waits in the states named.
   EXPECT_EQ(expected[1], "reader: active");
   EXPECT_EQ(expected[12], "an extended query in the block: idle in transaction");
   EXPECT_EQ(expected[16], "a failed query in the block: idle in transaction (aborted)");
}

}
}
