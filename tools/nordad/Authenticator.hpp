// The question every connection asks at start-up: how must this user authenticate, and who is it.
#pragma once

#include "infra/net/UserCredentials.hpp"
#include "infra/util/Scram.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace server {

class Authenticator {
   public:
   // Admitted without a password.
   struct Trusted {
      bool operator==(const Trusted&) const = default;
   };
   // Never admitted.
   struct Reject {
      bool operator==(const Reject&) const = default;
   };
   using MD5 = Md5Credentials;
   using ScramSHA256 = norda::ScramSha256Hash;
   using PeerCredentials = server::PeerCredentials;

   // The alternatives' order is the method's index.
   using AuthenticationInfo = std::variant<Trusted, Reject, MD5, ScramSHA256, PeerCredentials>;

   struct UserInfo {
      std::string name;
      uint32_t roleNumber = 0;
      bool superuser = false;
   };

   virtual AuthenticationInfo getAuthenticationInfo(const std::string& userName) = 0;
   // Whether the name is a user the authenticator knows (whatever its method).
   virtual bool knowsUser(const std::string& userName) = 0;
   // Asked only for a user whose method admitted the client.
   virtual UserInfo getUserInfo(const std::string& userName) = 0;

   protected:
   ~Authenticator() = default;
};

}
