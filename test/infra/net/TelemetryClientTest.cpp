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
#include <thread>

namespace norda {
namespace {

using namespace std::chrono_literals;
using telemetry::TelemetryConsent;
using test::LogCapture;
using test::ScopedSetting;

class TelemetryClientTest : public testing::Test {
   protected:
   TelemetryClientTest()
      : host(telemetryProdHost, std::string("localhost")), port(telemetryPort, server.portText()),
        certificateSetting(telemetrySslCertificate, certificate.certificatePem), startDelay(telemetryStartDelay, 0ms),
        gaps(telemetryRequestGaps, 0ms) {
      server.setResponse([](const test::RecordedRequest&) { return test::CannedResponse{200, "ok", ""}; });
      multiplexer.startMultiplexerThreads(1, nullptr);
   }
   ~TelemetryClientTest() override {
      multiplexer.stop();
      multiplexer.join();
      client.reset();
   }

   // The bodies of all requests once they hold every text wanted.
   std::string waitForBodies(const std::vector<std::string>& wanted) {
      std::string all;
      for (int i = 0; i < 3000; ++i) {
         all.clear();
         for (auto& request : server.requests()) all += request.body;
         bool complete = true;
         for (auto& text : wanted) complete = complete && all.find(text) != std::string::npos;
         if (complete) break;
         std::this_thread::sleep_for(10ms);
      }
      return all;
   }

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
   metrics.recordQuery({"psql", 20, ErrorSeverity::Error, makeSqlstate("XX000"), false});
   client->sendSystemStats("Korvane Server");
   client->flush();
   std::string bodies = waitForBodies({"nordad_system_stats", "nordad_sessions", "nordad_query_stats", "nordad_error_stats",
                                       "nordad_top_errors"});
   for (const char* text : {"\"nordad_system_stats\"", "\"Korvane Server\"", "\"cpu_logical\"", "\"nordad_sessions\"",
                            "\"16.1\"", "\"nordad_query_stats\"", "\"nordad_error_stats\"", "\"nordad_top_errors\"",
                            "\"XX000\"", "\"machine_hash\"", "\"service_name\""})
      EXPECT_NE(bodies.find(text), std::string::npos) << text;
   // No DDL happened, so no DDL event was made.
   EXPECT_EQ(bodies.find("nordad_ddl_metrics"), std::string::npos);
}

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
