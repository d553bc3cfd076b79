// Request signing for the S3 client (Signature Version 4 with the signature in a header) and the
// UTC calendar times of the instance-metadata credentials service.
#pragma once

#include "infra/net/HttpsBackend.hpp"
#include "infra/net/S3Client.hpp"
#include "infra/net/S3CredentialsProvider.hpp"

#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <string_view>

namespace norda::s3 {

using HeaderSet = std::set<HttpHeader, HttpHeaderComparator>;

// The lower-case hexadecimal SHA-256 of the empty payload every request signs.
inline constexpr std::string_view emptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// One reading of the current UTC time in whole seconds, in the two forms a signature uses.
struct SigningTime {
   std::string date;      // "%Y%m%d"
   std::string timestamp; // "%Y%m%dT%H%M%SZ"

   static SigningTime now();
   static SigningTime fromEpochSeconds(std::time_t seconds);
};

// The canonical request text and the names of the headers it signs, joined by ";".
struct CanonicalRequest {
   std::string text;
   std::string signedHeaders;
};

// Adds x-amz-content-sha256, x-amz-date and, with a session token, x-amz-security-token;
// a header of the same name already in the set is kept.
void addSigningHeaders(HeaderSet& headers, const SigningTime& time, std::string_view sessionToken,
                       std::string_view payloadHash);

// The set must not hold "host": the host line is merged in at its sorted place.
CanonicalRequest buildCanonicalRequest(boost::beast::http::verb verb, std::string_view path, std::string_view host,
                                       const HeaderSet& headers, std::string_view payloadHash);

// The "authorization" header. Throws norda::RuntimeException XX000 when hashing fails.
HttpHeader buildAuthorizationHeader(const SigningTime& time, std::string_view region, std::string_view service,
                                    const CanonicalRequest& canonical, std::string_view accessKeyId,
                                    std::string_view secretAccessKey);

// A UTC calendar time with whole seconds, as the metadata service reports expiry times.
class AwsMetadataServiceTime {
   public:
   // Reads "%Y-%m-%dT%H:%M:%SZ"; what follows the Z is ignored. Throws std::runtime_error
   // "Could not parse AwsMetadataServiceTime".
   static AwsMetadataServiceTime parse(std::string_view text);
   static AwsMetadataServiceTime now();
   static AwsMetadataServiceTime fromEpochSeconds(int64_t seconds);

   // "%Y-%m-%dT%H:%M:%SZ", or empty when it does not fit in 20 characters.
   std::string toString() const;
   // n seconds later (earlier when negative), normalised in UTC.
   AwsMetadataServiceTime addSeconds(int32_t n) const;
   int64_t toEpochSeconds() const;
   const std::tm& fields() const { return time; }

   private:
   explicit AwsMetadataServiceTime(const std::tm& fields) : time(fields) {}

   std::tm time{};
};

// later - earlier in whole seconds.
int64_t secondsBetween(const AwsMetadataServiceTime& later, const AwsMetadataServiceTime& earlier);

// The pause before the next attempt after failedAttempts (at least 1) failures: 100 ms doubled
// per failure after the first (the exponent capped at 20), never beyond what is left of the
// retry budget.
std::chrono::milliseconds retryDelay(uint64_t failedAttempts, std::chrono::milliseconds remaining);

// A key the store cannot resolve to another object: a URI path (isValidUriPath) without "." or
// ".." segments and without an encoded dot ("%2e" in either case), which the store would decode
// into one.
bool isSafeObjectKey(std::string_view key);

// The host every request of a client goes to: the endpoint's, or the bucket's below it.
std::string requestHost(AddressingScheme scheme, std::string_view endpointHost, std::string_view bucket);
// The target of a request for the key, which is also the path its signature covers.
std::string requestTarget(AddressingScheme scheme, std::string_view bucket, std::string_view key);

// The exception for a credentials retrieval that ended with status (not Success).
S3Client::S3Exception credentialsFailure(CredentialsProvider::Status status);

}
