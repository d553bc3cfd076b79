// A client connection's start-up: encryption requests, the StartupMessage, authentication, session preparation, database loading and the start-up answer.
#include "tools/nordad/ClientConnection.hpp"

#include "cts/infra/RoleInfo.hpp"
#include "distributed/DistributedEnvironment.hpp"
#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/Base64.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogEntries.hpp"
#include "rts/runtime/session/PostgresParameter.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Scram.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "tools/nordad/Authenticator.hpp"
#include "tools/nordad/LoginState.hpp"
#include "tools/nordad/Messages.hpp"
#include "tools/nordad/ServerInfo.hpp"
#include "tools/nordad/StartupPackets.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <system_error>

namespace server {

namespace {

using norda::LocalizedString;
using norda::RuntimeException;
using norda::makeSqlstate;
using norda::logging::Level;
using norda::logging::Log;

// Handed to LocalizedString with this file's own messages. It names the connection class rather
// than this source file, and ClientConnectionShutdown.cpp uses the same value.
constexpr const char* modulePath = "tools/nordad/ClientConnection";

// The mode the client named; without one, a database the server serves read-only (--read-only) is
// taken read-only rather than refused as loaded with the other mode.
// A local database belongs to the session's workspace.
norda::DatabaseId databaseIdOf(const LoginState::DatabaseSpecification& wanted, const std::string& workspace) {
   // A database that is not local gets no workspace part, so its id does not depend on the
   // session. Two sessions with different workspaces that name the same local path get different
   // ids.
   return norda::DatabaseId(wanted.path, wanted.local ? std::optional<std::string>(workspace) : std::nullopt);
}

// Order of precedence: the mode the client gave, the mode the database is loaded with, and the
// specification's default. A client that gives none and meets a database loaded read-only gets
// read-only.
norda::DatabaseAccessMode accessModeFor(const LoginState::DatabaseSpecification& wanted,
   const norda::DatabaseRegistry& registry, const norda::DatabaseId& id) {
   if (wanted.accessModeGiven) return wanted.accessMode;
   return registry.getLoadedAccessMode(id).value_or(wanted.accessMode);
}

// Connection-level info records of the start-up are written only while log_connection is on.
void openConnectionRecord(std::optional<Log>& record, const char* key, const norda::logging::LogContext& context) {
   // The optional stays empty while the setting is off, which is why callers test the record
   // before they write to it or start a timer on it.
   if (norda::logConnection.get()) record.emplace(Level::info, key, std::nullopt, &context);
}

// ISO output with the server's input order of day, month and year.
// The parameters start-up reports that a session can change.
constexpr std::array<const char*, 6> changeableReportedParameters{"application_name", "DateStyle", "IntervalStyle",
   "TimeZone", "session_authorization", "result_format_code"};

// The helper fills in the order of the date fields; an order of MDY gives "ISO, MDY".
std::string dateStyleText() {
   std::string order;
   norda::defaultDateStyleText(order);
   return "ISO, " + order;
}

}

// ----- negotiation -----

void ClientConnection::handleStartup(SerialLock& lock) {
   // The first packet of a connection can take three forms, tried in this order: a request for
   // encryption, a cancel request, and the StartupMessage. The last parser therefore sees just
   // what the first two did not claim.
   uint32_t length = currentMessageLength();
   const norda::byte_t* body = currentMessageBody();
   if (auto code = encryptionRequestCode(length, body, bodyLength)) {
      // After an answer to an encryption request the client sends a further packet, so reading
      // starts over at the header.
      auto restart = [this] { return toContinuation("start", &ClientConnection::handleStartupHeader); };
      if (*code == gssEncRequestCode) {
         { Log log(Level::warning, "connection-gssapi-not-supported", std::nullopt, &getLogContext()); }
         // In the PostgreSQL protocol the single byte N declines encryption. The client then
         // decides whether to go on in the clear or to close.
         answerEncryptionRequest(lock, 'N', restart());
         return;
      }
      // A pipe has no TLS: refusing keeps its client going in the clear.
      if (!serverInfo.getTlsContext() || !getCommunicator().supportsTls()) {
         { Log log(Level::warning, "connection-ssl-not-supported", std::nullopt, &getLogContext()); }
         answerEncryptionRequest(lock, 'N', restart());
         return;
      }
      // A request for TLS inside a TLS connection breaks the protocol, so the connection ends
      // without an answer.
      if (getCommunicator().isSSL()) {
         { Log log(Level::error, "connection-already-in-ssl-mode", std::nullopt, &getLogContext()); }
         drop(lock);
         return;
      }
      {
         std::optional<Log> record;
         openConnectionRecord(record, "connection-ssl-upgrade", getLogContext());
      }
      // The S has to reach the client in the clear before the handshake starts. That is why
      // startSSL is the continuation of the write and is not called directly.
      answerEncryptionRequest(lock, 'S', toContinuation("startSSL", &ClientConnection::startSSL));
      return;
   }
   // A cancel request comes on a connection of its own and needs no login. It names its target by
   // the key data that finishStartup sent to the connection to be canceled.
   if (auto cancel = parseCancelRequest(length, body, bodyLength)) {
      handleCancel(lock, *cancel);
      return;
   }
   std::string user;
   StartupParameters parameters;
   bool valid = parseStartupMessage(length, body, bodyLength, user, parameters);
   // The packet may carry keys in its options; only the parsed copies live on.
   wipeCurrentMessage();
   // Tested after the wipe, so that a refused packet is cleared from the buffer as well.
   if (!valid) {
      { Log log(Level::error, "connection-startup-invalid-msg", std::nullopt, &getLogContext()); }
      drop(lock);
      return;
   }
   startLogin(lock, user, parameters);
}

void ClientConnection::answerEncryptionRequest(SerialLock&, char answer, norda::Continuation&& next) {
   // No read is outstanding while the answer is written, so the read buffer may carry it.
   channel.readBuffer[0] = static_cast<norda::byte_t>(answer);
   // The byte must stay in place until the asynchronous write is done, which a local variable
   // would not outlive. The next read into this buffer starts from the continuation.
   getCommunicator().asyncWrite(channel.readBuffer.data(), 1, std::move(next));
}

void ClientConnection::startSSL(SerialLock&) {
   // The context is dereferenced without a check, because handleStartup answers S only when there
   // is one. After the handshake the client sends its StartupMessage, now encrypted.
   getCommunicator().startSSL(*serverInfo.getTlsContext(),
      toContinuation("start", &ClientConnection::handleStartupHeader));
}

// Turns the parsed parameters into loginState and starts the authentication. The service version
// is negotiated during the parsing, through the callback handed over in the environment.
void ClientConnection::startLogin(SerialLock& lock, const std::string& user, StartupParameters& parameters) {
   {
      std::optional<Log> record;
      std::optional<norda::logging::LogTimer> timer;
      if (norda::logConnection.get()) {
         record.emplace(Level::info, "connection-startup-begin", std::nullopt, &getLogContext());
         timer.emplace(*record);
      }
      LoginStateEnvironment environment{getLogContext(), norda::postgresConnectCompatibility.get(),
         norda::Session::getBoolSetting(&session, norda::logConnection),
         [this](const std::optional<std::string>& text) -> uint32_t {
            // If the client sends no version text, this default-constructed version is what the
            // session gets.
            norda::NordaServiceVersion version;
            if (text) {
               try {
                  version = serverInfo.getCompatibilityCheck().negotiate(*text);
               } catch (const RuntimeException& error) {
                  // Unchecked, a version the server or the cluster does not take leaves the session
                  // without one: the start-up goes on with the default protocol.
                  if (!norda::distributed::disableCompatibilityValidation.get()) throw;
                  Log record(Level::warning, "connection-startup-version-unchecked", std::nullopt, &getLogContext());
                  record << error;
                  // Leaves before setServiceVersion, so the session stays without a version.
                  // finishStartup accepts that under the same setting that let the start-up pass
                  // here, so the two checks must change together.
                  return 0;
               }
            }
            session.setServiceVersion(version);
            return version.majorVersion;
         }};
      // From here until finishStartup resets it, the steps of the start-up dereference loginState
      // without a test.
      loginState = parseLoginState(user, parameters, environment);
   }
   // Called outside the block, so the begin record and its timer have ended before authentication
   // opens its own.
   authenticate(lock);
}

void ClientConnection::wipeCurrentMessage() {
   // Limited to the buffer's size, whatever length the message gave. Callers must be done with the
   // body first, as views into it read zeros afterwards.
   size_t length = std::min<size_t>(bodyLength, channel.readBuffer.size());
   // A plain memset could be removed by the optimizer as a store nobody reads; explicit_bzero may
   // not.
   if (length) explicit_bzero(channel.readBuffer.data(), length);
}

// ----- authentication -----

namespace {

// The verifier of a user that does not exist: the salt is the same on every attempt for the name,
// as a real user's is, made from a secret of this process; no proof matches the keys.
norda::ScramSha256Hash mockScramVerifier(const std::string& user) {
   // Drawn once per process, on first use; the language makes this initialization thread-safe.
   // Drawing it per call would change the salt between two attempts for the same name and give the
   // name away.
   static const std::array<unsigned char, 32> secret = [] {
      std::array<unsigned char, 32> bytes;
      norda::fillRandomBytes(bytes);
      return bytes;
   }();
   std::array<unsigned char, 32> digest;
   if (!norda::hmacSha256(secret, norda::asBytes(user), digest))
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "computing a salt failed"));
   norda::ScramSha256Hash verifier;
   verifier.iterations = norda::scramIterations;
   // The salt is the first 16 of the digest's 32 bytes.
   verifier.salt.assign(digest.begin(), digest.begin() + 16);
   verifier.storedKey.resize(32);
   verifier.serverKey.resize(32);
   // The keys are random and come from no password, so they need not be the same on the next
   // attempt. They are not sent to the client.
   norda::fillRandomBytes(verifier.storedKey);
   norda::fillRandomBytes(verifier.serverKey);
   return verifier;
}

}

// Chooses the exchange by the alternative the authenticator returns. Trusted, rejected and peer
// logins are decided within this call. MD5 and SCRAM send a challenge and return, and the login
// goes on in handlePassword or handleSASLClientFirst when the client answers.
void ClientConnection::authenticate(SerialLock& lock) {
   std::optional<Log> record;
   openConnectionRecord(record, "connection-authentication", getLogContext());
   std::optional<norda::logging::LogTimer> timer;
   if (record) timer.emplace(*record);
   auto phase = [&](const char* name) {
      // Does nothing while connection logging is off, so the code below can mark phases without
      // asking.
      if (timer) timer->endPhase(name);
   };
   Authenticator::AuthenticationInfo info = serverInfo.getAuthenticator().getAuthenticationInfo(loginState->user);
   phase("elapsed-get-authentication-info");
   // Indexed by the position of the alternative in the variant, so the names must stay in the
   // order in which the variant declares its types.
   static constexpr const char* mechanismNames[] = {"trusted", "reject", "md5", "scram-sha-256", "peer-credentials"};
   // Written before an unknown name is switched to SCRAM below, so the log shows "reject" for it.
   if (record) writeEntry(*record, "authentication-mechanism", mechanismNames[info.index()]);
   // The record is complete before the next step runs: that step may end the connection.
   auto finishRecord = [&] {
      // The timer was built on the record and must end before it. The same order is kept wherever
      // both are closed by hand.
      timer.reset();
      record.reset();
   };

   if (std::holds_alternative<Authenticator::Trusted>(info)) {
      phase("elapsed-check-authentication");
      finishRecord();
      authenticationSucceeded(lock);
      return;
   }
   // A user that exists but is rejected does not match here and is refused outright further down,
   // as is the empty name.
   if (std::holds_alternative<Authenticator::Reject>(info) && !loginState->user.empty() &&
      !serverInfo.getAuthenticator().knowsUser(loginState->user)) {
      // A name that does not exist gets the challenge a user gets and fails where a wrong password
      // fails, so that the answers tell no one which user names exist (no user has the empty name).
      loginState->scramVerifier = mockScramVerifier(loginState->user);
      loginState->mockScramExchange = true;
      // From here the variant holds the SCRAM alternative, so the branch for real SCRAM users
      // sends the challenge for unknown names too.
      info = loginState->scramVerifier;
   }
   if (std::holds_alternative<Authenticator::Reject>(info)) {
      phase("elapsed-check-authentication");
      finishRecord();
      authenticationFailed(lock, "rejected", true);
      return;
   }
   if (auto* md5 = std::get_if<Authenticator::MD5>(&info)) {
      // A fresh salt per connection: a recorded answer is worth nothing on the next one.
      unsigned char salt[4];
      norda::fillRandomBytes(salt);
      // The stored hash comes first and the salt after it, as the PostgreSQL protocol has the
      // client do. checkPassword digests this string to get the expected answer.
      loginState->md5ChallengeInput = md5->hash;
      loginState->md5ChallengeInput.append(reinterpret_cast<const char*>(salt), sizeof(salt));
      uint32_t saltWord;
      // Copies the bytes as they lie in memory, because the client must hash the same four bytes
      // that were appended above.
      std::memcpy(&saltWord, salt, sizeof(saltWord));
      appendAuthenticationMD5Password(lock, getWriteBuffer(), saltWord);
      // The password is read once the challenge has been flushed. What checkPassword needs is kept
      // in loginState, since this call has ended by then.
      getWriteBuffer().flush(lock, toContinuation("startPasswordRequest", &ClientConnection::handlePassword),
         WriteBuffer::ThreadType::Multiplexer);
      phase("elapsed-check-authentication");
      return;
   }
   if (auto* scram = std::get_if<Authenticator::ScramSHA256>(&info)) {
      // Kept for the two later steps: the first sends its salt and iteration count, the second
      // checks the proof against its keys.
      loginState->scramVerifier = *scram;
      appendAuthenticationSASL(lock, getWriteBuffer(), {"SCRAM-SHA-256"});
      getWriteBuffer().flush(lock,
         toContinuation("startSASLAuthentication", &ClientConnection::handleSASLClientFirst),
         WriteBuffer::ThreadType::Multiplexer);
      phase("elapsed-check-authentication");
      return;
   }
   // The other alternatives have returned by now. std::get throws if a new one is added to the
   // variant without a branch above.
   const auto& peer = std::get<Authenticator::PeerCredentials>(info);
   std::optional<norda::PeerCredentials> credentials;
   try {
      // If the lookup fails, the credentials stay empty and the comparison at the end refuses the
      // login.
      credentials = getCommunicator().obtainPeerCredentials();
   } catch (const std::system_error& error) {
      Log log(Level::error, "connection-startup-credentials-unavailable", std::nullopt, &getLogContext());
      writeEntry(log, "error-source", "obtainPeerCredentials");
      writeEntry(log, "error-msg", error.what());
   }
   if (record) writeEntry(*record, "peer-username", credentials ? credentials->userName : std::string());
   phase("elapsed-check-authentication");
   finishRecord();
   // The operating system's user name must match the expected one exactly. Missing credentials
   // count as a mismatch.
   if (credentials && credentials->userName == peer.peer_user)
      authenticationSucceeded(lock);
   else
      authenticationFailed(lock, "peer credentials mismatch", true);
}

void ClientConnection::handlePassword(SerialLock& lock) {
   // The length limit bounds what a client that has not yet logged in can make the server read;
   // the SASL steps use the same one.
   readMessage(lock, &ClientConnection::checkPassword, "handlePassword", authenticationMessageLengthLimit);
}

void ClientConnection::checkPassword(SerialLock& lock) {
   Log record(Level::info, "handle-password-slow", std::nullopt, &getLogContext());
   norda::logging::LogThresholdTimer timer(record, norda::clientSlowThreshold.get());
   auto phaseThreshold = norda::clientSlowPhaseThreshold.get();
   // An empty body has no last character, and back() on an empty view is undefined.
   if (bodyLength == 0) {
      drop(lock);
      return;
   }
   std::string_view answer(reinterpret_cast<const char*>(currentMessageBody()), bodyLength);
   // The password message ends with a zero byte: 36 bytes become the 35 of "md5" and 32
   // hexadecimal digits.
   if (answer.back() == '\0') answer.remove_suffix(1);
   timer.endPhase("parsing", phaseThreshold);
   std::string expected = "md5" + norda::md5Hex(norda::asBytes(loginState->md5ChallengeInput));
   timer.endPhase("md5-computation", phaseThreshold);
   // Takes the same time wherever the first difference lies, so the duration does not tell how
   // much of the answer was right.
   bool right = norda::constantTimeEquals(answer, expected);
   // The answer is a view into the read buffer, so the wipe has to follow the comparison.
   wipeCurrentMessage();
   // The last argument of the failure call is false here, which leaves the user name out of the
   // log record; the other callers pass true.
   if (right)
      authenticationSucceeded(lock);
   else
      authenticationFailed(lock, "invalid password", false);
}

void ClientConnection::handleSASLClientFirst(SerialLock& lock) {
   readMessage(lock, &ClientConnection::checkSASLClientFirst, "handleSASLClientFirst",
      authenticationMessageLengthLimit);
}

// Checks the mechanism the client chose, parses its first message, and answers with the combined
// nonce, the salt and the iteration count. The text of the exchange is collected in loginState for
// the proof check in checkSASLClientSecond.
void ClientConnection::checkSASLClientFirst(SerialLock& lock) {
   std::optional<Log> record;
   openConnectionRecord(record, "connection-handle-sasl-client-first", getLogContext());
   std::optional<norda::logging::LogTimer> timer;
   if (record) timer.emplace(*record);
   const char* body = reinterpret_cast<const char*>(currentMessageBody());
   // The mechanism name runs to the first zero byte; the length word after it must lie inside the body.
   const void* zero = bodyLength ? std::memchr(body, 0, bodyLength) : nullptr;
   size_t nameEnd = zero ? static_cast<size_t>(static_cast<const char*>(zero) - body) : bodyLength;
   // The missing zero byte must be tested first: nameEnd then equals bodyLength, and the unsigned
   // subtraction would wrap. For the 13-byte name SCRAM-SHA-256, a body of 17 bytes leaves 3 for
   // the length word and is dropped, while 18 bytes pass.
   if (!zero || bodyLength - nameEnd - 1 < 4) {
      timer.reset();
      record.reset();
      drop(lock);
      return;
   }
   // SCRAM-SHA-256 is the only mechanism offered. A length of -1 (no initial response) leaves
   // the message empty, which the parser refuses.
   if (std::string_view(body, nameEnd) != "SCRAM-SHA-256") {
      // The name is a view into the body, so it is compared before the wipe.
      wipeCurrentMessage();
      timer.reset();
      record.reset();
      authenticationFailed(lock, "unknown SASL mechanism", true);
      return;
   }
   // For SCRAM-SHA-256 the response starts at 13 + 1 + 4 = 18. The length word is stepped over,
   // and the rest of the body is taken as the message.
   size_t responseStart = nameEnd + 1 + 4;
   norda::ScramClientFirstMessage first;
   int refused = norda::parseScramClientFirstMessage(body + responseStart, bodyLength - responseStart, first);
   // The parsed message is used after this wipe, so its parts must be copies and not views into
   // the buffer.
   wipeCurrentMessage();
   if (refused != 0) {
      timer.reset();
      record.reset();
      authenticationFailed(lock, "invalid first client message", true);
      return;
   }
   LoginState& state = *loginState;
   // Start of the text that both sides sign. SCRAM joins with commas the client's first message
   // without its header, the server's first message and the client's final message without the
   // proof; the last part is added in checkSASLClientSecond.
   state.scramAuthMessage = first.bareMessage;
   // The client's nonce is extended by a random part from the server, which ties the exchange to
   // this connection even if the client repeats its own part.
   state.scramNonce = first.clientNonce + norda::generateScramNonce(30);
   const auto& salt = state.scramVerifier.salt;
   // A nonce of abcXYZ, a salt of the four bytes "salt" and 4096 iterations would give
   // r=abcXYZ,s=c2FsdA==,i=4096.
   std::string serverFirst = "r=" + state.scramNonce + ",s=" +
      norda::base64Encode(std::span<const uint8_t>(salt.data(), salt.size()), false) +
      ",i=" + std::to_string(state.scramVerifier.iterations);
   // Must be the very text that is sent below, because the client computes its proof over what it
   // received.
   state.scramAuthMessage += "," + serverFirst;
   appendAuthenticationSASLContinue(lock, getWriteBuffer(), serverFirst.data(), static_cast<uint32_t>(serverFirst.size()));
   getWriteBuffer().flush(lock,
      toContinuation("continueSASLAuthentication", &ClientConnection::handleSASLClientSecond),
      WriteBuffer::ThreadType::Multiplexer);
}

void ClientConnection::handleSASLClientSecond(SerialLock& lock) {
   readMessage(lock, &ClientConnection::checkSASLClientSecond, "handleSASLClientSecond",
      authenticationMessageLengthLimit);
}

void ClientConnection::checkSASLClientSecond(SerialLock& lock) {
   std::optional<Log> record;
   openConnectionRecord(record, "connection-handle-sasl-client-second", getLogContext());
   std::optional<norda::logging::LogTimer> timer;
   if (record) timer.emplace(*record);
   // Closes timer and record first, since the failure step may end the connection. The reasons
   // passed here reach the log, while the client gets the same error for each of them.
   auto fail = [&](const char* reason) {
      timer.reset();
      record.reset();
      authenticationFailed(lock, reason, true);
   };
   norda::ScramClientFinalMessage final;
   int refused = norda::parseScramClientFinalMessage(reinterpret_cast<const char*>(currentMessageBody()),
      bodyLength, final);
   // Wiped before the result is looked at, so that a malformed message is cleared as well.
   wipeCurrentMessage();
   if (refused != 0) return fail("invalid final client message");
   LoginState& state = *loginState;
   // Completes the signed text. The proof is left out because it is itself computed over this
   // text.
   state.scramAuthMessage += "," + final.messageWithoutProof;
   // The client has to return the combined nonce of this exchange, so a final message recorded
   // from another one fails here.
   if (final.nonce != state.scramNonce) return fail("invalid nonce");
   // Tested after the format and the nonce, so that an unknown name gets through the same steps as
   // a real user before it fails. The random keys are then not consulted.
   if (state.mockScramExchange) return fail("unknown user");
   const auto& verifier = state.scramVerifier;
   // The proof is checked against the stored key, so the server needs no password for it.
   if (!norda::verifyScramClientProof(final.proof, verifier.storedKey, norda::asBytes(state.scramAuthMessage)))
      return fail("invalid client proof");
   unsigned char signature[32];
   if (!norda::computeScramServerSignature(verifier.serverKey, norda::asBytes(state.scramAuthMessage), signature))
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "computing the server signature failed"));
   // Shows the client that the server holds the user's server key. It is computed after the
   // client's proof has been accepted, over the same text.
   std::string serverFinal = "v=" + norda::base64Encode(std::span<const uint8_t>(signature, sizeof(signature)), false);
   // Appended without a flush, because the client sends nothing between this message and the end
   // of the start-up.
   appendAuthenticationSASLFinal(lock, getWriteBuffer(), serverFinal.data(), static_cast<uint32_t>(serverFinal.size()));
   timer.reset();
   record.reset();
   authenticationSucceeded(lock);
}

void ClientConnection::authenticationSucceeded(SerialLock& lock) {
   // Looked up after the proof has been accepted. applyStartupSettings makes this entry the
   // session's authenticated user.
   loginState->authorizedUser = serverInfo.getAuthenticator().getUserInfo(loginState->user);
   afterAuthentication(lock);
}

// The reason goes to the log, while the client is told just that it could not connect as this
// user, whichever check failed.
void ClientConnection::authenticationFailed(SerialLock& lock, const char* reason, bool logUser) {
   {
      Log log(Level::error, "connection-startup-error", std::nullopt, &getLogContext());
      writeEntry(log, "reason", reason);
      if (logUser) writeEntry(log, "db-user", loginState->user);
   }
   handleConnectionError(lock, RuntimeException(makeSqlstate("42501"),
      LocalizedString(modulePath, "unable to connect as '{0}'", loginState->user)));
}

// ----- after authentication -----

void ClientConnection::afterAuthentication(SerialLock& lock) {
   // Routing comes before the workspace and the databases, so that a connection sent elsewhere
   // does not take hold of them here. True means that the connection has been redirected or has
   // failed, and nothing more may be done with it.
   if (routeConnection(lock, false)) return;
   LoginState& state = *loginState;
   auto& router = serverInfo.getRouter();
   std::string nodePool = router.getNodeResourcePool();
   // A pool the client named must match the node's and otherwise ends the start-up. If the
   // router's default pool differs from the node's, a warning is logged and the login goes on.
   bool asked = !state.serviceConfig.empty();
   std::string wanted = asked ? state.serviceConfig : router.defaultResourcePool();
   if (wanted != nodePool) {
      {
         Log log(asked ? Level::error : Level::warning, asked ? "connection-startup-error" : "connection-startup-warning",
            std::nullopt, &getLogContext());
         writeEntry(log, "reason", asked ? "cannot access resource pool" : "cannot access default resource pool");
         writeEntry(log, "actual-resource-pool", nodePool);
         writeEntry(log, "requested-resource-pool", wanted);
         writeEntry(log, "server-routing-enabled", router.isRoutingEnabled());
         writeEntry(log, "client-allows-redirects", state.allowRedirects);
         writeEntry(log, "client-session-identifier", state.sessionIdentifier);
         writeEntry(log, "previous-failed-connection-attempts", state.failedConnectionAttempts);
      }
      if (asked) {
         LocalizedString routing = router.isRoutingEnabled()
            ? LocalizedString(modulePath, "Server-side routing is enabled.")
            : LocalizedString(modulePath, "Server-side routing is disabled.");
         LocalizedString redirects = state.allowRedirects
            ? LocalizedString(modulePath, "The client has enabled redirects.")
            : LocalizedString(modulePath, "The client has disabled redirects.");
         throw RuntimeException(makeSqlstate("08S01"),
            LocalizedString(modulePath,
               "The client has requested the resource pool '{0}' but this node has resource pool '{1}'. {2} {3}",
               state.serviceConfig, nodePool, routing, redirects));
      }
   }
   session.setSessionIdentifier(state.sessionIdentifier);
   session.setServiceConfig(state.serviceConfig);
   if (!state.workspace.empty()) {
      // Held exclusively in the cluster while the session lives: another node's refusal is 55000.
      try {
         // Has to precede the loading of the databases, because the id of a local database
         // contains the workspace.
         session.setWorkspace(serverInfo.getInfrastructure().getWorkspaceLocks(), state.workspace);
      } catch (const RuntimeException& error) {
         {
            Log log(Level::error, "connection-startup-error", std::nullopt, &getLogContext());
            writeEntry(log, "reason", "cannot access workspace");
            writeEntry(log, "msg", error.message.original());
         }
         throw;
      }
   }
   // Refused with either value of the setting, which chooses no more than the wording.
   if (state.requestMigration)
      throw RuntimeException(makeSqlstate("0A000"), norda::connectionMigration.get()
            ? LocalizedString(modulePath, "Session migration is not implemented yet.")
            : LocalizedString(modulePath, "Session migration is not enabled."));
   applyStartupSettings(lock);
}

// Returns false if the connection stays on this node, and true if it was redirected or ended with
// an error. With force, the shortcut for clients that were already routed is skipped.
bool ClientConnection::routeConnection(SerialLock& lock, bool force) {
   LoginState& state = *loginState;
   auto& router = serverInfo.getRouter();
   // A client that another node has sent here is kept while this node is active, which prevents it
   // from being passed on again.
   if (!force && state.wasRouted && router.isNodeActive()) {
      std::optional<Log> record;
      openConnectionRecord(record, "connection-routing-routed-before", getLogContext());
      if (record) writeEntry(*record, "session-identifier", state.sessionIdentifier);
      return false;
   }
   using norda::distributed::RoutingRequest;
   norda::distributed::RoutingDecision decision;
   try {
      RoutingRequest request;
      // The router is asked even if the client refuses redirects; it learns of the refusal from
      // this flag.
      request.disabled = !state.allowRedirects;
      request.resourcePool = state.serviceConfig;
      for (const auto& database : state.databases) {
         // The main database is no routing target. A local one belongs to the workspace, which is
         // added as a target of its own below.
         if (database.path == ":main" || database.local) continue;
         // An owned database is held in the cluster under its name, so the router finds its holder;
         // a file database goes by its path.
         norda::DatabaseId id(database.path, std::nullopt);
         bool owned = id.getOwnership() == norda::DatabaseId::Ownership::Owned;
         // Read-only access asks for a shared hold and other modes for an exclusive one. A file
         // database /data/a opened for writing becomes the path /data/a, unowned and exclusive.
         request.targets.push_back({owned ? id.getName() : database.path,
            owned ? RoutingRequest::Category::OwnedDatabase : RoutingRequest::Category::UnownedDatabase,
            database.accessMode == norda::DatabaseAccessMode::ReadOnly ? RoutingRequest::AccessMode::Shared
                                                                        : RoutingRequest::AccessMode::Exclusive});
      }
      if (!state.workspace.empty())
         request.targets.push_back(
            {state.workspace, RoutingRequest::Category::Workspace, RoutingRequest::AccessMode::Exclusive});
      {
         std::optional<Log> record;
         openConnectionRecord(record, "connection-routing-request", getLogContext());
         if (record && record->active) {
            auto& writer = record->writer();
            writeEntry(*record, "disabled", request.disabled);
            writeEntry(*record, "resource-pool", request.resourcePool);
            writer.objectEntry("targets");
            auto array = writer.beginArray(norda::JSONWriter::Style::SingleLine);
            for (const auto& target : request.targets) {
               // Each object must be closed before the next is begun, and the array after the last
               // of them.
               auto object = writer.beginObject(norda::JSONWriter::Style::SingleLine);
               writer.objectEntry("name");
               writer.stringValue(target.name);
               writer.objectEntry("category");
               writer.stringValue(norda::entityTypeName(target.category));
               writer.objectEntry("access-mode");
               writer.stringValue(norda::accessModeName(target.accessMode));
               writer.endObject(object);
            }
            writer.endArray(array);
         }
      }
      decision = router.route(request);
   } catch (const RuntimeException& error) {
      {
         Log log(Level::error, "connection-startup-error", std::nullopt, &getLogContext());
         writeEntry(log, "reason", "could not route request");
         writeEntry(log, "msg", error.message.original());
      }
      // The error is answered here and not thrown on; the true that follows stops
      // afterAuthentication.
      handleConnectionError(lock, error);
      return true;
   }
   std::string_view method = norda::distributed::methodName(decision.method);
   if (!decision.reroute) {
      std::optional<Log> record;
      openConnectionRecord(record, "connection-routing-no-reroute", getLogContext());
      if (record) writeEntry(*record, "method", method);
      return false;
   }
   {
      std::optional<Log> record;
      openConnectionRecord(record, "connection-routing-reroute", getLogContext());
      if (record && record->active) {
         auto& writer = record->writer();
         writeEntry(*record, "method", method);
         writeEntry(*record, "session-identifier", state.sessionIdentifier);
         writer.objectEntry("target-nodes");
         auto array = writer.beginArray(norda::JSONWriter::Style::SingleLine);
         for (const auto& node : decision.targetNodes) {
            auto object = writer.beginObject(norda::JSONWriter::Style::SingleLine);
            writer.objectEntry("id");
            writer.stringValue(node.nodeId);
            writer.objectEntry("address");
            writer.stringValue(node.address);
            writer.objectEntry("port");
            writer.uintValue(node.port);
            writer.objectEntry("resource-pool");
            writer.stringValue(node.resourcePool);
            writer.objectEntry("load");
            writer.doubleValue(node.load);
            writer.endObject(object);
         }
         writer.endArray(array);
      }
   }
   std::vector<RedirectTarget> targets;
   // The nodes keep the router's order, and the port is sent as text.
   for (const auto& node : decision.targetNodes) targets.push_back({0, node.address, std::to_string(node.port)});
   appendRedirect(lock, getWriteBuffer(), state.sessionIdentifier, targets);
   // Given as both callbacks of the continuation, so the connection is dropped whichever of them
   // the flush calls. Dropping it before the flush would lose the redirect.
   auto postDrop = [this](SerialLock& held) { drop(held); };
   getWriteBuffer().flush(lock, makeContinuation("postDrop", postDrop, postDrop), WriteBuffer::ThreadType::Multiplexer);
   return true;
}

// Gives the session its user first, then the application name and the client's options, and goes
// on to the databases last.
void ClientConnection::applyStartupSettings(SerialLock& lock) {
   Log record(Level::info, "connection-set-setting-slow", std::nullopt, &getLogContext());
   norda::logging::LogThresholdTimer timer(record, norda::clientSlowThreshold.get());
   LoginState& state = *loginState;
   const auto& user = state.authorizedUser;
   session.setAuthenticatedUser({user.name, user.roleNumber, user.superuser});
   session.setStartupApplicationName(state.applicationName);
   // A refused option ends the start-up through the step's error exit.
   for (const auto& [name, value] : state.options) session.setParameterText(name, value);
   // Comes after the options because the steps from here on read settings through the session,
   // where an option may have changed them.
   loadAndAttachDatabases(lock);
}

// ----- databases -----

void ClientConnection::failDatabaseOpening(SerialLock& lock, const char* source, const std::string& database,
   const std::string& alias, const RuntimeException& error) {
   {
      // The log record names the failing call and the name the caller passed for the database; the
      // client's message shows the alias.
      Log log(Level::error, "connection-startup-error", std::nullopt, &getLogContext());
      writeEntry(log, "error-source", source);
      writeEntry(log, "database", database);
      writeEntry(log, "error-msg", error.message.original());
   }
   // Keeps the SQLSTATE of the original error, so that clients can still tell the causes apart.
   // The callers return right after this, as the connection is finished.
   handleConnectionError(lock, RuntimeException(error.state,
      LocalizedString(modulePath, "error opening database '{0}': {1}", alias, error.message)));
}

// Attaches the databases that are already loaded, without leaving the current thread. At the first
// one that is not, it passes the remaining list to loadDatabaseBlocking on a worker.
void ClientConnection::loadAndAttachDatabases(SerialLock& lock) {
   {
      Log record(Level::info, "connection-try-load-database-slow", std::nullopt, &getLogContext());
      // Read through the session, as the client's options have been applied by now; the steps
      // before that read the server-wide value.
      norda::logging::LogThresholdTimer timer(record, norda::Session::getDurationSetting(&session, norda::clientSlowThreshold));
      auto& registry = serverInfo.getInfrastructure().getDatabaseRegistry();
      auto& databases = loginState->databases;
      // A client that names no database gets the main one; a server without one starts the
      // session with no database attached.
      if (!registry.getMainDatabase())
         std::erase_if(databases, [](const LoginState::DatabaseSpecification& database) {
            return database.path == ":main" && !database.local;
         });
      // Works from the back, so that finished entries can be popped. With a, b and c, where b is
      // not loaded, c is attached here, and a and b are left for the worker.
      while (!databases.empty()) {
         const auto& wanted = databases.back();
         // Tested before the id is built, since the id would otherwise contain an empty workspace.
         if (wanted.local && loginState->workspace.empty()) {
            RuntimeException error(makeSqlstate("42P12"), LocalizedString(modulePath,
               "Local database '{0}' requires a workspace. The current session has no associated workspace.",
               wanted.path));
            failDatabaseOpening(lock, "tryRequestDatabase", wanted.alias, wanted.alias, error);
            return;
         }
         norda::DatabaseRegistry::Reference reference;
         try {
            norda::DatabaseId id = databaseIdOf(wanted, loginState->workspace);
            // Two outcomes must be kept apart: an empty reference means that the database is not
            // available without loading, and an exception is a real failure that ends the
            // start-up.
            reference = registry.tryRequestLoadedDatabase(id, getLogContext(), {}, accessModeFor(wanted, registry, id));
         } catch (const RuntimeException& error) {
            failDatabaseOpening(lock, "tryRequestDatabase", wanted.alias, wanted.alias, error);
            return;
         }
         // The entry stays in the list, so the worker finds it there.
         if (reference.empty()) break;
         try {
            session.attachDatabase(norda::DatabaseAttachment(wanted.alias,
               std::make_unique<norda::DatabaseRegistry::Reference>(std::move(reference))));
         } catch (const RuntimeException& error) {
            failDatabaseOpening(lock, "Session::attachDatabase", wanted.path, wanted.alias, error);
            return;
         }
         // Must be the last step of the round, because wanted refers to the element that is
         // removed here.
         databases.pop_back();
      }
      if (!databases.empty()) {
         // Loading may block, and the network thread has other connections to serve.
         runOnWorker(toContinuation("loadDatabaseBlocking", &ClientConnection::loadDatabaseBlocking));
         // The worker's step finishes the start-up from here on, so this call must not reach
         // finishStartup as well.
         return;
      }
   }
   // Outside the block, so the time of the next step is not added to this timer.
   finishStartup(lock);
}

// Runs on a worker and takes the entries that loadAndAttachDatabases left, requesting them with a
// call that may wait for the loading.
void ClientConnection::loadDatabaseBlocking(SerialLock& lock) {
   {
      Log record(Level::info, "connection-load-database-blocking-slow", std::nullopt, &getLogContext());
      norda::logging::LogThresholdTimer timer(record, norda::Session::getDurationSetting(&session, norda::clientSlowThreshold));
      auto& registry = serverInfo.getInfrastructure().getDatabaseRegistry();
      for (const auto& wanted : loginState->databases) {
         norda::DatabaseRegistry::Reference reference;
         try {
            norda::DatabaseId id = databaseIdOf(wanted, loginState->workspace);
            // This request may have to open the database first, which is why it takes the
            // encryption key.
            reference = registry.requestDatabase(id, getLogContext(), {}, accessModeFor(wanted, registry, id),
               wanted.encryptionKey);
         } catch (const RuntimeException& error) {
            failDatabaseOpening(lock, "requestDatabase", wanted.alias, wanted.alias, error);
            return;
         }
         try {
            session.attachDatabase(norda::DatabaseAttachment(wanted.alias,
               std::make_unique<norda::DatabaseRegistry::Reference>(std::move(reference))));
         } catch (const RuntimeException& error) {
            failDatabaseOpening(lock, "Session::attachDatabase", wanted.path, wanted.alias, error);
            return;
         }
      }
   }
   finishStartup(lock);
}

// ----- completion -----

void ClientConnection::finishStartup(SerialLock& lock) {
   // Collects the parameters to report, gives up the login state, activates the connection and
   // sends the start-up answer. What is needed from the login state must be read before it is
   // reset.
   Log record(Level::info, "connection-finish-startup-slow", std::nullopt, &getLogContext());
   norda::logging::LogThresholdTimer timer(record, norda::Session::getDurationSetting(&session, norda::clientSlowThreshold));
   // A reference into loginState that dangles after the reset below. The parameter list therefore
   // holds strings of its own.
   const LoginState& state = *loginState;
   const auto& version = norda::VersionInfo::get();
   std::vector<std::pair<std::string, std::string>> parameters{
      {"application_name", session.getApplicationName()},
      {"client_encoding", "UTF8"},
      {"DateStyle", dateStyleText()},
      {"integer_datetimes", "on"},
      {"IntervalStyle", "postgres"},
      {"is_superuser", session.getAuthenticatedUser().superuser ? "on" : "off"},
      {"server_encoding", "UTF8"},
      // The PostgreSQL release whose behaviour clients may expect, as SHOW server_version gives it.
      {"server_version", norda::findPostgresParameter("server_version")->defaultValues.front()},
      {"norda_version", version.longBuildVersion},
      {"session_authorization", state.user},
      {"standard_conforming_strings", "on"},
      {"TimeZone", "localtime"},
      {"result_format_code", "Text"},
   };
   const auto& serviceVersion = session.getServiceVersion();
   // The counterpart of the callback in startLogin, which can leave the version unset while
   // validation is disabled.
   if (!serviceVersion && !norda::distributed::disableCompatibilityValidation.get())
      throw RuntimeException(makeSqlstate("0AS02"),
         LocalizedString("norda/infra/NordaServiceVersion", "Checking against an unset `norda_service_version`."));
   // A session without a version, or with major version 0, is told protocol version 1 three times.
   // The others get the supported range of service versions and the one in use.
   if (!serviceVersion || serviceVersion->majorVersion == 0) {
      parameters.emplace_back("min_protocol_version", "1");
      parameters.emplace_back("max_protocol_version", "1");
      parameters.emplace_back("active_protocol_version", "1");
   } else {
      auto [lowest, highest] = serverInfo.getCompatibilityCheck().supportedRange();
      parameters.emplace_back("min_norda_service_version", lowest.toString());
      parameters.emplace_back("max_norda_service_version", highest.toString());
      parameters.emplace_back("active_norda_service_version", serviceVersion->toString());
   }
   parameters.emplace_back("session_identifier", state.sessionIdentifier);
   parameters.emplace_back("connection_migration", norda::connectionMigration.get() ? "on" : "off");
   // Unlike the unnumbered ratios above, this integer division drops the remainder: 300000 is
   // reported as 300 and 1500 as 1.
   parameters.emplace_back("connection_migration_timeout",
      std::to_string(norda::connectionMigrationTimeout.get().count() / 1000));

   // Nanoseconds to seconds, so 250000000 gives 0.25. Computed now because the creation time goes
   // away with the login state.
   double elapsed = static_cast<double>((norda::Timestamp::now() - state.creationTime).count()) / 1e9;
   // Ends the life of the verifier, the options and the databases' encryption keys. Code below
   // must not touch loginState or state.
   loginState.reset();
   serverInfo.activateConnection(lock, *this);
   // Asked after the activation, so that a server which stopped accepting during the login is
   // noticed before the client is told that it is connected.
   if (!serverInfo.isAccepting()) {
      {
         std::optional<Log> dropRecord;
         openConnectionRecord(dropRecord, "connection-drop-scheduled", getLogContext());
         if (dropRecord) writeEntry(*dropRecord, "source", "internal");
      }
      drop(lock);
      return;
   }
   {
      std::optional<Log> end;
      openConnectionRecord(end, "connection-startup-end", getLogContext());
      if (end && end->active) {
         end->writer().objectEntry("elapsed");
         end->writer().doubleValue(elapsed);
      }
   }
   // The PostgreSQL protocol fixes this order: the authentication result first, then the
   // parameters and the key data, before the session takes queries.
   appendAuthenticationOk(lock, getWriteBuffer());
   for (const auto& [name, value] : parameters) appendParameterStatus(lock, getWriteBuffer(), name, value);
   // Keeps, from the list just sent, the entries a session can change, with the values the client
   // now knows.
   reportedParameters.clear();
   for (const auto& entry : parameters)
      if (std::find(changeableReportedParameters.begin(), changeableReportedParameters.end(), entry.first) !=
         changeableReportedParameters.end())
         reportedParameters.push_back(entry);
   // The client returns this pair in a CancelRequest on another connection, where handleStartup
   // passes it to handleCancel. The casts fit slot and secret into the message's 32-bit fields.
   appendBackendKeyData(lock, getWriteBuffer(), static_cast<int32_t>(getSlotIndex()), static_cast<int32_t>(getSecret()));
   startMainLoop(lock);
}

}
