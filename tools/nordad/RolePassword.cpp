// Password verifiers for roles.
#include "tools/nordad/RolePassword.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/Scram.hpp"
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

bool isScramVerifierText(std::string_view text) { return text.size() == 133 && text.starts_with("SCRAM"); }

bool isMd5VerifierText(std::string_view text) { return text.size() == 35 && text.starts_with("md5"); }

std::string makeStoredPassword(std::string_view password, std::string_view roleName, PasswordEncryption method) {
   if (isScramVerifierText(password) || isMd5VerifierText(password)) return std::string(password);
   if (method == PasswordEncryption::ScramSha256) return computeScramSha256Hash(password, {}, scramIterations);
   std::string input(password);
   input += roleName;
   return "md5" + md5Hex(asBytes(input));
}

}
