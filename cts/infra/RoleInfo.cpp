// Setting a role's password: verifiers are kept, plain passwords turned into verifiers.
#include "cts/infra/RoleInfo.hpp"

#include "infra/util/Scram.hpp"

#include <utility>

namespace norda {

bool isScramVerifierText(std::string_view text) { return text.size() == 133 && text.starts_with("SCRAM"); }

bool isMd5VerifierText(std::string_view text) { return text.size() == 35 && text.starts_with("md5"); }

void RoleInfo::setPassword(const std::string& roleName, const std::string& text, PasswordEncryption method) {
   if (isScramVerifierText(text) || isMd5VerifierText(text)) {
      if (&text != &password) password = text;
   } else {
      // Made aside first: text may be password itself.
      std::string verifier;
      if (method == PasswordEncryption::ScramSha256) {
         verifier = computeScramSha256Hash(text, {}, scramIterations);
      } else {
         std::string input = text + roleName;
         verifier = "md5" + md5Hex(asBytes(input));
      }
      password = std::move(verifier);
   }
   encrypted = true;
   hasPassword = true;
}

}
