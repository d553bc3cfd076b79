// Notices of statements as psql prints them, on nordad beside PostgreSQL 15: CREATE TABLE and CREATE TABLE AS
// IF NOT EXISTS over an existing relation, ALTER ... IF EXISTS of a missing one, the warnings of the transaction
// statements, and the note of CREATE INDEX on orderings it ignores, which PostgreSQL does not send.
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

// The notice, warning and error lines psql printed for the statements, each with its severity and message,
// followed by the rows.
std::string noticesOf(const std::string& connection, const std::vector<std::string>& statements) {
   ScratchDirectory home;
   std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t", "-F", "|"};
   for (const std::string& statement : statements) {
      arguments.push_back("-c");
      arguments.push_back(statement);
   }
   arguments.push_back(connection);
   ProgramResult result = runClient(PSQL_PROGRAM, arguments, {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"},
      std::chrono::seconds(120));
   std::istringstream lines(result.err);
   std::string kept;
   for (std::string line; std::getline(lines, line);)
      if (line.starts_with("NOTICE:") || line.starts_with("WARNING:") || line.starts_with("ERROR:")) kept += line + "\n";
   return kept + result.out;
}

struct StatementNotices : SharedDifferentialServers<StatementNotices> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true"};
   static inline const std::vector<std::string> schema = {"CREATE TABLE t (a integer NOT NULL)", "INSERT INTO t VALUES (1), (2), (3)"};
};

TEST_F(StatementNotices, NoticesReachTheClientAsPostgresSendsThem) {
   const std::vector<std::vector<std::string>> sessions = {
      {"CREATE TABLE IF NOT EXISTS t (b text)", "SELECT count(*) FROM t"},
      {"CREATE TABLE IF NOT EXISTS t AS SELECT 1 AS b", "SELECT count(*) FROM t"},
      {"CREATE TABLE s AS SELECT a FROM t", "CREATE TABLE IF NOT EXISTS s AS SELECT a FROM t", "SELECT count(*) FROM s", "DROP TABLE s"},
      {"CREATE TABLE IF NOT EXISTS fresh (a integer)", "DROP TABLE fresh"},
      {"ALTER SEQUENCE IF EXISTS nosuch RESTART", "ALTER TABLE IF EXISTS nosuch ADD COLUMN b integer"},
      {"BEGIN", "BEGIN", "COMMIT", "ROLLBACK"},
   };
   for (const std::vector<std::string>& statements : sessions)
      EXPECT_EQ(noticesOf(nordad->connectionInfo(), statements), noticesOf(postgres->connectionInfo(), statements)) << statements[0];
}

// PostgreSQL builds ordered indexes; here the orderings are taken, with one note however many columns have one.
TEST_F(StatementNotices, IndexOrderingsAreNotedOnce) {
   const std::string note = "NOTICE:  column orderings in create index currently ignored\n";
   const std::vector<std::pair<std::string, std::string>> cases = {
      {"CREATE INDEX i ON t (a DESC)", note},
      {"CREATE INDEX i ON t (a NULLS FIRST)", note},
      {"CREATE INDEX i ON t (a DESC NULLS LAST)", note},
      {"CREATE INDEX i ON t (a ASC NULLS LAST)", ""},
      {"CREATE INDEX i ON t (a)", ""},
   };
   for (const auto& [statement, answer] : cases)
      EXPECT_EQ(noticesOf(nordad->connectionInfo(), {statement, "DROP INDEX i"}), answer) << statement;
   EXPECT_EQ(noticesOf(nordad->connectionInfo(), {"CREATE TABLE u (a integer, b integer)", "CREATE INDEX j ON u (a DESC, b DESC)",
      "DROP TABLE u"}), note);
   // A statement that fails after the note still delivers it, before its error.
   EXPECT_EQ(noticesOf(nordad->connectionInfo(), {"CREATE INDEX k ON t (a DESC, nosuch)"}).substr(0, note.size()), note);
}

}
}
