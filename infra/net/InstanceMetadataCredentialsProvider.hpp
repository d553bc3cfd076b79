// Temporary S3 credentials of the machine's role, fetched from the cloud instance-metadata service and refreshed at half their lifetime.
#pragma once

#include "infra/net/S3CredentialsProvider.hpp"

#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace norda::s3 {

// Serves cached credentials while they have at least 11 seconds left and refreshes them in the
// background once half their lifetime has passed. One retrieval runs at a time; callers without
// usable credentials wait for it. Failures are retried with growing pauses until
// s3_max_retry_duration has passed since the retrieval began. Nothing here ever waits on a
// network thread: the metadata answers and the pauses are completions of the I/O context.
class InstanceMetadataCredentialsProvider final : public CredentialsProvider {
   public:
   // Plain HTTP to host:port; the I/O context must outlive the provider.
   InstanceMetadataCredentialsProvider(std::string host, std::string port, boost::asio::io_context& ioContext);
   InstanceMetadataCredentialsProvider(const InstanceMetadataCredentialsProvider&) = delete;
   InstanceMetadataCredentialsProvider& operator=(const InstanceMetadataCredentialsProvider&) = delete;
   // Callers still waiting are never called.
   ~InstanceMetadataCredentialsProvider() override;

   void getCredentialsAsync(Callback callback) const override;

   class Impl;

   private:
   std::shared_ptr<Impl> impl;
};

}
