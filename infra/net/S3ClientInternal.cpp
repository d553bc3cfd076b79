// Request signing for the S3 client and the UTC calendar times of the instance-metadata service.
#include "infra/net/S3ClientInternal.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Scram.hpp"

#include <boost/beast/http/verb.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <span>
#include <stdexcept>

namespace norda::s3 {

namespace {

// Signs S3 requests with Signature Version 4 and does the calendar, retry and key checks around
// them. A request goes through three steps in order: addSigningHeaders completes the header set,
// buildCanonicalRequest turns it into the text to hash, and buildAuthorizationHeader derives a key
// and signs that text. The same SigningTime and payload hash must go through these steps, since
// the service recomputes the signature from what it receives. The functions keep no state between
// calls, and metadata times are reduced to epoch seconds for arithmetic.
constexpr const char* modulePath = "infra/net/S3ClientInternal";
constexpr std::string_view algorithm = "AWS4-HMAC-SHA256";

std::span<const unsigned char> bytes(std::string_view text) {
   return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string hex(std::span<const unsigned char> data) {
   static constexpr char digits[] = "0123456789abcdef";
   std::string result;
   result.reserve(data.size() * 2);
   for (unsigned char byte : data) {
      result.push_back(digits[byte >> 4]);
      result.push_back(digits[byte & 15]);
   }
   return result;
}

using Digest = std::array<unsigned char, 32>;

Digest hmac(std::span<const unsigned char> key, std::string_view data) {
   Digest result;
   if (!hmacSha256(key, bytes(data), result))
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "Cannot compute HMAC SHA-256 for S3 request: Internal error"));
   return result;
}

struct WipedText {
   std::string text;
   explicit WipedText(std::string_view initial) : text(initial) {}
   // Runs during stack unwinding too. OPENSSL_cleanse is used because a plain memset on memory
   // about to be released may be optimised away.
   ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

struct WipedDigest {
   Digest digest;
   ~WipedDigest() { OPENSSL_cleanse(digest.data(), digest.size()); }
};

std::string_view trimBlanks(std::string_view value) {
   auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
   while (!value.empty() && isBlank(value.front()))
      value.remove_prefix(1);
   while (!value.empty() && isBlank(value.back()))
      value.remove_suffix(1);
   return value;
}

std::tm utcFields(std::time_t seconds) {
   std::tm fields{};
   gmtime_r(&seconds, &fields);
   return fields;
}

std::string format(const std::tm& fields, const char* pattern) {
   char buffer[21];
   size_t length = std::strftime(buffer, sizeof(buffer), pattern, &fields);
   return {buffer, length};
}

std::time_t currentSeconds() {
   return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// Reads a decimal field of exactly the given width within [low, high].
bool readField(std::string_view& text, size_t width, int low, int high, int& value) {
   if (text.size() < width)
      return false;
   // from_chars stops at the first character that is no digit, so for "1:" with width 2 it
   // succeeds with 1; comparing end with the full width rejects that.
   auto [end, error] = std::from_chars(text.data(), text.data() + width, value);
   if (error != std::errc() || end != text.data() + width || value < low || value > high)
      return false;
   text.remove_prefix(width);
   return true;
}

bool readLiteral(std::string_view& text, char literal) {
   if (text.empty() || text.front() != literal)
      return false;
   text.remove_prefix(1);
   return true;
}

}

SigningTime SigningTime::now() {
   return fromEpochSeconds(currentSeconds());
}

// One clock reading feeds both strings, so a call around midnight cannot pair the old date with
// the new day's timestamp.
SigningTime SigningTime::fromEpochSeconds(std::time_t seconds) {
   std::tm fields = utcFields(seconds);
   return {format(fields, "%Y%m%d"), format(fields, "%Y%m%dT%H%M%SZ")};
}

void addSigningHeaders(HeaderSet& headers, const SigningTime& time, std::string_view sessionToken,
                       std::string_view payloadHash) {
   headers.insert({"x-amz-content-sha256", std::string(payloadHash)});
   headers.insert({"x-amz-date", time.timestamp});
   if (!sessionToken.empty())
      headers.insert({"x-amz-security-token", std::string(sessionToken)});
}

CanonicalRequest buildCanonicalRequest(boost::beast::http::verb verb, std::string_view path, std::string_view host,
                                       const HeaderSet& headers, std::string_view payloadHash) {
   CanonicalRequest result;
   std::string& text = result.text;
   text.append(boost::beast::http::to_string(verb)).push_back('\n');
   text.append(path).push_back('\n');
   // This empty line is the query string of the canonical form, so path must carry no query of its
   // own.
   text.push_back('\n');

   auto emit = [&](std::string_view name, std::string_view value) {
      text.append(name).push_back(':');
      text.append(trimBlanks(value)).push_back('\n');
      if (!result.signedHeaders.empty())
         result.signedHeaders.push_back(';');
      result.signedHeaders.append(name);
   };
   const HttpHeader hostHeader{"host", {}};
   bool hostEmitted = false;
   for (const HttpHeader& header : headers) {
      // The first header that sorts after host triggers the host line: with content-type and
      // x-amz-date the signed list reads content-type;host;x-amz-date. If none sorts after it, the
      // check below the loop adds it last.
      if (!hostEmitted && HttpHeaderComparator()(hostHeader, header)) {
         emit("host", host);
         hostEmitted = true;
      }
      emit(header.name, header.value);
   }
   if (!hostEmitted)
      emit("host", host);

   text.push_back('\n');
   text.append(result.signedHeaders).push_back('\n');
   text.append(payloadHash);
   return result;
}

HttpHeader buildAuthorizationHeader(const SigningTime& time, std::string_view region, std::string_view service,
                                    const CanonicalRequest& canonical, std::string_view accessKeyId,
                                    std::string_view secretAccessKey) {
   // The scope holds the same date, region and service, in the same order, as the key derivation
   // below. If the two differed, the service would derive another key and reject the signature.
   std::string scope = time.date;
   scope.append("/").append(region).append("/").append(service).append("/aws4_request");

   Digest requestHash;
   if (!sha256(bytes(canonical.text), requestHash))
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "Cannot compute SHA-256 for S3 request: Internal error"));
   std::string stringToSign(algorithm);
   stringToSign.append("\n").append(time.timestamp).append("\n").append(scope).append("\n").append(hex(requestHash));

   // The secret and the keys derived from it are wiped on every way out.
   WipedText secretKey("AWS4");
   secretKey.text.append(secretAccessKey);
   WipedDigest key{hmac(bytes(secretKey.text), time.date)};
   // Each digest is the key of the next HMAC, so the order date, region, service, "aws4_request"
   // must not change. The call returns before the assignment overwrites the key it was reading.
   key.digest = hmac(key.digest, region);
   key.digest = hmac(key.digest, service);
   key.digest = hmac(key.digest, "aws4_request");
   std::string signature = hex(hmac(key.digest, stringToSign));

   std::string value(algorithm);
   value.append(" Credential=").append(accessKeyId).append("/").append(scope);
   value.append(",SignedHeaders=").append(canonical.signedHeaders);
   value.append(",Signature=").append(signature);
   return {"authorization", std::move(value)};
}

AwsMetadataServiceTime AwsMetadataServiceTime::parse(std::string_view text) {
   std::tm fields{};
   int year = 0;
   bool ok = readField(text, 4, 0, 9999, year) && readLiteral(text, '-') &&
             readField(text, 2, 1, 12, fields.tm_mon) && readLiteral(text, '-') &&
             readField(text, 2, 1, 31, fields.tm_mday) && readLiteral(text, 'T') &&
             readField(text, 2, 0, 23, fields.tm_hour) && readLiteral(text, ':') &&
             readField(text, 2, 0, 59, fields.tm_min) && readLiteral(text, ':') &&
             readField(text, 2, 0, 60, fields.tm_sec) && readLiteral(text, 'Z');
   if (!ok)
      throw std::runtime_error("Could not parse AwsMetadataServiceTime");
   // tm_year counts from 1900 and tm_mon from 0, so 2024-03 is stored as 124 and 2. The trip
   // through epoch seconds also normalises: 23:59:60 turns into 00:00:00 of the next day.
   fields.tm_year = year - 1900;
   fields.tm_mon -= 1;
   // Day of week and day of year follow from the date.
   return fromEpochSeconds(AwsMetadataServiceTime(fields).toEpochSeconds());
}

AwsMetadataServiceTime AwsMetadataServiceTime::now() {
   return AwsMetadataServiceTime(utcFields(currentSeconds()));
}

AwsMetadataServiceTime AwsMetadataServiceTime::fromEpochSeconds(int64_t seconds) {
   return AwsMetadataServiceTime(utcFields(static_cast<std::time_t>(seconds)));
}

std::string AwsMetadataServiceTime::toString() const {
   char buffer[21];
   size_t length = std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &time);
   return {buffer, length};
}

AwsMetadataServiceTime AwsMetadataServiceTime::addSeconds(int32_t n) const {
   return fromEpochSeconds(toEpochSeconds() + n);
}

int64_t AwsMetadataServiceTime::toEpochSeconds() const {
   // timegm normalises the struct it is given, so it works on a copy and this const method leaves
   // time alone.
   std::tm copy = time;
   copy.tm_isdst = 0;
   return static_cast<int64_t>(timegm(&copy));
}

int64_t secondsBetween(const AwsMetadataServiceTime& later, const AwsMetadataServiceTime& earlier) {
   return later.toEpochSeconds() - earlier.toEpochSeconds();
}

std::chrono::milliseconds retryDelay(uint64_t failedAttempts, std::chrono::milliseconds remaining) {
   // Zero is treated like one failure, which keeps the unsigned subtraction from wrapping.
   // Failures 1, 2 and 4 give 100, 200 and 800 ms; from 21 on the shift stays at 20, far from
   // overflowing. A negative remaining ends as 0.
   const uint64_t exponent = std::min<uint64_t>(failedAttempts == 0 ? 0 : failedAttempts - 1, 20);
   return std::max(std::chrono::milliseconds(0), std::min(std::chrono::milliseconds(100LL << exponent), remaining));
}

bool isSafeObjectKey(std::string_view key) {
   if (!isValidUriPath(key)) return false;
   // Adding 2 to i, instead of subtracting it from the size, avoids wrapping for keys shorter than
   // two characters. An encoded dot is refused anywhere, so "/a%2etxt" fails too.
   for (size_t i = 0; i + 2 < key.size(); ++i)
      if (key[i] == '%' && key[i + 1] == '2' && (key[i + 2] == 'e' || key[i + 2] == 'E')) return false;
   // Every segment between two slashes, or after the last one.
   for (size_t begin = 1; begin <= key.size();) {
      // For "/a/../b" begin goes from 1 to 3, where the segment ".." ends the scan with false.
      // Whole segments are compared, so "/a..b" gets through this loop; after a trailing slash the
      // last segment is empty and passes.
      size_t end = std::min(key.find('/', begin), key.size());
      std::string_view segment = key.substr(begin, end - begin);
      if (segment == "." || segment == "..") return false;
      begin = end + 1;
   }
   return true;
}

S3Client::S3Exception credentialsFailure(CredentialsProvider::Status status) {
   // There is no default label, so compilers can warn about a Status added later. Success has no
   // error of its own and gets the general text, as does a value outside the enum.
   switch (status) {
      case CredentialsProvider::Status::TimedOut:
         return S3Client::S3Exception(
            LocalizedString(modulePath, "Timed out trying to retrieve credentials from instance metadata service"));
      case CredentialsProvider::Status::Failed:
      case CredentialsProvider::Status::Success:
         break;
   }
   return S3Client::S3Exception(LocalizedString(modulePath, "Unable to retrieve credentials from instance metadata service"));
}

}
