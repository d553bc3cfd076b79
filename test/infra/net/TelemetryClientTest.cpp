// Tests of the server's telemetry client against a loopback TLS endpoint.
#include "infra/net/TelemetryClient.hpp"

#include "infra/net/Metrics.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include "HttpTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using namespace std::chrono_literals;
using telemetry::TelemetryConsent;
using test::LogCapture;
using test::ScopedSetting;

// Runs a real client on one multiplexer thread against a local TLS server. The tests create the
// client themselves, so that they can first change settings or start a log capture.
class TelemetryClientTest : public testing::Test {
   protected:
   // The port setting needs the port of the running server, which works because the server is
   // declared before the settings. Zero start delay and zero gaps let requests go out without
   // added waiting.
   TelemetryClientTest()
      : host(telemetryProdHost, std::string("localhost")), port(telemetryPort, server.portText()),
        certificateSetting(telemetrySslCertificate, certificate.certificatePem), startDelay(telemetryStartDelay, 0ms),
        gaps(telemetryRequestGaps, 0ms) {
      server.setResponse([](const test::RecordedRequest&) { return test::CannedResponse{200, "ok", ""}; });
      multiplexer.startMultiplexerThreads(1, nullptr);
   }
   // The network thread is joined before the client goes, so it cannot run client code during the
   // client's destruction. The frequency test has already stopped and joined by then, so both
   // calls must bear being repeated.
   ~TelemetryClientTest() override {
      multiplexer.stop();
      multiplexer.join();
      client.reset();
   }

   // The bodies of all requests once they hold every text wanted.
   std::string waitForBodies(const std::vector<std::string>& wanted) {
      // Polls up to 3000 times with 10 ms between tries, so it gives up after roughly 30 seconds.
      // It then returns whatever has arrived without failing, which is why callers check the text
      // again.
      std::string all;
      for (int i = 0; i < 3000; ++i) {
         // Each pass adds up all requests from the start, so the text of the pass before has to go
         // first.
         all.clear();
         for (auto& request : server.requests()) all += request.body;
         bool complete = true;
         for (auto& text : wanted) complete = complete && all.find(text) != std::string::npos;
         if (complete) break;
         std::this_thread::sleep_for(10ms);
      }
      return all;
   }

   // Members are built in this order and destroyed in reverse: the server needs the certificate,
   // the settings need the server, and the metrics need the tracker.
   const test::TestCertificate certificate = test::makeSelfSignedCertificate({"localhost"}, {});
   test::LocalHttpServer server{certificate};
   ScopedSetting<std::string> host;
   ScopedSetting<std::string> port;
   ScopedSetting<std::string> certificateSetting;
   ScopedSetting<std::chrono::milliseconds> startDelay;
   ScopedSetting<std::chrono::milliseconds> gaps;
   LimitingTracker tracker{"global_metrics", 0, nullptr};
   Metrics metrics{tracker, [](uint64_t type) { return std::to_string(type); }};
   Multiplexer multiplexer;
   std::unique_ptr<server::TelemetryClient> client;
};

TEST_F(TelemetryClientTest, SendsSystemStatsAndFlushedMetricsWithTheMachineHash) {
   client = std::make_unique<server::TelemetryClient>(multiplexer, [] { return TelemetryConsent::Granted; }, metrics);
   metrics.recordClientVersion("psql", "16.1");
   // This one failed query feeds the query statistics, the error statistics and the top errors,
   // where its code XX000 must show up.
   metrics.recordQuery({"psql", 20, ErrorSeverity::Error, makeSqlstate("XX000"), false});
   client->sendSystemStats("Korvane Server");
   client->flush();
   // The events may be spread over several requests, so the test waits for every event type before
   // it looks at the details.
   std::string bodies = waitForBodies({"nordad_system_stats", "nordad_sessions", "nordad_query_stats", "nordad_error_stats",
                                       "nordad_top_errors"});
   for (const char* text : {"\"nordad_system_stats\"", "\"Korvane Server\"", "\"cpu_logical\"", "\"nordad_sessions\"",
                            "\"16.1\"", "\"nordad_query_stats\"", "\"nordad_error_stats\"", "\"nordad_top_errors\"",
                            "\"XX000\"", "\"machine_hash\"", "\"service_name\""})
      EXPECT_NE(bodies.find(text), std::string::npos) << text;
   // No DDL happened, so no DDL event was made.
   EXPECT_EQ(bodies.find("nordad_ddl_metrics"), std::string::npos);
}

// Both frequencies are settings in milliseconds, and the expected delays are the same numbers:
// 60000ms must be logged as 60000.
struct FrequencyCase {
   const char* name;
   std::chrono::milliseconds general;
   std::chrono::milliseconds errors;
   // The first delays of the periodic sending tasks registered, in order.
   std::vector<int64_t> delays;
};
void PrintTo(const FrequencyCase& c, std::ostream* out) { *out << c.name; }

class TelemetryFrequency : public TelemetryClientTest, public testing::WithParamInterface<FrequencyCase> {};

// A frequency of 0 turns that kind's periodic sending off instead of sending without pause; a
// flush still sends every kind.
TEST_P(TelemetryFrequency, ZeroTurnsThePeriodicSendingOff) {
   // The settings and the capture must be in place before the client is built, because the task
   // registrations are read from the log right after its construction.
   ScopedSetting<std::chrono::milliseconds> general(telemetryFrequencyGeneral, GetParam().general);
   ScopedSetting<std::chrono::milliseconds> errors(telemetryFrequencyErrors, GetParam().errors);
   LogCapture capture;
   client = std::make_unique<server::TelemetryClient>(multiplexer, [] { return TelemetryConsent::Granted; }, metrics);
   std::vector<int64_t> delays;
   // Other tasks may register on the multiplexer too, so only records with the client's task name
   // count.
   for (auto& record : capture.records("async-task-registered"))
      if (record->findChild("v").findChild("name").readString() == "telemetry-client")
         delays.push_back(record->findChild("v").findChild("delay").readInt());
   EXPECT_EQ(delays, GetParam().delays);
   metrics.recordClientVersion("psql", "16.1");
   metrics.recordQuery({"psql", 20, ErrorSeverity::Error, makeSqlstate("XX000"), false});
   client->flush();
   std::string bodies = waitForBodies({"nordad_sessions", "nordad_error_stats"});
   EXPECT_NE(bodies.find("nordad_sessions"), std::string::npos);
   EXPECT_NE(bodies.find("nordad_error_stats"), std::string::npos);
   // The network thread logs until it is joined, so the capture must outlive it.
   multiplexer.stop();
   // Leaving the join to the fixture's destructor would be too late, since the capture is a local
   // variable and is destroyed before the fixture.
   multiplexer.join();
}

// The general task registers before the one for errors, hence 60000 before 1000. A kind that is
// off registers no task at all, so BothOff expects an empty list and not delays of 0.
INSTANTIATE_TEST_SUITE_P(TelemetryClientTest, TelemetryFrequency,
   testing::Values(FrequencyCase{"BothSet", 60000ms, 1000ms, {60000, 1000}},
      FrequencyCase{"GeneralOff", 0ms, 1000ms, {1000}}, FrequencyCase{"ErrorsOff", 60000ms, 0ms, {60000}},
      FrequencyCase{"BothOff", 0ms, 0ms, {}}),
   [](const testing::TestParamInfo<FrequencyCase>& info) { return std::string(info.param.name); });

// The drop is reported before sendSystemStats returns, so the log can be checked without waiting.
// The event never got an id, which the log shows as -1.
TEST_F(TelemetryClientTest, RevokedConsentSendsNothingAndLogsDroppedEvents) {
   LogCapture capture;
   client = std::make_unique<server::TelemetryClient>(multiplexer, [] { return TelemetryConsent::Revoked; }, metrics);
   client->sendSystemStats("Korvane Desktop");
   auto init = capture.only("telemetry-init");
   EXPECT_FALSE(init->findChild("v").findChild("enabled").readBool());
   auto finished = capture.only("telemetry-event-finish");
   EXPECT_EQ(finished->findChild("v").findChild("result").readString(), "Dropped");
   EXPECT_EQ(finished->findChild("v").findChild("id").readInt(), -1);
   EXPECT_TRUE(server.requests().empty());
}

}
}
