// A string holding a secret, such as a password; log records show it as "****".
#pragma once

#include <string>
#include <string.h>
#include <utility>

namespace norda::security {

class SecretString {
   public:
   SecretString() = default;
   explicit SecretString(std::string secret) : secret(std::move(secret)) {}
   SecretString(const SecretString&) = default;
   SecretString(SecretString&&) noexcept = default;
   SecretString& operator=(const SecretString&) = default;
   SecretString& operator=(SecretString&&) noexcept = default;
   // Overwrites the secret so that it does not linger in freed memory.
   ~SecretString() { explicit_bzero(secret.data(), secret.size()); }

   // The secret itself; for the code that has to use it, never for messages.
   const std::string& reveal() const { return secret; }
   bool empty() const { return secret.empty(); }

   private:
   std::string secret;
};

}
