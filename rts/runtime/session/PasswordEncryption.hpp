// The hash algorithms a role's password can be stored with, by the names that settings and SET use.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda {

enum class PasswordEncryption : uint32_t { MD5 = 0, ScramSha256 = 1 };

// "md5" or "scram-sha-256" without regard to ASCII case, and "on" for md5; false for anything
// else, leaving method untouched.
bool parsePasswordEncryption(std::string_view text, PasswordEncryption& method);
// "md5" or "scram-sha-256".
const char* passwordEncryptionName(PasswordEncryption method);

}
