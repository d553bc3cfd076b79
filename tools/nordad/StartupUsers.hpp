// The table of users allowed to log in when authorized_users was not given: the login roles of the main database, or the initial user.
#pragma once

#include "tools/nordad/ConfigBasedAuthenticator.hpp"

#include <string>

namespace norda {
class Schema;
}

namespace server {

// Every login role of the main database's catalog with its stored verifier; trusted when it has
// no password or when noPassword is set. A plain-text password, or a verifier that is neither
// SCRAM-SHA-256 nor md5 in their stored shapes, ends the start-up.
ConfigBasedAuthenticator::UserTable buildMainDatabaseUserTable(norda::Schema& catalog, bool noPassword);

// The initial superuser: named by initUser when not empty, else by the operating-system user.
// Trusted only with noPassword; otherwise its password (readInitialPassword, which refuses an
// empty one) is stored as the verifier password_encryption selects. No name at all ends the
// start-up with "unable to get initial user".
ConfigBasedAuthenticator::UserTable buildInitialUserTable(const std::string& initUser, bool noPassword);

}
