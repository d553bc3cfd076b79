// The initial superuser's password: from NORDA_INITIAL_USER_PASSWORD or typed at the console, never empty.
#pragma once

#include "infra/util/SecretString.hpp"

namespace server {

// The value of NORDA_INITIAL_USER_PASSWORD when the variable is set, else the password typed at
// the console. An empty password would let anyone log in as the superuser, so an empty value,
// an empty answer and the end of the input all end the start-up through reportStartupError;
// only --no-password creates a password-less initial user.
norda::security::SecretString readInitialPassword();

}
