// The start-up exchange over a live listener on a raw socket: encryption requests, the StartupMessage, each authentication method, refusals, limits and the start-up answer.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include "test/infra/net/NetTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "infra/net/NamedPipe.hpp"
#include "distributed/CompatibilityCheck.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/Listeners.hpp"

#include <boost/asio/write.hpp>

#include <openssl/ssl.h>
#include <pwd.h>

#include <gtest/gtest.h>

namespace server::test {
namespace {

class StartupExchange : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      server.authenticator.setUsers(testUsers());
   }

   LiveServer server;
};

TEST_F(StartupExchange, ATrustedUserGetsTheWholeStartupAnswer) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(startupMessage("trusty", {{"application_name", "exchange-test"}})));
   auto reply = client.readUntilReady(1);
   ASSERT_TRUE(reply.has_value());
   auto messages = splitMessages(*reply);
   ASSERT_GE(messages.size(), 3u);
   EXPECT_EQ(messages.front().type, 'R');
   EXPECT_EQ(messages.front().body, int32Bytes(0));
   std::vector<std::string> names;
   std::map<std::string, std::string> values;
   for (const auto& message : messages) {
      if (message.type != 'S') continue;
      auto [name, value] = parameterStatus(message.body);
      names.push_back(name);
      values[name] = value;
   }
   const std::vector<std::string> expected{"application_name", "client_encoding", "DateStyle", "integer_datetimes",
      "IntervalStyle", "is_superuser", "server_encoding", "server_version", "norda_version", "session_authorization",
      "standard_conforming_strings", "TimeZone", "result_format_code", "min_protocol_version", "max_protocol_version",
      "active_protocol_version", "session_identifier", "connection_migration", "connection_migration_timeout"};
   EXPECT_EQ(names, expected);
   EXPECT_EQ(values["application_name"], "exchange-test");
   EXPECT_EQ(values["is_superuser"], "on");
   EXPECT_EQ(values["session_authorization"], "trusty");
   EXPECT_EQ(values["server_version"], "9.1.0");
   EXPECT_EQ(values["DateStyle"], "ISO, MDY");
   EXPECT_EQ(values["connection_migration_timeout"], "30");
   EXPECT_FALSE(values["session_identifier"].empty());
   ASSERT_EQ(messages[messages.size() - 2].type, 'K');
   EXPECT_EQ(messages[messages.size() - 2].body.size(), 8u);
   EXPECT_EQ(messages.back().type, 'Z');
   EXPECT_EQ(messages.back().body, "I");
   // The main loop reads on.
   ASSERT_TRUE(client.send(frontend('X', "")));
   EXPECT_TRUE(client.readToEnd().has_value());
   EXPECT_TRUE(server.waitForOpen(0));
}

TEST_F(StartupExchange, EncryptionRequestsWithoutTlsAreRefusedAndTheStartupGoesOn) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(startupPacket(80877104)));
   EXPECT_EQ(client.read(1), "N");
   ASSERT_TRUE(client.send(startupPacket(80877103)));
   EXPECT_EQ(client.read(1), "N");
   ASSERT_TRUE(client.send(startupMessage("trusty")));
   EXPECT_TRUE(client.readUntilReady(1).has_value());
}

TEST_F(StartupExchange, MalformedStartupPacketsCloseWithoutAnAnswer) {
   const std::string packets[] = {
      // Protocol 3.1 and 2.0.
      startupPacket(196609, std::string("user\0me\0\0", 9)),
      startupPacket(131072, std::string("user\0me\0\0", 9)),
      // Version only; a terminator without a user; two users; bytes after the terminator.
      startupPacket(196608),
      startupPacket(196608, std::string(1, '\0')),
      startupPacket(196608, std::string("user\0a\0user\0b\0\0", 16)),
      startupPacket(196608, std::string("user\0me\0\0x", 10)),
      // A value that runs to the end of the packet.
      startupPacket(196608, std::string("user\0me", 7)),
      // An 8-byte packet with an unknown code, a 16-byte one with the cancel length but another code.
      startupPacket(12345678),
      startupPacket(12345678, std::string(8, '\1')),
   };
   for (const auto& packet : packets) {
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      ASSERT_TRUE(client.send(packet));
      auto reply = client.readToEnd();
      ASSERT_TRUE(reply.has_value());
      EXPECT_TRUE(reply->empty()) << reply->size() << " bytes";
   }
   EXPECT_TRUE(server.waitForOpen(0));
}

TEST_F(StartupExchange, AnEmptyUserNameIsPassedOnToTheAuthenticator) {
   auto reply = startupFailure(server.port, startupMessage(""));
   EXPECT_EQ(reply, std::make_pair(std::string("42501"), std::string("unable to connect as ''")));
}

struct RefusalCase {
   const char* name;
   std::string user;
   // The client's answer to the authentication request; empty for trust, reject and peer.
   std::function<std::string(const std::string& request)> answer;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public StartupExchange, public testing::WithParamInterface<RefusalCase> {};

// Every refusal is the same error: the client cannot tell an unknown user from a wrong answer.
TEST_P(Refusals, AllGiveTheOneAuthenticationError) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(startupMessage(GetParam().user)));
   // Answers every authentication request until the server ends the connection.
   std::vector<Message> received;
   while (auto message = readMessage(client)) {
      uint32_t code = message->body.size() >= 4 ? readInt32(message->body) : 0;
      if (message->type == 'R' && GetParam().answer && (code == 5 || code == 10 || code == 11)) {
         ASSERT_TRUE(client.send(GetParam().answer(message->body)));
         continue;
      }
      received.push_back(*message);
   }
   ASSERT_EQ(received.size(), 1u);
   EXPECT_EQ(received[0].type, 'E');
   EXPECT_EQ(errorField(received[0].body, 'C'), "42501");
   EXPECT_EQ(errorField(received[0].body, 'M'), "unable to connect as '" + GetParam().user + "'");
   EXPECT_TRUE(server.waitForOpen(0));
}

INSTANTIATE_TEST_SUITE_P(StartupExchange, Refusals,
   testing::Values(RefusalCase{"UnknownUser", "nobody", ScramClient::answering("anything")},
      RefusalCase{"RejectedUser", "rejected", nullptr},
      RefusalCase{"PeerOverTcp", "peery", nullptr},
      RefusalCase{"WrongMd5Password", "md5user",
         [](const std::string& request) { return md5Answer("md5user", "wrong", request); }},
      RefusalCase{"UpperCaseMd5Digits", "md5user",
         [](const std::string& request) {
            std::string answer = md5Answer("md5user", md5Password, request);
            for (size_t i = 8; i < answer.size(); ++i)
               if (answer[i] >= 'a' && answer[i] <= 'f') answer[i] = static_cast<char>(answer[i] - 32);
            return answer;
         }},
      RefusalCase{"WrongScramProof", "scrammy", ScramClient::answering("wrong")},
      RefusalCase{"ScramChannelBindingRequired", "scrammy",
         [](const std::string&) { return saslInitialResponse("p=tls-server-end-point,,n=,r=abc"); }},
      RefusalCase{"ScramAuthorizationIdentity", "scrammy",
         [](const std::string&) { return saslInitialResponse("n,a=someone,n=,r=abc"); }},
      RefusalCase{"ScramNoInitialResponse", "scrammy",
         [](const std::string&) {
            return frontend('p', std::string("SCRAM-SHA-256\0", 14) + int32Bytes(0xFFFFFFFFu));
         }},
      RefusalCase{"ScramChangedNonce", "scrammy", ScramClient::answering(scramPassword, true)},
      RefusalCase{"UnknownSaslMechanism", "scrammy",
         [](const std::string& request) {
            std::string initial = ScramClient(scramPassword).answer(request);
            return frontend('p', "SCRAM-SHA-256-PLUS" + initial.substr(initial.find('\0', 5)));
         }}),
   [](const auto& info) { return std::string(info.param.name); });

// A name that does not exist is challenged as a SCRAM user is, with the same salt on every attempt.
TEST_F(StartupExchange, AnUnknownUserGetsTheChallengeOfAUser) {
   auto serverFirst = [&](const std::string& user) {
      RawClient client(server.port);
      EXPECT_TRUE(client.connected);
      EXPECT_TRUE(client.send(startupMessage(user)));
      ScramClient scram("anything");
      auto request = readMessage(client);
      if (!request) return std::string();
      EXPECT_EQ(request->body, int32Bytes(10) + std::string("SCRAM-SHA-256\0\0", 15));
      EXPECT_TRUE(client.send(scram.answer(request->body)));
      auto first = readMessage(client);
      if (!first || first->body.size() < 4 || readInt32(first->body) != 11) return std::string();
      // r=<nonce>,s=<salt>,i=<iterations>: the nonce differs every time.
      std::string text = first->body.substr(4);
      return text.substr(text.find(",s="));
   };
   std::string unknown = serverFirst("nobody");
   EXPECT_EQ(unknown.size(), serverFirst("scrammy").size());
   EXPECT_NE(unknown.find(",i=4096"), std::string::npos) << unknown;
   EXPECT_EQ(serverFirst("nobody"), unknown);
   EXPECT_NE(serverFirst("somebody"), unknown);
   EXPECT_TRUE(server.waitForOpen(0));
}

TEST_F(StartupExchange, Md5AndScramAdmitTheRightAnswer) {
   {
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      ASSERT_TRUE(client.send(startupMessage("md5user")));
      auto request = readMessage(client);
      ASSERT_TRUE(request.has_value());
      ASSERT_EQ(request->body.substr(0, 4), int32Bytes(5));
      ASSERT_TRUE(client.send(md5Answer("md5user", md5Password, request->body)));
      auto reply = client.readUntilReady(1);
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(splitMessages(*reply).front().body, int32Bytes(0));
   }
   {
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      ASSERT_TRUE(client.send(startupMessage("scrammy")));
      ScramClient scram(scramPassword);
      auto request = readMessage(client);
      ASSERT_TRUE(request.has_value());
      ASSERT_EQ(request->body, int32Bytes(10) + std::string("SCRAM-SHA-256\0\0", 15));
      ASSERT_TRUE(client.send(scram.answer(request->body)));
      auto first = readMessage(client);
      ASSERT_TRUE(first.has_value());
      ASSERT_EQ(first->body.substr(0, 4), int32Bytes(11));
      ASSERT_TRUE(client.send(scram.answer(first->body)));
      auto final = readMessage(client);
      ASSERT_TRUE(final.has_value());
      ASSERT_EQ(final->body.substr(0, 4), int32Bytes(12));
      EXPECT_TRUE(scram.verifyServerFinal(final->body.substr(4)));
      auto reply = client.readUntilReady(1);
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(splitMessages(*reply).front().body, int32Bytes(0));
   }
}

// Answers that clients may send in other forms than the usual one are still accepted.
TEST_F(StartupExchange, AnswerFormsAreAcceptedAsTheirMethodReadsThem) {
   {
      // A PasswordMessage without its terminating zero byte.
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      ASSERT_TRUE(client.send(startupMessage("md5user")));
      auto request = readMessage(client);
      ASSERT_TRUE(request.has_value());
      std::string answer = md5Answer("md5user", md5Password, request->body);
      std::string body = answer.substr(5, answer.size() - 6);
      ASSERT_TRUE(client.send(frontend('p', body)));
      EXPECT_TRUE(client.readUntilReady(1).has_value());
   }
}

TEST_F(StartupExchange, ConnectionRecordsFollowLogConnectionButErrorsAreAlwaysWritten) {
   norda::test::LogCapture capture;
   {
      norda::test::ScopedSetting<bool> quiet(norda::logConnection, false);
      startupFailure(server.port, startupMessage("rejected"));
      EXPECT_TRUE(server.waitForOpen(0));
      EXPECT_TRUE(capture.records("connection-authentication").empty());
      auto errors = capture.records("connection-startup-error");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->findChild("v").findChild("reason").readString(), "rejected");
      EXPECT_EQ(errors[0]->findChild("v").findChild("db-user").readString(), "rejected");
   }
   startupFailure(server.port, startupMessage("rejected"));
   EXPECT_TRUE(server.waitForOpen(0));
   auto records = capture.records("connection-authentication");
   ASSERT_EQ(records.size(), 1u);
   EXPECT_EQ(records[0]->findChild("v").findChild("authentication-mechanism").readString(), "reject");
}

TEST_F(StartupExchange, TheMd5SaltDiffersBetweenConnections) {
   auto salt = [&] {
      RawClient client(server.port);
      if (!client.connected || !client.send(startupMessage("md5user"))) return std::string();
      auto request = readMessage(client);
      return request ? request->body.substr(4) : std::string();
   };
   std::string first = salt(), second = salt();
   ASSERT_EQ(first.size(), 4u);
   // Two random 32-bit salts agree once in four billion runs.
   EXPECT_NE(first, second);
}

TEST_F(StartupExchange, AnOversizedPasswordMessageIsRefusedBeforeItsBodyIsRead) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(startupMessage("md5user")));
   ASSERT_TRUE(readMessage(client).has_value());
   ASSERT_TRUE(client.send(std::string(1, 'p') + int32Bytes(100000)));
   auto reply = client.readToEnd();
   ASSERT_TRUE(reply.has_value());
   auto messages = splitMessages(*reply);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(errorField(messages[0].body, 'C'), "08P01");
}

TEST_F(StartupExchange, AnEmptyPasswordMessageDropsWithoutAnAnswer) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(startupMessage("md5user")));
   ASSERT_TRUE(readMessage(client).has_value());
   ASSERT_TRUE(client.send(frontend('X', "")));
   auto reply = client.readToEnd();
   ASSERT_TRUE(reply.has_value());
   EXPECT_TRUE(reply->empty());
}

TEST_F(StartupExchange, ANamedDatabaseThatCannotBeLoadedEndsTheStartupWithItsError) {
   auto failure = startupFailure(server.port, startupMessage("trusty", {{"database", "sales"}}));
   // No storage holds a database of that name.
   EXPECT_EQ(failure.first, "58S01");
   EXPECT_TRUE(failure.second.starts_with("error opening database 'sales': There was an error during loading database "
                                          "\"norda.file:sales\": "))
      << failure.second;
}

TEST_F(StartupExchange, ALocalDatabaseWithoutAWorkspaceEndsTheStartup) {
   auto failure = startupFailure(server.port,
      startupMessage("trusty", {{"database", R"([{"alias": "mine", "path": "local-db", "local": "true"}])"}}));
   EXPECT_EQ(failure.first, "42P12");
   EXPECT_EQ(failure.second,
      "error opening database 'mine': Local database 'local-db' requires a workspace. The current session has no "
      "associated workspace.");
}

TEST_F(StartupExchange, StartupOptionsBecomeSessionSettingsOrEndTheStartup) {
   {
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      ASSERT_TRUE(client.send(startupMessage("trusty", {{"options", "log_connection=off"}})));
      EXPECT_TRUE(client.readUntilReady(1).has_value());
   }
   auto failure = startupFailure(server.port, startupMessage("trusty", {{"options", "no_such_setting=1"}}));
   EXPECT_EQ(failure.first, "42601");
   // A search path is read as its list of names, as set_config reads it.
   failure = startupFailure(server.port, startupMessage("trusty", {{"options", "search_path=a,,b"}}));
   EXPECT_EQ(failure.first, "22023");
   failure = startupFailure(server.port, startupMessage("trusty", {{"options", "norda_service_version=7"}}));
   EXPECT_EQ(failure.first, "0AS02");
   failure = startupFailure(server.port, startupMessage("trusty", {{"options", "service_config=pool-b"}}));
   EXPECT_EQ(failure.first, "08S01");
   EXPECT_EQ(failure.second,
      "The client has requested the resource pool 'pool-b' but this node has resource pool ''. Server-side routing is "
      "disabled. The client has disabled redirects.");
   failure = startupFailure(server.port, startupMessage("trusty", {{"options", "request_migration=on"}}));
   EXPECT_EQ(failure, std::make_pair(std::string("0A000"), std::string("Session migration is not enabled.")));
}

TEST_F(StartupExchange, AnExplicitServiceVersionZeroIsAccepted) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(startupMessage("trusty", {{"options", "norda_service_version=0.0"}})));
   EXPECT_TRUE(client.readUntilReady(1).has_value());
}

// The parameters a start-up that the server admits reports, by name; empty when it was refused.
std::map<std::string, std::string> reportedParameters(uint16_t port, const std::string& packet) {
   RawClient client(port);
   if (!client.connected || !client.send(packet)) return {};
   auto reply = client.readUntilReady(1);
   if (!reply) return {};
   std::map<std::string, std::string> values;
   for (const auto& message : splitMessages(*reply))
      if (message.type == 'S') values.insert(parameterStatus(message.body));
   return values;
}

// A version the server does not take refuses the start-up; without validation the session has no
// version instead and is served with the default protocol.
TEST_F(StartupExchange, DisabledCompatibilityValidationServesAVersionItWouldRefuse) {
   struct Case {
      const char* version;
      const char* refusal;
   };
   const Case cases[] = {
      {"7", "Unsupported `norda_service_version`. Version number not in range"},
      {"0.1", "Unsupported `norda_service_version`. Version number not in range"},
      {"0.0.3", "Unsupported `norda_service_version`. Only two digit versions are known."},
      {"1.x", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.version);
      std::string packet = startupMessage("trusty", {{"options", std::string("norda_service_version=") + c.version}});
      EXPECT_EQ(startupFailure(server.port, packet), std::make_pair(std::string("0AS02"), std::string(c.refusal)));
      norda::test::ScopedSetting<bool> unchecked(norda::distributed::disableCompatibilityValidation, true);
      std::map<std::string, std::string> reported = reportedParameters(server.port, packet);
      EXPECT_EQ(reported["active_protocol_version"], "1");
      EXPECT_EQ(reported.count("active_norda_service_version"), 0u);
   }
   // A version it takes is still admitted.
   norda::test::ScopedSetting<bool> unchecked(norda::distributed::disableCompatibilityValidation, true);
   EXPECT_EQ(reportedParameters(server.port, startupMessage("trusty", {{"options", "norda_service_version=0"}}))
                ["active_protocol_version"], "1");
}

// Keys in the options and the answers to password requests reach no log record, also when
// the start-up fails and while every incoming message is dumped.
TEST_F(StartupExchange, NothingSecretOfTheStartupIsLogged) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> dump(norda::logIncomingMessagesBinary, true);
   const std::string key = "K3yThatMustNotLeak";
   startupFailure(server.port, startupMessage("trusty", {{"database", "sales"}, {"options", "encryption_key=" + key}}));
   startupFailure(server.port, startupMessage("trusty", {{"options", "encryption_key=" + key + " broken='"}}));
   {
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      ASSERT_TRUE(client.send(startupMessage("md5user")));
      auto request = readMessage(client);
      ASSERT_TRUE(request.has_value());
      ASSERT_TRUE(client.send(frontend('p', key + '\0')));
      EXPECT_TRUE(client.readToEnd().has_value());
   }
   {
      RawClient client(server.port);
      ASSERT_TRUE(client.connected);
      ASSERT_TRUE(client.send(startupMessage("scrammy")));
      ASSERT_TRUE(readMessage(client).has_value());
      ASSERT_TRUE(client.send(saslInitialResponse("n,,n=,r=" + key)));
      ASSERT_TRUE(readMessage(client).has_value());
      ASSERT_TRUE(client.send(frontend('p', "c=biws,r=" + key + ",p=" + key)));
      EXPECT_TRUE(client.readToEnd().has_value());
   }
   EXPECT_TRUE(server.waitForOpen(0));
   auto lines = capture.rawLines();
   ASSERT_FALSE(lines.empty());
   std::string hexKey;
   for (unsigned char c : key) {
      static constexpr char digits[] = "0123456789ABCDEF";
      hexKey += digits[c >> 4];
      hexKey += digits[c & 15];
   }
   for (const auto& line : lines) {
      EXPECT_EQ(line.find(key), std::string::npos) << line;
      EXPECT_EQ(line.find(hexKey), std::string::npos) << line;
   }
   EXPECT_EQ(capture.records("connection-startup-error").size(), 4u);
}

// What the server sends on a pipe until ReadyForQuery or its close; none when the deadline
// passes first. The leading bytes (one-byte answers) come before the messages.
std::optional<std::string> readPipeReply(norda::NamedPipe& pipe, size_t leadingBytes) {
   int fd = pipe.handle().native_handle();
   std::string bytes;
   auto deadline = std::chrono::steady_clock::now() + patience;
   for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
      if (got <= 0) return bytes;
      bytes.append(buffer, static_cast<size_t>(got));
      auto messages = splitMessages(bytes.size() > leadingBytes ? bytes.substr(leadingBytes) : std::string());
      if (!messages.empty() && messages.back().type == 'Z') return bytes;
   }
}

// Sends the packets on a new pipe connection and returns what comes back (see readPipeReply).
std::optional<std::string> exchangeOnPipe(boost::asio::io_context& context, const std::string& pipeName,
   const std::string& packets, size_t leadingBytes = 0) {
   norda::NamedPipe pipe = norda::NamedPipe::connect(context, pipeName);
   boost::system::error_code error;
   boost::asio::write(pipe.handle(), boost::asio::buffer(packets), error);
   if (error) return std::nullopt;
   auto reply = readPipeReply(pipe, leadingBytes);
   pipe.close();
   return reply;
}

// The client side of TLS on a raw client's socket; the certificate is not checked.
class TlsLayer {
   public:
   explicit TlsLayer(RawClient& client) : context(SSL_CTX_new(TLS_client_method())) {
      if (!context) return;
      SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
      ssl = SSL_new(context);
      if (!ssl) return;
      SSL_set_fd(ssl, client.descriptor());
      established = SSL_connect(ssl) == 1;
   }
   ~TlsLayer() {
      if (ssl) SSL_free(ssl);
      if (context) SSL_CTX_free(context);
   }
   TlsLayer(const TlsLayer&) = delete;
   TlsLayer& operator=(const TlsLayer&) = delete;

   bool send(const std::string& bytes) { return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0; }
   // Up to the close, or until the count of ReadyForQuery is reached; none when a read times out.
   std::optional<std::string> read(size_t readyCount) {
      std::string bytes;
      for (;;) {
         char buffer[4096];
         int got = SSL_read(ssl, buffer, sizeof(buffer));
         if (got <= 0) {
            int error = SSL_get_error(ssl, got);
            if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SSL || (error == SSL_ERROR_SYSCALL && errno != EAGAIN))
               return bytes;
            return std::nullopt;
         }
         bytes.append(buffer, static_cast<size_t>(got));
         size_t ready = 0;
         for (const auto& message : splitMessages(bytes)) ready += message.type == 'Z';
         if (readyCount && ready >= readyCount) return bytes;
      }
   }

   // One whole message, read byte by byte so that nothing after it is taken.
   std::optional<Message> readMessage() {
      std::string bytes;
      while (splitMessages(bytes).empty()) {
         char byte;
         if (SSL_read(ssl, &byte, 1) <= 0) return std::nullopt;
         bytes += byte;
      }
      return splitMessages(bytes)[0];
   }

   bool established = false;

   private:
   SSL_CTX* context;
   SSL* ssl = nullptr;
};

class TlsStartup : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      server.authenticator.setUsers(testUsers());
   }
   LiveServer server{norda::test::makeSelfSignedServerContext()};
};

TEST_F(TlsStartup, AnSslRequestUpgradesAndTheStartupGoesOnThroughTls) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(startupPacket(80877104)));
   EXPECT_EQ(client.read(1), "N");
   ASSERT_TRUE(client.send(startupPacket(80877103)));
   ASSERT_EQ(client.read(1), "S");
   TlsLayer tls(client);
   ASSERT_TRUE(tls.established);
   ASSERT_TRUE(tls.send(startupMessage("scrammy")));
   ScramClient scram(scramPassword);
   for (int step = 0; step < 2; ++step) {
      auto request = tls.readMessage();
      ASSERT_TRUE(request.has_value());
      ASSERT_EQ(request->type, 'R');
      ASSERT_TRUE(tls.send(scram.answer(request->body)));
   }
   auto reply = tls.read(1);
   ASSERT_TRUE(reply.has_value());
   auto messages = splitMessages(*reply);
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(messages.back().type, 'Z');
}

TEST_F(TlsStartup, APipeRefusesTlsAndTheStartupGoesOnInTheClear) {
   norda::test::PrivateRuntimeDirectory runtimeDirectory;
   const std::string pipeName = "startup-tls-" + std::to_string(::getpid());
   createNamedPipes({IPC_NamedPipeConnectionDescriptor(pipeName)}, server.registry, server.io());
   boost::asio::io_context clientContext;
   auto reply = exchangeOnPipe(clientContext, pipeName, startupPacket(80877103) + startupMessage("trusty"), 1);
   ASSERT_TRUE(reply.has_value());
   ASSERT_FALSE(reply->empty());
   EXPECT_EQ((*reply)[0], 'N');
   auto messages = splitMessages(reply->substr(1));
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(messages.back().type, 'Z');
}

TEST_F(TlsStartup, ASecondSslRequestOverTlsDropsTheConnection) {
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   ASSERT_TRUE(client.send(startupPacket(80877103)));
   ASSERT_EQ(client.read(1), "S");
   TlsLayer tls(client);
   ASSERT_TRUE(tls.established);
   ASSERT_TRUE(tls.send(startupPacket(80877103)));
   auto rest = tls.read(0);
   ASSERT_TRUE(rest.has_value());
   EXPECT_TRUE(rest->empty());
   EXPECT_TRUE(server.waitForOpen(0));
}

TEST_F(StartupExchange, PeerCredentialsOnAPipeAdmitOnlyTheConfiguredUser) {
   const passwd* own = ::getpwuid(geteuid());
   if (!own) GTEST_SKIP() << "this process's user has no user entry";
   std::string osUser = own->pw_name;
   auto users = testUsers();
   users["local"] = {false, Authenticator::PeerCredentials{osUser}};
   server.authenticator.setUsers(std::move(users));
   norda::test::PrivateRuntimeDirectory runtimeDirectory;
   const std::string pipeName = "startup-peer-" + std::to_string(::getpid());
   createNamedPipes({IPC_NamedPipeConnectionDescriptor(pipeName)}, server.registry, server.io());
   boost::asio::io_context clientContext;
   // Admitted: the whole start-up answer; the test then closes, which ends the main loop.
   auto admitted = exchangeOnPipe(clientContext, pipeName, startupMessage("local"));
   ASSERT_TRUE(admitted.has_value());
   auto messages = splitMessages(*admitted);
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(messages.back().type, 'Z');
   auto refused = exchangeOnPipe(clientContext, pipeName, startupMessage("peery"));
   ASSERT_TRUE(refused.has_value());
   messages = splitMessages(*refused);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(errorField(messages[0].body, 'C'), "42501");
}

// A client that stops in the middle of authenticating is dropped at the limit.
// The parameter is the alive-check period, which carries the start-up sweep; 0 gives the sweep a task of its own.
class StalledStartup : public testing::TestWithParam<unsigned> {
   protected:
   // Set before the server starts: the sweeps are set up with them.
   norda::test::ScopedSetting<std::chrono::milliseconds> limit{norda::authenticationTimeout, std::chrono::milliseconds(200)};
   norda::test::ScopedSetting<unsigned> aliveChecks{norda::clientAliveCheckFrequencyMs, GetParam()};
   LiveServer server;
};

TEST_P(StalledStartup, IsDroppedAtTheTimeLimit) {
   ASSERT_TRUE(server.listening);
   server.authenticator.setUsers(testUsers());
   RawClient stalledInAuthentication(server.port), silent(server.port);
   ASSERT_TRUE(stalledInAuthentication.connected);
   ASSERT_TRUE(silent.connected);
   ASSERT_TRUE(stalledInAuthentication.send(startupMessage("scrammy")));
   auto request = readMessage(stalledInAuthentication);
   ASSERT_TRUE(request.has_value());
   EXPECT_EQ(request->type, 'R');
   // Neither sends anything more; both connections end.
   EXPECT_TRUE(stalledInAuthentication.readToEnd().has_value());
   EXPECT_TRUE(silent.readToEnd().has_value());
   EXPECT_TRUE(server.waitForOpen(0));
}

INSTANTIATE_TEST_SUITE_P(StartupExchange, StalledStartup, testing::Values(50u, 0u));

}
}
