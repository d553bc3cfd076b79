// The table of users allowed to log in when authorized_users was not given: the login roles of the main database, or the initial user.
#pragma once

#include "tools/nordad/ConfigBasedAuthenticator.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace norda {
class Schema;
}

namespace server {

// What a main database's login role must show at log-in.
enum class LoginPasswords : uint8_t {
   // Its stored password; a role without one cannot log in.
   Required,
   // Its stored password; a role without one is trusted (--no-init-password: the owner was created without one).
   WaivedWhereUnset,
   // Nothing: every login role is trusted (--no-password).
   Waived,
};

// The rule the options --no-password and --no-init-password select.
LoginPasswords loginPasswordsOf(bool noPassword, bool noInitPassword);

// Every login role of the main database's catalog with its stored verifier, trusted or left out as the rule
// says. A plain-text password, or a verifier that is neither SCRAM-SHA-256 nor md5 in their stored shapes, ends
// the start-up.
ConfigBasedAuthenticator::UserTable buildMainDatabaseUserTable(norda::Schema& catalog, LoginPasswords rule);

// The login role of that name as the catalog holds it now, read under the role's latch, as
// buildMainDatabaseUserTable would enter it; none for a name it would leave out. A stored password
// that cannot be used is logged and rejected.
std::optional<ConfigBasedAuthenticator::UserData> findMainDatabaseUser(norda::Schema& catalog, const std::string& name,
   LoginPasswords rule);

// The initial superuser: named by initUser when not empty, else by the operating-system user.
// Trusted only with noPassword; otherwise its password (readInitialPassword, which refuses an
// empty one) is stored as the verifier password_encryption selects. No name at all ends the
// start-up with "unable to get initial user".
ConfigBasedAuthenticator::UserTable buildInitialUserTable(const std::string& initUser, bool noPassword);

}
