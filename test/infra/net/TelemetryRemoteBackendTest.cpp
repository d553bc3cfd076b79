// Tests of the telemetry upload against a loopback TLS endpoint.
#include "infra/net/TelemetryRemoteBackend.hpp"

#include "HttpTestSupport.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace norda::telemetry {
namespace {

using namespace std::chrono_literals;

struct Report {
   uint64_t id;
   ResultType type;
   std::string message;
};

// The queue the backend pulls from, and the reports it gives back.
class Feed {
   public:
   // Only queues the event and does not wake the backend; a test does that with OnEventAdded or
   // SetRequestGap.
   void push(uint64_t id, std::string data) {
      std::lock_guard lock(mutex);
      queue.push_back({id, std::move(data)});
   }
   // Both functions keep a pointer to this Feed, so it must outlive the backend's calls. The mutex
   // guards the queue and the reports, as the backend may call from another thread than the
   // test's.
   void attach(TelemetryBackend& backend) {
      backend.SetResultCallback([this](const TelemetryEvent& event, ResultType type, const std::string& message) {
         std::lock_guard lock(mutex);
         reports.push_back({event.id, type, message});
         changed.notify_all();
      });
      backend.SetEventSource([this]() -> std::optional<TelemetryEvent> {
         std::lock_guard lock(mutex);
         // The empty result tells the backend that nothing more is queued, which ends the batch it
         // is collecting.
         if (queue.empty()) return std::nullopt;
         TelemetryEvent event = std::move(queue.front());
         queue.pop_front();
         return event;
      });
   }
   // Returns a copy of all reports since the start, not just new ones. After 30 seconds it records
   // a failure but still returns, so callers must check the size before they index.
   std::vector<Report> waitForReports(size_t count) {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return reports.size() >= count; }));
      return reports;
   }

   private:
   std::mutex mutex;
   std::condition_variable changed;
   std::deque<TelemetryEvent> queue;
   std::vector<Report> reports;
};

class TelemetryRemoteBackendTest : public testing::Test {
   protected:
   // The start delay is long: the tests end it with SetRequestGap(0) once their events are queued.
   std::unique_ptr<RemoteBackend> makeBackend(test::LocalHttpServer& server, const std::string& trusted,
                                              std::chrono::milliseconds requestGap = 0ms, std::chrono::milliseconds timeout = 30s) {
      // The host name has to match the certificate, which is made out to localhost. The 30000ms is
      // the start delay, long enough for a test to queue its events in peace.
      auto backend = std::make_unique<RemoteBackend>(io.context(), "localhost", server.portText(), requestGap, 30000ms, trusted, timeout);
      feed.attach(*backend);
      return backend;
   }

   const test::TestCertificate certificate = test::makeSelfSignedCertificate({"localhost"}, {});
   test::IoRunner io;
   Feed feed;
};

TEST_F(TelemetryRemoteBackendTest, SendsTheEventsQueuedDuringTheStartDelayAsOneArray) {
   test::LocalHttpServer server(certificate);
   server.setResponse([](const test::RecordedRequest&) { return test::CannedResponse{200, "thanks", ""}; });
   auto backend = makeBackend(server, certificate.certificatePem);
   // The start delay alone counts as busy, even though no event has been queued yet.
   EXPECT_TRUE(backend->IsBusy());
   feed.push(0, "{}");
   feed.push(1, "{}");
   feed.push(2, "{\"a\":1}");
   // A notice during the start delay must not start a request; otherwise the events would not all
   // arrive in one array. Only the next call ends the delay.
   backend->OnEventAdded();
   backend->SetRequestGap(0ms);

   const auto reports = feed.waitForReports(3);
   ASSERT_EQ(reports.size(), 3u);
   for (uint64_t i = 0; i < 3; ++i) {
      EXPECT_EQ(reports[i].id, i);
      EXPECT_EQ(reports[i].type, ResultType::Success);
      EXPECT_EQ(reports[i].message, "thanks");
   }
   const auto requests = server.requests();
   ASSERT_EQ(requests.size(), 1u);
   EXPECT_EQ(requests[0].method, "PUT");
   EXPECT_EQ(requests[0].target, "/");
   EXPECT_EQ(requests[0].body, "[{},{},{\"a\":1}]");
   // The body is two brackets, two commas and events of 2, 2 and 7 bytes, which makes 15.
   EXPECT_EQ(requests[0].field("Content-Length"), "15");
   EXPECT_EQ(requests[0].field("Content-Type"), "application/json");
   EXPECT_EQ(requests[0].field("Host"), "localhost");
   EXPECT_EQ(requests[0].serverName, "localhost");
}

TEST_F(TelemetryRemoteBackendTest, SplitsBatchesOnceTheyReach128KiB) {
   test::LocalHttpServer server(certificate);
   auto backend = makeBackend(server, certificate.certificatePem);
   // 131 events of 1000 bytes stay below the limit, so the batch takes a 132nd.
   const std::string event = "{\"x\":\"" + std::string(992, 'a') + "\"}";
   for (uint64_t i = 0; i < 140; ++i) feed.push(i, event);
   backend->SetRequestGap(0ms);

   const auto reports = feed.waitForReports(140);
   EXPECT_EQ(reports.size(), 140u);
   const auto requests = server.requests();
   ASSERT_EQ(requests.size(), 2u);
   // A body of n events holds n times 1000 bytes, n - 1 commas and two brackets, thus n times 1001
   // plus 1. The first has 132 events and the second the remaining 8.
   EXPECT_EQ(requests[0].body.size(), 132u * 1001 + 1);
   EXPECT_EQ(requests[1].body.size(), 8u * 1001 + 1);
}

// The server answers once for the whole batch, yet each event gets its own report. All carry the
// same message, which quotes the full request body and the response.
TEST_F(TelemetryRemoteBackendTest, ReportsEveryEventOfARejectedBatchAsFailure) {
   test::LocalHttpServer server(certificate);
   server.setResponse([](const test::RecordedRequest&) { return test::CannedResponse{500, "oops", ""}; });
   auto backend = makeBackend(server, certificate.certificatePem);
   feed.push(7, "{}");
   feed.push(8, "{}");
   backend->SetRequestGap(0ms);

   const auto reports = feed.waitForReports(2);
   ASSERT_EQ(reports.size(), 2u);
   // The system's text for the error code differs between platforms, so it is asked for here
   // instead of being spelled out.
   const std::string expected = "Beast failure, what: 'HTTP data. Request: '[{},{}]', response: 'oops', request message: '" +
                                make_error_code(boost::system::errc::operation_canceled).message() + "'\n";
   for (const auto& report : reports) {
      EXPECT_EQ(report.type, ResultType::Failure);
      EXPECT_EQ(report.message, expected);
   }
}

TEST_F(TelemetryRemoteBackendTest, RefusesAnEndpointWhoseCertificateIsNotTrusted) {
   test::LocalHttpServer server(certificate);
   auto backend = makeBackend(server, "");
   feed.push(0, "{}");
   backend->SetRequestGap(0ms);

   const auto reports = feed.waitForReports(1);
   ASSERT_EQ(reports.size(), 1u);
   EXPECT_EQ(reports[0].type, ResultType::Failure);
   // Only the start of the message is compared, because the rest is the error text of the TLS
   // handshake. The handshake fails before any HTTP data is sent, so the server must have recorded
   // no request.
   EXPECT_EQ(reports[0].message.rfind("Beast failure, what: 'handshake', request message: '", 0), 0u) << reports[0].message;
   EXPECT_TRUE(server.requests().empty());
}

TEST_F(TelemetryRemoteBackendTest, ASilentEndpointTimesOutAndTheNextBatchFollows) {
   test::LocalHttpServer server(certificate, test::LocalHttpServer::Mode::Silent);
   // The short timeout of 200ms ends the handshake that the silent server never completes.
   auto backend = makeBackend(server, certificate.certificatePem, 0ms, 200ms);
   feed.push(0, "{}");
   backend->SetRequestGap(0ms);
   auto reports = feed.waitForReports(1);
   ASSERT_EQ(reports.size(), 1u);
   EXPECT_EQ(reports[0].message, "Beast failure, what: 'handshake', request message: '" +
                                    boost::system::error_code(boost::asio::error::timed_out).message() + "'\n");

   // The queue ran empty with the first failure, so the new event has to be announced. Its report
   // shows that a timeout does not leave the backend stuck.
   feed.push(1, "{}");
   backend->OnEventAdded();
   reports = feed.waitForReports(2);
   ASSERT_EQ(reports.size(), 2u);
   EXPECT_EQ(reports[1].id, 1u);
   EXPECT_EQ(reports[1].type, ResultType::Failure);
}

TEST_F(TelemetryRemoteBackendTest, WorksBehindTheTelemetryService) {
   test::LocalHttpServer server(certificate);
   // The service's callback refers to these three variables, so they are declared before the
   // service and outlive it.
   std::mutex mutex;
   std::condition_variable changed;
   std::vector<ResultType> results;
   auto backend = std::make_unique<RemoteBackend>(io.context(), "localhost", server.portText(), 0ms, 0ms, certificate.certificatePem, 30s);
   TelemetryServiceImpl service(std::move(backend), [] { return TelemetryConsent::Granted; },
                                [&](const TelemetryEvent&, ResultType type, const std::string&) {
                                   std::lock_guard lock(mutex);
                                   results.push_back(type);
                                   changed.notify_all();
                                },
                                100, 65536, 1024);
   for (int i = 0; i < 5; ++i) EXPECT_EQ(service.AddEvent("{\"n\":" + std::to_string(i) + "}"), static_cast<uint64_t>(i));
   // The lock is held to the end of the test. Being declared after the service, it is released
   // before the service is destroyed, so a late callback cannot block on it then.
   std::unique_lock lock(mutex);
   ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return results.size() == 5; }));
   for (ResultType type : results) EXPECT_EQ(type, ResultType::Success);
   // How the five events are split into requests depends on timing, so the test searches the
   // joined bodies instead of comparing them.
   std::string bodies;
   for (const auto& request : server.requests()) bodies += request.body;
   for (int i = 0; i < 5; ++i) EXPECT_NE(bodies.find("{\"n\":" + std::to_string(i) + "}"), std::string::npos);
}

}
}
