// Building the start-up user table from the main database's roles or of the initial user.
#include "tools/nordad/StartupUsers.hpp"

#include "cts/infra/Role.hpp"
#include "cts/infra/RoleInfo.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/osdep/Shell.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "tools/nordad/InitialPassword.hpp"
#include "tools/nordad/StartupError.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace server {

using norda::logging::Level;
using norda::logging::Log;

namespace {

// The verifier the password is stored as, in the form the authenticator checks.
Authenticator::AuthenticationInfo storedCredentials(const std::string& password, const std::string& name) {
   norda::RoleInfo role;
   role.setPassword(name, password, norda::passwordEncryption.get());
   if (norda::isScramVerifierText(role.password)) return norda::ScramSha256Hash::parse(role.password);
   return Authenticator::MD5{role.password.substr(3)};
}

// A log-in waits this long for a role that a statement is changing.
constexpr std::chrono::milliseconds roleReadPatience{10000};

// Whether the role's password has passed its VALID UNTIL time.
bool passwordExpired(const norda::Role& role) {
   return role.validUntil != 0 && norda::DateTimeRuntime::currentTimestamp() > static_cast<uint64_t>(role.validUntil);
}

// The record of a login role as its stored password says; none for a role that cannot log in: without the login
// attribute, without a password where passwords are required, or with a password past its VALID UNTIL time (the
// time binds only the password: a server that waives passwords admits the role). A stored password that cannot
// be used is answered by refuse with the reason (and the parse error).
template <class Refuse>
std::optional<ConfigBasedAuthenticator::UserData> loginRoleUser(const norda::Role& role, LoginPasswords rule, Refuse&& refuse) {
   if (!role.login) return std::nullopt;
   ConfigBasedAuthenticator::UserData user;
   user.superuser = role.superuser;
   user.authentication = Authenticator::Trusted{};
   if (rule == LoginPasswords::Waived) return user;
   if (!role.hasPassword) {
      if (rule == LoginPasswords::WaivedWhereUnset) return user;
      return std::nullopt;
   }
   if (passwordExpired(role)) return std::nullopt;
   if (!role.encrypted) {
      user.authentication = refuse("refusing to load plain text password from main database", nullptr);
   } else if (norda::isScramVerifierText(role.password)) {
      try {
         user.authentication = norda::ScramSha256Hash::parse(role.password);
      } catch (const std::exception& error) {
         user.authentication = refuse("unsupported password encryption in main database", &error);
      }
   } else if (norda::isMd5VerifierText(role.password)) {
      user.authentication = Authenticator::MD5{role.password.substr(3)};
   } else {
      user.authentication = refuse("unsupported password encryption in main database", nullptr);
   }
   return user;
}

}

LoginPasswords loginPasswordsOf(bool noPassword, bool noInitPassword) {
   if (noPassword) return LoginPasswords::Waived;
   // The owner has no password then; a role that was given one still logs in with it alone.
   if (noInitPassword) return LoginPasswords::WaivedWhereUnset;
   return LoginPasswords::Required;
}

ConfigBasedAuthenticator::UserTable buildMainDatabaseUserTable(norda::Schema& catalog, LoginPasswords rule) {
   // Taken out of the name map first: its lock is a spin lock, and a refusal ends the start-up.
   std::vector<std::pair<std::string, norda::SchemaObjectId>> names;
   catalog.getRoleIds().withLock([&](const auto& map) {
      names.assign(map.begin(), map.end());
   });
   ConfigBasedAuthenticator::UserTable table;
   for (const auto& [name, id] : names) {
      std::optional<ConfigBasedAuthenticator::UserData> user = loginRoleUser(catalog.getRoles()[id], rule,
         [](const char* reason, const std::exception* error) -> Authenticator::AuthenticationInfo {
            if (error) reportStartupError(norda::LocalizedString(nordadModule, reason), *error);
            reportStartupError(norda::LocalizedString(nordadModule, reason));
         });
      if (user) table.emplace(name, std::move(*user));
   }
   return table;
}

std::optional<ConfigBasedAuthenticator::UserData> findMainDatabaseUser(norda::Schema& catalog, const std::string& name,
   LoginPasswords rule) {
   const norda::SchemaObjectId id = catalog.getRoleIds().get(name, norda::noSchemaObjectId);
   if (id == norda::noSchemaObjectId || (id & norda::schemaObjectIndexMask) >= catalog.getRoles().size()) return std::nullopt;
   norda::Role& role = catalog.getRoles()[id];
   // A role a statement is changing is read once that statement's transaction has ended; a log-in waits for it
   // only so long.
   if (!role.latch.try_lock_shared_for(roleReadPatience).acquired) {
      Log log(Level::error, "connection-startup-error");
      writeEntry(log, "reason", "role is being changed");
      writeEntry(log, "db-user", name);
      return std::nullopt;
   }
   std::optional<ConfigBasedAuthenticator::UserData> user;
   try {
      if (!role.dropped.load(std::memory_order_acquire) && role.name == name)
         user = loginRoleUser(role, rule, [&](const char* reason, const std::exception*) -> Authenticator::AuthenticationInfo {
            Log log(Level::error, "connection-startup-error");
            writeEntry(log, "reason", reason);
            writeEntry(log, "db-user", name);
            return Authenticator::Reject{};
         });
   } catch (...) {
      role.latch.unlock_shared();
      throw;
   }
   role.latch.unlock_shared();
   return user;
}

ConfigBasedAuthenticator::UserTable buildInitialUserTable(const std::string& initUser, bool noPassword) {
   std::optional<std::string> name;
   if (!initUser.empty())
      name = initUser;
   else
      name = norda::osdep::getCurrentUserName();
   if (!name || name->empty()) reportStartupError(norda::LocalizedString(nordadModule, "unable to get initial user"));
   ConfigBasedAuthenticator::UserData user;
   user.superuser = true;
   user.authentication = Authenticator::Trusted{};
   if (!noPassword) user.authentication = storedCredentials(readInitialPassword().reveal(), *name);
   ConfigBasedAuthenticator::UserTable table;
   table.emplace(*name, std::move(user));
   return table;
}

}
