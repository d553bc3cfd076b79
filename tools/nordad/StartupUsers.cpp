// Building the start-up user table from the main database's roles or of the initial user.
#include "tools/nordad/StartupUsers.hpp"

#include "cts/infra/Role.hpp"
#include "cts/infra/RoleInfo.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/osdep/Shell.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "tools/nordad/InitialPassword.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "tools/nordad/StartupError.hpp"

#include <exception>
#include <optional>
#include <vector>

namespace server {

namespace {

// The verifier the password is stored as, in the form the authenticator checks.
Authenticator::AuthenticationInfo storedCredentials(const std::string& password, const std::string& name) {
   norda::RoleInfo role;
   role.setPassword(name, password, norda::passwordEncryption.get());
   if (norda::isScramVerifierText(role.password)) return norda::ScramSha256Hash::parse(role.password);
   return Authenticator::MD5{role.password.substr(3)};
}

}

ConfigBasedAuthenticator::UserTable buildMainDatabaseUserTable(norda::Schema& catalog, bool noPassword) {
   // Taken out of the name map first: its lock is a spin lock, and a refusal ends the start-up.
   std::vector<std::pair<std::string, norda::SchemaObjectId>> names;
   catalog.getRoleIds().withLock([&](const auto& map) {
      names.assign(map.begin(), map.end());
   });
   ConfigBasedAuthenticator::UserTable table;
   for (const auto& [name, id] : names) {
      const norda::Role& role = catalog.getRoles()[id];
      if (!role.login) continue;
      ConfigBasedAuthenticator::UserData user;
      user.superuser = role.superuser;
      user.authentication = Authenticator::Trusted{};
      if (!noPassword && role.hasPassword) {
         if (!role.encrypted)
            reportStartupError(norda::LocalizedString(nordadModule, "refusing to load plain text password from main database"));
         if (norda::isScramVerifierText(role.password)) {
            try {
               user.authentication = norda::ScramSha256Hash::parse(role.password);
            } catch (const std::exception& error) {
               reportStartupError(norda::LocalizedString(nordadModule, "unsupported password encryption in main database"),
                  error);
            }
         } else if (norda::isMd5VerifierText(role.password)) {
            user.authentication = Authenticator::MD5{role.password.substr(3)};
         } else {
            reportStartupError(norda::LocalizedString(nordadModule, "unsupported password encryption in main database"));
         }
      }
      table.emplace(name, std::move(user));
   }
   return table;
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
