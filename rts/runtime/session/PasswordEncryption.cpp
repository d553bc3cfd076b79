// Names of the password hash algorithms.
#include "rts/runtime/session/PasswordEncryption.hpp"

#include "infra/util/StringHelpers.hpp"

#include <string>

namespace norda {

bool parsePasswordEncryption(std::string_view text, PasswordEncryption& method) {
   std::string lower = toLower(std::string(text));
   // "on" is the older boolean form of the parameter, which meant md5.
   if (lower == "on" || lower == "md5") {
      method = PasswordEncryption::MD5;
      return true;
   }
   if (lower == "scram-sha-256") {
      method = PasswordEncryption::ScramSha256;
      return true;
   }
   return false;
}

const char* passwordEncryptionName(PasswordEncryption method) {
   return method == PasswordEncryption::ScramSha256 ? "scram-sha-256" : "md5";
}

}
