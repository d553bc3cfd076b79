// Tests of the metric publisher: its settings, payload, compression, posts against a loopback HTTPS server, and metric groups.
#include "tools/nordad/MetricPublisher.hpp"

#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/StructuredSetting.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"
// The loopback servers are compiled into the network tests' program only; this program builds
// its own copy of them.
#include "test/infra/net/HttpTestSupport.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <any>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace norda::test {
namespace {

using namespace std::chrono_literals;
using scheduler::ThreadInformation;

// Compared as a set, so the order of events in a post is left open. A new group also changes the
// event counts of 5 that the tests below expect.
const std::vector<std::string> eventTypes = {"NordaOSCPUUsage", "NordaMemoryUsage", "NordaThreadUsage", "NordaDatabases",
   "NordaLoad"};

// Sets a JSON-valued setting from its text for the lifetime of the object.
template <class T>
class ScopedStructuredSetting {
   public:
   // Reads the text the way a value from the command line is read and then stores the result. A
   // refused text is recorded as a failure but does not stop the test, as a fatal assertion cannot
   // be used in a constructor.
   ScopedStructuredSetting(StructuredSetting<T>& setting, const std::string& text) : setting(setting) {
      auto result = setting.interpret(SettingValue(text, SettingProvenance::Cli, ""));
      EXPECT_TRUE(result.isSuccess()) << text;
      // The setting takes its value through std::any, so the parsed map is wrapped in one before
      // it is stored.
      setting.setAnyValue(std::any(std::move(result.value)));
   }
   // Goes back to the default and not to the value found at construction. Two of these objects for
   // one setting must therefore not be nested: the end of the inner one would also undo the outer
   // one.
   ~ScopedStructuredSetting() { setting.resetToDefault(); }
   // A copy would reset the setting when it goes, while the original still relies on it.
   ScopedStructuredSetting(const ScopedStructuredSetting&) = delete;
   ScopedStructuredSetting& operator=(const ScopedStructuredSetting&) = delete;

   private:
   StructuredSetting<T>& setting;
};

// Unpacks a gzip text and checks that it is complete. The loop hands zlib a fresh 4096-byte buffer
// in each round, so 100000 bytes of output take 24 full rounds and a last one with 1696 bytes.
std::string gunzip(const std::string& compressed) {
   z_stream stream{};
   // 15 is zlib's largest window, and adding 16 makes it accept the gzip format only, so a bare
   // zlib stream would be refused.
   EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
   std::string output;
   char buffer[4096];
   // The zlib field is not const here, hence the cast; inflate only reads its input.
   stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
   stream.avail_in = static_cast<uInt>(compressed.size());
   int code = Z_OK;
   // Z_OK means there may be more to come. The end of the stream leaves the loop, and so does an
   // error such as cut-off input, which the check of the code below then reports.
   while (code == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof(buffer);
      code = inflate(&stream, Z_NO_FLUSH);
      // avail_out is what inflate left unused, so the difference is what it wrote in this round.
      output.append(buffer, sizeof(buffer) - stream.avail_out);
   }
   EXPECT_EQ(code, Z_STREAM_END);
   // The whole input is one gzip member, trailer included.
   EXPECT_EQ(stream.avail_in, 0u);
   inflateEnd(&stream);
   return output;
}

// The text an object gets from one of the group writers.
template <class Write>
std::string objectText(Write write) {
   // The group writers emit only their fields, so the braces are added around them here. A writer
   // that emits nothing gives "{}".
   LeanStringStream<256> stream;
   JSONWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::Compact);
   write(writer);
   writer.endObject(state);
   return stream.str();
}

// Keeps the keys in the order of the text and keeps repeated ones, and tests below rely on both.
std::vector<std::string> keysOf(const JSONNode& object) {
   std::vector<std::string> keys;
   object.iterateChildren([&](JSONNode& member) { keys.push_back(member.key); });
   return keys;
}

// The fields of the event's group, after the frame ("timestamp", "eventType" and what precedes them).
std::vector<std::string> groupKeys(const JSONNode& event) {
   // For the keys cluster, timestamp, eventType, ActiveThreads and InactiveThreads this returns
   // the last two. Without an eventType it returns all keys, so the caller's comparison shows what
   // was there.
   std::vector<std::string> keys = keysOf(event);
   auto type = std::find(keys.begin(), keys.end(), "eventType");
   return type == keys.end() ? keys : std::vector<std::string>(type + 1, keys.end());
}

// Walks the array through the sibling links and returns the first match, which still belongs to
// the parsed document. If there is none it records a failure and returns null, so callers assert
// the result before they use it.
const JSONNode* eventOfType(const JSONNode& events, const std::string& type) {
   for (const JSONNode* event = JSONArrayRange(events).begin(); event; event = event->nextSibling.get())
      if (event->findChild("eventType").readString() == type) return event;
   ADD_FAILURE() << "no event " << type;
   return nullptr;
}

// A directory of trusted certificates named by subject hash, as the TLS library's verify path wants.
class CertificateFolder {
   public:
   // Parses the certificate only to compute its subject hash; the file gets the original PEM text.
   explicit CertificateFolder(const TestCertificate& certificate) {
      BIO* bio = BIO_new_mem_buf(certificate.certificatePem.data(), static_cast<int>(certificate.certificatePem.size()));
      X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      char name[16];
      // The name is the hash as eight hex digits with the suffix ".0" for the first certificate of
      // that hash. OpenSSL looks for just this name in a certificate directory and would not find
      // the file under another one.
      std::snprintf(name, sizeof(name), "%08lx.0", X509_subject_name_hash(x509));
      X509_free(x509);
      BIO_free(bio);
      std::ofstream(directory.path / name) << certificate.certificatePem;
   }
   std::string path() const { return directory.path.string(); }

   private:
   TemporaryDirectory directory;
};

// A port on which nothing listens.
uint16_t closedPort() {
   boost::asio::io_context io;
   // Port 0 lets the system choose a free port. The acceptor closes when the function returns, and
   // from then on a connect to this port finds no listener.
   boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
   return acceptor.local_endpoint().port();
}

// The log, a loopback HTTPS server and the server's infrastructure with one network thread.
class MetricPublisherTest : public testing::Test {
   protected:
   MetricPublisherTest()
      : certificate(makeSelfSignedCertificate({"localhost"}, {"127.0.0.1"})), server(certificate), host(metricServerHost, "127.0.0.1"),
        port(metricServerPort, server.port()), path(metricServerPath, "/ingest/v1"), infrastructure(std::nullopt, std::nullopt) {
      // The posts and the registered tasks run on this one network thread, so a test's own thread
      // has to wait for their outcome.
      infrastructure.getMultiplexer().startMultiplexerThreads(1, nullptr);
   }
   // No post may be in flight when a publisher goes.
   ~MetricPublisherTest() override {
      // Runs before any member is destroyed. stop ends the work and join waits for the thread, and
      // after that the publisher can go. One test calls both itself, so the pair must bear being
      // called twice.
      infrastructure.getMultiplexer().stop();
      infrastructure.getMultiplexer().join();
   }

   // Builds a publisher from the current settings and runs one cycle; returns the cycle's result.
   AsyncTask::Result publishOnce() {
      // Kept in the fixture and not in a local variable, because the post may still be under way
      // when run returns.
      publisher = std::make_unique<MetricPublisher>(infrastructure);
      return publisher->run();
   }

   // The one record of the post's outcome, once it has arrived.
   std::unique_ptr<JSONNode> outcome() {
      // Polls the log until a success or a failure has been recorded, then hands the record to the
      // caller. Tests also call it only to wait for the post to end before they look at the
      // server's requests.
      std::unique_ptr<JSONNode> record;
      EXPECT_TRUE(waitUntil([&] {
         auto done = log.records("metrics-published");
         auto failed = log.records("metrics-publishing-failed");
         if (done.size() + failed.size() == 0) return false;
         // One cycle makes one post, and one post must leave one record, either a success or a
         // failure.
         EXPECT_EQ(done.size() + failed.size(), 1u);
         record = std::move(done.empty() ? failed.front() : done.front());
         return true;
      }));
      // After a timeout the failure is already noted, and the empty object spares the callers a
      // check for null.
      return record ? std::move(record) : std::make_unique<JSONNode>(JSONNode::Object);
   }

   // The registrations of the publisher (the infrastructure registers tasks of its own).
   std::vector<std::unique_ptr<JSONNode>> publisherRegistrations() {
      // The filter is by the task's name, so an empty result means that no publisher was
      // registered, whatever other tasks there are.
      std::vector<std::unique_ptr<JSONNode>> found;
      for (auto& record : log.records("async-task-registered"))
         if (record->findChild("v").findChild("name").readString() == "metric-publisher") found.push_back(std::move(record));
      return found;
   }

   // The first member, so it is destroyed last and can still take what the others log while they
   // shut down.
   LogCapture log;
   TestCertificate certificate;
   LocalHttpServer server;
   ScopedSetting<std::string> host;
   ScopedSetting<uint16_t> port;
   ScopedSetting<std::string> path;
   ServerInfrastructure infrastructure;
   // Declared after the infrastructure it works with, so it is destroyed before it.
   std::unique_ptr<MetricPublisher> publisher;
};

// Host, port and path are set by the fixture, and only the interval is left at its default.
// Without an interval there is nothing to publish, so the host is not complained about either.
TEST_F(MetricPublisherTest, RegistersNothingWithDefaultSettings) {
   registerMetricPublisher(infrastructure);
   EXPECT_TRUE(publisherRegistrations().empty());
   EXPECT_TRUE(log.records("metrics-missing-host-configuration").empty());
}

TEST_F(MetricPublisherTest, WarnsOnceAndRegistersNothingWithoutHost) {
   // With an interval set, publishing is asked for, and the missing host becomes worth a warning.
   ScopedSetting<std::chrono::milliseconds> interval(metricPublishInterval, 50ms);
   // Overrides the host that the fixture has set, until the end of the test.
   ScopedSetting<std::string> noHost(metricServerHost, "");
   registerMetricPublisher(infrastructure);
   auto warning = log.only("metrics-missing-host-configuration");
   EXPECT_EQ(warning->findChild("sev").readString(), "warning");
   EXPECT_EQ(warning->findChild("v").print(), "{}");
   EXPECT_TRUE(publisherRegistrations().empty());
}

TEST_F(MetricPublisherTest, WarnsAndRegistersNothingWithAnInvalidPath) {
   ScopedSetting<std::chrono::milliseconds> interval(metricPublishInterval, 50ms);
   // The four cases are an empty path, one without a leading slash, one with a space and one with
   // line breaks. The path goes into the request line, where a space ends the target and a line
   // break ends the line, so such a path would change the request itself.
   for (const char* invalid : {"", "ingest", "/a b", "/x HTTP/1.1\r\nX-Injected: 1"}) {
      ScopedSetting<std::string> badPath(metricServerPath, invalid);
      registerMetricPublisher(infrastructure);
   }
   auto warnings = log.records("metrics-invalid-path-configuration");
   // One warning for each registration, in the order of the loop, so index 2 below belongs to "/a
   // b".
   ASSERT_EQ(warnings.size(), 4u);
   EXPECT_EQ(warnings[0]->findChild("sev").readString(), "warning");
   EXPECT_EQ(warnings[0]->findChild("v").findChild("path").readString(), "");
   EXPECT_EQ(warnings[2]->findChild("v").findChild("path").readString(), "/a b");
   EXPECT_TRUE(publisherRegistrations().empty());
}

// The delay is logged in milliseconds, so one minute reads 60000. A post made at once on
// registration would reach the server long before the interval is over.
TEST_F(MetricPublisherTest, FirstPostIsOneIntervalAfterRegistration) {
   ScopedSetting<std::chrono::milliseconds> interval(metricPublishInterval, 1min);
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, true);
   registerMetricPublisher(infrastructure);
   auto registered = publisherRegistrations();
   ASSERT_EQ(registered.size(), 1u);
   EXPECT_EQ(registered[0]->findChild("v").findChild("delay").readInt(), 60000);
   EXPECT_TRUE(server.requests().empty());
}

// The whole way: the Multiplexer runs the registered publisher, which posts gzip-compressed
// events with the configured headers and payload.
TEST_F(MetricPublisherTest, PostsCompressedEventsWithConfiguredHeadersAndPayload) {
   // Short, so that the first post comes soon after registration. Several posts may arrive before
   // the threads are stopped.
   ScopedSetting<std::chrono::milliseconds> interval(metricPublishInterval, 20ms);
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, true);
   ScopedSetting<bool> gzip(metricUseGzip, true);
   // The configured Content-Encoding contradicts the compression on purpose: the checks below
   // expect it to be replaced by gzip, not sent beside it.
   ScopedStructuredSetting headers(metricAdditionalHeaders, R"({"X-Api-Key":"k-1","Content-Encoding":"identity"})");
   ScopedStructuredSetting payload(metricAdditionalPayload, R"({"cluster":"eu-1"})");
   // An answer of 202 shows that success is not tied to 200 alone.
   server.setResponse([](const RecordedRequest&) { return CannedResponse{202, "accepted", "text/plain"}; });
   registerMetricPublisher(infrastructure);
   ASSERT_TRUE(waitUntil([&] { return !log.records("metrics-published").empty(); }));
   // Stops the publisher before the requests and the log are read, so that no further posts are
   // started while they are compared.
   infrastructure.getMultiplexer().stop();
   infrastructure.getMultiplexer().join();

   auto requests = server.requests();
   ASSERT_FALSE(requests.empty());
   const RecordedRequest& request = requests.front();
   EXPECT_EQ(request.method, "POST");
   EXPECT_EQ(request.target, "/ingest/v1");
   // The host without the port, although the server does not listen on the standard one.
   EXPECT_EQ(request.field("Host"), "127.0.0.1");
   // The number is Boost.Beast's own version, so this text has to follow an upgrade of the library
   // that changes it.
   EXPECT_EQ(request.field("User-Agent"), "Boost.Beast/277");
   EXPECT_EQ(request.field("Content-Type"), "application/json");
   EXPECT_EQ(request.field("Cache-Control"), "no-cache");
   EXPECT_EQ(request.field("X-Api-Key"), "k-1");
   // Counts the bytes as sent, that is, after compression.
   EXPECT_EQ(request.field("Content-Length"), std::to_string(request.body.size()));
   // Looking up a field gives one value and would hide a second header of the same name, so the
   // fields are counted.
   EXPECT_EQ(std::count_if(request.fields.begin(), request.fields.end(), [](const auto& field) { return field.first == "Content-Encoding"; }), 1);
   EXPECT_EQ(request.field("Content-Encoding"), "gzip");
   ASSERT_GE(request.body.size(), 2u);
   // The two bytes that open every gzip stream.
   EXPECT_EQ(request.body.substr(0, 2), "\x1f\x8b");

   auto published = std::move(log.records("metrics-published").front());
   EXPECT_EQ(published->findChild("sev").readString(), "trace");
   EXPECT_EQ(published->findChild("v").findChild("response").readString(), "accepted");
   const JSONNode& logged = published->findChild("v").findChild("metrics");
   ASSERT_EQ(logged.type, JSONNode::Array);
   // At this interval posts can overlap, so the record's request is the one that carried its metrics.
   std::unique_ptr<JSONNode> sent;
   for (const RecordedRequest& candidate : requests) {
      auto body = JSONReader::parse(gunzip(candidate.body));
      // Both sides are printed by the same code from parsed JSON, so only their content decides
      // and not their spacing.
      if (body->print() == logged.print()) sent = std::move(body);
   }
   ASSERT_TRUE(sent) << "no request carried the logged metrics";

   std::set<std::string> seenTypes;
   // Set from the first event and compared with each later one: all events of a post carry the
   // same time.
   std::optional<int64_t> timestamp;
   for (const JSONNode* event = JSONArrayRange(*sent).begin(); event; event = event->nextSibling.get()) {
      auto keys = keysOf(*event);
      ASSERT_GE(keys.size(), 3u);
      // The configured payload comes first, then the frame, and the fields of the group come after
      // these.
      EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
         (std::vector<std::string>{"cluster", "timestamp", "eventType"}));
      EXPECT_EQ(event->findChild("cluster").readString(), "eu-1");
      EXPECT_EQ(event->findChild("timestamp").type, JSONNode::Number);
      if (!timestamp) timestamp = event->findChild("timestamp").readInt();
      EXPECT_EQ(event->findChild("timestamp").readInt(), *timestamp);
      seenTypes.insert(event->findChild("eventType").readString());
   }
   // Five events together with five different types in the next check mean that each type occurs
   // exactly once.
   EXPECT_EQ(JSONArrayRange(*sent).size(), 5u);
   EXPECT_EQ(seenTypes, std::set<std::string>(eventTypes.begin(), eventTypes.end()));
}

TEST_F(MetricPublisherTest, SendsEventGroupsWithTheirFields) {
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, true);
   // run is called directly here, so the interval does not delay this post; it only has to come
   // back as the delay until the next cycle.
   ScopedSetting<std::chrono::milliseconds> interval(metricPublishInterval, 5s);
   AsyncTask::Result result = publishOnce();
   EXPECT_TRUE(result.repeat);
   EXPECT_EQ(result.nextDelay, 5s);
   auto record = outcome();
   EXPECT_EQ(record->findChild("k").readString(), "metrics-published");

   auto requests = server.requests();
   ASSERT_EQ(requests.size(), 1u);
   // Compression is not switched on in this test, so the header is absent and the body can be
   // parsed as it is.
   EXPECT_FALSE(requests[0].field("Content-Encoding"));
   auto events = JSONReader::parse(requests[0].body);
   // The log record carries the same events as the request.
   EXPECT_EQ(events->print(), record->findChild("v").findChild("metrics").print());

   const JSONNode* memory = eventOfType(*events, "NordaMemoryUsage");
   ASSERT_TRUE(memory);
   EXPECT_EQ(groupKeys(*memory), (std::vector<std::string>{"VirtualMemoryUsed", "VirtualMemoryProcess", "PhysicalMemoryUsed",
                                    "PhysicalMemoryProcess"}));
   const JSONNode* threads = eventOfType(*events, "NordaThreadUsage");
   ASSERT_TRUE(threads);
   EXPECT_EQ(groupKeys(*threads), (std::vector<std::string>{"ActiveThreads", "InactiveThreads"}));
   const JSONNode* databases = eventOfType(*events, "NordaDatabases");
   ASSERT_TRUE(databases);
   EXPECT_EQ(groupKeys(*databases), std::vector<std::string>{"LoadedDatabases"});
   // The fixture opens no database, so the count is exactly zero.
   EXPECT_EQ(databases->findChild("LoadedDatabases").readInt(), 0);
   const JSONNode* load = eventOfType(*events, "NordaLoad");
   ASSERT_TRUE(load);
   auto loadKeys = groupKeys(*load);
   // Four load fields must be there in this order. SystemLoad depends on whether the machine's
   // load could be sampled, so a fifth key is allowed, but only this one.
   ASSERT_GE(loadKeys.size(), 4u);
   EXPECT_EQ(std::vector<std::string>(loadKeys.begin(), loadKeys.begin() + 4),
      (std::vector<std::string>{"SchedulerLoad", "MemoryLoad", "WorkspaceLoad", "Load"}));
   EXPECT_LE(loadKeys.size(), 5u);
   if (loadKeys.size() == 5) {
      EXPECT_EQ(loadKeys[4], "SystemLoad");
   }
   const JSONNode* cpu = eventOfType(*events, "NordaOSCPUUsage");
   ASSERT_TRUE(cpu);
   EXPECT_EQ(groupKeys(*cpu), (std::vector<std::string>{"ProcessCPUUtilization", "SystemCPUUtilization"}));
}

TEST_F(MetricPublisherTest, SendsHeaderValuesAsTheirText) {
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, true);
   // The values have different JSON types, while a header carries only text. The null must still
   // produce a header, with an empty value, and not be dropped.
   ScopedStructuredSetting headers(metricAdditionalHeaders, R"({"X-Number":5,"X-Flag":true,"X-None":null,"X-Text":"a b"})");
   publishOnce();
   // Only waits for the post to end, so that its request is there to be read.
   outcome();
   auto requests = server.requests();
   ASSERT_EQ(requests.size(), 1u);
   EXPECT_EQ(requests[0].field("X-Number"), "5");
   EXPECT_EQ(requests[0].field("X-Flag"), "true");
   EXPECT_EQ(requests[0].field("X-None"), "");
   EXPECT_EQ(requests[0].field("X-Text"), "a b");
}

// How the post's outcome is logged, by the endpoint's answer.
struct AnswerCase {
   const char* name;
   unsigned status;
   const char* body;
   // The key of the log record that the answer must lead to.
   const char* key;
   // Null marks a success; otherwise it is the exact error text of the warning.
   const char* error;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class MetricPublisherAnswerTest : public MetricPublisherTest, public testing::WithParamInterface<AnswerCase> {};

// The server gives the case's answer to the one post, and the log record is checked against it.
// The metrics are logged for a failure as well, so the figures are not lost with the post.
TEST_P(MetricPublisherAnswerTest, LogsTheOutcome) {
   const AnswerCase& c = GetParam();
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, true);
   server.setResponse([&c](const RecordedRequest&) { return CannedResponse{c.status, c.body, ""}; });
   publishOnce();
   auto record = outcome();
   EXPECT_EQ(record->findChild("k").readString(), c.key);
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("metrics").type, JSONNode::Array);
   if (c.error) {
      EXPECT_EQ(record->findChild("sev").readString(), "warning");
      EXPECT_EQ(value.findChild("error").readString(), c.error);
   } else {
      EXPECT_FALSE(value.tryFindChild("error"));
   }
   // A failure carries the body only when there is one; a success always does.
   const JSONNode* response = value.tryFindChild("response");
   // A 302 without a body must have no response field at all, while a 204 must have one with an
   // empty text.
   if (c.error && std::string(c.body).empty()) {
      EXPECT_FALSE(response);
   } else {
      ASSERT_TRUE(response);
      EXPECT_EQ(response->readString(), c.body);
   }
}

// 200 and 204 count as success. A redirect is not followed but logged as a failure, the same as a
// server error.
INSTANTIATE_TEST_SUITE_P(Answers, MetricPublisherAnswerTest,
   testing::Values(AnswerCase{"NoContent", 204, "", "metrics-published", nullptr},
      AnswerCase{"OkWithBody", 200, "thanks", "metrics-published", nullptr},
      AnswerCase{"ServerError", 500, "broken", "metrics-publishing-failed", "Received HTTP status code 500"},
      AnswerCase{"RedirectWithoutBody", 302, "", "metrics-publishing-failed", "Received HTTP status code 302"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetricPublisherTest, LogsUnreachableHostAndKeepsItsInterval) {
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, true);
   // Replaces the fixture's port with one that refuses the connection, so the post fails before
   // any HTTP is spoken.
   ScopedSetting<uint16_t> nowhere(metricServerPort, closedPort());
   ScopedSetting<std::chrono::milliseconds> interval(metricPublishInterval, 3s);
   AsyncTask::Result result = publishOnce();
   // The result of the cycle does not depend on the post: the publisher asks to be run again after
   // the usual interval even though the host cannot be reached.
   EXPECT_TRUE(result.repeat);
   EXPECT_EQ(result.nextDelay, 3s);
   auto record = outcome();
   EXPECT_EQ(record->findChild("k").readString(), "metrics-publishing-failed");
   const JSONNode& value = record->findChild("v");
   // Finding the text at position 0 makes this a test for the prefix. What follows it is the
   // system's own error text, which can differ between machines.
   EXPECT_EQ(value.findChild("error").readString().rfind("Error during HTTP communication 'connect': ", 0), 0u)
      << value.findChild("error").readString();
   EXPECT_FALSE(value.tryFindChild("response"));
}

// Which certificates the publisher accepts, by its verification settings.
struct VerificationCase {
   const char* name;
   bool skipVerify;
   bool trustedFolder;
   // Whether the post must succeed; if not, it has to fail in the handshake.
   bool published;
};

void PrintTo(const VerificationCase& c, std::ostream* out) { *out << c.name; }

class MetricPublisherVerificationTest : public MetricPublisherTest, public testing::WithParamInterface<VerificationCase> {};

TEST_P(MetricPublisherVerificationTest, AcceptsTheServerAsConfigured) {
   const VerificationCase& c = GetParam();
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, c.skipVerify);
   CertificateFolder folder(certificate);
   // Optional, so that the path is changed only in the case that asks for it and the other cases
   // keep the default.
   std::optional<ScopedSetting<std::string>> certificates;
   if (c.trustedFolder) certificates.emplace(metricCertificatePath, folder.path());
   // The settings come before this call because the publisher is built in it from their current
   // values.
   publishOnce();
   auto record = outcome();
   if (c.published) {
      EXPECT_EQ(record->findChild("k").readString(), "metrics-published");
   } else {
      EXPECT_EQ(record->findChild("k").readString(), "metrics-publishing-failed");
      // The failure must come from the handshake, which shows that the certificate was the reason
      // and not the connection or the answer.
      EXPECT_EQ(record->findChild("v").findChild("error").readString().rfind("Error during HTTP communication 'handshake': ", 0), 0u);
   }
}

// The server's certificate is self-signed, so no system root vouches for it. It is accepted once
// it lies in the configured folder itself, or when verification is switched off.
INSTANTIATE_TEST_SUITE_P(Verification, MetricPublisherVerificationTest,
   testing::Values(VerificationCase{"SelfSignedRefusedWithSystemRoots", false, false, false},
      VerificationCase{"TrustedThroughCertificateFolder", false, true, true},
      VerificationCase{"AnyCertificateWithoutVerification", true, false, true}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetricPublisherTest, RepeatsPayloadKeysInEveryEventBeforeTheFrame) {
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, true);
   // Uses a key that the frame also has. The configured one does not replace it: each event holds
   // timestamp twice, first the configured text and then the number.
   ScopedStructuredSetting payload(metricAdditionalPayload, R"({"timestamp":"configured"})");
   MetricPublisher local(infrastructure);
   // Builds the text without sending it, so neither the server nor the log takes part.
   auto events = JSONReader::parse(local.buildPayload());
   ASSERT_EQ(JSONArrayRange(*events).size(), 5u);
   for (const JSONNode* event = JSONArrayRange(*events).begin(); event; event = event->nextSibling.get()) {
      auto keys = keysOf(*event);
      ASSERT_GE(keys.size(), 3u);
      EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
         (std::vector<std::string>{"timestamp", "timestamp", "eventType"}));
      // Checked by position, because a lookup by key could not tell the two members apart.
      EXPECT_EQ(event->firstChild->readString(), "configured");
      EXPECT_EQ(event->firstChild->nextSibling->type, JSONNode::Number);
   }
}

TEST_F(MetricPublisherTest, BuildsCompactPayloadWithoutAdditions) {
   ScopedSetting<bool> skipVerify(metricSkipVerifyPeer, true);
   MetricPublisher local(infrastructure);
   std::string payload = local.buildPayload();
   // Neither the keys nor the values contain spaces or line breaks, so any that is found must come
   // from the formatting.
   EXPECT_EQ(payload.find_first_of(" \n"), std::string::npos) << payload;
   auto events = JSONReader::parse(payload);
   for (const JSONNode* event = JSONArrayRange(*events).begin(); event; event = event->nextSibling.get())
      EXPECT_EQ(event->firstChild->key, "timestamp");
}

// Reading the JSON settings, and their written text.
struct JsonSettingCase {
   const char* name;
   const char* input;
   // Expected key -> stored text; empty for an empty map.
   std::vector<std::pair<std::string, std::string>> entries;
   // The message of a refused value, or null.
   const char* error;
};

void PrintTo(const JsonSettingCase& c, std::ostream* out) { *out << c.name; }

// Only interprets the text and does not store the result, so the setting keeps its value and
// nothing has to be reset. A refused input must give the exact message, and an accepted one the
// exact entries.
template <class T>
void checkInterpretation(StructuredSetting<T>& setting, const JsonSettingCase& c) {
   auto result = setting.interpret(SettingValue(c.input, SettingProvenance::Cli, ""));
   if (c.error) {
      ASSERT_FALSE(result.isSuccess());
      EXPECT_EQ(std::string(result.message->original()), c.error);
      return;
   }
   ASSERT_TRUE(result.isSuccess()) << result.message->original();
   // Turned into the same kind of map as the setting's, which makes the order of the entries
   // irrelevant.
   std::unordered_map<std::string, std::string> expected(c.entries.begin(), c.entries.end());
   EXPECT_EQ(result.value.entries, expected);
}

class PayloadSettingTest : public testing::TestWithParam<JsonSettingCase> {};

// The payload is later placed into JSON, so values are kept as JSON text: a string keeps its
// quotes and escapes, and a number stays as it was written.
TEST_P(PayloadSettingTest, ReadsSimpleValuesAsJsonText) { checkInterpretation(metricAdditionalPayload, GetParam()); }

// A null literal counts as an empty map. Arrays and objects are refused as values, and the
// outermost value must be an object.
INSTANTIATE_TEST_SUITE_P(Values, PayloadSettingTest,
   testing::Values(JsonSettingCase{"String", R"({"region":"eu \"west\""})", {{"region", R"("eu \"west\"")"}}, nullptr},
      JsonSettingCase{"NumberBooleanNull", R"({"n":42,"b":false,"z":null})", {{"n", "42"}, {"b", "false"}, {"z", "null"}}, nullptr},
      JsonSettingCase{"RepeatedKeyKeepsTheLast", R"({"a":1,"a":2})", {{"a", "2"}}, nullptr},
      JsonSettingCase{"EmptyObject", "{}", {}, nullptr},
      JsonSettingCase{"NullLiteral", "null", {}, nullptr},
      JsonSettingCase{"ArrayMember", R"({"list":[1,2]})", {}, "A simple type expected as payload value, got: `JSON array`"},
      JsonSettingCase{"ObjectMember", R"({"nested":{"a":1}})", {}, "A simple type expected as payload value, got: `JSON object`"},
      JsonSettingCase{"NotAnObject", "[1]", {}, "unexpected JSON type: received JSON array, expected: JSON object"}),
   [](const auto& info) { return std::string(info.param.name); });

class HeaderSettingTest : public testing::TestWithParam<JsonSettingCase> {};

// Headers are sent as plain text, so unlike in the payload a string loses its quotes and a null
// becomes empty.
TEST_P(HeaderSettingTest, ReadsSimpleValuesAsText) { checkInterpretation(metricAdditionalHeaders, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Values, HeaderSettingTest,
   testing::Values(JsonSettingCase{"TextNumberBooleanNull", R"({"X-A":"v","X-N":5,"X-T":true,"X-Z":null})",
                      {{"X-A", "v"}, {"X-N", "5"}, {"X-T", "true"}, {"X-Z", ""}}, nullptr},
      JsonSettingCase{"NullLiteral", "null", {}, nullptr},
      JsonSettingCase{"ArrayMember", R"({"X-L":[1]})", {},
         "unexpected JSON type: received JSON array, expected boolean, number, string or null"},
      JsonSettingCase{"NotAnObject", "5", {}, "unexpected JSON type: received JSON number, expected: JSON object"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(MetricSettingTextTest, WritesEmptyMapsAsNull) {
   EXPECT_EQ(metricAdditionalHeaders.toString(), "null");
   EXPECT_EQ(metricAdditionalHeaders.toJSON(), "null");
   EXPECT_EQ(metricAdditionalPayload.toString(), "null");
   EXPECT_EQ(metricAdditionalPayload.toJSON(), "null");
   // The written form can be read back: "null" gives the empty map, which is written as "null"
   // again.
   ScopedStructuredSetting headers(metricAdditionalHeaders, "null");
   EXPECT_EQ(metricAdditionalHeaders.toString(), "null");
}

TEST(MetricSettingTextTest, WritesMapsAsOneLineObjects) {
   {
      // The number became text when it was read, so it is written with quotes, and the line breaks
      // of the input are gone.
      ScopedStructuredSetting headers(metricAdditionalHeaders, "{\n \"X-N\": 5\n}");
      EXPECT_EQ(metricAdditionalHeaders.toString(), R"({"X-N": "5"})");
      EXPECT_EQ(metricAdditionalHeaders.toJSON(), R"({"X-N": "5"})");
   }
   {
      // 1.50 keeps its last zero, as the value is held as text and is never turned into a number.
      ScopedStructuredSetting payload(metricAdditionalPayload, R"({"s":"a\nb","n":1.50})");
      std::string text = metricAdditionalPayload.toString();
      // The map has no fixed order, so both orders are accepted.
      EXPECT_TRUE(text == R"({"s": "a\nb", "n": 1.50})" || text == R"({"n": 1.50, "s": "a\nb"})") << text;
      EXPECT_EQ(metricAdditionalPayload.toJSON(), text);
   }
   // The scope above has ended, so the default is back.
   EXPECT_EQ(metricAdditionalPayload.toString(), "null");
}

TEST(MetricSettingTextTest, RefusesPortsOutsideSixteenBits) {
   // 65536 is one more than 16 bits can hold, -1 is below zero, and 44x has a letter after its
   // digits.
   for (const char* text : {"65536", "-1", "44x"})
      EXPECT_FALSE(metricServerPort.interpret(SettingValue(text, SettingProvenance::Cli, "")).isSuccess()) << text;
   auto leadingZeros = metricServerPort.interpret(SettingValue("0443", SettingProvenance::Cli, ""));
   ASSERT_TRUE(leadingZeros.isSuccess());
   // A leading zero does not make the number octal; read that way, 0443 would be 291.
   EXPECT_EQ(leadingZeros.value, 443);
}

TEST(GzipTest, ProducesOneGzipStreamOfTheText) {
   // The cases are an empty text, a short one, and one that is far longer than gunzip's buffer and
   // so needs several rounds.
   for (const std::string& text : {std::string(), std::string(R"([{"a":1}])"), std::string(100000, 'x')}) {
      std::string compressed = gzipCompress(text);
      // The smallest gzip stream has a 10-byte header and an 8-byte trailer, and even an empty
      // text needs both.
      ASSERT_GE(compressed.size(), 18u);
      // The two gzip bytes are followed by 8, the number of the deflate method.
      EXPECT_EQ(compressed.substr(0, 3), "\x1f\x8b\x08");
      EXPECT_EQ(gunzip(compressed), text);
   }
}

// Thread counting: the Multiplexer's threads never count.
struct ThreadCase {
   const char* name;
   std::vector<ThreadInformation> threads;
   const char* expected;
};

void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

class ThreadUsageTest : public testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadUsageTest, CountsActiveAndInactiveSchedulerThreads) {
   EXPECT_EQ(objectText([&](JSONWriter& writer) { writeThreadUsageFields(GetParam().threads, writer); }), GetParam().expected);
}

using Type = ThreadInformation::Type;
using State = ThreadInformation::State;

// Busy and LastJob count as active, Idle and Inactive as inactive, for tasks and jobs alike. In
// EveryState the threads 0, 1 and 4 make 3 active ones, and 2 and 3 make 2 inactive ones. In the
// last case only thread 2 is not a Multiplexer thread, so the rest is skipped whatever its state.
INSTANTIATE_TEST_SUITE_P(Threads, ThreadUsageTest,
   testing::Values(ThreadCase{"None", {}, R"({"ActiveThreads":0,"InactiveThreads":0})"},
      ThreadCase{"EveryState",
         {{0, Type::Task, State::Busy}, {1, Type::Job, State::LastJob}, {2, Type::Job, State::Idle}, {3, Type::Task, State::Inactive},
            {4, Type::Job, State::Busy}},
         R"({"ActiveThreads":3,"InactiveThreads":2})"},
      ThreadCase{"MultiplexerThreadsSkipped",
         {{0, Type::Multiplexer, State::Busy}, {1, Type::Multiplexer, State::Idle}, {2, Type::Job, State::Idle},
            {3, Type::Multiplexer, State::LastJob}},
         R"({"ActiveThreads":0,"InactiveThreads":1})"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(LoadFieldsTest, WritesSystemLoadLastAndOnlyWhenSampled) {
   // The third value is the machine's load, which is missing at first. The numbers are sums of
   // powers of two, so they are held exactly and print without rounding.
   LoadStatistics::Sample sample{0.25, 0.5, std::nullopt, 0.125, 0.75};
   EXPECT_EQ(objectText([&](JSONWriter& writer) { writeLoadFields(sample, writer); }),
      R"({"SchedulerLoad":0.25,"MemoryLoad":0.5,"WorkspaceLoad":0.125,"Load":0.75})");
   // Stands third in the sample but comes last in the text, so the four fixed fields keep their
   // places with or without it.
   sample.machineCpuLoad = 0.375;
   EXPECT_EQ(objectText([&](JSONWriter& writer) { writeLoadFields(sample, writer); }),
      R"({"SchedulerLoad":0.25,"MemoryLoad":0.5,"WorkspaceLoad":0.125,"Load":0.75,"SystemLoad":0.375})");
}

TEST(CpuUsageFieldsTest, WritesNothingWhenTheSamplerCouldNotStart) {
   LogCapture log;
   // A path that does not exist keeps the sampler from starting. The group then has no fields, and
   // writing it must not log a failure either.
   CPUStatistics disabled("/nonexistent/stat");
   EXPECT_EQ(objectText([&](JSONWriter& writer) { writeCpuUsageFields(disabled, writer); }), "{}");
   EXPECT_TRUE(log.records("metric-failed-cpu-statistics").empty());
}

TEST(CpuUsageFieldsTest, WritesBothFractionsOfAWorkingSampler) {
   CPUStatistics statistics;
   auto fields = JSONReader::parse(objectText([&](JSONWriter& writer) { writeCpuUsageFields(statistics, writer); }));
   EXPECT_EQ(keysOf(*fields), (std::vector<std::string>{"ProcessCPUUtilization", "SystemCPUUtilization"}));
   for (const char* key : {"ProcessCPUUtilization", "SystemCPUUtilization"}) {
      // The real load differs from run to run, so only the range of a fraction can be checked.
      double value = fields->findChild(key).readDouble();
      EXPECT_GE(value, 0.0) << key;
      EXPECT_LE(value, 1.0) << key;
   }
}

TEST(MemoryUsageFieldsTest, WritesTheFourFiguresInBytes) {
   auto fields = JSONReader::parse(objectText([](JSONWriter& writer) { writeMemoryUsageFields(writer); }));
   EXPECT_EQ(keysOf(*fields), (std::vector<std::string>{"VirtualMemoryUsed", "VirtualMemoryProcess", "PhysicalMemoryUsed",
                                "PhysicalMemoryProcess"}));
   // This process is resident, so it uses physical memory on a machine that does too.
   EXPECT_GT(fields->findChild("PhysicalMemoryProcess").readInt(), 0);
   // The figure for the whole machine includes this process, so it cannot be the smaller one.
   EXPECT_GE(fields->findChild("PhysicalMemoryUsed").readInt(), fields->findChild("PhysicalMemoryProcess").readInt());
}

}
}
