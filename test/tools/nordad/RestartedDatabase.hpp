// A server on a database file that outlives it, started again on the same file after a clean stop or a
// kill -9, and the statement helpers of the tests that check what survives.
#pragma once

#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::test {

using namespace std::chrono_literals;

inline constexpr auto statementDeadline = 120s;

// A server on a database file that outlives it, started again on the same file after a clean stop or a kill.
class RestartedDatabase {
   public:
   // Every start serves the file with the arguments (settings such as "--experimental-savepoint=true").
   explicit RestartedDatabase(std::vector<std::string> arguments = {}) : arguments(std::move(arguments)) {}

   bool start() {
      server.reset();
      server = std::make_unique<ServedNordad>(directory.path, arguments);
      if (!server->ready()) {
         ADD_FAILURE() << server->failure();
         return false;
      }
      return true;
   }
   // A clean shutdown, which writes every table.
   bool stop() {
      std::optional<int> status = server->stop(SIGTERM, 60s);
      if (!status) ADD_FAILURE() << "the server did not stop: " << server->output();
      server.reset();
      return status.has_value();
   }
   void kill() { server->kill(); }
   // Starts the server and kills it once the delay has passed, serving or still replaying its redo log; a server
   // that ends on its own or fails otherwise fails the test.
   void killWhileStarting(std::chrono::milliseconds delay) {
      server.reset();
      server = std::make_unique<ServedNordad>(directory.path, arguments, ServedNordad::KilledAfter{delay});
      if (server->failure() != "killed while starting") ADD_FAILURE() << server->failure();
   }
   ServedNordad& served() { return *server; }
   const boost::filesystem::path& path() const { return directory.path; }
   std::unique_ptr<norda::tpch::SqlConnection> connect() {
      return std::make_unique<norda::tpch::SqlConnection>(server->connectionInfo());
   }

   private:
   std::vector<std::string> arguments;
   ScratchDirectory directory;
   std::unique_ptr<ServedNordad> server;
};

// The first value of the query's only row; nothing when it fails or gives another shape.
inline std::optional<std::string> single(norda::tpch::SqlConnection& connection, const std::string& query) {
   norda::tpch::Outcome outcome = connection.run(query, statementDeadline);
   if (!outcome.ok()) {
      ADD_FAILURE() << query << ": " << outcome.error->describe();
      return std::nullopt;
   }
   if (outcome.result->rows.size() != 1 || outcome.result->rows[0].empty()) return std::nullopt;
   return outcome.result->rows[0][0];
}

// Runs the statement; a failure fails the test.
inline void run(norda::tpch::SqlConnection& connection, const std::string& statement) {
   norda::tpch::Outcome outcome = connection.run(statement, statementDeadline);
   if (!outcome.ok()) ADD_FAILURE() << statement << ": " << outcome.error->describe();
}

// Every row of the query; none when it fails.
inline std::vector<norda::tpch::QueryResult::Row> rowsOf(norda::tpch::SqlConnection& connection, const std::string& query) {
   norda::tpch::Outcome outcome = connection.run(query, statementDeadline);
   if (!outcome.ok()) {
      ADD_FAILURE() << query << ": " << outcome.error->describe();
      return {};
   }
   return outcome.result->rows;
}

}
