// Reading the initial superuser's password and refusing an empty one.
#include "tools/nordad/InitialPassword.hpp"

#include "infra/osdep/Shell.hpp"
#include "infra/util/LocalizedString.hpp"
#include "tools/nordad/StartupError.hpp"

#include <cstdlib>
#include <iostream>

namespace server {

namespace {

// Obtains the password from the environment or, if the variable is unset, from a prompt, and ends
// the start-up when the result is empty.
constexpr const char* initialPasswordVariable = "NORDA_INITIAL_USER_PASSWORD";

[[noreturn]] void refuseEmptyPassword(const char* source) {
   reportStartupError(norda::LocalizedString(nordadModule,
      "The initial user's password must not be empty ({0}). Use --no-password to create the initial user without a "
      "password.",
      source));
}

}

norda::security::SecretString readInitialPassword() {
   if (const char* value = std::getenv(initialPasswordVariable)) {
      // A variable that is set but empty is refused here and does not fall back to the prompt.
      if (!*value) refuseEmptyPassword("NORDA_INITIAL_USER_PASSWORD is empty");
      return norda::security::SecretString(value);
   }
   norda::security::SecretString typed(norda::osdep::promptNewPassword());
   // End of input also yields an empty password, so the stream's state tells the two reasons
   // apart.
   if (typed.empty()) refuseEmptyPassword(std::cin.eof() ? "the input ended" : "the answer was empty");
   return typed;
}

}
