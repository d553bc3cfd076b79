// Loopback stand-ins for the object store and the instance-metadata service, with a signature check of their own.
#include "S3TestSupport.hpp"

#include "infra/net/HttpsBackend.hpp"
#include "infra/net/S3ClientInternal.hpp"
#include "infra/net/TlsContext.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace norda::test {

namespace {

// Plays the object store and the metadata service over HTTP, answering from in-memory state that
// tests may change between or during requests. Both servers hand a request to their respond
// method, which holds the mutex throughout, updates its records, and then lets a scripted answer
// go ahead of the regular one. The object store also recomputes the AWS Signature Version 4 from
// the request as received, so the client's signing is checked against separate code. The metadata
// server tells role lookups from document lookups by path and counts both. A delay set on a server
// affects regular answers only.
std::string toHex(const unsigned char* data, size_t length) {
   static constexpr char digits[] = "0123456789abcdef";
   std::string text;
   for (size_t i = 0; i < length; ++i) {
      text.push_back(digits[data[i] >> 4]);
      text.push_back(digits[data[i] & 15]);
   }
   return text;
}

std::string sha256Hex(const std::string& data) {
   unsigned char digest[SHA256_DIGEST_LENGTH];
   SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
   return toHex(digest, sizeof(digest));
}

// Returns the raw digest, not hex, because checkSignature feeds it back in as the next key. The
// explicit length matters: the digest may contain zero bytes.
std::string hmacSha256(const std::string& key, const std::string& data) {
   unsigned char digest[EVP_MAX_MD_SIZE];
   unsigned int length = 0;
   if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
             data.size(), digest, &length))
      throw std::runtime_error("HMAC");
   return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string lowerCase(std::string text) {
   // The cast to unsigned char is needed because tolower is undefined for negative values other
   // than EOF.
   for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   return text;
}

std::string trimmed(const std::string& text) {
   const size_t begin = text.find_first_not_of(" \t");
   if (begin == std::string::npos) return "";
   // For " a b\t" the first kept index is 1 and the last is 3, so three characters, "a b", remain.
   // Inner spaces are left alone.
   return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The caller passes the name already in lower case; only the received name is converted. If a
// field occurs twice, the first one counts.
std::optional<std::string> field(const RecordedRequest& request, const std::string& lowerName) {
   for (const auto& [name, value] : request.fields)
      if (lowerCase(name) == lowerName) return value;
   return std::nullopt;
}

// Keeps empty parts: "a;" gives "a" and "", and an empty text gives one empty part, so the result
// is never empty.
std::vector<std::string> split(const std::string& text, char separator) {
   std::vector<std::string> parts;
   size_t begin = 0;
   for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1) parts.push_back(text.substr(begin, end - begin));
   parts.push_back(text.substr(begin));
   return parts;
}

std::string xmlError(const std::string& code) {
   return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>test store</Message></Error>";
}

// "bytes=first-last" with last clipped to the object; nothing for any other form.
std::optional<std::pair<uint64_t, uint64_t>> parseRange(const std::string& text) {
   const std::string prefix = "bytes=";
   if (text.rfind(prefix, 0) != 0) return std::nullopt;
   const size_t dash = text.find('-', prefix.size());
   if (dash == std::string::npos) return std::nullopt;
   // Each number must fill its side of the dash completely. "bytes=0-9" gives 0 and 9, while
   // "bytes=5-", "bytes=-5" and "bytes=0-1,3-4" give nothing, as a side is empty or characters are
   // left over.
   uint64_t first = 0, last = 0;
   auto [firstEnd, firstError] = std::from_chars(text.data() + prefix.size(), text.data() + dash, first);
   auto [lastEnd, lastError] = std::from_chars(text.data() + dash + 1, text.data() + text.size(), last);
   if (firstError != std::errc() || lastError != std::errc() || firstEnd != text.data() + dash ||
       lastEnd != text.data() + text.size() || last < first)
      return std::nullopt;
   return std::make_pair(first, last);
}

}

// Takes answers from the front, one per call, and returns nothing once they run out. It does no
// locking itself; both respond methods call it with their mutex held.
std::optional<CannedResponse> AnswerScript::next() {
   if (pending.empty()) return std::nullopt;
   CannedResponse answer = std::move(pending.front());
   pending.pop_front();
   return answer;
}

// Returns nothing when the signature is right, otherwise a text naming the first problem. Later
// steps rely on earlier ones: the hash is known to match the body before it enters the canonical
// request, and the scope is known to have five parts before they are used.
std::optional<std::string> checkSignature(const RecordedRequest& request, const S3TestKeys& keys, const std::string& region) {
   const std::optional<std::string> authorization = field(request, "authorization");
   const std::optional<std::string> amzDate = field(request, "x-amz-date");
   const std::optional<std::string> payloadHash = field(request, "x-amz-content-sha256");
   if (!authorization || !amzDate || !payloadHash) return "authorization, x-amz-date or x-amz-content-sha256 missing";
   // Ties the signed hash to the bytes received; the signature itself covers only this field, not
   // the body.
   if (*payloadHash != sha256Hex(request.body)) return "payload hash does not match the body";

   const std::string algorithm = "AWS4-HMAC-SHA256 ";
   if (authorization->rfind(algorithm, 0) != 0) return "unknown algorithm: " + *authorization;
   std::string credential, signedHeaders, signature;
   // Splits at bare commas without trimming, so a space after a comma becomes part of the name and
   // is reported as an unknown part.
   for (const std::string& part : split(authorization->substr(algorithm.size()), ',')) {
      const size_t equals = part.find('=');
      if (equals == std::string::npos) return "malformed authorization part: " + part;
      const std::string name = part.substr(0, equals), value = part.substr(equals + 1);
      if (name == "Credential") credential = value;
      else if (name == "SignedHeaders") signedHeaders = value;
      else if (name == "Signature") signature = value;
      else return "unknown authorization part: " + part;
   }
   const std::vector<std::string> scope = split(credential, '/');
   // The size test comes first and guards the indexing. The date in the scope must be the first
   // eight characters of x-amz-date, so 20240102T030405Z requires 20240102.
   if (scope.size() != 5 || scope[0] != keys.accessKeyId || scope[1] != amzDate->substr(0, 8) || scope[2] != region ||
       scope[3] != "s3" || scope[4] != "aws4_request")
      return "unexpected credential scope: " + credential;

   const std::vector<std::string> names = split(signedHeaders, ';');
   // Sorting brings equal names together, so comparing neighbours is enough to find duplicates.
   if (!std::is_sorted(names.begin(), names.end()) || std::adjacent_find(names.begin(), names.end()) != names.end())
      return "signed headers not sorted and unique: " + signedHeaders;
   std::vector<std::string> required = {"host", "x-amz-content-sha256", "x-amz-date"};
   if (!keys.sessionToken.empty()) {
      required.push_back("x-amz-security-token");
      // An absent field compares unequal to any string, so a missing token and a wrong one both
      // end here.
      if (field(request, "x-amz-security-token") != keys.sessionToken) return "session token missing or wrong";
   }
   for (const std::string& name : required)
      if (std::find(names.begin(), names.end(), name) == names.end()) return name + " is not signed";

   // Without a query, find gives npos: substr then takes the whole target as the path, and the
   // query line stays empty. Path and query are used exactly as sent, neither re-encoded nor
   // sorted.
   const size_t query = request.target.find('?');
   std::string canonical = request.method + "\n" + request.target.substr(0, query) + "\n" +
                           (query == std::string::npos ? "" : request.target.substr(query + 1)) + "\n";
   for (const std::string& name : names) {
      if (name != lowerCase(name)) return "signed header not in lower case: " + name;
      const std::optional<std::string> value = field(request, name);
      if (!value) return "signed header not sent: " + name;
      // Header lines follow the order of the signed list, which was checked to be sorted, and end
      // in a newline each. The extra newline added after the loop makes the blank line that the
      // format requires.
      canonical += name + ":" + trimmed(*value) + "\n";
   }
   canonical += "\n" + signedHeaders + "\n" + *payloadHash;

   const std::string scopeText = scope[1] + "/" + region + "/s3/aws4_request";
   const std::string stringToSign = "AWS4-HMAC-SHA256\n" + *amzDate + "\n" + scopeText + "\n" + sha256Hex(canonical);
   // The signing key is a chain: the secret signs the date, that result signs the region, then the
   // service, then the closing word. Changing the order gives a different key.
   std::string key = hmacSha256("AWS4" + keys.secretAccessKey, scope[1]);
   key = hmacSha256(key, region);
   key = hmacSha256(key, "s3");
   key = hmacSha256(key, "aws4_request");
   const std::string expected = hmacSha256(key, stringToSign);
   if (signature != toHex(reinterpret_cast<const unsigned char*>(expected.data()), expected.size()))
      return "signature does not match";
   return std::nullopt;
}

// Members are initialised in the order the class declares them, so certificate must be declared
// before server, which is built from it. The handler captures this, so the object must stay at its
// address while the server can call it.
S3TestServer::S3TestServer(S3TestKeys keys, std::string region, std::string bucket)
   : keys(std::move(keys)), region(std::move(region)), bucket(std::move(bucket)),
     certificate(makeSelfSignedCertificate({"localhost"}, {"127.0.0.1"})), server(certificate) {
   server.setResponse([this](const RecordedRequest& request) { return respond(request); });
}

// The key must begin with a slash, because respond looks objects up by the part of the target that
// starts at the slash after the bucket. An existing object is replaced.
void S3TestServer::putObject(const std::string& key, std::string bytes) {
   std::lock_guard lock(mutex);
   objects[key] = std::move(bytes);
}

void S3TestServer::script(std::vector<CannedResponse> answers) {
   std::lock_guard lock(mutex);
   scripted.add(std::move(answers));
}

void S3TestServer::setDelay(std::chrono::milliseconds newDelay) {
   std::lock_guard lock(mutex);
   delay = newDelay;
}

std::shared_ptr<boost::asio::ssl::context> S3TestServer::clientTlsContext() const {
   auto context = HttpsBackend::createSslContext(HttpsBackend::CertificateVerification::systemRoots);
   // Adds this server's self-signed certificate to the trusted ones, so that a client can accept
   // it with verification left on.
   telemetry::addCertificatesFromPem(context->native_handle(), certificate.certificatePem);
   return context;
}

// Hands out a copy made under the lock, so the caller can read it while requests go on.
std::vector<std::string> S3TestServer::signatureProblems() {
   std::lock_guard lock(mutex);
   return problems;
}

CannedResponse S3TestServer::respond(const RecordedRequest& request) {
   std::lock_guard lock(mutex);
   const std::optional<std::string> problem = checkSignature(request, keys, region);
   // Recorded before the script is consulted, so a badly signed request is noted even when it
   // receives a scripted answer.
   if (problem) problems.push_back(*problem);
   if (auto answer = scripted.next()) return *answer;
   CannedResponse answer;
   answer.delay = delay;
   if (problem) {
      answer.status = 403;
      answer.body = xmlError("SignatureDoesNotMatch");
      answer.contentType = "application/xml";
      return answer;
   }
   const std::string prefix = "/" + bucket + "/";
   // For bucket "b" the prefix "/b/" has length 3, so "/b/dir/x" is cut at index 2 and looked up
   // as "/dir/x".
   auto object = request.target.rfind(prefix, 0) == 0 ? objects.find(request.target.substr(prefix.size() - 1)) : objects.end();
   if (request.method != "GET" || object == objects.end()) {
      answer.status = 404;
      answer.body = xmlError("NoSuchKey");
      answer.contentType = "application/xml";
      return answer;
   }
   // A request without a range yields an empty text, which does not parse, so it gets 416 rather
   // than the whole object. An empty object also ends here, as no start lies below its size.
   const auto range = parseRange(field(request, "range").value_or(""));
   if (!range || range->first >= object->second.size()) {
      answer.status = 416;
      answer.body = xmlError("InvalidRange");
      answer.contentType = "application/xml";
      return answer;
   }
   // The end is clipped to the object: for 10 bytes and a range of 4-99, last becomes 9 and 6
   // bytes are returned. The check above ensures that the size is not zero, so subtracting 1
   // cannot wrap.
   const uint64_t last = std::min<uint64_t>(range->second, object->second.size() - 1);
   answer.status = 206;
   answer.body = object->second.substr(range->first, last - range->first + 1);
   answer.contentType = "application/octet-stream";
   return answer;
}

// Values are inserted without escaping, so they must not contain quotes or backslashes if the
// result is to be valid JSON.
std::string metadataDocument(const std::string& code, const std::string& accessKeyId, const std::string& secret,
                             const std::string& token, const std::string& expiration, const std::string& lastUpdated) {
   return "{\"Code\": \"" + code + "\", \"LastUpdated\": \"" + lastUpdated + "\", \"Type\": \"AWS-HMAC\", \"AccessKeyId\": \"" +
          accessKeyId + "\", \"SecretAccessKey\": \"" + secret + "\", \"Token\": \"" + token + "\", \"Expiration\": \"" +
          expiration + "\"}";
}

// Reads the clock on each call, so two calls with the same offset can give different texts.
std::string metadataTime(int32_t secondsFromNow) {
   return s3::AwsMetadataServiceTime::now().addSeconds(secondsFromNow).toString();
}

MetadataTestServer::MetadataTestServer() : server(std::nullopt) {
   server.setResponse([this](const RecordedRequest& request) { return respond(request); });
}

void MetadataTestServer::setRole(std::string body) {
   std::lock_guard lock(mutex);
   role = std::move(body);
}

void MetadataTestServer::setDocument(std::string newDocument) {
   std::lock_guard lock(mutex);
   document = std::move(newDocument);
}

void MetadataTestServer::script(std::vector<CannedResponse> answers) {
   std::lock_guard lock(mutex);
   scripted.add(std::move(answers));
}

// Applies to the role and the document request separately, so a full retrieval waits twice.
void MetadataTestServer::setDelay(std::chrono::milliseconds newDelay) {
   std::lock_guard lock(mutex);
   delay = newDelay;
}

size_t MetadataTestServer::roleRequests() {
   std::lock_guard lock(mutex);
   return roleCount;
}

size_t MetadataTestServer::documentRequests() {
   std::lock_guard lock(mutex);
   return documentCount;
}

CannedResponse MetadataTestServer::respond(const RecordedRequest& request) {
   std::lock_guard lock(mutex);
   const std::string rolePath = metadataRolePath;
   const bool isRole = request.target == rolePath;
   // The slash is part of the comparison, so a longer path that merely begins with the same
   // characters does not count as a document request.
   const bool isDocument = !isRole && request.target.rfind(rolePath + "/", 0) == 0;
   // Counting comes before the script, so requests answered with a scripted error are included in
   // the totals that the retry tests check.
   if (isRole) ++roleCount;
   if (isDocument) ++documentCount;
   if (auto answer = scripted.next()) return *answer;
   if (isRole) return CannedResponse{200, role, "text/plain", delay};
   // The document is served only under the role currently set; another role name is counted as a
   // document request but gets 404.
   if (isDocument && request.target == rolePath + "/" + role) return CannedResponse{200, document, "application/json", delay};
   return CannedResponse{404, "not found", "text/plain", delay};
}

}
