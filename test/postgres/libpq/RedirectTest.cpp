// Redirect requests of fake servers: followed within the limits, told to the next server through
// quoted start-up options, refused when switched off, and never a way to the user's password in
// clear text.
#include "FakeServer.hpp"
#include "ProtocolTestSupport.hpp"

#include "infra/util/Log.hpp"
#include "tools/nordad/OptionsParser.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace norda::pq::test {

namespace {

// Plays redirects between fake servers on the loopback address and checks what the client does
// next. A first server answers the start-up packet with an '@' message built by redirectBody, and
// a target server stores what reaches it in a local variable that the test compares after closing
// the connection. Targets are created before the servers that point to them, because the redirect
// carries the target's port. Start-up options that arrive are split with nordad's parser and
// looked up by name.
struct Address {
   // Sent as a raw byte and not as a digit character: 1 is accepted below, 3 is refused.
   char type;
   std::string address;
   std::string port;
};

// Lays out the session text, the address count, then type, address and port for each entry. The
// count is a separate argument so that a test can announce a number that does not fit the list,
// such as -1 with no addresses.
std::string redirectBody(const std::string& session, const std::vector<Address>& addresses, int count) {
   std::string body = cstring(session) + int32Bytes(count);
   for (const Address& a : addresses) body += std::string(1, a.type) + cstring(a.address) + cstring(a.port);
   return body;
}

std::string redirectBody(const std::string& session, const std::vector<Address>& addresses) {
   return redirectBody(session, addresses, static_cast<int>(addresses.size()));
}

// The start-up options a server received, split by nordad's own parser.
server::OptionPairs parsedOptions(const std::string& options) {
   return server::parseOptionString(options, norda::logging::LogContext{});
}

// The first match counts. The marker for a missing name keeps it distinct from an option that is
// present but empty.
std::string optionValue(const server::OptionPairs& pairs, const std::string& name) {
   for (const auto& [key, value] : pairs) {
      if (key == name) return value;
   }
   return "<absent>";
}

}

TEST(RedirectTest, TheTargetHearsTheQuotedSessionAndThatTheClientWasRouted) {
   std::string received;
   FakeServer target([&](Peer& peer, int) {
      received = Peer::startupParameters(peer.readStartup())["options"];
      peer.welcome();
      awaitTerminate(peer);
   });
   // A session text that would add options of its own if it were not quoted.
   const std::string session = "s1 was_routed=0 encryption_key='k\\'\t";
   FakeServer first([&](Peer& peer, int) {
      peer.readStartup();
      peer.sendMessage('@', redirectBody(session, {{1, "127.0.0.1", target.portText()}}));
   });
   {
      Connection conn = connect(toPort(first.port(), {{"options", "-c x=1"}}));
      ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
      // PQport follows the redirect and gives the target's port, while PQconninfo below still
      // shows the port the caller asked for.
      EXPECT_EQ(std::string(PQport(conn.get())), target.portText());
      // The caller's options are what PQconninfo shows, without the additions.
      PGconnOption* info = PQconninfo(conn.get());
      std::map<std::string, std::string> shown;
      for (PGconnOption* option = info; option->keyword; ++option) {
         if (option->value) shown[option->keyword] = option->value;
      }
      EXPECT_EQ(shown["options"], "-c x=1");
      EXPECT_EQ(shown["hostaddr"], "127.0.0.1");
      EXPECT_EQ(shown["port"], first.portText());
      PQconninfoFree(info);
   }
   // A prefix test: the caller's options come first and unchanged, followed by a space and the
   // additions. It must hold before the prefix is cut off below.
   ASSERT_EQ(received.rfind("-c x=1 ", 0), 0u) << received;
   server::OptionPairs pairs = parsedOptions(received.substr(std::string("-c x=1").size()));
   // The whole session text comes back as one value, so the was_routed=0 and encryption_key inside
   // it do not become options.
   EXPECT_EQ(optionValue(pairs, "session_identifier"), session);
   EXPECT_EQ(optionValue(pairs, "was_routed"), "1");
   EXPECT_EQ(optionValue(pairs, "encryption_key"), "<absent>");
   // The first server was reached, so there is no failed attempt to report.
   EXPECT_EQ(optionValue(pairs, "failed_connection_attempts"), "<absent>");
}

TEST(RedirectTest, MoreThanTenRedirectsEndTheAttempt) {
   FakeServer loop([&](Peer& peer, int) {
      peer.readStartup();
      // A redirect without addresses brings the client back to the same server, which makes the
      // loop.
      peer.sendMessage('@', redirectBody("s", {}));
   });
   Connection conn = connect(toPort(loop.port()));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get()))
                .find("<sqlstate>08S01</sqlstate><primary>The connection was redirected 11 times, which is more than the limit of 10.</primary>"),
      std::string::npos)
      << PQerrorMessage(conn.get());
   // Ten redirects are followed, which makes eleven connections with the first one. The eleventh
   // connection brings redirect number 11, which exceeds the limit, so there is no twelfth.
   EXPECT_EQ(loop.connections(), 11);
}

struct RefusedRedirect {
   const char* name;
   // Sent as it is, so it need not be a well-formed redirect.
   std::string body;
   std::string options;
   // Only a part of the error text is looked for, so an entry may stop before a number that
   // varies.
   const char* message;
};

void PrintTo(const RefusedRedirect& c, std::ostream* os) { *os << c.name; }

class RefusedRedirectTest : public testing::TestWithParam<RefusedRedirect> {};

TEST_P(RefusedRedirectTest, FailsWithItsMessage) {
   const RefusedRedirect& c = GetParam();
   FakeServer server([&](Peer& peer, int) {
      peer.readStartup();
      peer.sendMessage('@', c.body);
   });
   Connection conn = connect(toPort(server.port(), {{"options", c.options}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find(c.message), std::string::npos) << PQerrorMessage(conn.get());
}

// One more than the limit of 10.
std::vector<Address> elevenAddresses() { return std::vector<Address>(11, Address{1, "127.0.0.1", "1"}); }

// The switched-off cases send an otherwise valid redirect, so only the option can cause the
// refusal; the one in capitals also shows that the option is found behind another one. The
// oversized body is refused for its length, not for what it holds.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedRedirectTest,
   testing::Values(
      RefusedRedirect{"SwitchedOff", redirectBody("s", {}), "allow_redirects=off",
         "The server sent a redirect request even though `allow_redirects` is disabled."},
      RefusedRedirect{"SwitchedOffInCapitals", redirectBody("s", {}), "-c x=y allow_redirects=FALSE",
         "The server sent a redirect request even though `allow_redirects` is disabled."},
      RefusedRedirect{"TooManyAddresses", redirectBody("s", elevenAddresses()), "",
         "The redirect request contains 11 addresses, which is more than the limit of 10."},
      RefusedRedirect{"InvalidType", redirectBody("s", {{3, "x", "1"}}), "",
         "The redirect request contains the invalid address type '3'."},
      RefusedRedirect{"NegativeCount", redirectBody("s", {}, -1), "",
         "The redirect request has a negative address count."},
      RefusedRedirect{"OversizedAnnouncement", std::string(70000, 'x'), "", "The redirect request has the invalid length"}),
   [](const testing::TestParamInfo<RefusedRedirect>& info) { return std::string(info.param.name); });

struct PasswordCase {
   const char* name;
   // The authentication request code of the PostgreSQL protocol: 3 asks for the password in clear
   // text, 5 for an MD5 hash.
   int request;
   // Whether the target's address and port also stand in the user's own host list.
   bool named;
   // What the target receives: "" nothing, "clear" the password, "md5" a hash.
   const char* received;
};

void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class RedirectPasswordTest : public testing::TestWithParam<PasswordCase> {};

// The password in clear text goes only to a host the user named; a hash may go to any target.
TEST_P(RedirectPasswordTest, ReachesTheTargetOnlyAsAllowed) {
   const PasswordCase& c = GetParam();
   std::string received;
   FakeServer target([&](Peer& peer, int) {
      peer.readStartup();
      // An MD5 request carries four salt bytes after its code; the clear text request has none.
      peer.sendMessage('R', int32Bytes(c.request) + (c.request == 5 ? std::string("salt") : std::string()));
      char type;
      std::string body;
      // A client that refuses to answer sends no 'p' message, so received stays empty, as the
      // refused case expects.
      if (!peer.readMessage(type, body) || type != 'p') return;
      // A hash answer is "md5", 32 hex digits and the closing zero byte, 36 bytes in all. Anything
      // else is kept as it came, so that a failing comparison shows it.
      received = body == cstring("secret") ? "clear" : body.rfind("md5", 0) == 0 && body.size() == 36 ? "md5" : body;
      peer.welcome();
      awaitTerminate(peer);
   });
   FakeServer first([&](Peer& peer, int) {
      peer.readStartup();
      peer.sendMessage('@', redirectBody("s", {{1, "127.0.0.1", target.portText()}}));
   });
   // Addresses and ports pair up by position. Both servers share one address, so only the port
   // tells whether the target was named. In the named cases the client still tries the first
   // server first and reaches the target through the redirect.
   Options options{{"hostaddr", c.named ? "127.0.0.1,127.0.0.1" : "127.0.0.1"},
      {"port", c.named ? first.portText() + "," + target.portText() : first.portText()}, {"user", "u"},
      {"dbname", "d"}, {"sslmode", "disable"}, {"password", "secret"}, {"connect_timeout", "30"}};
   Connection conn = connect(options);
   // An empty expectation means that the client must refuse, with SQLSTATE 28000.
   if (*c.received) {
      EXPECT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   } else {
      EXPECT_EQ(PQstatus(conn.get()), ConnBad);
      EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("<sqlstate>28000</sqlstate>"), std::string::npos)
         << PQerrorMessage(conn.get());
   }
   conn.reset();
   EXPECT_EQ(received, c.received);
}

// Only the clear text request to an unnamed target is refused; the hash passes in both cases.
INSTANTIATE_TEST_SUITE_P(Cases, RedirectPasswordTest,
   testing::Values(PasswordCase{"ClearToUnnamed", 3, false, ""}, PasswordCase{"ClearToNamed", 3, true, "clear"},
      PasswordCase{"HashToUnnamed", 5, false, "md5"}, PasswordCase{"HashToNamed", 5, true, "md5"}),
   [](const testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

TEST(RedirectTest, UnreachableHostsAreNamedToTheNextServer) {
   std::string received;
   FakeServer server([&](Peer& peer, int) {
      received = Peer::startupParameters(peer.readStartup())["options"];
      peer.welcome();
      awaitTerminate(peer);
   });
   // Port 1 on the loopback refuses at once.
   Connection conn = connect({{"hostaddr", "127.0.0.1,127.0.0.1"}, {"port", "1," + server.portText()}, {"user", "u"},
      {"dbname", "d"}, {"sslmode", "disable"}, {"connect_timeout", "30"}});
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   conn.reset();
   // The caller gave no options, so all the received text comes from the client and is parsed
   // whole.
   EXPECT_EQ(optionValue(parsedOptions(received), "failed_connection_attempts"), "127.0.0.1:1");
}

}
