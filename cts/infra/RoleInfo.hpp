// A catalog role's attributes and its password, which is only ever kept as a SCRAM-SHA-256 or an
// md5 verifier.
#pragma once

#include "rts/runtime/session/PasswordEncryption.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace norda {

// Iterations of the SCRAM-SHA-256 verifiers made for new passwords.
inline constexpr int32_t scramIterations = 4096;

// The shapes of the two verifier forms, by length and prefix alone (bytes compared exactly):
// 133 characters starting with "SCRAM", and 35 characters starting with "md5".
bool isScramVerifierText(std::string_view text);
bool isMd5VerifierText(std::string_view text);

struct RoleInfo {
   bool superuser = false;
   bool createdb = false;
   bool createrole = false;
   bool inherit = false;
   bool login = false;
   // password holds a verifier.
   bool hasPassword = false;
   // password is a verifier and not plain text.
   bool encrypted = false;
   int64_t validUntil = 0;
   std::string password;

   // Stores text unchanged when it has the shape of a verifier; otherwise it is a plain password
   // and becomes the verifier of the method: SCRAM-SHA-256 with a random 16-byte salt, any other
   // method "md5" and the hexadecimal MD5 digest of text followed by roleName. Every text, the
   // empty one included, gives a verifier. text may be this record's own password. When making
   // the verifier fails the record keeps its previous password.
   void setPassword(const std::string& roleName, const std::string& text, PasswordEncryption method);
};

}
