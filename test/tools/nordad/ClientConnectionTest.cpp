// End-to-end tests of client connections over a live listener: start-up packets, framed messages, protocol errors, Terminate, oversized lengths, junk.
#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>

namespace server::test {
namespace {

// Each test gets its own live server with one known user, "me", whose start-up ends in a refusal.
// A test may set registry.mode before it connects, to choose what a new connection runs. TearDown
// then probes the same server, so every test also checks that its traffic did no lasting harm.
class ClientConnectionTest : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      // A user the configuration rejects: an unknown one would be challenged first.
      ConfigBasedAuthenticator::UserTable users;
      users["me"] = {false, Authenticator::Reject{}};
      server.authenticator.setUsers(std::move(users));
   }

   // Connects, sends the bytes and returns everything until the server closes.
   std::optional<std::string> exchange(const std::string& bytes) {
      // An empty string and no value differ here: empty means the server closed without sending
      // anything, while no value means the connect or send failed or the stream did not end.
      RawClient client(server.port);
      if (!client.connected || !client.send(bytes)) return std::nullopt;
      return client.readToEnd();
   }

   // After every test the server goes on accepting: a fresh connection is answered.
   void TearDown() override {
      // The mode a test left behind, such as Throwing or Password, would decide what the probe
      // meets. MainLoop lets it send a query straight away, without a start-up packet.
      server.registry.mode = StartMode::MainLoop;
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      ASSERT_TRUE(client.send(frontend('Q', std::string("select 1 from t", 16))));
      auto reply = client.readUntilReady(1);
      client.close();
      ASSERT_TRUE(reply.has_value()) << "the server stopped answering";
      // The probe closed its socket before the assertions, so the count of open connections has to
      // fall to zero again.
      EXPECT_TRUE(server.waitForOpen(0));
   }

   LiveServer server;
};

struct StartupCase {
   const char* name;
   // A std::string with explicit lengths, because the packets contain zero bytes at which a C
   // string would end.
   std::string packet;
   // Empty: the server closes without an answer.
   const char* sqlstate;
   const char* message;
};

// GoogleTest finds this overload by the argument's type and prints the case's name, not the raw
// packet bytes, when a test fails.
void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

// A whole, well-formed start-up packet one byte above the limit: a length check that let it through
// would answer it as it answers the largest packet, instead of closing at once.
std::string oversizedStartupPacket() {
   // The sizes add up to the announced length: 4 + 4 + 10 + 4077 + 2 = 4097. The value x is padded
   // with 4077 bytes; the last two zeros end it and the parameter list.
   return int32Bytes(4097) + int32Bytes(196608) + std::string("user\0me\0x\0", 10) + std::string(4077, 'v') + std::string(2, '\0');
}

// Only the parameter interface is added, since ClientConnectionTest already brings in
// testing::Test and TestWithParam would bring in a second one.
class StartupPackets : public ClientConnectionTest, public testing::WithParamInterface<StartupCase> {};

TEST_P(StartupPackets, AreAnsweredOrRefusedAndTheConnectionCloses) {
   auto reply = exchange(GetParam().packet);
   ASSERT_TRUE(reply.has_value()) << "the server did not close the connection";
   auto messages = splitMessages(*reply);
   // An empty sqlstate selects the silent close, where even a single byte of reply is a failure.
   // Otherwise exactly one error message is expected.
   if (!*GetParam().sqlstate) {
      EXPECT_TRUE(reply->empty()) << reply->size() << " bytes";
   } else {
      ASSERT_EQ(messages.size(), 1u) << reply->size() << " bytes";
      EXPECT_EQ(messages[0].type, 'E');
      EXPECT_EQ(errorField(messages[0].body, 'S'), "ERROR");
      EXPECT_EQ(errorField(messages[0].body, 'C'), GetParam().sqlstate);
      EXPECT_EQ(errorField(messages[0].body, 'M'), GetParam().message);
   }
   EXPECT_TRUE(server.waitForOpen(0));
}

// LargestPacket sits exactly on the limit, 4 + 4 + 10 + 4076 + 2 = 4096 bytes, and is answered
// like an ordinary start-up; LengthAboveLimit is one byte longer and gets silence. LengthBelowFour
// announces less than the length field itself takes up. The lambda turns each name into part of
// the test's name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ClientConnection, StartupPackets,
   testing::Values(
      // The user is refused.
      StartupCase{"StartupMessage", startupPacket(196608, std::string("user\0me\0\0", 9)), "42501",
         "unable to connect as 'me'"},
      StartupCase{"CancelRequest", startupPacket(80877102, std::string(8, '\1')), "", ""},
      StartupCase{"OldProtocol", startupPacket(131072), "", ""},
      StartupCase{"EmptyBody", int32Bytes(4), "", ""},
      StartupCase{"NoUser", startupPacket(196608, std::string(1, '\0')), "", ""},
      StartupCase{"LargestPacket",
         int32Bytes(4096) + int32Bytes(196608) + std::string("user\0me\0x\0", 10) + std::string(4076, 'v') +
            std::string(2, '\0'),
         "42501", "unable to connect as 'me'"},
      StartupCase{"LengthBelowFour", int32Bytes(3), "", ""},
      StartupCase{"LengthAboveLimit", oversizedStartupPacket(), "", ""},
      StartupCase{"Junk", std::string("\xde\xad\xbe\xef junk that is no protocol at all", 37), "", ""}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientConnectionTest, AStartupPacketAboveTheLimitIsRefusedFromItsHeaderAndLogged) {
   norda::test::LogCapture capture;
   // Guards the helper: if the bytes really sent did not match the announced 4097, the refusal
   // could have another cause than the limit.
   ASSERT_EQ(oversizedStartupPacket().size(), 4097u);
   auto reply = exchange(oversizedStartupPacket());
   ASSERT_TRUE(reply.has_value()) << "the server did not close the connection";
   EXPECT_TRUE(reply->empty()) << splitMessages(*reply).size() << " messages";
   auto refusals = capture.records("connection-startup-invalid-message-length");
   // One record per refused connection, carrying the announced length.
   ASSERT_EQ(refusals.size(), 1u);
   EXPECT_EQ(refusals[0]->findChild("v").findChild("len").readInt(), 4097);
}

// Random start-up packets and bytes: every connection ends, answered or not, and the server goes on.
TEST_F(ClientConnectionTest, RandomStartupBytesEndEveryConnection) {
   norda::test::TestSeed seed(20261226);
   // The whole run follows from this one seed value, so the same seed gives the same forty rounds;
   // adding or moving a call to random() changes all the bytes after it.
   std::mt19937 random(seed.value);
   for (int round = 0; round < 40; ++round) {
      std::string bytes;
      // Between 0 and 63 bytes, so a round may send nothing at all.
      size_t length = random() % 64;
      for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(random()));
      // Every other round a well-formed length with a known or random protocol code.
      if (round % 2 == 0) {
         const uint32_t codes[] = {196608, 80877103, 80877102, static_cast<uint32_t>(random())};
         // The random bytes become the body behind a correct length, which gets these rounds past
         // the length check and on to the protocol code.
         bytes = startupPacket(codes[random() % 4], bytes);
      }
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      client.send(bytes);
      // Random bytes may announce more than they deliver. Ending the write side tells the server
      // that nothing follows, so it need not wait for the rest.
      client.shutdownWrite();
      auto reply = client.readToEnd();
      ASSERT_TRUE(reply.has_value()) << "round " << round << ": the connection did not end";
      // A silent close yields no messages and passes; whatever is answered must be an error.
      for (const auto& message : splitMessages(*reply)) EXPECT_EQ(message.type, 'E') << "round " << round;
   }
   EXPECT_TRUE(server.waitForOpen(0));
}

TEST_F(ClientConnectionTest, AStartupPacketInPiecesIsReadWhole) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   std::string packet = startupPacket(196608, std::string("user\0me\0\0", 9));
   for (char byte : packet) {
      ASSERT_TRUE(client.send(std::string(1, byte)));
      // The pause makes it likely that the bytes reach the server one at a time, splitting both
      // the length field and the body over many reads.
      std::this_thread::sleep_for(1ms);
   }
   auto reply = client.readToEnd();
   ASSERT_TRUE(reply.has_value());
   auto messages = splitMessages(*reply);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(errorField(messages[0].body, 'C'), "42501");
}

// The main loop, as it runs after a completed start-up.
class MainLoop : public ClientConnectionTest {
   protected:
   void SetUp() override {
      ClientConnectionTest::SetUp();
      // Set after the base has started the server and before a test connects, so the test's
      // connections begin in the main loop and need no start-up packet.
      server.registry.mode = StartMode::MainLoop;
   }
};

TEST_F(MainLoop, FramedMessagesAreAnsweredInOrderAndTerminateCloses) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   // Two messages in one write, a CopyData the main loop ignores, one message split mid-header.
   std::string query = frontend('Q', std::string("select 1 from t", 16));
   ASSERT_TRUE(client.send(query + frontend('d', "ignored") + frontend('S', "")));
   // Three bytes are the type and half of the four-byte length, so the server cannot yet know how
   // long the message is.
   ASSERT_TRUE(client.send(query.substr(0, 3)));
   std::this_thread::sleep_for(5ms);
   ASSERT_TRUE(client.send(query.substr(3) + frontend('X', "bye")));
   auto reply = client.readToEnd();
   ASSERT_TRUE(reply.has_value());
   auto messages = splitMessages(*reply);
   // Query, Sync, Query: the Sync answers ReadyForQuery alone.
   ASSERT_EQ(messages.size(), 5u);
   // The expected sequence is E Z Z E Z: error and ready for the first query, ready for the Sync,
   // error and ready for the second query. The CopyData adds nothing.
   for (size_t i : {0u, 3u}) {
      EXPECT_EQ(messages[i].type, 'E');
      EXPECT_EQ(errorField(messages[i].body, 'C'), "42P01");
      EXPECT_EQ(errorField(messages[i].body, 'M'), "table \"t\" does not exist");
   }
   for (size_t i : {1u, 2u, 4u}) {
      EXPECT_EQ(messages[i].type, 'Z');
      EXPECT_EQ(messages[i].body, "I");
   }

}

struct ViolationCase {
   const char* name;
   std::string bytes;
   const char* sqlstate;
   const char* message;
   // Empty when the error must carry no hint.
   const char* hint;
};

void PrintTo(const ViolationCase& c, std::ostream* out) { *out << c.name; }

class Violations : public MainLoop, public testing::WithParamInterface<ViolationCase> {};

TEST_P(Violations, AreAnsweredOnceAndTheConnectionEndsWithoutReadyForQuery) {
   // Must exist before the exchange, as the record is written while the connection is being
   // served.
   norda::test::LogCapture capture;
   auto reply = exchange(GetParam().bytes);
   ASSERT_TRUE(reply.has_value()) << "the server did not close the connection";
   auto messages = splitMessages(*reply);
   // A single message also rules out a ReadyForQuery after the error, which in the main loop
   // follows a failed query.
   ASSERT_EQ(messages.size(), 1u) << reply->size() << " bytes";
   EXPECT_EQ(messages[0].type, 'E');
   EXPECT_EQ(errorField(messages[0].body, 'C'), GetParam().sqlstate);
   EXPECT_EQ(errorField(messages[0].body, 'M'), GetParam().message);
   EXPECT_EQ(errorField(messages[0].body, 'H'), GetParam().hint);
   EXPECT_TRUE(server.waitForOpen(0));
   auto errors = capture.records("connection-error");
   ASSERT_EQ(errors.size(), 1u);
   EXPECT_EQ(errors[0]->findChild("v").findChild("error-code").readString(), GetParam().sqlstate);
}

// The length field counts its own four bytes, so UnknownType with length 8 announces a four-byte
// body that is never sent. The answer must come without waiting for it.
INSTANTIATE_TEST_SUITE_P(ClientConnection, Violations,
   // Refused from the header alone, so only the header is sent: bytes left unread would reset the stream.
   testing::Values(ViolationCase{"UnknownType", std::string("y\0\0\0\x08", 5), "08P01", "unexpected protocol package", ""},
      ViolationCase{"PasswordData", frontend('p', std::string("secret\0", 7)), "08P01", "unexpected password data", ""},
      ViolationCase{"FunctionCall", frontend('F', "call"), "0A000",
         "Norda does not support the function call interface.", "Use EXECUTE."},
      // Junk whose length field announces four gigabytes is refused from its header.
      ViolationCase{"JunkHeader", std::string(5, '\xff'), "08P01", "unexpected protocol package", ""}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainLoop, AClientThatGoesAwayIsClosed) {
   norda::test::LogCapture capture;
   {
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      // Without this wait the client could be gone before the server had accepted it, and the
      // later wait for zero would succeed at once without testing anything.
      ASSERT_TRUE(server.waitForOpen(1));
   }
   EXPECT_TRUE(server.waitForOpen(0));
   EXPECT_EQ(capture.records("connection-closed").size(), 1u);
}

TEST_F(MainLoop, AnEmptyBodyIsDispatchedWithoutARead) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   // Lengths 0 to 4 all mean an empty body.
   ASSERT_TRUE(client.send(std::string("Q\0\0\0\0", 5) + std::string("Q\0\0\0\4", 5)));
   auto reply = client.readUntilReady(2);
   ASSERT_TRUE(reply.has_value());
   ASSERT_TRUE(client.send(frontend('X', "")));
   auto rest = client.readToEnd();
   ASSERT_TRUE(rest.has_value());
   // Both parts are joined so that the count covers the whole stream: two messages per query, and
   // nothing added by Terminate.
   auto messages = splitMessages(*reply + *rest);
   ASSERT_EQ(messages.size(), 4u);
   EXPECT_EQ(messages[1].type, 'Z');
   EXPECT_EQ(messages[3].type, 'Z');
}

TEST_F(MainLoop, ALargeBodyIsReadWholeBeforeTheNextMessage) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(frontend('Q', std::string(300000, 'a')) + frontend('Q', "b")));
   auto reply = client.readUntilReady(2);
   ASSERT_TRUE(reply.has_value());
   // Despite its name this holds the length of the current message's body.
   size_t capacity = 0;
   ASSERT_TRUE(server.withConnection([&](ClientConnection& connection, SerialLock&) {
      capacity = connection.currentMessageBodyLength();
   }));
   // The second query's body is the one byte "b". Had any of the 300000 bytes been left over, they
   // would have been taken for the next header.
   EXPECT_EQ(capacity, 1u);
}

TEST_F(MainLoop, ABodyInManyPartsIsReadWhole) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   // The extra 17 bytes keep the body from ending on a whole mebibyte, so a last, shorter part has
   // to be handled too.
   std::string text(3 * 1024 * 1024 + 17, 'a');
   ASSERT_TRUE(client.send(frontend('Q', text + std::string(1, '\0'))));
   auto reply = client.readUntilReady(1);
   ASSERT_TRUE(reply.has_value());
   size_t length = 0;
   ASSERT_TRUE(server.withConnection([&](ClientConnection& connection, SerialLock&) {
      // The last byte is the terminating zero, so the one before it is the final byte of the text
      // and shows that the end of the body arrived.
      length = connection.currentMessageBodyLength();
      EXPECT_EQ(connection.currentMessageBody()[length - 2], 'a');
   }));
   EXPECT_EQ(length, text.size() + 1);
}

TEST_F(MainLoop, ALengthFieldAloneClaimsNoMoreMemoryThanTheBytesSent) {
   auto& tracker = server.environment.getInfrastructure().getRootMemoryTracker();
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   // Reset after connecting, so that a higher peak from start-up does not count against the bound.
   tracker.resetPeak();
   // The header announces 2147483647 bytes, about 2 GiB, and 1000 follow. Reserving the announced
   // size up front would go far beyond the 64 MiB bound.
   ASSERT_TRUE(client.send(std::string("Q\x7f\xff\xff\xff", 5) + std::string(1000, 'a')));
   client.shutdownWrite();
   ASSERT_TRUE(client.readToEnd().has_value());
   EXPECT_TRUE(server.waitForOpen(0));
   EXPECT_LT(tracker.peak.load(), 64u * 1024 * 1024);
}

TEST_F(MainLoop, IncomingMessagesAreDumpedUpToTheTruncationButNeverPasswords) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> dump(norda::logIncomingMessagesBinary, true);
   norda::test::ScopedSetting<unsigned long long> limit(norda::logIncomingMessagesBinaryTruncation, 3ull);
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   // With a limit of 3, "abc" just fits and is logged whole under body-hex, while "abcd" is cut to
   // its first three bytes and logged under body-hex-trunc.
   ASSERT_TRUE(client.send(frontend('Q', "abc") + frontend('Q', "abcd") + frontend('d', "xyz")));
   ASSERT_TRUE(client.send(frontend('X', "")));
   ASSERT_TRUE(client.readToEnd().has_value());
   ASSERT_TRUE(server.waitForOpen(0));
   auto records = capture.records("message-received");
   ASSERT_EQ(records.size(), 3u);
   EXPECT_EQ(records[0]->findChild("v").findChild("body-hex").readString(), "616263");
   EXPECT_EQ(records[1]->findChild("v").findChild("body-hex-trunc").readString(), "616263");
   // The last is Terminate's empty body; CopyData is never dumped.
   EXPECT_EQ(records[2]->findChild("v").findChild("body-hex").readString(), "");
}

// An exception that escapes a thread's function ends the whole process in C++. Here it must become
// an XX000 answer, and the probe in TearDown then shows the server is still running.
TEST_F(ClientConnectionTest, AnErrorInAStepIsAnsweredAndNeverLeavesTheConnectionsThread) {
   server.registry.mode = StartMode::Throwing;
   auto reply = exchange(frontend('Q', "x"));
   ASSERT_TRUE(reply.has_value());
   auto messages = splitMessages(*reply);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(errorField(messages[0].body, 'C'), "XX000");
   EXPECT_EQ(errorField(messages[0].body, 'M'), "internal error: handler broke");
   EXPECT_TRUE(server.waitForOpen(0));
}

// Before authentication a message may announce a few kilobytes at most.
class BeforeAuthentication : public ClientConnectionTest {
   protected:
   void SetUp() override {
      ClientConnectionTest::SetUp();
      server.registry.mode = StartMode::Password;
   }
};

TEST_F(BeforeAuthentication, AnOversizedLengthIsRefusedBeforeTheBodyIsRead) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   // Only the five header bytes are sent. A server that waited for the body before checking the
   // length would never answer.
   ASSERT_TRUE(client.send(std::string("p") + int32Bytes(authenticationMessageLengthLimit + 1)));
   auto reply = client.readToEnd();
   ASSERT_TRUE(reply.has_value());
   auto messages = splitMessages(*reply);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(errorField(messages[0].body, 'C'), "08P01");
   EXPECT_EQ(errorField(messages[0].body, 'M'), "message length 8193 exceeds the limit of 8192 bytes at this point");
}

TEST_F(BeforeAuthentication, AMessageAtTheLimitIsRead) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   // The length field includes its own four bytes, so a body of 8192 - 4 = 8188 bytes announces
   // exactly the limit.
   ASSERT_TRUE(client.send(frontend('p', std::string(authenticationMessageLengthLimit - 4, 'x'))));
   // A ReadyForQuery is six bytes: type, four-byte length and status. Reading just those does not
   // depend on the server closing the connection.
   auto reply = client.read(6);
   ASSERT_TRUE(reply.has_value());
   EXPECT_EQ(splitMessages(*reply).at(0).type, 'Z');
}

}
}
