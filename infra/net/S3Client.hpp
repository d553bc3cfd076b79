// Ranged reads of the objects of one S3 bucket over HTTPS, signed per attempt and retried with back-off.
#pragma once

#include "infra/net/S3AddressingScheme.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}

namespace norda {

extern Setting<bool> logS3Access;                                // log_s3_access
extern Setting<bool> logS3AccessDebug;                           // log_s3_access_debug
extern Setting<unsigned long long> logS3MaxErrorResponseLength;  // log_s3_max_error_response_length
// Also the retry window of the instance-metadata credentials.
extern Setting<std::chrono::milliseconds> s3MaxRetryDuration;    // s3_max_retry_duration
extern Setting<std::string> s3SpuriousErrorPattern;              // s3_spurious_error_pattern

}

namespace norda::s3 {

class CredentialsProvider;
class RetryClock;

class S3Client {
   public:
   // A failed read: always SQL state 58030, with the HTTP status of the failing response (0 when
   // there was none) and the server's answer or a short description of what went wrong.
   class S3Exception : public RuntimeException {
      public:
      explicit S3Exception(LocalizedString&& message);
      S3Exception(LocalizedString&& message, int32_t httpStatusCode, std::string serverResponse);

      int32_t httpStatusCode = 0;
      std::string serverResponse;
   };

   using SuccessCallback = std::function<void(std::string&&)>;
   using FailureCallback = std::function<void(std::exception_ptr)>;

   // The public endpoint, the default of the configuration's "s3-host".
   static constexpr std::string_view defaultHost = "s3.amazonaws.com";

   // The credentials provider, the I/O context and the retry clock (the steady one when none is given)
   // must outlive the client; the TLS context decides how the endpoint's certificate is verified.
   S3Client(std::string host, std::string region, CredentialsProvider* credentials, boost::asio::io_context& ioContext,
            AddressingScheme addressingScheme, std::string bucket, std::string port,
            std::shared_ptr<boost::asio::ssl::context> tlsContext, RetryClock* clock = nullptr);
   S3Client(const S3Client&) = delete;
   S3Client& operator=(const S3Client&) = delete;
   // Every request started must have completed.
   ~S3Client();

   // Both reads take a key that starts with "/" and is a plain URI path, and a size of at least
   // 1. A key with a "." or ".." segment or an encoded dot is refused with 58S01 before anything
   // is sent, since the store would resolve it to another object.

   // Reads size bytes from offset into buffer; waits, so never from a network thread. Throws
   // S3Exception, also when no credentials could be had.
   void get(std::string_view key, void* buffer, uint64_t size, uint64_t offset);
   // Starts the read and returns. Exactly one callback runs later on a network thread: onSuccess
   // with exactly size bytes, or onFailure, also when no credentials could be had or the
   // request could not be signed.
   void asyncGet(std::string_view key, uint64_t size, uint64_t offset, SuccessCallback onSuccess, FailureCallback onFailure);

   class Impl;

   private:
   std::unique_ptr<Impl> impl;
};

}
