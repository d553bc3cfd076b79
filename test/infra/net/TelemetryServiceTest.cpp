// Tests of the telemetry service's admission, queue and result reports, over a backend the test drives.
#include "infra/net/TelemetryService.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::telemetry {
namespace {

// Records what the service hands it; the test pulls and reports through the installed functions.
class FakeBackend final : public TelemetryBackend {
   public:
   // Lives outside the backend because the service owns and destroys that object. The test can
   // thus call the installed functions, and still read the destroyed flag after the service is
   // gone.
   struct Shared {
      ResultCallback result;
      EventSource source;
      int eventsAdded = 0;
      bool destroyed = false;
   };

   explicit FakeBackend(Shared& shared) : shared(shared) {}
   ~FakeBackend() override { shared.destroyed = true; }
   void SetResultCallback(ResultCallback callback) override { shared.result = std::move(callback); }
   void SetEventSource(EventSource source) override { shared.source = std::move(source); }
   void OnEventAdded() override { ++shared.eventsAdded; }
   bool IsBusy() override { return false; }
   void SetRequestGap(std::chrono::milliseconds) override {}

   private:
   Shared& shared;
};

// Keeps copies of the event's id and data, since the callback receives the event only by
// reference.
struct Report {
   uint64_t id;
   std::string data;
   ResultType type;
   std::string message;
};

// Both texts are compared exactly, so they must change together with the service's messages.
constexpr const char* fullMessage = "Event got rejected as queue is already full.";
constexpr const char* revokedMessage = "Event got rejected as telemetry opt-in is revoked.";

class TelemetryServiceTest : public testing::Test {
   protected:
   // The limits are the number of queued events, their total bytes, and the size of a single
   // event. Without a callback the service gets an empty function and must not call it.
   std::unique_ptr<TelemetryServiceImpl> makeService(int maxEvents = 100, int maxBytes = 65536, int maxEventSize = 1024,
                                                     bool withCallback = true) {
      ResultCallback callback;
      if (withCallback)
         callback = [this](const TelemetryEvent& event, ResultType type, const std::string& message) {
            reports.push_back({event.id, event.data, type, message});
         };
      // Consent is read through the fixture at each query, so a test can change it while the
      // service is running.
      return std::make_unique<TelemetryServiceImpl>(std::make_unique<FakeBackend>(backend), [this] { return consent; },
                                                    callback, maxEvents, maxBytes, maxEventSize);
   }

   // The fixture's members outlive the service, which is a local of the test; the fake backend
   // still writes to this one in its destructor.
   FakeBackend::Shared backend;
   TelemetryConsent consent = TelemetryConsent::Granted;
   std::vector<Report> reports;
};

TEST_F(TelemetryServiceTest, RefusesEventsOfTheMaximumSizeSilently) {
   auto service = makeService();
   // The size limit is exclusive: 1023 bytes are the most an event may have. An oversized event
   // causes neither a report nor a notice to the backend, so eventsAdded stays at 1.
   EXPECT_EQ(service->AddEvent(std::string(1023, 'a')), 0u);
   EXPECT_EQ(service->AddEvent(std::string(1024, 'a')), TelemetryServiceImpl::refused);
   EXPECT_TRUE(reports.empty());
   EXPECT_EQ(backend.eventsAdded, 1);
}

TEST_F(TelemetryServiceTest, RefusesTheEventBeyondTheCountLimitAsFull) {
   auto service = makeService();
   for (int i = 0; i < 99; ++i) ASSERT_EQ(service->AddEvent("{}"), static_cast<uint64_t>(i));
   // Ids start at 0, so id 99 is the hundredth event and fills the queue. The next one is reported
   // as dropped, with its data but with the refused marker in place of an id.
   EXPECT_EQ(service->AddEvent("{}"), 99u);
   EXPECT_EQ(service->AddEvent("{\"x\":1}"), TelemetryServiceImpl::refused);
   ASSERT_EQ(reports.size(), 1u);
   EXPECT_EQ(reports[0].id, TelemetryServiceImpl::refused);
   EXPECT_EQ(reports[0].data, "{\"x\":1}");
   EXPECT_EQ(reports[0].type, ResultType::Dropped);
   EXPECT_EQ(reports[0].message, fullMessage);
}

TEST_F(TelemetryServiceTest, AdmitsUpToExactlyTheByteLimit) {
   auto service = makeService(100, 65536, 1024);
   // The count runs 64000, then 65023. Another 514 bytes would make 65537, one too many, while 513
   // reach 65536 exactly; after that not even one byte fits.
   for (int i = 0; i < 64; ++i) ASSERT_NE(service->AddEvent(std::string(1000, 'b')), TelemetryServiceImpl::refused);
   EXPECT_NE(service->AddEvent(std::string(1023, 'b')), TelemetryServiceImpl::refused);
   EXPECT_EQ(service->AddEvent(std::string(514, 'b')), TelemetryServiceImpl::refused);
   // Exactly 65536 bytes queued.
   EXPECT_NE(service->AddEvent(std::string(513, 'b')), TelemetryServiceImpl::refused);
   EXPECT_EQ(service->AddEvent("x"), TelemetryServiceImpl::refused);
   ASSERT_EQ(reports.size(), 2u);
   EXPECT_EQ(reports[0].message, fullMessage);
   EXPECT_EQ(reports[1].message, fullMessage);
}

TEST_F(TelemetryServiceTest, RefusalsConsumeNoIdAndNeedNoCallback) {
   auto service = makeService(100, 65536, 1024, false);
   EXPECT_EQ(service->AddEvent("a"), 0u);
   consent = TelemetryConsent::Revoked;
   // The refused event must leave no gap in the ids, so "c" gets 1 and not 2. The missing callback
   // must not disturb the refusal.
   EXPECT_EQ(service->AddEvent("b"), TelemetryServiceImpl::refused);
   consent = TelemetryConsent::Granted;
   EXPECT_EQ(service->AddEvent("c"), 1u);
}

TEST_F(TelemetryServiceTest, AFullQueueIsReportedAsFullEvenWithoutConsent) {
   // With room for one event, "a" fills the queue, and the full queue is checked before consent.
   // The 1023 bytes are just within the size limit, so the silent refusal for size does not apply.
   auto service = makeService(1);
   service->AddEvent("a");
   consent = TelemetryConsent::Revoked;
   service->AddEvent("b");
   service->AddEvent(std::string(1023, 'c'));
   ASSERT_EQ(reports.size(), 2u);
   EXPECT_EQ(reports[0].message, fullMessage);
   EXPECT_EQ(reports[1].message, fullMessage);
}

TEST_F(TelemetryServiceTest, HandsOutEventsInAcceptanceOrderAndKeepsTheByteCount) {
   // Two events of 5 bytes use up the budget of 10. Each pull must give its bytes back, or the
   // 10-byte event at the end would be refused.
   auto service = makeService(100, 10, 1024);
   service->AddEvent("12345");
   service->AddEvent("67890");
   EXPECT_EQ(service->AddEvent("x"), TelemetryServiceImpl::refused);
   auto first = backend.source();
   auto second = backend.source();
   ASSERT_TRUE(first && second);
   EXPECT_EQ(first->id, 0u);
   EXPECT_EQ(first->data, "12345");
   EXPECT_EQ(second->id, 1u);
   EXPECT_FALSE(backend.source());
   // With the queue empty, the whole byte budget is free again.
   EXPECT_EQ(service->AddEvent("abcdefghij"), 2u);
}

TEST_F(TelemetryServiceTest, AWithdrawnConsentDropsTheQueueAtTheNextPull) {
   auto service = makeService(100, 2048, 1024);
   service->AddEvent(std::string(1023, 'a'));
   service->AddEvent("second");
   // Withdrawing consent does nothing by itself; the queue is dropped when the backend next asks
   // for an event. That one pull reports every queued event in order and hands out none.
   consent = TelemetryConsent::Revoked;
   EXPECT_FALSE(backend.source());
   ASSERT_EQ(reports.size(), 2u);
   EXPECT_EQ(reports[0].id, 0u);
   EXPECT_EQ(reports[0].data.size(), 1023u);
   EXPECT_EQ(reports[1].id, 1u);
   EXPECT_EQ(reports[1].data, "second");
   for (const auto& report : reports) {
      EXPECT_EQ(report.type, ResultType::Dropped);
      EXPECT_EQ(report.message, revokedMessage);
   }
   consent = TelemetryConsent::Granted;
   // The dropped events held 1029 of the 2048 bytes. Had these not been given back, only 1019
   // would be free and this event would be refused; with them both fit, using 2046.
   EXPECT_EQ(service->AddEvent(std::string(1023, 'b')), 2u);
   EXPECT_EQ(service->AddEvent(std::string(1023, 'c')), 3u);
}

TEST_F(TelemetryServiceTest, ForwardsTheBackendsReports) {
   auto service = makeService();
   // The service never issued id 5: it passes the backend's report on unchanged, without matching
   // it to an event of its own.
   backend.result(TelemetryEvent{5, "{}"}, ResultType::Failure, "Beast failure\n");
   ASSERT_EQ(reports.size(), 1u);
   EXPECT_EQ(reports[0].id, 5u);
   EXPECT_EQ(reports[0].type, ResultType::Failure);
   EXPECT_EQ(reports[0].message, "Beast failure\n");
}

TEST_F(TelemetryServiceTest, DestructionDestroysTheBackendAndReportsNothing) {
   auto service = makeService();
   service->AddEvent("a");
   service->AddEvent("b");
   // Events still queued at destruction vanish without a report, not even as dropped, so callers
   // cannot count on one result for each accepted event.
   service.reset();
   EXPECT_TRUE(backend.destroyed);
   EXPECT_TRUE(reports.empty());
}

}
}
