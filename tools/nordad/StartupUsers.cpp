// Building the start-up user table of the initial user.
#include "tools/nordad/StartupUsers.hpp"

#include "infra/osdep/Shell.hpp"
#include "infra/util/LocalizedString.hpp"
#include "tools/nordad/RolePassword.hpp"
#include "tools/nordad/StartupError.hpp"

namespace server {

ConfigBasedAuthenticator::UserTable buildInitialUserTable(const std::string& initUser, bool noPassword,
   const std::optional<std::string>& password) {
   std::optional<std::string> name;
   if (!initUser.empty())
      name = initUser;
   else
      name = norda::osdep::getCurrentUserName();
   if (!name || name->empty()) reportStartupError(norda::LocalizedString(nordadModule, "unable to get initial user"));
   ConfigBasedAuthenticator::UserData user;
   user.superuser = true;
   user.authentication = Authenticator::Trusted{};
   if (!noPassword) {
      std::string text = password ? *password : norda::osdep::promptNewPassword();
      if (!text.empty()) {
         // "md5" followed by the digest of the password and the name.
         std::string stored = norda::makeStoredPassword(text, *name, norda::PasswordEncryption::MD5);
         user.authentication = Authenticator::MD5{stored.substr(3)};
      }
   }
   ConfigBasedAuthenticator::UserTable table;
   table.emplace(*name, std::move(user));
   return table;
}

}
