// The table of users allowed to log in when authorized_users was not given: the initial user.
#pragma once

#include "tools/nordad/ConfigBasedAuthenticator.hpp"

#include <string>

namespace server {

// The initial superuser: named by initUser when not empty, else by the operating-system user.
// Trusted only with noPassword; otherwise its password (readInitialPassword, which refuses an
// empty one) is stored as the verifier password_encryption selects. No name at all ends the
// start-up with "unable to get initial user".
ConfigBasedAuthenticator::UserTable buildInitialUserTable(const std::string& initUser, bool noPassword);

}
