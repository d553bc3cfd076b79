// What a newcomer and applications meet on the server as `make run` starts it: psql runs the first
// statements, SQLAlchemy and pandas connect and store and read tables, psycopg2 reads intervals,
// psycopg 3 copies rows; where PostgreSQL 15 can run the same client, its output is the reference.
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace server::test {
namespace {

// Starting the interpreter and importing the libraries takes long on a loaded machine.
constexpr auto clientPatience = std::chrono::seconds(120);

// The switches the run script starts the server with: the lines of its list that are no comments.
std::vector<std::string> runScriptSwitches() {
   std::vector<std::string> switches;
   std::istringstream lines(readFile(RUN_SERVER_SWITCHES));
   for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.front() != '#') switches.push_back(line);
   return switches;
}

class ApplicationDrivers : public testing::Test {
   protected:
   void SetUp() override { ASSERT_TRUE(nordad.ready()) << nordad.failure(); }

   // Runs the Python client script of clients/ with the connection string, nordad's unless given.
   ProgramResult runScript(const std::string& script, const std::string& connection = {}) {
      return runClient(DEBIAN_PYTHON, {std::string(CLIENT_SCRIPTS) + "/" + script, connection.empty() ? nordad.connectionInfo() : connection},
         {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "PYTHONDONTWRITEBYTECODE=1"}, clientPatience);
   }

   ServedNordad nordad{runScriptSwitches()};
};

// A newcomer's first statements: a table with a key, a view, a savepoint, two statements in one query.
TEST_F(ApplicationDrivers, ANewcomersFirstStatementsRunThroughPsql) {
   ASSERT_FALSE(runScriptSwitches().empty());
   EXPECT_EQ(answerOf(nordad.connectionInfo(),
                {"CREATE TABLE t (id int PRIMARY KEY)", "CREATE VIEW v AS SELECT id FROM t", "INSERT INTO t VALUES (1)",
                   "BEGIN; SAVEPOINT s; INSERT INTO t VALUES (2); ROLLBACK TO SAVEPOINT s; COMMIT",
                   "SELECT id FROM v ORDER BY id"}),
      "1\n");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"INSERT INTO t VALUES (1)"}), "ERROR 23505");
}

TEST_F(ApplicationDrivers, SqlAlchemyConnectsCreatesStoresAndInspects) {
   auto result = runScript("sqlalchemy_orm.py");
   ASSERT_EQ(result.exitCode, 0) << result.err << nordad.output();
   EXPECT_EQ(result.out,
      "server_version_info (9, 1, 0)\n"
      "rows [(1, 'a'), (2, 'b')]\n"
      "tables ['items']\n");
}

TEST_F(ApplicationDrivers, PandasReadsQueriesAndStoresFrames) {
   auto result = runScript("pandas_frames.py");
   ASSERT_EQ(result.exitCode, 0) << result.err << nordad.output();
   EXPECT_EQ(result.out,
      "query {'a': [1, 2], 'b': ['x', 'y']}\n"
      "stored {'k': [1, 2, 3], 'v': ['p', 'q', None]}\n");
}

// The default style is PostgreSQL's, which the drivers read; the start-up options choose another in
// PostgreSQL's command-line forms, and the server reports the style it took.
TEST_F(ApplicationDrivers, Psycopg2ReadsIntervalsAndSetsStylesThroughStartupOptions) {
   auto result = runScript("psycopg2_intervals.py");
   ASSERT_EQ(result.exitCode, 0) << result.err << nordad.output();
   EXPECT_EQ(result.out,
      "values (datetime.timedelta(days=1, seconds=7200), datetime.timedelta(days=-3, seconds=14706, microseconds=500000))\n"
      "reported postgres\n"
      "options -c IntervalStyle=sql_standard ('sql_standard', 'ISO, MDY') sql_standard\n"
      "options -cIntervalStyle=postgres_verbose ('postgres_verbose', 'ISO, MDY') postgres_verbose\n"
      "options --IntervalStyle=iso_8601 -c DateStyle=ISO,DMY ('iso_8601', 'ISO, DMY') iso_8601\n");
}

// Each row of COPY TO comes in a CopyData message of its own: copy.rows() reads one row per message,
// and the blocks of a copy are its messages.
TEST_F(ApplicationDrivers, Psycopg3CopiesOneRowPerMessageAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   auto reference = runScript("psycopg3_copy.py", postgres.connectionInfo());
   ASSERT_EQ(reference.exitCode, 0) << reference.err;
   auto result = runScript("psycopg3_copy.py");
   ASSERT_EQ(result.exitCode, 0) << result.err << nordad.output();
   EXPECT_EQ(result.out, reference.out);
   EXPECT_NE(result.out.find("csv blocks [b'a,b\\n', b'1,x\\n', b'2,\"line\\nbreak\"\\n', b'3,\\n']"), std::string::npos) << result.out;
}

}
}
