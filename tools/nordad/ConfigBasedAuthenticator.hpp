// The authenticator over a fixed table of users: the setting authorized_users, or the table the server builds at start-up.
#pragma once

#include "tools/nordad/Authenticator.hpp"

#include <string>
#include <unordered_map>

namespace norda {
template <class T>
class StructuredSetting;
}

namespace server {

class ConfigBasedAuthenticator final : public Authenticator {
   public:
   struct UserData {
      bool superuser = false;
      AuthenticationInfo authentication;
   };
   // Keyed by the exact user name.
   using UserTable = std::unordered_map<std::string, UserData>;

   // Starts with a copy of authorized_users.
   ConfigBasedAuthenticator();

   // Whether authorized_users was set explicitly rather than left at its default.
   static bool hasConfiguredUsers();
   // Replaces the whole table; only before the listeners start, since lookups take no lock.
   void setUsers(UserTable&& table) { users = std::move(table); }

   // Reject for an unknown name.
   AuthenticationInfo getAuthenticationInfo(const std::string& userName) override;
   // An unknown name is an ordinary user without superuser rights.
   UserInfo getUserInfo(const std::string& userName) override;

   private:
   UserTable users;
};

extern norda::StructuredSetting<ConfigBasedAuthenticator::UserTable> authorizedUsers; // authorized_users

}
