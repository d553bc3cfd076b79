// Connection establishment against fake servers: probing, the per-address time limit, the
// read-write test, resetting a redirected connection and the messages of failed attempts.
#include "FakeServer.hpp"
#include "ProtocolTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace norda::pq::test {

namespace {

// The arrays must outlive the call, as it is given pointers into them. The final 0 turns off the
// expansion of dbname, so its value is not read as a connection string.
PingStatus ping(const Options& options) {
   KeywordArrays arrays(options);
   return PQpingParams(arrays.keywords.data(), arrays.values.data(), 0);
}

// Each field is a type letter and a text ended by a zero byte, and one more zero byte ends the
// list. The zeros are added as single characters because a zero inside a C string literal would
// cut the text short.
std::string errorResponse(const char* sqlstate, const char* message) {
   return std::string("SFATAL") + '\0' + "C" + sqlstate + '\0' + "M" + message + '\0' + '\0';
}

}

TEST(PingTest, TellsUpRefusingUnreachableAndUnusable) {
   FakeServer starting([](Peer& peer, int) {
      peer.readStartup();
      peer.sendMessage('E', errorResponse("57P03", "the database system is starting up"));
   });
   EXPECT_EQ(ping(toPort(starting.port())), PingReject);
   FakeServer asking([](Peer& peer, int) {
      peer.readStartup();
      // This asks for a password in clear text. The password file named below does not exist, so
      // the client has none to send.
      peer.sendMessage('R', int32Bytes(3));
      peer.closedWithoutSending();
   });
   // Asked for a password it does not have: the server is up.
   EXPECT_EQ(ping(toPort(asking.port(), {{"passfile", "/nonexistent"}})), PingOk);
   FakeServer up([](Peer& peer, int) {
      peer.readStartup();
      peer.welcome();
      awaitTerminate(peer);
   });
   EXPECT_EQ(ping(toPort(up.port())), PingOk);
   // Nothing is expected to listen on port 1, so the connection is refused. With an invalid
   // sslmode the options fail before any server is tried, which is a different answer.
   EXPECT_EQ(ping(toPort(1)), PingNoResponse);
   EXPECT_EQ(ping(toPort(1, {{"sslmode", "never"}})), PingNoAttempt);
}

// The server accepts the connection and reads the startup packet, so neither a refusal nor a
// closed socket ends the attempt; the limit of one second has to.
TEST(ConnectTest, AServerThatNeverAnswersCostsOnlyTheTimeLimit) {
   FakeServer silent([](Peer& peer, int) {
      peer.readStartup();
      peer.closedWithoutSending();
   });
   Connection conn = connect(toPort(silent.port(), {{"connect_timeout", "1"}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("timeout expired"), std::string::npos) << PQerrorMessage(conn.get());
}

TEST(ConnectTest, AReadOnlyServerIsSkippedWhenWritesAreWanted) {
   auto server = [](const char* readOnly) {
      return [readOnly](Peer& peer, int) {
         peer.readStartup();
         peer.welcome();
         char type;
         std::string body;
         if (!peer.readMessage(type, body) || type != 'Q') return;
         // Describes a result of one text column (type 25) with no table behind it, a variable
         // length and text format. The row that follows gives the byte length before the value,
         // for example 3 for "off".
         peer.sendMessage('T', int16Bytes(1) + cstring("transaction_read_only") + int32Bytes(0) + int16Bytes(0) +
               int32Bytes(25) + int16Bytes(-1) + int32Bytes(-1) + int16Bytes(0));
         peer.sendMessage('D', int16Bytes(1) + int32Bytes(static_cast<int32_t>(std::strlen(readOnly))) + readOnly);
         peer.sendMessage('C', cstring("SHOW"));
         peer.readyForQuery();
         awaitTerminate(peer);
      };
   };
   FakeServer standby(server("on"));
   FakeServer primary(server("off"));
   // Both entries have the same address and differ by port alone, so the port reported at the end
   // tells which server was chosen. The standby comes first and must be left after it answers
   // "on".
   Connection conn = connect({{"hostaddr", "127.0.0.1,127.0.0.1"}, {"port", standby.portText() + "," + primary.portText()},
      {"user", "u"}, {"dbname", "d"}, {"sslmode", "disable"}, {"target_session_attrs", "read-write"},
      {"connect_timeout", "30"}});
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   EXPECT_EQ(std::string(PQport(conn.get())), primary.portText());
}

TEST(ConnectTest, ResettingARedirectedConnectionStartsAgainAtTheFirstHost) {
   std::vector<std::string> sessions;
   // The options are recorded before the welcome, so they are in the list by the time the client
   // sees the connection as established. This server is made before the first one, whose script
   // needs its port.
   FakeServer target([&](Peer& peer, int) {
      sessions.push_back(Peer::startupParameters(peer.readStartup())["options"]);
      peer.welcome();
      awaitTerminate(peer);
   });
   FakeServer first([&](Peer& peer, int) {
      peer.readStartup();
      peer.sendMessage('@', cstring("s1") + int32Bytes(1) + std::string(1, 1) + cstring("127.0.0.1") + cstring(target.portText()));
   });
   Connection conn = connect(toPort(first.port()));
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   PQreset(conn.get());
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   // The first host is contacted once by the connect and once by the reset. A reset that went
   // straight to the redirect target would leave this at 1.
   EXPECT_EQ(first.connections(), 2);
   EXPECT_EQ(std::string(PQport(conn.get())), target.portText());
   conn.reset();
   ASSERT_EQ(sessions.size(), 2u);
   // The startup options must be the same after the reset, so nothing from the first redirect may
   // pile up in them.
   EXPECT_EQ(sessions[0], sessions[1]);
}

TEST(ConnectTest, EveryFailedAddressLeavesItsReason) {
   // Hosts and ports pair up by position. The first address is refused, and the second fails on a
   // port above 65535, which is what its message names. Both reasons must be in the one message.
   Connection conn = connect({{"host", "127.0.0.1,no-such-host.invalid"}, {"port", "1,70000"}, {"user", "u"},
      {"dbname", "d"}, {"sslmode", "disable"}});
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   std::string message = PQerrorMessage(conn.get());
   EXPECT_NE(message.find("<sqlstate>08001</sqlstate><primary>Could not connect to the Norda server.</primary>"),
      std::string::npos)
      << message;
   EXPECT_NE(message.find("accepting TCP/IP connections on port 1?</hint>"), std::string::npos) << message;
   EXPECT_NE(message.find("The port number \"70000\" is invalid."), std::string::npos) << message;
}

TEST(ConnectTest, TheLivenessProbeSeesAClosedServerAndConsumesNothing) {
   std::atomic<int> step{0};
   // The server's script waits here for the test to reach a step. The deadline keeps it from
   // waiting forever if the test stops early.
   auto waitFor = [&step](int wanted) {
      auto deadline = std::chrono::steady_clock::now() + fakePatience;
      while (step < wanted && std::chrono::steady_clock::now() < deadline) {
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
   };
   FakeServer server([&](Peer& peer, int) {
      peer.readStartup();
      peer.welcome();
      waitFor(1);
      peer.sendMessage('S', cstring("application_name") + cstring("later"));
      waitFor(2);
   });
   // Every way out of the test lets the server's script end.
   struct Release {
      std::atomic<int>& step;
      ~Release() { step = 2; }
   } release{step};
   // Declared after the release object and the server, so on leaving the test the connection goes
   // first, then the step is raised, and the server is destroyed last, when its script can finish.
   Connection conn = connect(toPort(server.port()));
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   step = 1;
   // The parameter message is waiting unread: alive, and still there for the parser.
   pollfd entry{PQsocket(conn.get()), POLLIN, 0};
   ASSERT_EQ(::poll(&entry, 1, 30000), 1);
   EXPECT_TRUE(pqCheckConnectionAlive(conn.get()));
   ASSERT_EQ(PQconsumeInput(conn.get()), 1);
   EXPECT_EQ(PQisBusy(conn.get()), 0);
   EXPECT_STREQ(PQparameterStatus(conn.get(), "application_name"), "later");
   step = 2;
   // The script ends after step 2 and its side closes, which also makes the socket readable. The
   // probe has to tell this from the waiting data seen before.
   entry = {PQsocket(conn.get()), POLLIN, 0};
   ASSERT_EQ(::poll(&entry, 1, 30000), 1);
   EXPECT_FALSE(pqCheckConnectionAlive(conn.get()));
}

// A null handle and a failed connection are told apart: the first has a fixed text, while the
// second refuses the query with 0 and replaces its connection error by the one about the missing
// connection.
TEST(ConnectTest, NoConnectionNoQuery) {
   EXPECT_STREQ(PQerrorMessage(nullptr), "The given connection pointer is NULL.");
   EXPECT_EQ(PQstatus(nullptr), ConnBad);
   Connection conn = connect(toPort(1));
   EXPECT_EQ(PQsendQuery(conn.get(), "SELECT 1"), 0);
   EXPECT_STREQ(PQerrorMessage(conn.get()), "<sqlstate>08003</sqlstate><primary>There is no connection to the server.</primary>");
}

}
