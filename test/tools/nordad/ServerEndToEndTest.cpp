// End-to-end test of the served nordad: it reports its endpoint on the callback connection, listens there, and shuts down when the callback connection closes.
#include "ProgramRunner.hpp"

#include "distributed/SharedClusterFile.hpp"
#include "infra/net/ConnectionDescriptor.hpp"
#include "test/infra/osdep/SanitizerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

// Generous: start-up and shutdown of the whole server on a loaded machine.
constexpr auto patience = 120s;

// Runs the I/O context until the operation is done, the server ended or the time-out passed;
// false (with the operation cancelled) unless the operation completed.
bool runUntilDone(boost::asio::io_context& io, ServerProcess& server, const bool& done,
   const std::function<void()>& cancel) {
   auto deadline = std::chrono::steady_clock::now() + patience;
   io.restart();
   while (!done && !server.poll() && std::chrono::steady_clock::now() < deadline) io.run_for(20ms);
   if (done) return true;
   cancel();
   io.restart();
   io.run();
   return false;
}

// Lowers the soft limit of open files of this process, and so of the children it starts, until
// the end of the scope.
class ScopedOpenFileLimit {
   public:
   explicit ScopedOpenFileLimit(rlim_t limit) {
      getrlimit(RLIMIT_NOFILE, &saved);
      rlimit lowered = saved;
      lowered.rlim_cur = std::min(limit, saved.rlim_cur);
      setrlimit(RLIMIT_NOFILE, &lowered);
   }
   ~ScopedOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
   ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
   ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;

   private:
   rlimit saved{};
};

// How often the text occurs in the log directory's files.
size_t occurrences(const boost::filesystem::path& directory, const std::string& text) {
   std::string log = logText(directory);
   size_t count = 0;
   for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
   return count;
}

class ServerEndToEnd : public testing::Test {
   protected:
   std::string serverOutput() const {
      return "standard output:\n" + readFile(directory.path / "stdout.txt") + "\nstandard error:\n" +
         readFile(directory.path / "stderr.txt");
   }

   // The record keys of the log in order, and the value of the "callback-send-begin" record.
   void readLog(std::vector<std::string>& keys, std::string& callbackReply) const {
      std::istringstream lines(logText(logDirectory.path));
      for (std::string line; std::getline(lines, line);) {
         if (line.empty()) continue;
         auto record = norda::test::parseLine(line);
         auto* key = record->tryFindChild("k");
         if (!key || key->type != norda::JSONNode::String) continue;
         keys.push_back(key->readString());
         if (keys.back() != "callback-send-begin") continue;
         if (auto* value = record->tryFindChild("v"))
            if (auto* reply = value->tryFindChild("callback-reply")) callbackReply = reply->readString();
      }
   }

   // Starts the server with a callback destination served here and accepts its callback connection.
   // The listeners are up once the callback connection arrives.
   void startWithCallback(std::optional<ServerProcess>& server, tcp::socket& callback, std::vector<std::string> arguments,
      const std::string& listen = "krv.tcp://localhost:auto", const EnvironmentChanges& changes = {},
      bool noPassword = true) {
      tcp::acceptor callbackAcceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
      std::string destination = "krv.tcp://127.0.0.1:" + std::to_string(callbackAcceptor.local_endpoint().port());
      std::vector<std::string> common = {"run", "--listen-connection", listen, "--callback-connection", destination,
         "--log-dir", logDirectory.path.string()};
      if (noPassword) common.push_back("--no-password");
      arguments.insert(arguments.begin(), common.begin(), common.end());
      server.emplace(directory, arguments, "/dev/null", changes);
      ASSERT_TRUE(server->started());
      bool accepted = false;
      boost::system::error_code acceptError;
      callbackAcceptor.async_accept(callback, [&](boost::system::error_code error) {
         acceptError = error;
         accepted = true;
      });
      ASSERT_TRUE(runUntilDone(io, *server, accepted, [&] { callbackAcceptor.close(); }))
         << "no callback connection; exit code " << server->poll().value_or(-1) << "\n" << serverOutput();
      ASSERT_FALSE(acceptError) << acceptError.message();
   }

   // The endpoint text the server sends on its callback connection: one length byte (text
   // length + 1), the text, a zero byte.
   void readCallbackReply(ServerProcess& server, tcp::socket& callback, std::string& reply) {
      unsigned char length = 0;
      std::string body;
      bool read = false;
      boost::system::error_code readError;
      boost::asio::async_read(callback, boost::asio::buffer(&length, 1), [&](boost::system::error_code error, size_t) {
         if (error || length < 2) {
            readError = error;
            read = true;
            return;
         }
         body.resize(length);
         boost::asio::async_read(callback, boost::asio::buffer(body), [&](boost::system::error_code error, size_t) {
            readError = error;
            read = true;
         });
      });
      ASSERT_TRUE(runUntilDone(io, server, read, [&] { callback.close(); })) << serverOutput();
      ASSERT_FALSE(readError) << readError.message();
      ASSERT_GE(length, 2) << "length byte " << unsigned(length);
      EXPECT_EQ(body.back(), '\0');
      reply = body.substr(0, body.size() - 1);
      EXPECT_EQ(reply.find('\0'), std::string::npos) << reply;
   }

   ScratchDirectory directory;
   ScratchDirectory logDirectory;
   boost::asio::io_context io;
};

TEST_F(ServerEndToEnd, ReportsItsEndpointAndEndsWithTheCallbackConnection) {
   std::optional<ServerProcess> running;
   tcp::socket callback(io);
   ASSERT_NO_FATAL_FAILURE(startWithCallback(running, callback, {}));
   ServerProcess& server = *running;
   std::string reply;
   ASSERT_NO_FATAL_FAILURE(readCallbackReply(server, callback, reply));

   std::unique_ptr<IPC_ConnectionDescriptor> parsed;
   ASSERT_NO_THROW(parsed = IPC_ConnectionDescriptor::parse(reply)) << reply;
   auto* socketDescriptor = dynamic_cast<IPC_SocketConnectionDescriptor*>(parsed.get());
   ASSERT_NE(socketDescriptor, nullptr) << reply;
   EXPECT_TRUE(reply.starts_with("krv.tcp://")) << reply;
   EXPECT_TRUE(socketDescriptor->isLocalhost()) << reply;
   ASSERT_NE(socketDescriptor->port(), 0) << reply;

   // The reported listener accepts: the operating system completes the connection.
   {
      tcp::socket client(io);
      boost::system::error_code connectError;
      client.connect(
         tcp::endpoint(boost::asio::ip::make_address(socketDescriptor->host()), socketDescriptor->port()), connectError);
      EXPECT_FALSE(connectError) << reply << ": " << connectError.message();
   }

   // Hanging up the callback connection shuts the server down in order.
   callback.close();
   std::optional<int> exitCode = server.waitForExit(patience);
   ASSERT_TRUE(exitCode) << "the server did not end after the callback connection closed\n" << serverOutput();
   EXPECT_EQ(*exitCode, 0) << serverOutput();

   std::vector<std::string> keys;
   std::string loggedReply;
   readLog(keys, loggedReply);
   EXPECT_EQ(loggedReply, reply);
   std::vector<std::string> expected = {"server-ready", "callback-send-begin", "monitor-endpoint-initiate-shutdown",
      "server-shutdown-begin", "server-shutdown-end"};
   auto position = keys.begin();
   for (auto& key : expected) {
      auto found = std::find(position, keys.end(), key);
      ASSERT_NE(found, keys.end()) << "no \"" << key << "\" record after the previous ones";
      position = found + 1;
   }
}

// A main database made by configure gives the served server its users: its owner logs in with
// the password given at configuration, a wrong password and an unknown user are refused.
TEST_F(ServerEndToEnd, TheMainDatabaseOfConfigureHoldsTheUsers) {
   EnvironmentChanges password = {{"NORDA_INITIAL_USER_PASSWORD", "pw-owner"}};
   auto configured = runNordad(directory,
      {"--log-dir=" + logDirectory.path.string(), "configure", "--database", "main.db", "--init-user", "owner"}, "",
      password);
   ASSERT_EQ(configured.exitCode, 0) << configured.err;
   std::optional<ServerProcess> running;
   tcp::socket callback(io);
   ASSERT_NO_FATAL_FAILURE(startWithCallback(running, callback, {"--database", "main.db"}, "krv.tcp://127.0.0.1:auto",
      {}, false));
   std::string reply;
   ASSERT_NO_FATAL_FAILURE(readCallbackReply(*running, callback, reply));
   auto descriptor = IPC_ConnectionDescriptor::parse(reply);
   auto* endpoint = dynamic_cast<IPC_SocketConnectionDescriptor*>(descriptor.get());
   ASSERT_NE(endpoint, nullptr) << reply;
   auto psql = [&](const std::string& user, const std::string& secret) {
      ScratchDirectory home;
      return runClient(PSQL_PROGRAM,
         {"-X", "-w", "host=127.0.0.1 port=" + std::to_string(endpoint->port()) + " user=" + user +
               " dbname=postgres sslmode=disable connect_timeout=30",
            "-c", "SHOW application_name"},
         {"HOME=" + home.path.string(), "PGPASSWORD=" + secret, "PATH=/usr/bin:/bin"}, patience);
   };
   auto owner = psql("owner", "pw-owner");
   EXPECT_EQ(owner.exitCode, 0) << owner.err;
   EXPECT_NE(owner.out.find("psql"), std::string::npos) << owner.out;
   EXPECT_NE(psql("owner", "wrong").exitCode, 0);
   EXPECT_NE(psql("stranger", "pw-owner").exitCode, 0);
   callback.close();
   std::optional<int> exitCode = running->waitForExit(patience);
   ASSERT_TRUE(exitCode) << serverOutput();
   EXPECT_EQ(*exitCode, 0) << serverOutput();
}

// The program as shipped serves SQL: psql creates a table in the main database, fills it, reads it back and
// runs a prepared statement; a later session of the same server sees the rows.
TEST_F(ServerEndToEnd, PsqlCreatesFillsReadsAndPreparesThroughTheServedProgram) {
   auto configured = runNordad(directory, {"--log-dir=" + logDirectory.path.string(), "configure", "--database", "main.db", "--no-password"}, "");
   ASSERT_EQ(configured.exitCode, 0) << configured.err;
   std::optional<ServerProcess> running;
   tcp::socket callback(io);
   ASSERT_NO_FATAL_FAILURE(startWithCallback(running, callback, {"--database", "main.db"}, "krv.tcp://127.0.0.1:auto"));
   std::string reply;
   ASSERT_NO_FATAL_FAILURE(readCallbackReply(*running, callback, reply));
   auto descriptor = IPC_ConnectionDescriptor::parse(reply);
   auto* endpoint = dynamic_cast<IPC_SocketConnectionDescriptor*>(descriptor.get());
   ASSERT_NE(endpoint, nullptr) << reply;
   auto psql = [&](const std::vector<std::string>& statements) {
      ScratchDirectory home;
      std::vector<std::string> arguments = {"-X", "-w", "-A", "-t", "-F", "|",
         "host=127.0.0.1 port=" + std::to_string(endpoint->port()) + " dbname=main.db sslmode=disable connect_timeout=30"};
      for (const std::string& statement : statements) {
         arguments.push_back("-c");
         arguments.push_back(statement);
      }
      return runClient(PSQL_PROGRAM, arguments, {"HOME=" + home.path.string(), "PATH=/usr/bin:/bin"}, patience);
   };
   auto session = psql({"CREATE TABLE t (a integer, b text)", "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, NULL)",
      "SELECT a, b FROM t WHERE a >= 2", "PREPARE counting AS SELECT count(*) FROM t", "EXECUTE counting"});
   EXPECT_EQ(session.exitCode, 0) << session.err;
   EXPECT_EQ(session.err, "");
   EXPECT_EQ(session.out, "CREATE TABLE\nINSERT 0 3\n2|two\n3|\nPREPARE\n3\n");
   auto later = psql({"SELECT b FROM t WHERE a = 1"});
   EXPECT_EQ(later.out, "one\n") << later.err;
   callback.close();
   std::optional<int> exitCode = running->waitForExit(patience);
   ASSERT_TRUE(exitCode) << serverOutput();
   EXPECT_EQ(*exitCode, 0) << serverOutput();
}

// A named pipe's socket and lock files exist while the server serves it and are gone after it ended.
TEST_F(ServerEndToEnd, NamedPipeLeavesNoFilesBehind) {
   ScratchDirectory runtime;
   boost::filesystem::path pipeDirectory = runtime.path / "norda";
   std::optional<ServerProcess> running;
   tcp::socket callback(io);
   ASSERT_NO_FATAL_FAILURE(startWithCallback(running, callback, {}, "krv.tcp://localhost:auto,krv.pipe://./pipe/e2e-tidy",
      {{"XDG_RUNTIME_DIR", runtime.path.string()}}));
   EXPECT_TRUE(boost::filesystem::exists(pipeDirectory / "e2e-tidy.sock")) << serverOutput();
   EXPECT_TRUE(boost::filesystem::exists(pipeDirectory / "e2e-tidy.sock.lock")) << serverOutput();
   callback.close();
   std::optional<int> exitCode = running->waitForExit(patience);
   ASSERT_TRUE(exitCode) << serverOutput();
   EXPECT_EQ(*exitCode, 0) << serverOutput();
   std::vector<std::string> left;
   for (auto& entry : boost::filesystem::directory_iterator(pipeDirectory)) left.push_back(entry.path().filename().string());
   EXPECT_TRUE(left.empty()) << left.front();
}

// A node of a shared cluster file: registered and serving once ready, with the port it listens
// at, and taken out of the file again at shutdown.
TEST_F(ServerEndToEnd, ANodeOfASharedClusterFileRegistersAndLeaves) {
   boost::filesystem::path clusterFile = directory.path / "cluster.txt";
   std::string config = R"(--cluster-config={"cluster_state_directory": {"type": "shared_file", "dir_file_path": ")" +
      clusterFile.string() + R"(", "node_id": "e2e-node", "resource_pool": "pool", "address": "127.0.0.1"},
      "connection_router": {"type": "cluster_router", "default_resource_pool": "pool"}, "load_publish_interval": "10ms"})";
   std::optional<ServerProcess> running;
   tcp::socket callback(io);
   ASSERT_NO_FATAL_FAILURE(startWithCallback(running, callback, {config}));
   // The server rewrites the file in place while it publishes its load: read it under the
   // file's own lock, as every node does. The first section lists the nodes: id, status, pool,
   // address, port, load, ...
   std::string text = norda::distributed::SharedClusterFile(clusterFile).readAll();
   std::string firstLine = text.substr(0, text.find('\n'));
   std::vector<std::string> fields;
   std::istringstream split(firstLine);
   for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
   ASSERT_GE(fields.size(), 5u) << firstLine;
   EXPECT_EQ(fields[0], "e2e-node");
   EXPECT_EQ(fields[1], "1");
   EXPECT_EQ(fields[2], "pool");
   EXPECT_NE(fields[4], "0");
   callback.close();
   std::optional<int> exitCode = running->waitForExit(patience);
   ASSERT_TRUE(exitCode) << serverOutput();
   EXPECT_EQ(*exitCode, 0) << serverOutput();
   EXPECT_EQ(readFile(clusterFile).find("e2e-node"), std::string::npos) << readFile(clusterFile);
}

// Out of descriptors, the server keeps serving: the accept failure is logged once for the burst,
// the loop pauses instead of spinning, and the waiting clients are served once descriptors are free.
TEST_F(ServerEndToEnd, RunningOutOfDescriptorsIsLoggedOnceAndOutlived) {
   if (norda::test::underAddressSanitizer) GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
   std::optional<ServerProcess> running;
   tcp::socket callback(io);
   {
      ScopedOpenFileLimit limit(64);
      ASSERT_NO_FATAL_FAILURE(startWithCallback(running, callback, {}));
   }
   tcp::endpoint endpoint;
   {
      std::string out = readFile(directory.path / "stdout.txt");
      auto at = out.find("listening to localhost:");
      ASSERT_NE(at, std::string::npos) << serverOutput();
      endpoint = tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
         static_cast<uint16_t>(std::stoi(out.substr(at + std::string("listening to localhost:").size()))));
   }
   const std::string failure = "\"listen-tcp-ip-error\"", allowed = "\"tcp-ip-client-allowed\"";
   // More clients than descriptors; the ones beyond wait in the listen queue.
   std::vector<tcp::socket> clients;
   for (int i = 0; i < 100; ++i) {
      clients.emplace_back(io);
      boost::system::error_code error;
      clients.back().connect(endpoint, error);
      ASSERT_FALSE(error) << i << ": " << error.message();
   }
   auto deadline = std::chrono::steady_clock::now() + patience;
   while (occurrences(logDirectory.path, failure) == 0 && running->running() && std::chrono::steady_clock::now() < deadline) {
      running->poll();
      std::this_thread::sleep_for(50ms);
   }
   ASSERT_FALSE(running->poll()) << "the server ended\n" << serverOutput();
   ASSERT_GE(occurrences(logDirectory.path, failure), 1u) << serverOutput();
   // Several pauses of the accept loop pass while the descriptors stay used up.
   std::this_thread::sleep_for(500ms);
   ASSERT_FALSE(running->poll()) << "the server ended\n" << serverOutput();
   // A burst ends only with an accept that succeeds: a handful of records at most, never one per retry.
   EXPECT_LE(occurrences(logDirectory.path, failure), 3u);

   clients.clear();
   while (occurrences(logDirectory.path, allowed) < 100 && !running->poll() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
   EXPECT_EQ(occurrences(logDirectory.path, allowed), 100u) << "the waiting clients were not all served";

   callback.close();
   std::optional<int> exitCode = running->waitForExit(patience);
   ASSERT_TRUE(exitCode) << serverOutput();
   EXPECT_EQ(*exitCode, 0) << serverOutput();
}

// The optional services a run can start: each comes up, leaves its records, and the server still
// stops in order when the callback connection closes.
struct ServiceCase {
   const char* name;
   // Arguments; "{udp}" is replaced by a free UDP port.
   std::vector<std::string> arguments;
   std::vector<std::string> expectedTexts;
};

void PrintTo(const ServiceCase& value, std::ostream* out) { *out << value.name; }

class ServerServices : public ServerEndToEnd, public testing::WithParamInterface<ServiceCase> {};

TEST_P(ServerServices, StartAndStopWithTheServer) {
   uint16_t freePort;
   {
      boost::asio::ip::udp::socket probe(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
      freePort = probe.local_endpoint().port();
   }
   std::vector<std::string> arguments = GetParam().arguments;
   for (auto& argument : arguments)
      if (auto at = argument.find("{udp}"); at != std::string::npos) argument.replace(at, 5, std::to_string(freePort));
   std::optional<ServerProcess> running;
   tcp::socket callback(io);
   ASSERT_NO_FATAL_FAILURE(startWithCallback(running, callback, arguments));
   // A service works on after the server is ready (the telemetry post, for one): the shutdown waits for its records.
   auto allLogged = [&] {
      std::string log = logText(logDirectory.path);
      return std::all_of(GetParam().expectedTexts.begin(), GetParam().expectedTexts.end(),
         [&](const std::string& text) { return log.find(text) != std::string::npos; });
   };
   bool logged = norda::test::waitUntil(allLogged, patience);
   callback.close();
   std::optional<int> exitCode = running->waitForExit(patience);
   ASSERT_TRUE(exitCode) << serverOutput();
   EXPECT_EQ(*exitCode, 0) << serverOutput();
   EXPECT_TRUE(logged) << serverOutput();
   std::string log = logText(logDirectory.path);
   for (const auto& text : GetParam().expectedTexts) EXPECT_NE(log.find(text), std::string::npos) << text;
   EXPECT_NE(log.find("\"server-shutdown-end\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ServerEndToEnd, ServerServices,
   testing::Values(
      ServiceCase{"ResourceManagerLink",
         {"--srm_enabled=true", "--srm_memory_limit_enabled=true", "--srm_resource_manager_port={udp}"},
         {"\"srm-internal\""}},
      ServiceCase{"ResourceLogger", {"--log_resource_usage_interval=60000"}, {"\"name\":\"resource-logger\""}},
      ServiceCase{"MetricPublisher",
         {"--metric_publish_interval=60000", "--metric_server_host=127.0.0.1", "--metric_server_port={udp}",
            "--metric_server_path=/metrics"},
         {"\"name\":\"metric-publisher\""}},
      // The telemetry endpoint is a local port nobody listens on: the post fails at once.
      ServiceCase{"Telemetry",
         {"--telemetry-opt-in", "--telemetry_prod_host=127.0.0.1", "--telemetry_port={udp}", "--telemetry_start_delay=0"},
         {"\"telemetry-init\"", "nordad_system_stats", "Korvane Server"}}),
   [](const auto& info) { return info.param.name; });

}
}
