// The table of users allowed to log in when authorized_users was not given: the initial user.
#pragma once

#include "tools/nordad/ConfigBasedAuthenticator.hpp"

#include <optional>
#include <string>

namespace server {

// The initial superuser: named by initUser when not empty, else by the operating-system user;
// trusted with noPassword or an empty password, otherwise MD5 of the password followed by the
// name. password is the value of NORDA_INITIAL_USER_PASSWORD when set; when absent the console
// is asked. No name at all ends the start-up with "unable to get initial user".
ConfigBasedAuthenticator::UserTable buildInitialUserTable(const std::string& initUser, bool noPassword,
   const std::optional<std::string>& password);

}
