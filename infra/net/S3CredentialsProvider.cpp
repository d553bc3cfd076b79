// The blocking credentials call and the provider of fixed keys.
#include "infra/net/S3CredentialsProvider.hpp"

#include "infra/net/S3Client.hpp"
#include "infra/net/S3ClientInternal.hpp"

#include <future>
#include <utility>

namespace norda::s3 {

// Turns the callback interface into a blocking call. A promise on the stack takes the callback's
// answer, and the caller waits in future.get() for the keys or the exception built from the
// status. The provider of fixed keys runs the callback before its own call returns.
CredentialsProvider::Credentials CredentialsProvider::getCredentials() const {
   std::promise<Credentials> promise;
   std::future<Credentials> future = promise.get_future();
   try {
      getCredentialsAsync([&promise](Status status, Credentials&& credentials) {
         if (status == Status::Success)
            promise.set_value(std::move(credentials));
         else
            promise.set_exception(std::make_exception_ptr(credentialsFailure(status)));
      });
      return future.get();
   } catch (const std::future_error&) {
      throw S3Client::S3Exception(
         LocalizedString("infra/net/S3ClientInternal", "Internal error occurred when retrieving credentials"));
   }
}

ExplicitCredentialsProvider::ExplicitCredentialsProvider(std::string accessKeyId, SecretText secretAccessKey,
                                                         SecretText sessionToken)
   : credentials{std::move(accessKeyId), std::move(secretAccessKey), std::move(sessionToken)} {}

void ExplicitCredentialsProvider::getCredentialsAsync(Callback callback) const {
   // The callback takes an rvalue and may empty it, so it gets a copy and the member stays whole
   // for later calls.
   Credentials copy = credentials;
   callback(Status::Success, std::move(copy));
}

}
