// A private PostgreSQL 15 cluster for differential tests: a copy, in a fresh temporary folder, of the data folder
// initdb made once per build, served on a free port and on a unix socket in that folder, run as the postgres
// system user when the test runs as root, and stopped with the folder removed on every exit path. The server gets the
// parent-death signal, so that a test killed at its time-out leaves no server behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace server::test {

class PostgresCluster {
   public:
   // Starts the cluster; failure() tells why when it did not start.
   PostgresCluster();
   ~PostgresCluster();
   PostgresCluster(const PostgresCluster&) = delete;
   PostgresCluster& operator=(const PostgresCluster&) = delete;

   bool ready() const { return server > 0 && failureText.empty(); }
   const std::string& failure() const { return failureText; }
   // A libpq connection string to the database over the unix socket.
   std::string connectionInfo(const std::string& database = "postgres") const;
   // The port of its TCP listener on 127.0.0.1.
   int port() const { return portNumber; }
   // Stops the server as an operator would (its fast shutdown) and, after the pause, serves the same data
   // on the same port again; false, with failure() telling why, when it did not come back.
   bool restart(std::chrono::milliseconds pause);

   private:
   bool start();
   // Runs the server on the chosen port until it accepts connections; false when it ended or did not in time.
   bool serve();
   void stop();

   std::string folder;
   pid_t server = -1;
   int portNumber = 0;
   std::string failureText;
};

}
