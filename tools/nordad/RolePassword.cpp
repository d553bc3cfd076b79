// Password verifiers for roles.
#include "tools/nordad/RolePassword.hpp"

#include "infra/util/Scram.hpp"

namespace norda {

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
