// The authenticator over a table of users (the setting authorized_users, or the initial user the server makes at
// start-up) or over a source that reads them anew for each log-in (the main database's login roles).
#pragma once

#include "tools/nordad/Authenticator.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace norda {
template <class T>
class StructuredSetting;
namespace json {
class IO;
template <typename T>
struct ValueIO;
}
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
   // Where every lookup finds its user instead of the table, so that each log-in sees the users as
   // they are then; none for a name that is not a user. Only before the listeners start.
   using UserSource = std::function<std::optional<UserData>(const std::string& userName)>;
   void setUserSource(UserSource&& source) { userSource = std::move(source); }

   // Reject for an unknown name.
   AuthenticationInfo getAuthenticationInfo(const std::string& userName) override;
   bool knowsUser(const std::string& userName) override { return findUser(userName).has_value(); }
   // An unknown name is an ordinary user without superuser rights.
   UserInfo getUserInfo(const std::string& userName) override;

   private:
   std::optional<UserData> findUser(const std::string& userName) const;

   UserTable users;
   UserSource userSource;
};

extern norda::StructuredSetting<ConfigBasedAuthenticator::UserTable> authorizedUsers; // authorized_users

}

namespace norda::json {

// {"method": ..., plus the method's own member}.
template <>
struct ValueIO<server::Authenticator::AuthenticationInfo> {
   static void input(IO& io, server::Authenticator::AuthenticationInfo& value);
   static void output(IO& io, const server::Authenticator::AuthenticationInfo& value);
};

// An array of {"name", "superuser", "authentication"}; a repeated name is "duplicate entry".
template <>
struct ValueIO<server::ConfigBasedAuthenticator::UserTable> {
   static void input(IO& io, server::ConfigBasedAuthenticator::UserTable& table);
   static void output(IO& io, const server::ConfigBasedAuthenticator::UserTable& table);
};

}
