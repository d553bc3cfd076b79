// The password_encryption setting and the names of its values.
#include "tools/nordad/RolePassword.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <memory>

namespace norda {

namespace {

constexpr EnumMapper::Entry passwordEncryptionNames[] = {
   {"md5", static_cast<int32_t>(PasswordEncryption::MD5)},
   {"scram-sha-256", static_cast<int32_t>(PasswordEncryption::ScramSha256)},
};
constexpr EnumMapper passwordEncryptionMapper(passwordEncryptionNames);

}

// SCRAM-SHA-256 by default: an MD5 verifier is as good as the password in the clear to anyone
// who reads it, since the MD5 exchange needs only the verifier.
Setting<PasswordEncryption> passwordEncryption(SettingOptions::Public, "password_encryption",
   "Default password encryption. Determines the hash algorithm used to store passwords (default: scram-sha-256).",
   PasswordEncryption::ScramSha256,
   std::make_unique<EnumMapperSettingInterpreter<PasswordEncryption>>(passwordEncryptionMapper));

}
