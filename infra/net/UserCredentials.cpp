// JSON members of the stored user credentials, with the checks that refuse malformed hashes.
#include "infra/net/UserCredentials.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Scram.hpp"

namespace server {

namespace {

constexpr const char* modulePath = "norda/tools/nordad/nordad/Authenticator";

// "SCRAM-SHA-256$" (14), a four-digit count, ":", 24 characters of salt, "$", 44 of StoredKey, ":", 44 of ServerKey.
constexpr size_t scramVerifierLength = 133;

}

void mapMd5Credentials(norda::json::IO& io, Md5Credentials& credentials) {
   io.field("hash", credentials.hash);
   if (io.isReading() && !norda::isMd5HexDigest(credentials.hash))
      throw norda::JSONException(norda::LocalizedString(modulePath, "Invalid MD5 hash"));
}

void mapScramCredentials(norda::json::IO& io, norda::ScramSha256Hash& verifier) {
   if (!io.isReading()) {
      std::string text = verifier.toString();
      io.field("encrypted_password", text);
      return;
   }
   std::string text;
   io.field("encrypted_password", text);
   if (text.size() != scramVerifierLength || !text.starts_with("SCRAM"))
      throw norda::JSONException(norda::LocalizedString(modulePath, "Invalid SCRAM-SHA256 hash"));
   verifier = norda::ScramSha256Hash::parse(text);
}

void mapPeerCredentials(norda::json::IO& io, PeerCredentials& credentials) { io.field("peer_user", credentials.peer_user); }

}
