// The built nordad serving a fresh main database on a free port, started as a child with a callback
// connection: the server reports its endpoint there and shuts down when the connection closes, so it
// ends with the test, however the test ends.
#pragma once

#include "ProgramRunner.hpp"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace server::test {

class ServedNordad {
   public:
   // Configures the main database and serves it with the extra arguments (settings such as
   // "--experimental-view-creation=true"); failure() tells why when it did not start.
   explicit ServedNordad(const std::vector<std::string>& arguments = {});
   // The arguments of the configuring run, for the settings that shape a new database ("--default-partition-count=4").
   struct ConfiguredWith {
      std::vector<std::string> arguments;
   };
   ServedNordad(const std::vector<std::string>& arguments, const ConfiguredWith& configure);
   // Serves main.norda in the directory, which outlives the server (so that a test can restart
   // it on the same file); the file is configured only when it is missing. The environment
   // changes reach the serving process only, not the configuring one.
   ServedNordad(const boost::filesystem::path& databaseDirectory, const std::vector<std::string>& arguments,
      const EnvironmentChanges& environment = {});
   // The same, configuring a missing file with the settings that shape a new database.
   ServedNordad(const boost::filesystem::path& databaseDirectory, const std::vector<std::string>& arguments, const ConfiguredWith& configure);
   // Serves main.norda in the directory and kills the server with SIGKILL once the delay has passed since its launch,
   // whether it serves by then or still opens the file and replays its redo log (a crash while it starts).
   struct KilledAfter {
      std::chrono::milliseconds delay;
   };
   ServedNordad(const boost::filesystem::path& databaseDirectory, const std::vector<std::string>& arguments, const KilledAfter& kill);
   ~ServedNordad();
   ServedNordad(const ServedNordad&) = delete;
   ServedNordad& operator=(const ServedNordad&) = delete;

   bool ready() const { return port != 0 && failureText.empty(); }
   const std::string& failure() const { return failureText; }
   // A libpq connection string to the main database.
   std::string connectionInfo() const;
   // The TCP port it listens on.
   int listeningPort() const { return port; }
   pid_t processId() const { return process ? process->processId() : -1; }
   // Whether the process still runs; a crash is reported with its exit status.
   bool running();
   // Ends the server with SIGKILL, as a crash would, and waits until it has ended.
   void kill();
   // Sends the signal (SIGTERM, SIGINT) and waits for the exit until the timeout: its status, none when
   // the server still runs then.
   std::optional<int> stop(int signalNumber, std::chrono::steady_clock::duration timeout);
   const std::string& databasePath() const { return database; }
   // The server's standard output and error and its log, for a failure's report.
   std::string output() const;

   private:
   void start(const std::vector<std::string>& arguments, const EnvironmentChanges& environment = {},
              const std::vector<std::string>& configureArguments = {},
              std::optional<std::chrono::steady_clock::time_point> killAt = std::nullopt);

   ScratchDirectory directory;
   std::string database;
   ScratchDirectory logDirectory;
   std::optional<ServerProcess> process;
   int callback = -1;
   int port = 0;
   std::string failureText;
};

}
