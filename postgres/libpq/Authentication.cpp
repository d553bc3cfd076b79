// Answers to the server's authentication requests: clear-text password, MD5 and SCRAM-SHA-256,
// whose primitives and password preparation are the server's own (infra/util/Scram, SaslPrep).
#include "postgres/libpq/Internal.hpp"

#include "infra/util/SaslPrep.hpp"
#include "infra/util/Scram.hpp"

#include <openssl/crypto.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace norda::pq {

namespace {

constexpr int scramKeyLength = 32;
constexpr int nonceBytes = 18;
// A larger count would stall the client for minutes: a server asking for it is not trusted.
constexpr long maxIterations = 10000000;
constexpr size_t maxPreparedPassword = 1024;

// Overwrites a secret before its memory goes.
void wipe(std::string& text) { OPENSSL_cleanse(text.data(), text.size()); }

}

struct ScramExchange {
   int exchangeState = 0;
   PGconnection* connection = nullptr;
   std::string password;
   std::string mechanism;
   unsigned char saltedPassword[scramKeyLength] = {};
   std::string clientNonce;
   std::string clientFirstMessageBare;
   std::string clientFinalMessageWithoutProof;
   std::string serverFirstMessage;
   std::vector<unsigned char> salt;
   int iterations = 0;
   std::string serverNonce;
   std::string serverFinalMessage;
   unsigned char serverSignature[scramKeyLength] = {};

   ~ScramExchange() {
      wipe(password);
      OPENSSL_cleanse(saltedPassword, sizeof(saltedPassword));
   }
};

void scramFree(ScramExchange* exchange) { delete exchange; }

namespace {

struct StepResult {
   std::string output;
   bool done = false;
   bool success = false;
};

void stepFailure(ScramExchange& exchange, StepResult& result, const char* format, const char* argument = nullptr) {
   printfPQExpBuffer(&exchange.connection->errorMessage, format, argument);
   result.done = true;
   result.success = false;
}

// Ends the step after a failure whose message is already written.
void stop(StepResult& result) {
   result.done = true;
   result.success = false;
}

// Reads "<letter>=value" up to the next comma; false (with the message) when the text does not start so.
bool readAttribute(ScramExchange& exchange, const char*& p, char letter, std::string& value) {
   if (*p != letter) {
      printfPQExpBuffer(&exchange.connection->errorMessage, "malformed SCRAM message (attribute \"%c\" expected)\n",
         letter);
      return false;
   }
   ++p;
   if (*p != '=') {
      printfPQExpBuffer(&exchange.connection->errorMessage,
         "malformed SCRAM message (expected character \"=\" for attribute \"%c\")\n", letter);
      return false;
   }
   ++p;
   const char* end = std::strchr(p, ',');
   if (!end) end = p + std::strlen(p);
   value.assign(p, end);
   p = *end ? end + 1 : end;
   return true;
}

std::string base64(const unsigned char* bytes, int length) {
   std::string text(size_t(pg_base64_encoded_length(length)), '\0');
   text.resize(size_t(pg_base64_encode(bytes, length, text.data())));
   return text;
}

bool hmac(std::span<const unsigned char> key, std::string_view data, unsigned char (&output)[scramKeyLength]) {
   return norda::hmacSha256(key, norda::asBytes(data), std::span<unsigned char, 32>(output));
}

std::string authMessage(const ScramExchange& exchange) {
   return exchange.clientFirstMessageBare + "," + exchange.serverFirstMessage + "," +
      exchange.clientFinalMessageWithoutProof;
}

void clientFirst(ScramExchange& exchange, StepResult& result) {
   unsigned char random[nonceBytes];
   if (!pqStrongRandom(random, sizeof(random))) {
      stepFailure(exchange, result, "could not generate nonce\n");
      return;
   }
   exchange.clientNonce = base64(random, nonceBytes);
   exchange.clientFirstMessageBare = "n=,r=" + exchange.clientNonce;
   result.output = "n,," + exchange.clientFirstMessageBare;
   exchange.exchangeState = 1;
}

void serverFirst(ScramExchange& exchange, const char* input, StepResult& result) {
   exchange.serverFirstMessage = input;
   const char* p = input;
   std::string value;
   if (!readAttribute(exchange, p, 'r', value)) return stop(result);
   if (value.size() < exchange.clientNonce.size() || value.compare(0, exchange.clientNonce.size(), exchange.clientNonce) != 0) {
      return stepFailure(exchange, result, "invalid SCRAM response (nonce mismatch)\n");
   }
   exchange.serverNonce = value;
   if (!readAttribute(exchange, p, 's', value)) return stop(result);
   exchange.salt.resize(size_t(pg_base64_decoded_length(static_cast<int>(value.size()))));
   int saltLength = pg_base64_decode(value.c_str(), static_cast<int>(value.size()), exchange.salt.data());
   if (saltLength < 0) return stepFailure(exchange, result, "malformed SCRAM message (invalid salt)\n");
   exchange.salt.resize(size_t(saltLength));
   if (!readAttribute(exchange, p, 'i', value)) return stop(result);
   char* end = nullptr;
   errno = 0;
   long iterations = std::strtol(value.c_str(), &end, 10);
   if (value.empty() || *end || errno != 0 || iterations < 1) {
      return stepFailure(exchange, result, "malformed SCRAM message (invalid iteration count)\n");
   }
   if (iterations > maxIterations) {
      return stepFailure(exchange, result,
         "<sqlstate>08P01</sqlstate><primary>The server asked for %s SCRAM iterations, more than this client "
         "allows.</primary>\n",
         value.c_str());
   }
   exchange.iterations = static_cast<int>(iterations);
   if (*p) {
      printfPQExpBuffer(&exchange.connection->errorMessage,
         "malformed SCRAM message (garbage at end of server-first-message)\n");
   }
   exchange.clientFinalMessageWithoutProof = "c=biws,r=" + exchange.serverNonce;
   unsigned char clientKey[scramKeyLength], storedKey[scramKeyLength], signature[scramKeyLength];
   struct Cleanse {
      unsigned char* a;
      unsigned char* b;
      ~Cleanse() {
         OPENSSL_cleanse(a, scramKeyLength);
         OPENSSL_cleanse(b, scramKeyLength);
      }
   } cleanse{clientKey, signature};
   if (!norda::scramSaltedPassword(exchange.password, exchange.salt, exchange.iterations,
          std::span<unsigned char, 32>(exchange.saltedPassword)) ||
      !hmac(exchange.saltedPassword, "Client Key", clientKey) ||
      !norda::sha256(clientKey, std::span<unsigned char, 32>(storedKey)) ||
      !hmac(storedKey, authMessage(exchange), signature)) {
      return stepFailure(exchange, result, "could not calculate client proof\n");
   }
   unsigned char proof[scramKeyLength];
   for (int i = 0; i < scramKeyLength; ++i) proof[i] = clientKey[i] ^ signature[i];
   result.output = exchange.clientFinalMessageWithoutProof + ",p=" + base64(proof, scramKeyLength);
   exchange.exchangeState = 2;
}

void serverFinal(ScramExchange& exchange, const char* input, StepResult& result) {
   exchange.serverFinalMessage = input;
   const char* p = input;
   std::string value;
   if (*p == 'e') {
      if (!readAttribute(exchange, p, 'e', value)) return stop(result);
      return stepFailure(exchange, result, "error received from server in SCRAM exchange: %s\n", value.c_str());
   }
   if (!readAttribute(exchange, p, 'v', value)) return stop(result);
   if (*p) {
      printfPQExpBuffer(&exchange.connection->errorMessage,
         "malformed SCRAM message (garbage at end of server-final-message)\n");
   }
   std::vector<unsigned char> decoded(size_t(pg_base64_decoded_length(static_cast<int>(value.size()))) + 1);
   int length = pg_base64_decode(value.c_str(), static_cast<int>(value.size()), decoded.data());
   if (length != scramKeyLength) return stepFailure(exchange, result, "malformed SCRAM message (invalid server signature)\n");
   std::memcpy(exchange.serverSignature, decoded.data(), scramKeyLength);
   unsigned char serverKey[scramKeyLength], expected[scramKeyLength];
   if (!hmac(exchange.saltedPassword, "Server Key", serverKey) || !hmac(serverKey, authMessage(exchange), expected)) {
      return stepFailure(exchange, result, "could not calculate server signature\n");
   }
   result.success = CRYPTO_memcmp(expected, exchange.serverSignature, scramKeyLength) == 0;
   if (!result.success) printfPQExpBuffer(&exchange.connection->errorMessage, "incorrect server signature\n");
   result.done = true;
   exchange.exchangeState = 3;
}

StepResult scramExchange(ScramExchange& exchange, const char* input, int inputLength) {
   StepResult result;
   if (exchange.exchangeState == 1 || exchange.exchangeState == 2) {
      if (inputLength == 0) {
         stepFailure(exchange, result, "malformed SCRAM message (empty message)\n");
         return result;
      }
      if (static_cast<size_t>(inputLength) != std::strlen(input)) {
         stepFailure(exchange, result, "malformed SCRAM message (length mismatch)\n");
         return result;
      }
   }
   switch (exchange.exchangeState) {
      case 0: clientFirst(exchange, result); break;
      case 1: serverFirst(exchange, input, result); break;
      case 2: serverFinal(exchange, input, result); break;
      default: stepFailure(exchange, result, "invalid SCRAM exchange state\n"); break;
   }
   return result;
}

ScramExchange* scramBegin(PGconnection* conn, const char* password, const char* mechanism) {
   auto* exchange = new (std::nothrow) ScramExchange;
   if (!exchange) return nullptr;
   exchange->connection = conn;
   exchange->mechanism = mechanism;
   size_t length = std::strlen(password);
   if (length > maxPreparedPassword) {
      delete exchange;
      return nullptr;
   }
   std::string prepared;
   if (norda::saslPrep(password, prepared) == norda::SaslPrepResult::Prepared) {
      exchange->password = prepared;
   } else {
      exchange->password = password;
   }
   wipe(prepared);
   return exchange;
}

const char* currentPassword(PGconnection* conn) {
   const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
   if (nonEmpty(entry.password)) return entry.password->c_str();
   return nonEmpty(conn->password) ? conn->password->c_str() : nullptr;
}

int noPassword(PGconnection* conn) {
   printfPQExpBuffer(&conn->errorMessage,
      "<sqlstate>28P01</sqlstate><primary>fe_sendauth: No password was supplied.</primary>");
   return -1;
}

int sendPasswordMessage(PGconnection* conn, const char* text) {
   bool v3 = protocolMajor(conn->protocolVersion) >= 3;
   if (pqBeginMessage(v3 ? 'p' : 0, !v3, conn) < 0 || pqAppendString(text, conn) < 0 || pqEndMessage(conn) < 0) {
      return -1;
   }
   return 0;
}

int answerSasl(PGconnection* conn) {
   if (conn->saslState) {
      printfPQExpBuffer(&conn->errorMessage, "duplicate SASL authentication request\n");
      return -1;
   }
   bool chosen = false;
   while (true) {
      if (pqConsumeString(&conn->scratchBuffer, conn) != 0) {
         printfPQExpBuffer(&conn->errorMessage,
            "fe_sendauth: invalid authentication request from server: invalid list of authentication mechanisms\n");
         return -1;
      }
      const char* name = conn->scratchBuffer.data;
      if (!*name) break;
      if (std::strcmp(name, "SCRAM-SHA-256") == 0) {
         chosen = true;
      } else if (std::strcmp(name, "SCRAM-SHA-256-PLUS") == 0 && !conn->sslInUse) {
         printfPQExpBuffer(&conn->errorMessage,
            "server offered SCRAM-SHA-256-PLUS authentication over a non-SSL connection\n");
         return -1;
      }
   }
   if (!chosen) {
      printfPQExpBuffer(&conn->errorMessage, "none of the server's SASL authentication mechanisms are supported\n");
      return -1;
   }
   conn->passwordNeeded = true;
   const char* password = currentPassword(conn);
   if (!password) return noPassword(conn);
   ScramExchange* exchange = scramBegin(conn, password, "SCRAM-SHA-256");
   if (!exchange) {
      printfPQExpBuffer(&conn->errorMessage, "out of memory");
      return -1;
   }
   conn->saslState.reset(exchange);
   StepResult first = scramExchange(*exchange, nullptr, 0);
   if (first.done && !first.success) return -1;
   if (pqBeginMessage('p', false, conn) < 0 || pqAppendString("SCRAM-SHA-256", conn) < 0 ||
      pqPutInt(static_cast<int>(first.output.size()), 4, conn) < 0 ||
      pqAppendBytes(first.output.data(), first.output.size(), conn) < 0 || pqEndMessage(conn) < 0 ||
      pqFlushOutput(conn) < 0) {
      return -1;
   }
   return 0;
}

int answerSaslContinue(int code, int remaining, PGconnection* conn) {
   if (!conn->saslState) {
      printfPQExpBuffer(&conn->errorMessage,
         "fe_sendauth: invalid authentication request from server: AUTH_REQ_SASL_CONT without AUTH_REQ_SASL\n");
      return -1;
   }
   if (remaining < 0) remaining = 0;
   std::string data(size_t(remaining), '\0');
   if (pqConsumeBytes(data.data(), size_t(remaining), conn) != 0) {
      printfPQExpBuffer(&conn->errorMessage, "fe_sendauth: error in SASL authentication\n");
      return -1;
   }
   StepResult step = scramExchange(*conn->saslState, data.c_str(), remaining);
   if (code == 12 && !step.done) {
      printfPQExpBuffer(&conn->errorMessage,
         "AuthenticationSASLFinal received from server, but SASL authentication was not completed\n");
      return -1;
   }
   if (!step.output.empty()) {
      if (pqBeginMessage('p', false, conn) < 0 || pqAppendBytes(step.output.data(), step.output.size(), conn) < 0 ||
         pqEndMessage(conn) < 0 || pqFlushOutput(conn) < 0) {
         return -1;
      }
   }
   if (step.done && !step.success) return -1;
   return 0;
}

}

int fe_sendauth(int requestCode, int remainingLength, PGconnection* conn) {
   switch (requestCode) {
      case 0: return 0;
      case 1: printfPQExpBuffer(&conn->errorMessage, "Kerberos 4 authentication not supported\n"); return -1;
      case 2: printfPQExpBuffer(&conn->errorMessage, "Kerberos 5 authentication not supported\n"); return -1;
      case 4: printfPQExpBuffer(&conn->errorMessage, "Crypt authentication not supported\n"); return -1;
      case 6: printfPQExpBuffer(&conn->errorMessage, "SCM_CRED authentication method not supported\n"); return -1;
      case 7:
      case 8: printfPQExpBuffer(&conn->errorMessage, "GSSAPI authentication not supported\n"); return -1;
      case 9: printfPQExpBuffer(&conn->errorMessage, "SSPI authentication not supported\n"); return -1;
      case 3:
      case 5: {
         conn->passwordNeeded = true;
         const char* password = currentPassword(conn);
         if (!password) return noPassword(conn);
         if (requestCode == 3) {
            // The password itself goes only to a host the user named, and after a fallback to
            // protocol 2 only over an encrypted or local transport.
            const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
            if (entry.redirected) {
               printfPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>28000</sqlstate><primary>The server the connection was redirected to asked for the "
                  "password in clear text; it is sent only to the hosts the user named.</primary>");
               return -1;
            }
            bool exposed = !conn->sslInUse && conn->remoteAddress.ss_family != pipeFamily;
            if (exposed && protocolMajor(conn->protocolVersion) < 3) {
               printfPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>28000</sqlstate><primary>The protocol-2 server asked for the password in clear text "
                  "over an unencrypted connection; it was not sent.</primary>");
               return -1;
            }
            if (sendPasswordMessage(conn, password) != 0) {
               printfPQExpBuffer(&conn->errorMessage, "fe_sendauth: error sending password authentication\n");
               return -1;
            }
            return 0;
         }
         char salt[4];
         if (pqConsumeBytes(salt, 4, conn) != 0) {
            printfPQExpBuffer(&conn->errorMessage, "fe_sendauth: error sending password authentication\n");
            return -1;
         }
         try {
            std::string inner = std::string(password) + (conn->user ? *conn->user : std::string());
            std::string first = norda::md5Hex(norda::asBytes(inner));
            wipe(inner);
            std::string outer = first + std::string(salt, 4);
            std::string hash = "md5" + norda::md5Hex(norda::asBytes(outer));
            wipe(first);
            wipe(outer);
            int sent = sendPasswordMessage(conn, hash.c_str());
            wipe(hash);
            if (sent != 0) {
               printfPQExpBuffer(&conn->errorMessage, "fe_sendauth: error sending password authentication\n");
               return -1;
            }
         } catch (const std::exception&) {
            printfPQExpBuffer(&conn->errorMessage, "fe_sendauth: error sending password authentication\n");
            return -1;
         }
         return 0;
      }
      case 10: return answerSasl(conn);
      case 11:
      case 12: {
         int result = answerSaslContinue(requestCode, remainingLength, conn);
         if (result != 0 && conn->errorMessage.len == 0) {
            printfPQExpBuffer(&conn->errorMessage, "fe_sendauth: error in SASL authentication\n");
         }
         return result;
      }
      default:
         printfPQExpBuffer(&conn->errorMessage, "authentication method %u not supported\n",
            static_cast<unsigned>(requestCode));
         return -1;
   }
}

}
