// The stored form of a role's password: a SCRAM-SHA-256 or an MD5 verifier, chosen by password_encryption.
#pragma once

#include "rts/runtime/PasswordEncryption.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace norda {

// Iterations of the SCRAM-SHA-256 verifiers made for new passwords.
inline constexpr int32_t scramIterations = 4096;

// True for a 133-character text starting with "SCRAM".
bool isScramVerifierText(std::string_view text);
// True for "md5" followed by 32 characters.
bool isMd5VerifierText(std::string_view text);

// A password that already has the shape of either verifier is returned unchanged. Otherwise
// SCRAM-SHA-256: the verifier with a random 16-byte salt; MD5: "md5" and the hexadecimal MD5
// digest of the password followed by the role name.
std::string makeStoredPassword(std::string_view password, std::string_view roleName, PasswordEncryption method);

}
