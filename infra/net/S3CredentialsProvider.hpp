// Where the S3 client gets the keys it signs with: the interface and the provider of fixed keys.
#pragma once

#include "infra/util/SecretText.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace norda::s3 {

class CredentialsProvider {
   public:
   // The secret parts live in locked memory that is left out of dumps and wiped when released.
   struct Credentials {
      std::string accessKeyId;
      SecretText secretAccessKey;
      // Empty when there is none.
      SecretText sessionToken;
   };

   enum class Status : int32_t { Success = 0, Failed = 1, TimedOut = 2 };

   using Callback = std::function<void(Status, Credentials&&)>;

   virtual ~CredentialsProvider() = default;

   // Calls callback exactly once, possibly before returning; the credentials are empty unless
   // the status is Success.
   virtual void getCredentialsAsync(Callback callback) const = 0;

   // Waits for getCredentialsAsync; throws S3Client::S3Exception when it fails. Never from a
   // network thread: the answer may have to come from one.
   Credentials getCredentials() const;
};

// Always the keys of the configuration, on the caller's thread.
class ExplicitCredentialsProvider final : public CredentialsProvider {
   public:
   ExplicitCredentialsProvider(std::string accessKeyId, SecretText secretAccessKey, SecretText sessionToken);

   void getCredentialsAsync(Callback callback) const override;

   private:
   Credentials credentials;
};

}
