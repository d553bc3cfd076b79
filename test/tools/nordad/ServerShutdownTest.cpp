// The served database stops as a client expects: SIGTERM and SIGINT cancel a running statement, tell every
// client why its connection ends (57P01) and let the process end; a restart takes its port again although
// connections of the previous run linger in TIME_WAIT, and a port that another socket listens on fails
// the start naming it.
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace server::test {
namespace {

using namespace std::chrono_literals;
using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

constexpr auto statementDeadline = 60s;
// Well inside the default grace period and the draining limit, far beyond what the end takes.
constexpr auto exitDeadline = 60s;
// From the range of ports these tests may take; each test its own, as tests run side by side.
constexpr int restartPort = 6853;
constexpr int heldPort = 6854;

std::string describe(const Outcome& outcome) { return outcome.ok() ? "a result" : outcome.error->describe(); }

std::string restartPortConnection(const ServedNordad& server) {
   return "host=127.0.0.1 port=" + std::to_string(restartPort) + " user=harness dbname=" + server.databasePath() +
      " sslmode=disable connect_timeout=30";
}

class ServerShutdown : public testing::TestWithParam<int> {};

TEST_P(ServerShutdown, CancelsTheRunningStatementAndTellsEveryClient) {
   ServedNordad server;
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection idle(server.connectionInfo());
   SqlConnection busy(server.connectionInfo());
   ASSERT_TRUE(busy.run("CREATE TABLE big (a bigint)", statementDeadline).ok());
   std::ostringstream rows;
   for (int i = 1; i <= 100000; ++i) rows << i << '\n';
   std::istringstream data(rows.str());
   ASSERT_TRUE(busy.copyIn("COPY big FROM STDIN", data, statementDeadline).ok());
   ASSERT_TRUE(idle.run("BEGIN", statementDeadline).ok());
   Outcome running;
   std::thread query([&] { running = busy.run("SELECT count(*) FROM big b1, big b2 WHERE b1.a + b2.a < 0", statementDeadline); });
   std::this_thread::sleep_for(300ms);
   std::optional<int> status = server.stop(GetParam(), exitDeadline);
   query.join();
   ASSERT_TRUE(status.has_value()) << "the server did not end\n" << server.output();
   EXPECT_EQ(*status, 0) << server.output();
   // The running statement was canceled; the idle one learns why its connection ended.
   EXPECT_EQ(describe(running).substr(0, 5), "57014") << describe(running);
   Outcome after = idle.run("SELECT 1", statementDeadline);
   ASSERT_FALSE(after.ok());
   EXPECT_NE(after.error->message.find("terminating connection due to administrator command"), std::string::npos)
      << after.error->describe();
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerShutdown, testing::Values(SIGTERM, SIGINT),
   [](const testing::TestParamInfo<int>& info) { return std::string(info.param == SIGTERM ? "Terminate" : "Interrupt"); });

TEST(ServerRestart, TakesItsPortAgainWhileConnectionsLingerInTimeWait) {
   ScratchDirectory directory;
   const std::vector<std::string> arguments{"--listen-connection", "krv.tcp://localhost:" + std::to_string(restartPort)};
   {
      ServedNordad first(directory.path, arguments);
      ASSERT_TRUE(first.ready()) << first.failure();
      SqlConnection client(restartPortConnection(first));
      ASSERT_TRUE(client.run("CREATE TABLE kept (a integer)", statementDeadline).ok());
      // The server's side closes first, so its end of the connection stays in TIME_WAIT.
      first.kill();
   }
   ServedNordad second(directory.path, arguments);
   ASSERT_TRUE(second.ready()) << second.failure();
   EXPECT_NE(second.output().find("listening to localhost:" + std::to_string(restartPort) + " using ipv4 and ipv6"),
      std::string::npos) << second.output();
   SqlConnection client(restartPortConnection(second));
   EXPECT_TRUE(client.run("SELECT a FROM kept", statementDeadline).ok());
}

TEST(ServerRestart, APortAnotherSocketListensOnFailsTheStartNamingIt) {
   int holder = ::socket(AF_INET, SOCK_STREAM, 0);
   ASSERT_GE(holder, 0);
   sockaddr_in address{};
   address.sin_family = AF_INET;
   address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   address.sin_port = htons(heldPort);
   bool listening = ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(holder, 1) == 0;
   if (!listening) ::close(holder);
   ASSERT_TRUE(listening) << "port " << heldPort << " is taken";
   ServedNordad server({"--listen-connection", "krv.tcp://localhost:" + std::to_string(heldPort)});
   ::close(holder);
   EXPECT_FALSE(server.ready());
   EXPECT_NE(server.failure().find("unable to listen to localhost:" + std::to_string(heldPort) + ": the address is in use"),
      std::string::npos) << server.failure();
}

}
}
