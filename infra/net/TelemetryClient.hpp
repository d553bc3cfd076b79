// The server's telemetry client: machine description once, usage metrics periodically, at shutdown and when memory is full.
#pragma once

#include "infra/net/TelemetryService.hpp"
#include "infra/util/Setting.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace boost::asio {
class io_context;
}

namespace norda {
class Metrics;
class Multiplexer;
namespace telemetry {
class EventData;
}

extern Setting<std::string> telemetryProdHost;                          // telemetry_prod_host
extern Setting<std::string> telemetryStagingHost;                       // telemetry_staging_host
extern Setting<bool> telemetryProductionMode;                           // telemetry_production_mode
extern Setting<std::string> telemetryPort;                              // telemetry_port
extern Setting<std::string> telemetrySslCertificate;                    // telemetry_ssl_certificate
extern Setting<std::chrono::milliseconds> telemetryFrequencyErrors;     // telemetry_frequency_errors
extern Setting<std::chrono::milliseconds> telemetryFrequencyGeneral;    // telemetry_frequency_general
extern Setting<std::chrono::milliseconds> telemetryRequestGaps;         // telemetry_request_gaps
extern Setting<std::chrono::milliseconds> telemetryStartDelay;          // telemetry_start_delay
}

namespace server {

// Exists only while the user has opted in. Must be destroyed before the Multiplexer's loop runs
// again after it stopped, and before the metrics.
class TelemetryClient {
   public:
   // Which metrics a periodic task sends.
   enum TaskKind : int { general = 0, errors = 1 };

   TelemetryClient(norda::Multiplexer& multiplexer, std::function<norda::telemetry::TelemetryConsent()> consent,
                   norda::Metrics& metrics);
   TelemetryClient(const TelemetryClient&) = delete;
   TelemetryClient& operator=(const TelemetryClient&) = delete;
   // Ends the periodic tasks (they find no client any more) and removes the memory-full handler.
   ~TelemetryClient();

   // The one "nordad_system_stats" event, right after construction.
   void sendSystemStats(const std::string& product);
   void setRequestGap(std::chrono::milliseconds gap);
   // Sends every metrics kind at once; the periodic tasks go on.
   void flush();
   void sendEvents(int kind);
   void postEvent(const char* type, norda::telemetry::EventData data);
   void onEventFinished(const norda::telemetry::TelemetryEvent& event, norda::telemetry::ResultType result, const std::string& message);

   // Shared by the client and its periodic tasks; the client pointer is null once it is gone.
   struct TaskInfo {
      std::mutex mutex;
      TelemetryClient* client;
   };

   private:
   class SchedulerTask;

   boost::asio::io_context& ioContext;
   std::unique_ptr<norda::telemetry::TelemetryServiceImpl> service;
   norda::Metrics& metrics;
   std::shared_ptr<TaskInfo> taskInfo;
   std::string machineHash;
};

}
