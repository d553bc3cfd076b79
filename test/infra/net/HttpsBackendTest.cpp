// Tests of the HTTPS client against loopback servers.
#include "infra/net/HttpsBackend.hpp"

#include "HttpTestSupport.hpp"
#include "infra/net/TlsContext.hpp"

#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <set>
#include <vector>

namespace norda::test {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

// Bounds the wait for a callback that does not come. It is far above the 200 ms client timeout
// used below, so reaching it means a hang and not a slow machine.
constexpr auto safetyWait = 30s;

// Makes the asynchronous client synchronous: the callback fulfils the promise on the thread that
// runs the client's context, and the test thread waits for it. That context must therefore already
// be run by another thread, such as an IoRunner's. The content type is fixed to text/plain, which
// is what tests see unless their headers replace it.
HttpResult sendAndWait(HttpsBackend& client, http::verb verb, const std::vector<HttpHeader>& headers, std::string body,
                       std::string_view target = "/upload") {
   std::promise<HttpResult> promise;
   auto future = promise.get_future();
   client.sendRequest(verb, target, headers, "text/plain", std::move(body),
                      [&promise](HttpResult&& result) { promise.set_value(std::move(result)); });
   EXPECT_EQ(future.wait_for(safetyWait), std::future_status::ready);
   return future.get();
}

// Adds the certificate to the system roots as one more trusted root. Being self-signed it is its
// own issuer, so that completes the chain. The host name is still checked, as the
// CertificateForAnotherHost case shows.
std::shared_ptr<boost::asio::ssl::context> trustingContext(const TestCertificate& certificate) {
   auto context = HttpsBackend::createSslContext(HttpsBackend::CertificateVerification::systemRoots);
   telemetry::addCertificatesFromPem(context->native_handle(), certificate.certificatePem);
   return context;
}

TEST(HttpsBackendTest, PostsOverTlsToAnExplicitlyTrustedServer) {
   const TestCertificate certificate = makeSelfSignedCertificate({"localhost"}, {"127.0.0.1"});
   LocalHttpServer server(certificate);
   // Status, body and type all differ from the server's default answer of 200, "ok" and
   // text/plain, so the checks below cannot pass by falling back to it.
   server.setResponse([](const RecordedRequest&) { return CannedResponse{201, "created", "application/json"}; });
   IoRunner io;
   HttpsBackend client("127.0.0.1", server.portText(), io.context(), trustingContext(certificate));

   const HttpResult result = sendAndWait(client, http::verb::post, {{"X-Trace", "7"}}, "payload");
   EXPECT_FALSE(result.failed) << result.errorMessage.original();
   EXPECT_EQ(result.statusCode, http::status::created);
   EXPECT_EQ(result.body, "created");
   EXPECT_EQ(result.contentType, "application/json");
   EXPECT_TRUE(result.errorMessage.empty());

   const auto requests = server.requests();
   ASSERT_EQ(requests.size(), 1u);
   const RecordedRequest& seen = requests[0];
   EXPECT_EQ(seen.method, "POST");
   EXPECT_EQ(seen.target, "/upload");
   EXPECT_EQ(seen.body, "payload");
   // The host stands alone, without the port, although the server listens on a port of the
   // system's choice.
   EXPECT_EQ(seen.field("Host"), "127.0.0.1");
   EXPECT_EQ(seen.field("User-Agent"), "Boost.Beast/277");
   EXPECT_EQ(seen.field("Content-Type"), "text/plain");
   EXPECT_EQ(seen.field("Cache-Control"), "no-cache");
   EXPECT_EQ(seen.field("X-Trace"), "7");
   // Counts the bytes of "payload", which are seven; that the X-Trace value is also "7" is a
   // coincidence.
   EXPECT_EQ(seen.field("Content-Length"), "7");
   // Address literals are never sent as server name.
   EXPECT_EQ(seen.serverName, "");
}

TEST(HttpsBackendTest, SendsTheHostNameAsServerNameIndication) {
   // The certificate names no address, so verification can succeed just through the DNS name the
   // client was given.
   const TestCertificate certificate = makeSelfSignedCertificate({"localhost"}, {});
   LocalHttpServer server(certificate);
   IoRunner io;
   HttpsBackend client("localhost", server.portText(), io.context(), trustingContext(certificate));

   const HttpResult result = sendAndWait(client, http::verb::get, {}, "");
   EXPECT_FALSE(result.failed) << result.errorMessage.original();
   const auto requests = server.requests();
   ASSERT_EQ(requests.size(), 1u);
   // The server stores the name during the handshake and copies it into the request it records
   // afterwards.
   EXPECT_EQ(requests[0].serverName, "localhost");
   EXPECT_EQ(requests[0].field("Host"), "localhost");
}

// The name lists go into the server's certificate, and trusted decides whether the client gets
// that certificate as a root. The name becomes the suffix of the test's name.
struct RefusedPeerCase {
   const char* name;
   std::vector<std::string> dnsNames;
   std::vector<std::string> ipAddresses;
   bool trusted;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case by name instead
// of dumping its bytes. The other case types below do the same.
void PrintTo(const RefusedPeerCase& c, std::ostream* out) { *out << c.name; }

class HttpsBackendRefusedPeerTest : public testing::TestWithParam<RefusedPeerCase> {};

TEST_P(HttpsBackendRefusedPeerTest, FailsInTheHandshake) {
   const TestCertificate certificate = makeSelfSignedCertificate(GetParam().dnsNames, GetParam().ipAddresses);
   LocalHttpServer server(certificate);
   IoRunner io;
   auto context = GetParam().trusted ? trustingContext(certificate)
                                     : HttpsBackend::createSslContext(HttpsBackend::CertificateVerification::systemRoots);
   HttpsBackend client("127.0.0.1", server.portText(), io.context(), context);

   const HttpResult result = sendAndWait(client, http::verb::get, {}, "");
   EXPECT_TRUE(result.failed);
   // No response was received, so there is no status to report.
   EXPECT_EQ(result.statusCode, http::status::unknown);
   EXPECT_TRUE(result.body.empty());
   // rfind with position 0 matches just at the start, so this tests for a prefix. The rest of the
   // message comes from the TLS library and is left open.
   EXPECT_EQ(std::string(result.errorMessage.original()).rfind("Error during HTTP communication 'handshake': ", 0), 0u)
      << result.errorMessage.original();
   // The server records a request after a completed handshake and a full read, so an empty list
   // shows that no request got through to the peer that was refused.
   EXPECT_TRUE(server.requests().empty());
}

// Each case has a single reason to fail. The first certificate names the right address but is not
// trusted; the second is trusted but does not name 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(Peers, HttpsBackendRefusedPeerTest,
                         testing::Values(RefusedPeerCase{"UntrustedCertificate", {"localhost"}, {"127.0.0.1"}, false},
                                         RefusedPeerCase{"CertificateForAnotherHost", {"localhost"}, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpsBackendTest, AcceptsAnyCertificateOnlyWhenVerificationIsSwitchedOff) {
   const TestCertificate certificate = makeSelfSignedCertificate({"elsewhere.test"}, {});
   LocalHttpServer server(certificate);
   IoRunner io;
   HttpsBackend client("127.0.0.1", server.portText(), io.context(),
                       HttpsBackend::createSslContext(HttpsBackend::CertificateVerification::none));
   const HttpResult result = sendAndWait(client, http::verb::get, {}, "");
   EXPECT_FALSE(result.failed) << result.errorMessage.original();
}

// The step is the one the client is expected to be stuck in, as its error message spells it.
struct SilentPeerCase {
   const char* name;
   bool tls;
   const char* step;
};

void PrintTo(const SilentPeerCase& c, std::ostream* out) { *out << c.name; }

class HttpsBackendSilentPeerTest : public testing::TestWithParam<SilentPeerCase> {};

// The silent server accepts the TCP connection, so connecting succeeds and the client hangs in the
// first step that needs bytes from the peer: the handshake over TLS, the read over plain HTTP.
TEST_P(HttpsBackendSilentPeerTest, TimesOutInThePendingStep) {
   const TestCertificate certificate = makeSelfSignedCertificate({}, {"127.0.0.1"});
   LocalHttpServer server(GetParam().tls ? std::optional(certificate) : std::nullopt, LocalHttpServer::Mode::Silent);
   IoRunner io;
   // The plain and the TLS client use different constructors, so the choice made at run time needs
   // a pointer. Both get a timeout of 200 ms to keep the test short.
   std::unique_ptr<HttpsBackend> client =
      GetParam().tls ? std::make_unique<HttpsBackend>("127.0.0.1", server.portText(), io.context(), trustingContext(certificate), 200ms)
                     : std::make_unique<HttpsBackend>("127.0.0.1", server.portText(), io.context(), 200ms);

   const HttpResult result = sendAndWait(*client, http::verb::post, {}, "body");
   EXPECT_TRUE(result.failed);
   EXPECT_EQ(result.statusCode, http::status::unknown);
   // The whole message is compared here. The text for the timeout is taken from the error code,
   // because its wording depends on the platform.
   const std::string expected = std::string("Error during HTTP communication '") + GetParam().step +
                                "': " + boost::system::error_code(boost::asio::error::timed_out).message();
   EXPECT_EQ(std::string(result.errorMessage.original()), expected);
}

INSTANTIATE_TEST_SUITE_P(Peers, HttpsBackendSilentPeerTest,
                         testing::Values(SilentPeerCase{"PlainServerNeverAnswers", false, "read"},
                                         SilentPeerCase{"TlsServerNeverHandshakes", true, "handshake"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server sends status as a bare number; statusCode is what the client should make of it. An
// empty message means that no error is expected.
struct StatusCase {
   const char* name;
   unsigned status;
   std::string body;
   std::string contentType;
   bool failed;
   http::status statusCode;
   const char* message;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class HttpsBackendStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(HttpsBackendStatusTest, MapsTheResponse) {
   const StatusCase& c = GetParam();
   LocalHttpServer server(std::nullopt);
   // Capturing by reference works because the parameter lives until the test ends, longer than the
   // server that calls the responder.
   server.setResponse([&c](const RecordedRequest&) { return CannedResponse{c.status, c.body, c.contentType}; });
   IoRunner io;
   HttpsBackend client("127.0.0.1", server.portText(), io.context());

   const HttpResult result = sendAndWait(client, http::verb::get, {}, "");
   EXPECT_EQ(result.failed, c.failed);
   EXPECT_EQ(result.statusCode, c.statusCode);
   EXPECT_EQ(result.body, c.body);
   EXPECT_EQ(result.contentType, c.contentType);
   // An empty message is compared as "", without asking it for its original text.
   EXPECT_STREQ(result.errorMessage.empty() ? "" : result.errorMessage.original(), c.message);
}

// 204, 201 and 250 count as success, while 302, 404 and 418 fail. The numbers 250 and 418 are
// expected as unknown, so for 418 the message is the one place that keeps the number. A failed
// response still delivers its body and content type, as the 404 case shows.
INSTANTIATE_TEST_SUITE_P(
   Statuses, HttpsBackendStatusTest,
   testing::Values(StatusCase{"NoContent", 204, "", "", false, http::status::no_content, ""},
                   StatusCase{"CreatedWithBody", 201, "new", "text/plain", false, http::status::created, ""},
                   StatusCase{"NonStandardSuccess", 250, "", "", false, http::status::unknown, ""},
                   StatusCase{"NonStandardFailure", 418, "teapot", "", true, http::status::unknown, "Received HTTP status code 418"},
                   StatusCase{"NotFoundWithXml", 404, "<Error/>", "application/xml", true, http::status::not_found,
                              "Received HTTP status code 404"},
                   StatusCase{"RedirectNotFollowed", 302, "", "", true, http::status::found, "Received HTTP status code 302"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(HttpsBackendTest, CallerHeadersReplaceBuiltInOnesAndComeLast) {
   LocalHttpServer server(std::nullopt);
   IoRunner io;
   HttpsBackend client("127.0.0.1", server.portText(), io.context());
   // The lower-case "host" must replace the built-in "Host", so names are matched without regard
   // to case and the caller's spelling is sent. The result is not needed; waiting for it ensures
   // that the request has been recorded.
   sendAndWait(client, http::verb::post, {{"host", "example.test"}, {"Content-Type", "application/json"}, {"Content-Length", "99"}}, "");

   const auto requests = server.requests();
   ASSERT_EQ(requests.size(), 1u);
   std::vector<std::string> names;
   for (const auto& [name, value] : requests[0].fields) names.push_back(name);
   // The two built-in fields that were not replaced come first, followed by the caller's names in
   // the order given.
   EXPECT_EQ(names, (std::vector<std::string>{"User-Agent", "Cache-Control", "host", "Content-Type", "Content-Length"}));
   EXPECT_EQ(requests[0].field("host"), "example.test");
   EXPECT_EQ(requests[0].field("Content-Type"), "application/json");
   // An empty POST body is announced; the caller's length never survives.
   EXPECT_EQ(requests[0].field("Content-Length"), "0");
}

TEST(HttpsBackendTest, SendsNoContentLengthForAnEmptyGetAndKeepsSetOrder) {
   LocalHttpServer server(std::nullopt);
   IoRunner io;
   HttpsBackend client("127.0.0.1", server.portText(), io.context());
   // The set orders by name and drops a second entry with an equal name, so what remains is X-a
   // with "1" and then X-b with "2", whatever the order of the initializers.
   const std::set<HttpHeader, HttpHeaderComparator> headers{{"X-b", "2"}, {"X-a", "1"}, {"X-a", "ignored"}};
   std::promise<HttpResult> promise;
   // sendAndWait takes a vector, so this test calls the overload for sets directly. The future may
   // be fetched after sending, because the promise holds its state from construction on.
   client.sendRequest(http::verb::get, "/", headers, "", "", [&promise](HttpResult&& result) { promise.set_value(std::move(result)); });
   auto future = promise.get_future();
   ASSERT_EQ(future.wait_for(safetyWait), std::future_status::ready);
   EXPECT_FALSE(future.get().failed);

   const auto requests = server.requests();
   ASSERT_EQ(requests.size(), 1u);
   EXPECT_FALSE(requests[0].field("Content-Length"));
   // Four built-in fields come first, which puts the caller's two at indexes 4 and 5.
   ASSERT_EQ(requests[0].fields.size(), 6u);
   EXPECT_EQ(requests[0].fields[4], (std::pair<std::string, std::string>{"X-a", "1"}));
   EXPECT_EQ(requests[0].fields[5], (std::pair<std::string, std::string>{"X-b", "2"}));
}

struct BodyLimitCase {
   const char* name;
   size_t size;
   bool failed;
};

void PrintTo(const BodyLimitCase& c, std::ostream* out) { *out << c.name; }

class HttpsBackendBodyLimitTest : public testing::TestWithParam<BodyLimitCase> {};

// The limit applies to the response body, which the server builds at the size of the case. The
// responder refers to the local body, so that string must stay alive until the answer is made.
TEST_P(HttpsBackendBodyLimitTest, AcceptsBodiesUpToEightMebibytes) {
   LocalHttpServer server(std::nullopt);
   const std::string body(GetParam().size, 'x');
   server.setResponse([&body](const RecordedRequest&) { return CannedResponse{200, body, ""}; });
   IoRunner io;
   HttpsBackend client("127.0.0.1", server.portText(), io.context());
   const HttpResult result = sendAndWait(client, http::verb::get, {}, "");
   EXPECT_EQ(result.failed, GetParam().failed);
   if (GetParam().failed) {
      EXPECT_STREQ(result.errorMessage.original(), "Error during HTTP communication 'read': body limit exceeded");
      // What was read before the limit is not handed out as a partial body.
      EXPECT_TRUE(result.body.empty());
   } else {
      EXPECT_EQ(result.body.size(), GetParam().size);
   }
}

// 8 * 1024 * 1024 is 8388608, so the two cases pin the limit as inclusive.
INSTANTIATE_TEST_SUITE_P(Bodies, HttpsBackendBodyLimitTest,
                         testing::Values(BodyLimitCase{"ExactlyAtTheLimit", 8388608, false},
                                         BodyLimitCase{"OneByteOverTheLimit", 8388609, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpsBackendTest, RequestsSentBackToBackEachGetTheirOwnResult) {
   LocalHttpServer server(std::nullopt);
   // Echoing the target into the body lets each callback show which request its result belongs to.
   server.setResponse([](const RecordedRequest& request) { return CannedResponse{200, request.target, ""}; });
   IoRunner io;
   HttpsBackend client("127.0.0.1", server.portText(), io.context());
   std::promise<std::string> first, second;
   // Counts calls so that a callback run twice is noticed. It is atomic because the callbacks run
   // on the runner's thread while the test thread reads it.
   std::atomic<int> calls{0};
   client.sendRequest(http::verb::get, "/one", std::vector<HttpHeader>{}, "", "", [&](HttpResult&& result) {
      ++calls;
      first.set_value(result.body);
   });
   // Sent without waiting for the first result, so both requests can be under way on the same
   // client.
   client.sendRequest(http::verb::get, "/two", std::vector<HttpHeader>{}, "", "", [&](HttpResult&& result) {
      ++calls;
      second.set_value(result.body);
   });
   auto firstFuture = first.get_future();
   auto secondFuture = second.get_future();
   ASSERT_EQ(firstFuture.wait_for(safetyWait), std::future_status::ready);
   ASSERT_EQ(secondFuture.wait_for(safetyWait), std::future_status::ready);
   EXPECT_EQ(firstFuture.get(), "/one");
   EXPECT_EQ(secondFuture.get(), "/two");
   EXPECT_EQ(calls.load(), 2);
   EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpsBackendTest, AnUnresolvableServiceFailsInTheResolveStep) {
   IoRunner io;
   // The service is a name and not a number, so the resolver has to look it up and fails before a
   // connection is tried. No server is needed.
   HttpsBackend client("127.0.0.1", "no-such-service-for-norda", io.context());
   const HttpResult result = sendAndWait(client, http::verb::get, {}, "");
   EXPECT_TRUE(result.failed);
   EXPECT_EQ(result.statusCode, http::status::unknown);
   EXPECT_TRUE(result.body.empty());
   // Just the prefix is fixed, since the reason after it is the resolver's own text.
   EXPECT_EQ(std::string(result.errorMessage.original()).rfind("Error during HTTP communication 'resolve': ", 0), 0u)
      << result.errorMessage.original();
}

// These mistakes are reported by an exception from sendRequest itself and not through the
// callback, which the flag checks at the end. No server is needed for that.
TEST(HttpsBackendTest, RefusesAnUnknownVerbATraceBodyAndAnEmptyCallback) {
   IoRunner io;
   HttpsBackend client("127.0.0.1", "1", io.context());
   bool called = false;
   EXPECT_THROW(client.sendRequest(http::verb::unknown, "/", std::vector<HttpHeader>{}, "", "", [&](HttpResult&&) { called = true; }),
                std::invalid_argument);
   EXPECT_THROW(client.sendRequest(http::verb::trace, "/", std::vector<HttpHeader>{}, "", "body", [&](HttpResult&&) { called = true; }),
                std::invalid_argument);
   EXPECT_THROW(client.sendRequest(http::verb::get, "/", std::vector<HttpHeader>{}, "", "", HttpsBackend::Callback()), std::invalid_argument);
   EXPECT_FALSE(called);
}

TEST(HttpsBackendTest, DestroyingTheClientOfAStoppedContextCallsNoCallback) {
   LocalHttpServer server(std::nullopt);
   // A plain context instead of an IoRunner: nobody runs it while the client exists, so the
   // request is still pending when the client is destroyed.
   boost::asio::io_context stopped;
   bool called = false;
   {
      HttpsBackend client("127.0.0.1", server.portText(), stopped);
      // The callback refers to a local flag outside the inner scope, so a late call during run()
      // would still be seen.
      client.sendRequest(http::verb::get, "/", std::vector<HttpHeader>{}, "", "", [&](HttpResult&&) { called = true; });
   }
   // The abandoned request winds down without any I/O and without reaching the destroyed client.
   stopped.run();
   EXPECT_FALSE(called);
   EXPECT_TRUE(server.requests().empty());
}

TEST(HttpsBackendTest, ComparesHeaderNamesAsUnsignedBytes) {
   const HttpHeaderComparator less;
   // 'A' is 0x41 and 'a' is 0x61, so case matters to this order. The values are the other way
   // round to show that they do not count.
   EXPECT_TRUE(less({"A", "2"}, {"a", "1"}));
   // A name that is a prefix of another sorts before it.
   EXPECT_TRUE(less({"Ho", ""}, {"Host", ""}));
   // The byte 0xc3 is 195 as unsigned and so follows 'z' at 122. As a signed char it would be -61
   // and come first.
   EXPECT_TRUE(less({"z", ""}, {"\xc3\xa4", ""}));
   // Equal names are equivalent whatever their values, which is why a set keeps one header per
   // name.
   EXPECT_FALSE(less({"Host", "1"}, {"Host", "2"}));
}

TEST(HttpsBackendTest, ValidatesUriPaths) {
   // The second path covers the accepted kinds of characters: letters, digits, '-', '_', '.', '~',
   // '%' and '/'. The refused ones are an empty path, one without a leading slash, a space and a
   // query.
   const std::pair<const char*, bool> cases[] = {{"/", true},         {"/a-Z_0.9~%2F/b", true}, {"", false},
                                                 {"bucket/key", false}, {"/with space", false},  {"/query?x", false}};
   for (const auto& [path, valid] : cases) EXPECT_EQ(isValidUriPath(path), valid) << path;
}

}
}
