// The served nordad: configure, then run with a callback acceptor on the loopback; the endpoint message is
// read with a deadline.
#include "ServedNordad.hpp"

#include "infra/net/ConnectionDescriptor.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace server::test {

namespace {

using namespace std::chrono_literals;

// Start-up and shutdown of the whole server on a loaded machine.
constexpr auto patience = 120s;

// Reads exactly n bytes, or fewer when the peer closes, the process ends or the deadline passes.
std::string readWithDeadline(int fd, size_t n, ServerProcess& process, std::chrono::steady_clock::time_point deadline) {
   std::string bytes;
   while (bytes.size() < n && std::chrono::steady_clock::now() < deadline && !process.poll()) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      char buffer[256];
      ssize_t got = ::recv(fd, buffer, std::min(sizeof(buffer), n - bytes.size()), 0);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
   }
   return bytes;
}

}

ServedNordad::ServedNordad(const std::vector<std::string>& arguments) : database((directory.path / "main.norda").string()) {
   start(arguments);
}

ServedNordad::ServedNordad(const std::vector<std::string>& arguments, const ConfiguredWith& configure)
   : database((directory.path / "main.norda").string()) {
   start(arguments, {}, configure.arguments);
}

ServedNordad::ServedNordad(const boost::filesystem::path& databaseDirectory, const std::vector<std::string>& arguments,
   const EnvironmentChanges& environment)
   : database((databaseDirectory / "main.norda").string()) {
   start(arguments, environment);
}

ServedNordad::ServedNordad(const boost::filesystem::path& databaseDirectory, const std::vector<std::string>& arguments,
   const ConfiguredWith& configure)
   : database((databaseDirectory / "main.norda").string()) {
   start(arguments, {}, configure.arguments);
}

ServedNordad::ServedNordad(const boost::filesystem::path& databaseDirectory, const std::vector<std::string>& arguments,
   const KilledAfter& kill)
   : database((databaseDirectory / "main.norda").string()) {
   const auto killAt = std::chrono::steady_clock::now() + kill.delay;
   start(arguments, {}, {}, killAt);
   // A server that ended on its own keeps its failure: only the kill is the test's.
   if (!process || process->poll()) {
      if (failureText.empty()) failureText = "the server ended on its own while starting\n" + output();
      return;
   }
   std::this_thread::sleep_until(killAt);
   this->kill();
   failureText = "killed while starting";
   port = 0;
}

void ServedNordad::kill() {
   if (!process) return;
   process->signal(SIGKILL);
   process->waitForExit(patience);
   if (callback >= 0) ::close(callback);
   callback = -1;
}

std::optional<int> ServedNordad::stop(int signalNumber, std::chrono::steady_clock::duration timeout) {
   if (!process) return std::nullopt;
   process->signal(signalNumber);
   return process->waitForExit(timeout);
}

ServedNordad::~ServedNordad() {
   // Hanging up the callback connection shuts the server down in order; the process's destructor kills
   // it when it does not end in time.
   if (callback >= 0) ::close(callback);
   if (process) process->waitForExit(patience);
}

std::string ServedNordad::connectionInfo() const {
   return "host=127.0.0.1 port=" + std::to_string(port) + " user=harness dbname=" + database +
      " sslmode=disable connect_timeout=30";
}

bool ServedNordad::running() { return process && !process->poll(); }

std::string ServedNordad::output() const {
   return "standard output:\n" + readFile(directory.path / "stdout.txt") + "\nstandard error:\n" +
      readFile(directory.path / "stderr.txt") + "\nlog:\n" + logText(logDirectory.path);
}

void ServedNordad::start(const std::vector<std::string>& arguments, const EnvironmentChanges& environment,
                         const std::vector<std::string>& configureArguments,
                         std::optional<std::chrono::steady_clock::time_point> killAt) {
   std::string logDir = "--log-dir=" + logDirectory.path.string();
   // The database is named by the same path the clients give.
   if (!boost::filesystem::exists(database)) {
      std::vector<std::string> configuring{logDir};
      configuring.insert(configuring.end(), configureArguments.begin(), configureArguments.end());
      for (const char* word : {"configure", "--database", database.c_str(), "--init-user", "harness", "--no-password"}) configuring.emplace_back(word);
      ProgramResult configured = runNordad(directory, configuring);
      if (configured.exitCode != 0) {
         failureText = "nordad configure failed: " + configured.err;
         return;
      }
   }
   // Close-on-exec, so that servers and clients started later hold no copy of this server's callback
   // connection: closing it must reach this server alone, or its shutdown waits out the patience.
   int acceptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   sockaddr_in address{};
   address.sin_family = AF_INET;
   address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   socklen_t length = sizeof(address);
   if (acceptor < 0 || ::bind(acceptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(acceptor, 1) != 0 || ::getsockname(acceptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (acceptor >= 0) ::close(acceptor);
      failureText = "cannot listen for the callback connection";
      return;
   }
   std::vector<std::string> all{logDir, "run", "--database", database, "--no-password", "--listen-connection",
      "krv.tcp://127.0.0.1:auto", "--callback-connection", "krv.tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
   all.insert(all.end(), arguments.begin(), arguments.end());
   process.emplace(directory, all, "/dev/null", environment);
   auto deadline = std::chrono::steady_clock::now() + patience;
   while (process->started() && !process->poll() && std::chrono::steady_clock::now() < deadline) {
      if (killAt && std::chrono::steady_clock::now() >= *killAt) break;
      pollfd entry{acceptor, POLLIN, 0};
      if (::poll(&entry, 1, 50) > 0) {
         callback = ::accept4(acceptor, nullptr, nullptr, SOCK_CLOEXEC);
         break;
      }
   }
   ::close(acceptor);
   if (callback < 0) {
      failureText = "no callback connection from nordad\n" + output();
      return;
   }
   // The message: one byte N + 1, the N bytes of the endpoint, a zero byte.
   std::string size = readWithDeadline(callback, 1, *process, deadline);
   std::string body = size.empty() ? "" : readWithDeadline(callback, static_cast<unsigned char>(size[0]), *process, deadline);
   if (size.empty() || body.size() != static_cast<unsigned char>(size[0]) || body.empty()) {
      failureText = "no endpoint on the callback connection\n" + output();
      return;
   }
   body.pop_back();
   auto descriptor = IPC_ConnectionDescriptor::parse(body);
   auto* endpoint = dynamic_cast<IPC_SocketConnectionDescriptor*>(descriptor.get());
   if (!endpoint || endpoint->port() == 0) {
      failureText = "the callback connection named no TCP endpoint: " + body;
      return;
   }
   port = endpoint->port();
}

}
