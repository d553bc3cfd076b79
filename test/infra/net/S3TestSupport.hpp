// Loopback stand-ins for the object store and the instance-metadata service, for the tests of the S3 client and its credentials.
#pragma once

#include "HttpTestSupport.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norda::test {

struct S3TestKeys {
   std::string accessKeyId;
   std::string secretAccessKey;
   // Empty for none; otherwise every request must carry and sign it.
   std::string sessionToken;
};

// Recomputes the Signature Version 4 of a request from what arrived, with code of its own, and
// returns what is wrong with it, or nothing when the signature matches.
std::optional<std::string> checkSignature(const RecordedRequest& request, const S3TestKeys& keys, const std::string& region);

// Answers a test server gives, in order, before it answers normally again. Not synchronised:
// its server's lock guards it.
class AnswerScript {
   public:
   void add(std::vector<CannedResponse> answers) { pending.insert(pending.end(), answers.begin(), answers.end()); }
   std::optional<CannedResponse> next();

   private:
   std::deque<CannedResponse> pending;
};

// An object store on 127.0.0.1 over TLS (a certificate made for the test) with path-style
// addressing: it checks every request's signature (403 SignatureDoesNotMatch when it is wrong),
// serves byte ranges of its objects with 206, and 404 NoSuchKey for other keys. Scripted answers
// are given, in order, before the store answers normally again.
class S3TestServer {
   public:
   S3TestServer(S3TestKeys keys, std::string region, std::string bucket);

   void putObject(const std::string& key, std::string bytes);
   void script(std::vector<CannedResponse> answers);
   // How long every normal answer waits.
   void setDelay(std::chrono::milliseconds delay);

   std::string portText() const { return server.portText(); }
   // A client context that trusts this server's certificate.
   std::shared_ptr<boost::asio::ssl::context> clientTlsContext() const;
   // The server's certificate, for clients that read their trust from files.
   const std::string& certificatePem() const { return certificate.certificatePem; }
   std::vector<RecordedRequest> requests() { return server.requests(); }
   // Every signature problem seen, scripted answers included.
   std::vector<std::string> signatureProblems();

   private:
   CannedResponse respond(const RecordedRequest& request);

   const S3TestKeys keys;
   const std::string region;
   const std::string bucket;
   TestCertificate certificate;
   std::mutex mutex;
   std::map<std::string, std::string> objects;
   AnswerScript scripted;
   std::chrono::milliseconds delay{0};
   std::vector<std::string> problems;
   // Last: it serves from its own thread until it is destroyed, first of all members.
   LocalHttpServer server;
};

// The path of the role list of the metadata service.
inline constexpr const char* metadataRolePath = "/latest/meta-data/iam/security-credentials";

// A credentials document of the metadata service.
std::string metadataDocument(const std::string& code, const std::string& accessKeyId, const std::string& secret,
                             const std::string& token, const std::string& expiration, const std::string& lastUpdated);
// The metadata service's text of the current UTC time moved by the given seconds.
std::string metadataTime(int32_t secondsFromNow);

// The instance-metadata service on 127.0.0.1 over plain HTTP: the role name and the role's
// credentials document; other paths are 404. Scripted answers come first, in order.
class MetadataTestServer {
   public:
   MetadataTestServer();

   void setRole(std::string body);
   void setDocument(std::string document);
   void script(std::vector<CannedResponse> answers);
   void setDelay(std::chrono::milliseconds delay);

   std::string portText() const { return server.portText(); }
   size_t roleRequests();
   size_t documentRequests();

   private:
   CannedResponse respond(const RecordedRequest& request);

   std::mutex mutex;
   std::string role = "norda-test-role";
   std::string document;
   AnswerScript scripted;
   std::chrono::milliseconds delay{0};
   size_t roleCount = 0;
   size_t documentCount = 0;
   LocalHttpServer server;
};

}
