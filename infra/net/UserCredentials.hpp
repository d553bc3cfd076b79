// The stored credentials of authorised users and their JSON members: MD5 hash, SCRAM-SHA-256 verifier, peer user.
#pragma once

#include <string>

namespace norda {
struct ScramSha256Hash;
namespace json {
class IO;
}
}

namespace server {

// An MD5 password hash: exactly 32 lower-case hexadecimal digits, no "md5" prefix.
struct Md5Credentials {
   std::string hash;
};

// The operating-system user that a peer-credential login must be; any text.
struct PeerCredentials {
   std::string peer_user;
};

// The member "hash"; reading refuses anything but 32 lower-case hexadecimal digits.
void mapMd5Credentials(norda::json::IO& io, Md5Credentials& credentials);
// The member "encrypted_password" in the verifier's text form; reading accepts only the
// 133-character form (four-digit iteration count, 16-byte salt).
void mapScramCredentials(norda::json::IO& io, norda::ScramSha256Hash& verifier);
// The member "peer_user", unchanged.
void mapPeerCredentials(norda::json::IO& io, PeerCredentials& credentials);

}
