// What a client asked for at start-up: user, databases, options and routing wishes, read from the StartupMessage.
#pragma once

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/Scram.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "rts/database/AccessMode.hpp"
#include "tools/nordad/Authenticator.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda::logging {
struct LogContext;
}

namespace server {

// The StartupMessage's parameters other than "user", in packet order, duplicates kept.
using StartupParameters = std::vector<std::pair<std::string, std::string>>;

// Lives from the StartupMessage to the end of the start-up; every start-up step reads it and
// takes the options meant for it out of `options`.
struct LoginState {
   struct DatabaseSpecification {
      // The name under which the database is attached to the session.
      std::string alias;
      // The database's path or name; ":main" is the server's main database.
      std::string path;
      norda::DatabaseAccessMode accessMode = norda::DatabaseAccessMode::ReadWrite;
      // Whether the client named the mode; otherwise the database is taken as it is loaded.
      bool accessModeGiven = false;
      // Empty when none; lives in secure memory only.
      norda::SecureCharVector encryptionKey;
      // Local to the session's workspace.
      bool local = false;
   };

   LoginState() = default;
   LoginState(const LoginState&) = delete;
   LoginState& operator=(const LoginState&) = delete;
   // Wipes the option texts still held, so that a key not taken yet does not stay in freed memory.
   ~LoginState();

   norda::Timestamp creationTime;
   std::string user;
   // Filled by authentication.
   Authenticator::UserInfo authorizedUser;
   std::string md5ChallengeInput;
   std::string scramAuthMessage;
   std::string scramNonce;
   norda::ScramSha256Hash scramVerifier;
   // The SCRAM exchange is a mock one for a user name that does not exist: it fails at its end,
   // as a wrong password does.
   bool mockScramExchange = false;
   // The last "database" parameter as it may be logged (keys masked).
   std::string databaseParameter;
   std::vector<DatabaseSpecification> databases;
   std::string applicationName;
   std::string sessionIdentifier;
   bool wasRouted = false;
   bool requestMigration = false;
   std::string failedConnectionAttempts;
   bool allowRedirects = false;
   // Options no step has taken yet; what remains after the start-up becomes session settings.
   std::unordered_map<std::string, std::string> options;
   // Options whose name begins with "capability_", first value of a name kept.
   std::unordered_map<std::string, std::string> capabilities;
   std::string workspace;
   std::string serviceConfig;
};

// What the connection supplies to the reading of the login state.
struct LoginStateEnvironment {
   const norda::logging::LogContext& logContext;
   // postgres_connect_compatibility: "postgres" or the user name as database means the main database.
   bool postgresConnectCompatibility = true;
   // log_connection as the connection sees it: writes "connection-startup-options".
   bool logConnection = true;
   // Given the text of the option "norda_service_version" (none when absent), sets the
   // connection's service version and returns its major number; throws when the text is
   // refused, unless disable_compatibility_validation leaves the connection without a version.
   std::function<uint32_t(const std::optional<std::string>& serviceVersion)> setServiceVersion;
};

// Reads the user name and the parameters into a new login state. Encryption keys go to secure
// memory; the texts they came from (every "options" value, the option's text, a JSON
// "database" value) are overwritten with zero bytes or rewritten with "****" in place of the
// key, also when the start-up is refused. Throws norda::RuntimeException.
std::unique_ptr<LoginState> parseLoginState(const std::string& user, StartupParameters& parameters,
   const LoginStateEnvironment& environment);

// Reads a "database" value holding a JSON list of database specifications; when an element
// holds "encryption_key", the value is rewritten as one-line JSON with "****" for each key.
std::vector<LoginState::DatabaseSpecification> interpretDatabaseString(std::string& value);

}
