// Building the start-up user table of the initial user.
#include "tools/nordad/StartupUsers.hpp"

#include "infra/osdep/Shell.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "tools/nordad/InitialPassword.hpp"
#include "tools/nordad/RolePassword.hpp"
#include "tools/nordad/StartupError.hpp"

#include <optional>

namespace server {

namespace {

// The verifier the password is stored as, in the form the authenticator checks.
Authenticator::AuthenticationInfo storedCredentials(const std::string& password, const std::string& name) {
   std::string stored = norda::makeStoredPassword(password, name, norda::passwordEncryption.get());
   if (norda::isScramVerifierText(stored)) return norda::ScramSha256Hash::parse(stored);
   return Authenticator::MD5{stored.substr(3)};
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
