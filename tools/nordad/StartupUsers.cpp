// Building the start-up user table of the initial user.
#include "tools/nordad/StartupUsers.hpp"

#include "cts/infra/RoleInfo.hpp"
#include "infra/osdep/Shell.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "tools/nordad/InitialPassword.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "tools/nordad/StartupError.hpp"

#include <optional>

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
