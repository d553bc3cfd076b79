// pgjdbc and psycopg2 as a new user meets them, against the served nordad and PostgreSQL 15: the same client
// program runs against both and must print the same observations (rows, update counts, column descriptions,
// catalog listings and the SQL states of errors), also of one prepared statement executed many times.
#include "PostgresCluster.hpp"
#include "ProgramRunner.hpp"
#include "ServedNordad.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Starting a virtual machine and compiling the client takes long on a loaded machine.
constexpr auto clientPatience = std::chrono::seconds(180);

// A path as one segment of a URL.
std::string urlEncoded(const std::string& text) {
   std::string encoded;
   for (unsigned char c : text) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
         encoded += static_cast<char>(c);
      } else {
         char escape[4];
         std::snprintf(escape, sizeof(escape), "%%%02X", c);
         encoded += escape;
      }
   }
   return encoded;
}

class DriverStatements : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(postgres.ready()) << postgres.failure();
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
   }

   ProgramResult jdbc(const std::string& url, const std::string& user, const std::string& program = "JdbcStatements.java") {
      ScratchDirectory home;
      return runClient(JAVA_PROGRAM,
         {"-Xshare:auto", "-XX:TieredStopAtLevel=1", "-cp", POSTGRESQL_JDBC_JAR, std::string(CLIENT_SCRIPTS "/") + program, url,
            user, ""},
         {"PATH=/usr/bin:/bin", "HOME=" + home.path.string()}, clientPatience);
   }
   ProgramResult psycopg2(const std::string& dsn, const std::string& program = "psycopg2_statements.py") {
      return runClient(DEBIAN_PYTHON, {std::string(CLIENT_SCRIPTS "/") + program, dsn},
         {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "PYTHONDONTWRITEBYTECODE=1"}, clientPatience);
   }

   PostgresCluster postgres;
   ServedNordad nordad;
};

TEST_F(DriverStatements, JdbcSeesWhatPostgresqlAnswers) {
   ProgramResult expected =
      jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(postgres.port()) + "/postgres?sslmode=disable", "postgres");
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(nordad.listeningPort()) + "/" +
         urlEncoded(nordad.databasePath()) + "?sslmode=disable&connectTimeout=30",
      "harness");
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << nordad.output();
   EXPECT_EQ(answered.out, expected.out);
   // The driver accepts the version the server reports.
   EXPECT_EQ(answered.err.find("Unsupported Server Version"), std::string::npos) << answered.err;
}

// DatabaseMetaData's tables and columns and a result's column descriptions, as tools read them.
TEST_F(DriverStatements, JdbcMetaDataListsWhatPostgresqlLists) {
   ProgramResult expected =
      jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(postgres.port()) + "/postgres?sslmode=disable", "postgres", "JdbcMetaData.java");
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(nordad.listeningPort()) + "/" +
         urlEncoded(nordad.databasePath()) + "?sslmode=disable&connectTimeout=30",
      "harness", "JdbcMetaData.java");
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << nordad.output();
   EXPECT_EQ(answered.out, expected.out);
}

// One prepared statement executed many times with new values of every common type, NULLs and binary transfer.
TEST_F(DriverStatements, JdbcPreparedExecutionsSeeWhatPostgresqlAnswers) {
   ProgramResult expected = jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(postgres.port()) + "/postgres?sslmode=disable", "postgres",
      "JdbcPreparedExecutions.java");
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(nordad.listeningPort()) + "/" +
         urlEncoded(nordad.databasePath()) + "?sslmode=disable&connectTimeout=30",
      "harness", "JdbcPreparedExecutions.java");
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << nordad.output();
   EXPECT_EQ(answered.out, expected.out);
}

// Keys, privileges, parameter and result descriptions, batches, generated keys, transactions and results in
// pieces, over tables with primary and foreign keys (which need the index settings) and views.
class DriverFlows : public DriverStatements {
   protected:
   DriverFlows()
      : indexed({"--allow-experimental", "--experimental-index-creation=true", "--experimental-storage-options=true",
           "--experimental-layout-columndynamic=true", "--experimental-view-creation=true",
           "--experimental-persisted-view-creation=true"}) {}
   void SetUp() override {
      DriverStatements::SetUp();
      ASSERT_TRUE(indexed.ready()) << indexed.failure();
   }

   ServedNordad indexed;
};

TEST_F(DriverFlows, JdbcApplicationFlowsSeeWhatPostgresqlAnswers) {
   ProgramResult expected = jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(postgres.port()) + "/postgres?sslmode=disable", "postgres",
      "JdbcDriverFlows.java");
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(indexed.listeningPort()) + "/" +
         urlEncoded(indexed.databasePath()) + "?sslmode=disable&connectTimeout=30",
      "harness", "JdbcDriverFlows.java");
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << indexed.output();
   // Every transaction runs as REPEATABLE READ, and the server says so where PostgreSQL's default is READ
   // COMMITTED: the driver reports the level it was told (4, where PostgreSQL's is 2).
   std::string told = expected.out;
   const std::string readCommitted = " isolation 2 ";
   size_t at = told.find(readCommitted);
   ASSERT_NE(at, std::string::npos) << told;
   told.replace(at, readCommitted.size(), " isolation 4 ");
   EXPECT_EQ(answered.out, told);
}

// A schema of keys, defaults, a view and an index as DatabaseMetaData lists it (keys, indexes, types, schemas,
// catalogs, functions, privileges) and as the columns of its results describe themselves.
TEST_F(DriverFlows, JdbcCatalogListingsSeeWhatPostgresqlLists) {
   ProgramResult expected = jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(postgres.port()) + "/postgres?sslmode=disable", "postgres",
      "JdbcCatalogListings.java");
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = jdbc("jdbc:postgresql://127.0.0.1:" + std::to_string(indexed.listeningPort()) + "/" +
         urlEncoded(indexed.databasePath()) + "?sslmode=disable&connectTimeout=30",
      "harness", "JdbcCatalogListings.java");
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << indexed.output();
   EXPECT_EQ(answered.out, expected.out);
}

// psycopg2's description of the columns of tables with keys and defaults, of a view and of expressions.
TEST_F(DriverFlows, Psycopg2DescriptionsSeeWhatPostgresqlDescribes) {
   ProgramResult expected = psycopg2("host=127.0.0.1 port=" + std::to_string(postgres.port()) +
         " user=postgres dbname=postgres sslmode=disable connect_timeout=30",
      "psycopg2_descriptions.py");
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = psycopg2(indexed.connectionInfo(), "psycopg2_descriptions.py");
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << indexed.output();
   EXPECT_EQ(answered.out, expected.out);
}

// A driver that sets a savepoint before each statement sends it as a simple query among the unsynced messages of
// the statement; the server answers it there and the transaction goes on.
class DriverSavepoints : public DriverStatements {
   protected:
   DriverSavepoints() : savepoints({"--allow-experimental", "--experimental-savepoint=true"}) {}
   void SetUp() override {
      DriverStatements::SetUp();
      ASSERT_TRUE(savepoints.ready()) << savepoints.failure();
   }
   ProgramResult autosave(const std::string& url, const std::string& user, const std::vector<std::string>& flows) {
      ScratchDirectory home;
      std::vector<std::string> arguments{"-Xshare:auto", "-XX:TieredStopAtLevel=1", "-cp", POSTGRESQL_JDBC_JAR,
         CLIENT_SCRIPTS "/JdbcAutosave.java", url, user, ""};
      arguments.insert(arguments.end(), flows.begin(), flows.end());
      return runClient(JAVA_PROGRAM, arguments, {"PATH=/usr/bin:/bin", "HOME=" + home.path.string()}, clientPatience);
   }
   std::string savepointsUrl() const {
      return "jdbc:postgresql://127.0.0.1:" + std::to_string(savepoints.listeningPort()) + "/" + urlEncoded(savepoints.databasePath()) +
         "?sslmode=disable&connectTimeout=30";
   }

   ServedNordad savepoints;
};

TEST_F(DriverSavepoints, JdbcAutosaveRunsTransactionsAsOnPostgresql) {
   const std::vector<std::string> flows = {"always-fine", "conservative-fine", "conservative-failing"};
   ProgramResult expected =
      autosave("jdbc:postgresql://127.0.0.1:" + std::to_string(postgres.port()) + "/postgres?sslmode=disable", "postgres", flows);
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = autosave(savepointsUrl(), "harness", flows);
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << savepoints.output();
   EXPECT_EQ(answered.out, expected.out);
}

// The driver rolls the failed block back to its savepoint and the statements after the failure run.
TEST_F(DriverSavepoints, JdbcAutosaveAfterAFailureRollsBackToTheSavepointAsOnPostgresql) {
   const std::vector<std::string> flows = {"always-failing"};
   ProgramResult expected =
      autosave("jdbc:postgresql://127.0.0.1:" + std::to_string(postgres.port()) + "/postgres?sslmode=disable", "postgres", flows);
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = autosave(savepointsUrl(), "harness", flows);
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << savepoints.output();
   EXPECT_EQ(answered.out, expected.out);
   EXPECT_EQ(answered.out,
      "always-failing INSERT INTO saved VALUES (1) -> count 1\n"
      "always-failing SELECT 1 / (k - 1) FROM saved -> error 22012\n"
      "always-failing INSERT INTO saved VALUES (2) -> count 1\n"
      "always-failing SELECT count(*) FROM saved -> 2\n"
      "always-failing kept 2\n");
}

// Without savepoints (the default) the driver's savepoint is refused, and with it each statement it precedes: an
// answer each time, never a wait. The first refusal fails the transaction, which refuses the later savepoints as
// PostgreSQL refuses what a failed transaction is sent (25P02).
TEST_F(DriverStatements, JdbcAutosaveWithoutSavepointsRefusesTheStatementsItGuards) {
   ScratchDirectory home;
   ProgramResult answered = runClient(JAVA_PROGRAM,
      {"-Xshare:auto", "-XX:TieredStopAtLevel=1", "-cp", POSTGRESQL_JDBC_JAR, CLIENT_SCRIPTS "/JdbcAutosave.java",
         "jdbc:postgresql://127.0.0.1:" + std::to_string(nordad.listeningPort()) + "/" + urlEncoded(nordad.databasePath()) +
            "?sslmode=disable&connectTimeout=30",
         "harness", "", "always-fine"},
      {"PATH=/usr/bin:/bin", "HOME=" + home.path.string()}, clientPatience);
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << nordad.output();
   EXPECT_EQ(answered.out,
      "always-fine INSERT INTO saved VALUES (1) -> error 0A000\n"
      "always-fine SELECT k FROM saved -> error 25P02\n"
      "always-fine INSERT INTO saved VALUES (2) -> error 25P02\n"
      "always-fine SELECT count(*) FROM saved -> error 25P02\n"
      "always-fine kept 0\n");
}

TEST_F(DriverStatements, Psycopg2SeesWhatPostgresqlAnswers) {
   ProgramResult expected = psycopg2("host=127.0.0.1 port=" + std::to_string(postgres.port()) +
      " user=postgres dbname=postgres sslmode=disable connect_timeout=30");
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = psycopg2(nordad.connectionInfo());
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << nordad.output();
   EXPECT_EQ(answered.out, expected.out);
}

// executemany and its batching helpers, values of every common type as Python objects, RETURNING, dictionary
// rows and read-only sessions.
TEST_F(DriverStatements, Psycopg2ApplicationFlowsSeeWhatPostgresqlAnswers) {
   ProgramResult expected = psycopg2("host=127.0.0.1 port=" + std::to_string(postgres.port()) +
         " user=postgres dbname=postgres sslmode=disable connect_timeout=30",
      "psycopg2_flows.py");
   ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
   ProgramResult answered = psycopg2(nordad.connectionInfo(), "psycopg2_flows.py");
   ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << nordad.output();
   EXPECT_EQ(answered.out, expected.out);
}

}
}
