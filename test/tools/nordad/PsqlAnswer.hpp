// What psql answers to statements run in one session: the rows unaligned without headers (or with them), or
// "ERROR <state>" for a refused statement, so that two servers' answers compare as text.
#pragma once

#include "ProgramRunner.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace server::test {

// psql run with the arguments before the connection, in a home of its own; killed at the deadline. A
// failure without an error message is answered with psql's error output.
inline std::string answerOfPsql(const std::string& connection, std::vector<std::string> arguments) {
   ScratchDirectory home;
   arguments.insert(arguments.begin(), {"-X", "-w", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1", "-v", "VERBOSITY=sqlstate"});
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

inline std::string answerOf(const std::string& connection, const std::vector<std::string>& statements) {
   std::vector<std::string> arguments;
   for (const std::string& statement : statements) {
      arguments.push_back("-c");
      arguments.push_back(statement);
   }
   return answerOfPsql(connection, std::move(arguments));
}

// The same with the column names above the rows (and no row count), where the names are part of the answer.
inline std::string answerWithHeader(const std::string& connection, const std::vector<std::string>& statements) {
   std::vector<std::string> arguments = {"-P", "tuples_only=off", "-P", "footer=off"};
   for (const std::string& statement : statements) {
      arguments.push_back("-c");
      arguments.push_back(statement);
   }
   return answerOfPsql(connection, std::move(arguments));
}

// The same for a script read from a file, which can carry the data of COPY FROM STDIN.
inline std::string answerOfScript(const std::string& connection, const std::string& script) {
   ScratchDirectory folder;
   writeFile(folder.path / "script.sql", script);
   return answerOfPsql(connection, {"-f", (folder.path / "script.sql").string()});
}

// psql's error lines (message, detail, hint) for statements run in one session, which stops at the first error;
// empty when none fails.
inline std::string errorLinesOf(const std::string& connection, const std::vector<std::string>& statements) {
   ScratchDirectory home;
   std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1"};
   for (const std::string& statement : statements) arguments.insert(arguments.end(), {"-c", statement});
   arguments.push_back(connection);
   return runClient(PSQL_PROGRAM, arguments, {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"},
      std::chrono::seconds(120)).err;
}

}
