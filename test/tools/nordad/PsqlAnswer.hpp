// What psql answers to statements run in one session: the rows unaligned without headers, or
// "ERROR <state>" for a refused statement, so that two servers' answers compare as text.
#pragma once

#include "ProgramRunner.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace server::test {

// Killed at the deadline; a failure without an error message is answered with psql's error output.
inline std::string answerOf(const std::string& connection, const std::vector<std::string>& statements) {
   ScratchDirectory home;
   std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1", "-v", "VERBOSITY=sqlstate"};
   for (const std::string& statement : statements) {
      arguments.push_back("-c");
      arguments.push_back(statement);
   }
   arguments.push_back(connection);
   ProgramResult result = runClient(PSQL_PROGRAM, arguments, {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"},
      std::chrono::seconds(120));
   if (result.exitCode == 0) return result.out;
   std::string::size_type error = result.err.find("ERROR:");
   if (error == std::string::npos) return "failed: " + result.err;
   std::string state = result.err.substr(error + 6);
   state.erase(0, state.find_first_not_of(' '));
   return "ERROR " + state.substr(0, 5);
}

}
