// Fake servers that authenticate with SCRAM (through the server's own SCRAM code), misbehave in
// the exchange, announce oversized messages, or speak only protocol 2.
#include "FakeServer.hpp"
#include "ProtocolTestSupport.hpp"

#include "infra/util/Base64.hpp"
#include "infra/util/Scram.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

namespace norda::pq::test {

namespace {

// Runs the protocol client against scripted servers and checks the client's error text and, in
// some tests, what the server saw. A script runs on the fake server's thread, once per accepted
// connection, and plays its side up to the point under test; it then returns or waits for the
// client, since the socket is closed when it ends. Flags that scripts report through are captured
// by reference and therefore declared before the server, whose destructor joins the thread.
// Connections are declared after the server, so they close first and a waiting script can finish.
std::string base64Of(const std::vector<unsigned char>& bytes) {
   return norda::base64Encode(std::span<const uint8_t>(bytes.data(), bytes.size()), false);
}

// How the fake SCRAM server departs from the exchange.
enum class Misbehaviour { None, NonceMismatch, ZeroIterations, TooManyIterations, ServerError, WrongSignature };

// A SCRAM-SHA-256 server for the verifier of `storedPassword`, built from the server's SCRAM code.
void scramServer(Peer& peer, const std::string& storedPassword, Misbehaviour misbehaviour, bool& authenticated) {
   authenticated = false;
   peer.readStartup();
   // Code 10 offers the mechanisms by name; 11 below carries the server's first message and 12 its
   // last.
   peer.sendMessage('R', int32Bytes(10) + cstring("SCRAM-SHA-256") + cstring(""));
   char type;
   std::string body;
   if (!peer.readMessage(type, body) || type != 'p') return;
   std::string mechanism(body.c_str());
   // The answer is the mechanism name, a zero, a four-byte length and then the client's first
   // message: for SCRAM-SHA-256 that message starts at 13 + 1 + 4 = 18.
   std::string first = body.substr(mechanism.size() + 1 + 4);
   norda::ScramClientFirstMessage clientFirst;
   if (mechanism != "SCRAM-SHA-256" || norda::parseScramClientFirstMessage(first.data(), first.size(), clientFirst) != 0) return;
   const unsigned char salt[] = "0123456789abcdef";
   // Only 16 of the array's 17 bytes are the salt; the last is the literal's closing zero. The
   // 4096 must equal the count announced in the regular case, or client and server would derive
   // different keys.
   norda::ScramSha256Hash hash =
      norda::ScramSha256Hash::parse(norda::computeScramSha256Hash(storedPassword, std::span(salt, 16), 4096));
   // The server's nonce has to begin with the client's own, which ties the answer to this
   // exchange; the prefix "other" breaks that.
   std::string nonce = misbehaviour == Misbehaviour::NonceMismatch ? "other" + norda::generateScramNonce(18)
                                                                   : clientFirst.clientNonce + norda::generateScramNonce(18);
   std::string iterations = misbehaviour == Misbehaviour::ZeroIterations ? "0"
      : misbehaviour == Misbehaviour::TooManyIterations                 ? "10000001"
                                                                        : "4096";
   // Kept as a string because the same bytes go to the client and into the authentication message
   // below; any difference would make the proof fail.
   std::string serverFirst = "r=" + nonce + ",s=" + base64Of(hash.salt) + ",i=" + iterations;
   peer.sendMessage('R', int32Bytes(11) + serverFirst);
   if (!peer.readMessage(type, body) || type != 'p') return;
   norda::ScramClientFinalMessage clientFinal;
   if (norda::parseScramClientFinalMessage(body.data(), body.size(), clientFinal) != 0) return;
   std::string authMessage = clientFirst.bareMessage + "," + serverFirst + "," + clientFinal.messageWithoutProof;
   // Answers with an error before looking at the proof, so this case needs no wrong password.
   if (misbehaviour == Misbehaviour::ServerError) {
      peer.sendMessage('R', int32Bytes(12) + "e=invalid-proof");
      return;
   }
   if (!norda::verifyScramClientProof(clientFinal.proof, hash.storedKey, norda::asBytes(authMessage))) {
      peer.sendMessage('E', std::string("SFATAL") + std::string(1, 0) + "C28P01" + std::string(1, 0) +
            "Mpassword authentication failed" + std::string(2, 0));
      return;
   }
   std::vector<unsigned char> signature(32);
   norda::computeScramServerSignature(hash.serverKey, norda::asBytes(authMessage),
      std::span<unsigned char, 32>(signature.data(), 32));
   // One flipped bit spoils the signature. The server still goes on to welcome the client, so only
   // the client's own check can end the connection.
   if (misbehaviour == Misbehaviour::WrongSignature) signature[0] ^= 1;
   peer.sendMessage('R', int32Bytes(12) + "v=" + base64Of(signature));
   authenticated = true;
   peer.welcome();
   awaitTerminate(peer);
}

}

TEST(ScramTest, APasswordInAnotherUnicodeCompositionLogsIn) {
   bool authenticated = false;
   // The server stores the composed form, the client is given the decomposed one: both normalise alike.
   FakeServer server([&](Peer& peer, int) { scramServer(peer, "p\xC3\xA4ss", Misbehaviour::None, authenticated); });
   // CC 88 is a combining mark after a plain a, while the server's C3 A4 is one letter, so the
   // bytes of the two passwords differ until they are normalised.
   Connection conn = connect(toPort(server.port(), {{"password", "pa\xCC\x88ss"}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   conn.reset();
   EXPECT_TRUE(authenticated);
}

TEST(ScramTest, AWrongPasswordIsRefusedByTheServer) {
   bool authenticated = false;
   FakeServer server([&](Peer& peer, int) { scramServer(peer, "right", Misbehaviour::None, authenticated); });
   Connection conn = connect(toPort(server.port(), {{"password", "wrong"}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("<sqlstate>28P01</sqlstate>"), std::string::npos)
      << PQerrorMessage(conn.get());
}

struct MisbehaviourCase {
   const char* name;
   Misbehaviour misbehaviour;
   const char* message;
};

// GoogleTest finds this through the argument's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const MisbehaviourCase& c, std::ostream* os) { *os << c.name; }

class ScramMisbehaviourTest : public testing::TestWithParam<MisbehaviourCase> {};

TEST_P(ScramMisbehaviourTest, EndsTheConnectionWithItsMessage) {
   bool authenticated = false;
   FakeServer server([&](Peer& peer, int) { scramServer(peer, "pw", GetParam().misbehaviour, authenticated); });
   Connection conn = connect(toPort(server.port(), {{"password", "pw"}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find(GetParam().message), std::string::npos)
      << PQerrorMessage(conn.get());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScramMisbehaviourTest,
   testing::Values(MisbehaviourCase{"NonceMismatch", Misbehaviour::NonceMismatch, "invalid SCRAM response (nonce mismatch)\n"},
      MisbehaviourCase{"ZeroIterations", Misbehaviour::ZeroIterations, "malformed SCRAM message (invalid iteration count)\n"},
      MisbehaviourCase{"TooManyIterations", Misbehaviour::TooManyIterations,
         "The server asked for 10000001 SCRAM iterations, more than this client allows."},
      MisbehaviourCase{"ServerError", Misbehaviour::ServerError, "error received from server in SCRAM exchange: invalid-proof\n"},
      MisbehaviourCase{"WrongSignature", Misbehaviour::WrongSignature, "incorrect server signature\n"}),
   [](const testing::TestParamInfo<MisbehaviourCase>& info) { return std::string(info.param.name); });

// The plain mechanism is offered too, yet the client must stop here and not fall back to it.
TEST(ScramTest, ChannelBindingOfferedWithoutEncryptionIsRefused) {
   FakeServer server([&](Peer& peer, int) {
      peer.readStartup();
      peer.sendMessage('R', int32Bytes(10) + cstring("SCRAM-SHA-256-PLUS") + cstring("SCRAM-SHA-256") + cstring(""));
      peer.closedWithoutSending();
   });
   Connection conn = connect(toPort(server.port(), {{"password", "pw"}}));
   EXPECT_STREQ(PQerrorMessage(conn.get()), "server offered SCRAM-SHA-256-PLUS authentication over a non-SSL connection\n");
}

TEST(ScramTest, AMissingPasswordIsReportedBeforeAnythingIsSent) {
   bool sent = false;
   FakeServer server([&](Peer& peer, int) {
      peer.readStartup();
      peer.sendMessage('R', int32Bytes(10) + cstring("SCRAM-SHA-256") + cstring(""));
      // Waits for the client to close; a single byte from it would make the flag true.
      sent = !peer.closedWithoutSending();
   });
   // The passfile option points nowhere so that no password file on the machine can fill in the
   // missing password.
   Connection conn = connect(toPort(server.port(), {{"passfile", "/nonexistent"}}));
   EXPECT_STREQ(PQerrorMessage(conn.get()), "<sqlstate>28P01</sqlstate><primary>fe_sendauth: No password was supplied.</primary>");
   conn.reset();
   EXPECT_FALSE(sent);
}

struct OversizedCase {
   const char* name;
   // A std::string and not a literal, because the length words contain zero bytes: 40004 is 00 00
   // 9C 44.
   std::string message;
   const char* error;
};

void PrintTo(const OversizedCase& c, std::ostream* os) { *os << c.name; }

class OversizedMessageTest : public testing::TestWithParam<OversizedCase> {};

// Two of the cases send a type and a length without a body, five bytes in all, so the client has
// to judge the length before anything follows it.
TEST_P(OversizedMessageTest, EndsTheConnectionWithoutReservingTheAnnouncedSize) {
   FakeServer server([&](Peer& peer, int) {
      peer.readStartup();
      peer.authenticationOk();
      peer.send(GetParam().message);
      peer.closedWithoutSending();
   });
   Connection conn = connect(toPort(server.port()));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find(GetParam().error), std::string::npos) << PQerrorMessage(conn.get());
}

// A length counts its own four bytes, so the long ParameterStatus is whole and correctly framed
// with 40000 + 4, and is still refused.
INSTANTIATE_TEST_SUITE_P(Cases, OversizedMessageTest,
   testing::Values(
      OversizedCase{"LongParameterStatus", "S" + int32Bytes(40004) + std::string(40000, 'a'),
         "lost synchronization with server: got message type \"S\", length 40004\n"},
      OversizedCase{"HugeDataRow", "D" + int32Bytes(0x7fffffff), "lost synchronization with server: got message type \"D\", length 2147483647\n"},
      OversizedCase{"NegativeLength", "C" + int32Bytes(-5), "lost synchronization with server: got message type \"C\", length -5\n"}),
   [](const testing::TestParamInfo<OversizedCase>& info) { return std::string(info.param.name); });

TEST(OversizedMessageTest, AnAuthenticationRequestAboveItsLimitIsRefused) {
   FakeServer server([&](Peer& peer, int) {
      peer.readStartup();
      // Only a length of 1 << 30 = 1073741824 goes out, without an authentication code. At this
      // stage the client reports an unexpected request and not a lost synchronization.
      peer.send("R" + int32Bytes(1 << 30));
      peer.closedWithoutSending();
   });
   Connection conn = connect(toPort(server.port()));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("Expected an authentication request from the server, but received R."),
      std::string::npos)
      << PQerrorMessage(conn.get());
}

// Random answers to a statement, from typed messages with random lengths and bodies: the client
// reports what it could make of them and never reads outside what it received.
TEST(GarbageTest, RandomAnswersEndInAResultOrAnError) {
   // A seed gives the same bytes on every run, so a failure can be repeated from the seed in the
   // trace.
   for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(seed);
      FakeServer server([seed](Peer& peer, int) {
         peer.readStartup();
         peer.welcome();
         char type;
         std::string body;
         if (!peer.readMessage(type, body)) return;
         std::mt19937 random(seed);
         const std::string types = "TDCEZNSAIKGHWdc12stn@R";
         std::string answer;
         for (int i = 0; i < 30; ++i) {
            // Bodies have 0 to 39 bytes, and on average at least one byte in four is zero, so that
            // strings inside them often end early.
            std::string messageBody(random() % 40, '\0');
            for (char& c : messageBody) c = static_cast<char>(random() % 4 == 0 ? 0 : random() % 256);
            // About one length in eight is arbitrary and may be negative or far beyond the data;
            // the others fit their body, so the client can get past the first messages.
            int32_t length = random() % 8 == 0 ? static_cast<int32_t>(random()) : static_cast<int32_t>(messageBody.size() + 4);
            answer += std::string(1, types[random() % types.size()]) + int32Bytes(length) + messageBody;
         }
         // The script ends after this, which closes the socket, so the client cannot wait for more
         // than it was sent.
         peer.send(answer);
      });
      Connection conn = connect(toPort(server.port()));
      ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
      Result result = exec(conn.get(), "SELECT 1");
      // A result of whatever status is accepted, but the cells it claims to have must carry valid
      // lengths; without a result there must be an error text.
      if (result) {
         for (int row = 0; row < PQntuples(result.get()); ++row) {
            for (int column = 0; column < PQnfields(result.get()); ++column) {
               ASSERT_GE(PQgetlength(result.get(), row, column), 0);
               PQgetvalue(result.get(), row, column);
            }
         }
      } else {
         EXPECT_STRNE(PQerrorMessage(conn.get()), "");
      }
   }
}

namespace {

// A protocol-2 server: refuses protocol 3 with a bare error text, then runs the set-up queries
// and answers every query with one text row.
void protocol2Server(Peer& peer, int connection, int authenticationCode, bool& sawPassword) {
   // Read by hand and not with readStartup, because the length itself is checked below.
   int32_t length = peer.readInt32();
   std::string body = peer.read(size_t(length > 4 ? length - 4 : 0));
   // The client tries protocol 3 first and connects again once refused, so connection 0 gets the
   // refusal and the next one the protocol-2 exchange. The refusal is a type byte and a text
   // without a length, as protocol 2 frames it.
   if (connection == 0) {
      peer.send("E" + cstring("FATAL:  unsupported frontend protocol 3.0"));
      return;
   }
   // The protocol-2 start-up packet has a fixed size of 296 bytes, 292 of them after the length.
   // 0x20000 is major version 2 in the upper 16 bits and minor version 0 below.
   if (length != 296 || body.compare(0, 4, int32Bytes(0x20000)) != 0) return;
   peer.send("R" + int32Bytes(authenticationCode));
   // Code 3 asks for a clear-text password; any byte that comes back counts as one.
   if (authenticationCode == 3) {
      sawPassword = !peer.closedWithoutSending();
      return;
   }
   peer.send("K" + int32Bytes(1) + int32Bytes(2) + "Z");
   auto row = [&](const std::string& name, const std::string& value) {
      peer.send("T" + int16Bytes(1) + cstring(name) + int32Bytes(25) + int16Bytes(-1) + int32Bytes(-1));
      // The 0x80 byte is the null bitmap, its top bit saying that the first column has a value.
      // The length counts itself: UTF8 is sent with 4 + 4 = 8.
      peer.send("D" + std::string(1, char(0x80)) + int32Bytes(static_cast<int32_t>(value.size() + 4)) + value);
   };
   while (true) {
      std::string type = peer.read(1);
      if (type != "Q") return;
      std::string query;
      // A protocol-2 query has no length, so it is read byte by byte up to its zero; an empty read
      // means that the client is gone or the deadline has passed.
      for (std::string c = peer.read(1); !c.empty() && c[0] != 0; c = peer.read(1)) query += c;
      if (query == "begin; select version(); end") {
         peer.send("C" + cstring("BEGIN"));
         row("version", "PostgreSQL 7.3.2 on a fake server");
         // The query string holds three statements: each gets its own completion, but a single Z
         // closes the whole answer.
         peer.send("C" + cstring("SELECT") + "C" + cstring("COMMIT") + "Z");
      } else if (query.find("pg_client_encoding()") != std::string::npos) {
         // The encoding query may come inside a transaction or alone, and the completions sent
         // must match the statements in it.
         if (query.rfind("begin", 0) == 0) peer.send("C" + cstring("BEGIN"));
         row("pg_client_encoding", "UTF8");
         peer.send("C" + cstring("SELECT"));
         if (query.rfind("begin", 0) == 0) peer.send("C" + cstring("COMMIT"));
         peer.send("Z");
      } else {
         row("answer", "v2:" + query);
         peer.send("C" + cstring("SELECT") + "Z");
      }
   }
}

}

TEST(Protocol2Test, AServerThatRefusesProtocol3IsSpokenToInProtocol2) {
   bool sawPassword = false;
   FakeServer server([&](Peer& peer, int connection) { protocol2Server(peer, connection, 0, sawPassword); });
   Connection conn = connect(toPort(server.port()));
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   // This script sends no parameter messages, so the client has to take 7.3.2 out of the version()
   // row.
   EXPECT_STREQ(PQparameterStatus(conn.get(), "server_version"), "7.3.2");
   EXPECT_STREQ(PQparameterStatus(conn.get(), "client_encoding"), "UTF8");
   Result result = exec(conn.get(), "SELECT 1");
   ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(result.get());
   EXPECT_EQ(rowsOf(result.get()), std::vector<std::string>{"v2:SELECT 1"});
   EXPECT_STREQ(PQcmdStatus(result.get()), "SELECT");
}

TEST(Protocol2Test, NoClearTextPasswordGoesOutWithoutEncryption) {
   bool sawPassword = false;
   {
      // The inner block ends the server, and with it the thread that writes the flag, before the
      // flag is read.
      FakeServer server([&](Peer& peer, int connection) { protocol2Server(peer, connection, 3, sawPassword); });
      Connection conn = connect(toPort(server.port(), {{"password", "secret"}}));
      EXPECT_EQ(PQstatus(conn.get()), ConnBad);
      EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("<sqlstate>28000</sqlstate>"), std::string::npos)
         << PQerrorMessage(conn.get());
   }
   EXPECT_FALSE(sawPassword);
}

}
