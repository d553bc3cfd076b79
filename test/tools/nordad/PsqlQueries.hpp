// A fixture for queries over psql against a live server on a fresh database file: statements run in one psql
// session with unaligned rows and no headers, and the rows a query answers, sorted, compared with those
// PostgreSQL 15 gives for the same tables (the queries have no order).
#pragma once

#include "test/tools/nordad/DatabaseFileSupport.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace server::test {

class PsqlQueries : public testing::Test {
   protected:
   // The server with a database file whose tables the statements create and fill.
   void start(const std::vector<std::string>& statements) {
      server.emplace();
      ASSERT_TRUE(server->listening);
      server->authenticator.setUsers(testUsers());
      createDatabaseFile(*server, databasePath(), "trusty");
      ProgramResult created = psql(statements);
      ASSERT_EQ(created.exitCode, 0) << created.err;
   }

   std::string databasePath() const { return (folder.path / "queries.db").string(); }
   // Runs the statements in one psql session with unaligned rows and no headers; killed at the deadline.
   ProgramResult psql(const std::vector<std::string>& statements) const {
      ScratchDirectory home;
      std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1"};
      for (const std::string& statement : statements) {
         arguments.push_back("-c");
         arguments.push_back(statement);
      }
      arguments.push_back("host=127.0.0.1 port=" + std::to_string(server->port) + " user=trusty dbname=" + databasePath() +
                          " sslmode=disable connect_timeout=30 application_name=psql-queries");
      return runClient(PSQL_PROGRAM, arguments, {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"}, patience);
   }
   // A query with the rows PostgreSQL answers, in any order.
   struct Case {
      const char* query;
      std::vector<std::string> rows;
   };
   void expectRows(const std::vector<Case>& cases) const {
      for (const Case& c : cases) {
         std::vector<std::string> expected = c.rows;
         std::sort(expected.begin(), expected.end());
         EXPECT_EQ(rowsOf(c.query), expected) << c.query;
      }
   }
   // The query's rows, sorted.
   std::vector<std::string> rowsOf(const std::string& query) const {
      ProgramResult result = psql({query});
      EXPECT_EQ(result.exitCode, 0) << query << ": " << result.err;
      std::vector<std::string> rows;
      std::istringstream lines(result.out);
      for (std::string line; std::getline(lines, line);) rows.push_back(line);
      std::sort(rows.begin(), rows.end());
      return rows;
   }

   ScratchDirectory folder;
   std::optional<LiveServer> server;
};

}
