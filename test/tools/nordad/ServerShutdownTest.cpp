// The served database stops as a client expects: on SIGTERM and SIGINT a running statement may finish until
// shutdown_draining_period_limit and is cancelled then, every client is told why its connection ends (57P01)
// and the process ends; a restart takes its port again although
// connections of the previous run linger in TIME_WAIT, and a port that another socket listens on fails
// the start naming it.
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
// A draining limit that a statement of seconds outlasts.
const std::string shortDrainingLimit = "--shutdown-draining-period-limit=300ms";
// Far beyond what the end takes once the connections have gone.
constexpr auto exitDeadline = 60s;
// Below the default draining limit (20 s): the short limit given to the server is what ended it.
constexpr auto cancelledExitDeadline = 15s;
// From the range of ports these tests may take; each test its own, as tests run side by side.
constexpr int restartPort = 6853;

std::string describe(const Outcome& outcome) { return outcome.ok() ? "a result" : outcome.error->describe(); }

std::string restartPortConnection(const ServedNordad& server) {
   return "host=127.0.0.1 port=" + std::to_string(restartPort) + " user=harness dbname=" + server.databasePath() +
      " sslmode=disable connect_timeout=30";
}

bool toldTheConnectionEnds(const Outcome& outcome) {
   return !outcome.ok() && outcome.error->message.find("terminating connection due to administrator command") != std::string::npos;
}

// After an answer, the 57P01 may come in with the answer's last bytes; libpq then shows it as a notice and
// the next statement finds the connection closed (08006), as it does against PostgreSQL.
bool learnsTheConnectionEnded(const Outcome& outcome) {
   return toldTheConnectionEnds(outcome) || (!outcome.ok() && outcome.error->describe().substr(0, 5) == "08006");
}

// Fills big with 1..count.
void fillBig(SqlConnection& connection, int count) {
   ASSERT_TRUE(connection.run("CREATE TABLE big (a bigint)", statementDeadline).ok());
   std::ostringstream rows;
   for (int i = 1; i <= count; ++i) rows << i << '\n';
   std::istringstream data(rows.str());
   ASSERT_TRUE(connection.copyIn("COPY big FROM STDIN", data, statementDeadline).ok());
}

// Waits until the server shows a statement starting with the prefix as active: a fixed pause could signal
// before a loaded machine has even sent the statement.
bool waitUntilActive(const ServedNordad& server, const std::string& prefix) {
   SqlConnection watcher(server.connectionInfo());
   const std::string probe = "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND current_query LIKE '" + prefix + "%'";
   for (auto deadline = std::chrono::steady_clock::now() + statementDeadline; std::chrono::steady_clock::now() < deadline;) {
      Outcome seen = watcher.run(probe, statementDeadline);
      if (seen.ok() && !seen.result->rows.empty() && seen.result->rows[0][0] != "0") return true;
      std::this_thread::sleep_for(10ms);
   }
   return false;
}

class ServerShutdown : public testing::TestWithParam<int> {};

TEST_P(ServerShutdown, CancelsTheRunningStatementAtTheDrainingLimitAndTellsEveryClient) {
   ServedNordad server({shortDrainingLimit});
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection idle(server.connectionInfo());
   SqlConnection busy(server.connectionInfo());
   fillBig(busy, 100000);
   ASSERT_TRUE(idle.run("BEGIN", statementDeadline).ok());
   Outcome running;
   std::thread query([&] { running = busy.run("SELECT count(*) FROM big b1, big b2, big b3 WHERE b1.a + b2.a + b3.a < 0", statementDeadline); });
   bool active = waitUntilActive(server, "SELECT count(*) FROM big");
   std::optional<int> status = server.stop(GetParam(), cancelledExitDeadline);
   query.join();
   ASSERT_TRUE(active) << "the statement never ran\n" << server.output();
   ASSERT_TRUE(status.has_value()) << "the server did not end\n" << server.output();
   EXPECT_EQ(*status, 0) << server.output();
   // The running statement was canceled at the limit; both clients learn why their connection ended.
   EXPECT_EQ(describe(running).substr(0, 5), "57014") << describe(running);
   Outcome after = idle.run("SELECT 1", statementDeadline);
   EXPECT_TRUE(toldTheConnectionEnds(after)) << describe(after);
   Outcome busyAfter = busy.run("SELECT 1", statementDeadline);
   EXPECT_TRUE(learnsTheConnectionEnded(busyAfter)) << describe(busyAfter);
}

TEST_P(ServerShutdown, AStatementRunningAtTheSignalFinishesWithinTheDrainingLimit) {
   constexpr int count = 8000;
   ServedNordad server({"--shutdown-draining-period-limit=120s"});
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection idle(server.connectionInfo());
   SqlConnection busy(server.connectionInfo());
   fillBig(busy, count);
   using Clock = std::chrono::steady_clock;
   std::atomic<bool> signalled{false};
   Clock::time_point signalTime, answerTime;
   Outcome running;
   std::thread query([&] {
      running = busy.run("SELECT count(*) FROM big b1, big b2 WHERE b1.a + b2.a > " + std::to_string(count), statementDeadline);
      answerTime = Clock::now();
   });
   // A connection tried while the server drains is refused, or told at once that it ends.
   std::optional<Outcome> late;
   std::thread latecomer([&] {
      Clock::time_point deadline = Clock::now() + statementDeadline;
      while (!signalled.load() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
      std::this_thread::sleep_for(100ms);
      try {
         SqlConnection connection(server.connectionInfo());
         late = connection.run("SELECT 1", statementDeadline);
      } catch (const norda::RuntimeException&) {
         // Refused: what a connection tried while the server drains should meet.
      }
   });
   bool active = waitUntilActive(server, "SELECT count(*) FROM big");
   signalTime = Clock::now();
   signalled.store(true);
   std::optional<int> status = server.stop(GetParam(), exitDeadline);
   query.join();
   latecomer.join();
   ASSERT_TRUE(active) << "the statement never ran\n" << server.output();
   ASSERT_TRUE(status.has_value()) << "the server did not end\n" << server.output();
   EXPECT_EQ(*status, 0) << server.output();
   ASSERT_LT(signalTime, answerTime) << "the statement ended before the signal; the case shows nothing";
   // The statement's client gets its whole answer, then learns that the connection ends.
   ASSERT_TRUE(running.ok()) << describe(running) << "\n" << server.output();
   ASSERT_EQ(running.result->rows.size(), 1u);
   EXPECT_EQ(running.result->rows[0][0], std::to_string(int64_t{count} * (count + 1) / 2));
   Outcome busyAfter = busy.run("SELECT 1", statementDeadline);
   EXPECT_TRUE(learnsTheConnectionEnded(busyAfter)) << describe(busyAfter);
   Outcome idleAfter = idle.run("SELECT 1", statementDeadline);
   EXPECT_TRUE(toldTheConnectionEnds(idleAfter)) << describe(idleAfter);
   if (late) {
      EXPECT_FALSE(late->ok()) << "a connection made while the server drained ran a statement";
   }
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
   // The kernel picks a port nobody holds, so a suite running beside this one cannot take it first.
   address.sin_port = 0;
   socklen_t length = sizeof(address);
   bool listening = ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(holder, 1) == 0 &&
      ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length) == 0;
   if (!listening) ::close(holder);
   ASSERT_TRUE(listening) << "no port to hold";
   const int heldPort = ntohs(address.sin_port);
   ServedNordad server({"--listen-connection", "krv.tcp://localhost:" + std::to_string(heldPort)});
   ::close(holder);
   EXPECT_FALSE(server.ready());
   EXPECT_NE(server.failure().find("unable to listen to localhost:" + std::to_string(heldPort) + ": the address is in use"),
      std::string::npos) << server.failure();
}

}
}
