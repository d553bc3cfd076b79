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
// pieces, over tables with primary and foreign keys (which need the index settings).
class DriverFlows : public DriverStatements {
   protected:
   DriverFlows()
      : indexed({"--allow-experimental", "--experimental-index-creation=true", "--experimental-storage-options=true",
           "--experimental-layout-columndynamic=true"}) {}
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
   EXPECT_EQ(answered.out, expected.out);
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
