// The methods by which a plain password is turned into the verifier a role stores.
#pragma once

#include <cstdint>

namespace norda {

enum class PasswordEncryption : uint8_t { MD5 = 0, ScramSha256 = 1 };

}
