// The server's telemetry client: settings, system description, periodic metric sends and the memory-full handler.
#include "infra/net/TelemetryClient.hpp"

#include "infra/net/Metrics.hpp"
#include "infra/net/TelemetryEventData.hpp"
#include "infra/net/TelemetryRemoteBackend.hpp"
#include "infra/osdep/CpuInfo.hpp"
#include "infra/osdep/Memory.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/parallel/MachineIdentifier.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <system_error>

namespace norda {

// Turns the server's metrics into telemetry events and hands them to a service that uploads them
// through a remote backend. The constructor reads the connection settings once, builds backend and
// service, installs the memory-full handler and adds a periodic task for each kind with a positive
// frequency. Tasks, flush() and the handler all go through sendEvents(), which collects the
// metrics' events and passes them to postEvent(), where machine hash and time are added. The tasks
// reach the client only through the shared TaskInfo, under its mutex, so they may outlive it.
Setting<std::string> telemetryProdHost(0, "telemetry_prod_host", "Host to send telemetry to in production mode.",
   "telemetry.korvane.com");
Setting<std::string> telemetryStagingHost(0, "telemetry_staging_host", "Host to send telemetry to in staging mode.",
   "telemetry-staging.korvane.com");
Setting<bool> telemetryProductionMode(SettingOptions::Public, "telemetry_production_mode",
   "Toggles whether the production or staging telemetry mode should be used", true);
Setting<std::string> telemetryPort(0, "telemetry_port",
   "Network port that is used for communication to the telemetry endpoint.", "https");
Setting<std::string> telemetrySslCertificate(0, "telemetry_ssl_certificate",
   "Certificate used for SSL certification, when empty the system certificate store is used.", "");
// 21600000 ms are 6 hours.
Setting<std::chrono::milliseconds> telemetryFrequencyErrors(0, "telemetry_frequency_errors",
   "Frequency to send telemetry event about errors.", std::chrono::milliseconds(21600000));
Setting<std::chrono::milliseconds> telemetryFrequencyGeneral(0, "telemetry_frequency_general",
   "Frequency to send telemetry events other than error statistics.", std::chrono::milliseconds(21600000));
Setting<std::chrono::milliseconds> telemetryRequestGaps(0, "telemetry_request_gaps",
   "Delay between sending events to the backend.", std::chrono::milliseconds(5000));
Setting<std::chrono::milliseconds> telemetryStartDelay(0, "telemetry_start_delay",
   "Time before sending the first event.", std::chrono::milliseconds(30000));

}

namespace server {

using norda::logging::Level;
using norda::logging::Log;
using norda::telemetry::EventData;
using norda::telemetry::PropertyKey;

namespace {

const PropertyKey versionKey{"version"};
const PropertyKey cpuLogicalKey{"cpu_logical"};
const PropertyKey cpuPhysicalKey{"cpu_physical"};
// The 0 is the kind that accepts strings, and 128 replaces the default limit of 64: a value of 127
// bytes is taken, one of 128 is refused.
const PropertyKey cpuFeaturesKey{"cpu_features", 0, 128};
const PropertyKey memoryMbKey{"memory_mb"};
const PropertyKey osNameKey{"os_name"};
const PropertyKey osVersionKey{"os_version", 0, 128};
const PropertyKey machineHashKey{"machine_hash"};
const PropertyKey productKey{"product"};

struct KindType {
   uint8_t metricsKind;
   const char* eventType;
};
// The numbers are passed to collectEvents(), so they have to agree with the kinds Metrics uses; a
// mismatch would send data under another event's name.
constexpr KindType generalKinds[] = {{0, "nordad_sessions"}, {3, "nordad_query_stats"}, {4, "nordad_ddl_metrics"}};
constexpr KindType errorKinds[] = {{1, "nordad_error_stats"}, {2, "nordad_top_errors"}};

const char* resultName(norda::telemetry::ResultType result) {
   switch (result) {
      case norda::telemetry::ResultType::Success: return "Success";
      case norda::telemetry::ResultType::Failure: return "Failure";
      case norda::telemetry::ResultType::Dropped: return "Dropped";
   }
   // Reached only by a value outside the enumeration.
   return "Dropped";
}

}

class TelemetryClient::SchedulerTask final : public norda::AsyncTask {
   public:
   SchedulerTask(std::shared_ptr<TaskInfo> info, TaskKind kind) : info(std::move(info)), kind(kind) {}

   Result run() override {
      // Held through the whole send, so that the destructor, which takes the same mutex to clear
      // the pointer, waits until the client is no longer in use here.
      std::lock_guard lock(info->mutex);
      if (!info->client) return {std::chrono::milliseconds(0), false};
      info->client->sendEvents(kind);
      // Read anew on each run, so a changed setting applies from the next interval. A value of 0
      // ends the task after this send, and raising the setting later does not bring it back, since
      // tasks are added only in the constructor.
      auto frequency = (kind == errors ? norda::telemetryFrequencyErrors : norda::telemetryFrequencyGeneral).get();
      return {frequency, frequency > std::chrono::milliseconds(0)};
   }
   void onFailure() override {}
   const char* getName() override { return "telemetry-client"; }

   private:
   std::shared_ptr<TaskInfo> info;
   TaskKind kind;
};

TelemetryClient::TelemetryClient(norda::Multiplexer& multiplexer, std::function<norda::telemetry::TelemetryConsent()> consent,
                                 norda::Metrics& metrics)
   : ioContext(multiplexer.getIOContext()), metrics(metrics) {
   // These settings are read only here; changing them later does not affect an existing client.
   std::string certificate = norda::telemetrySslCertificate.get();
   auto startDelay = norda::telemetryStartDelay.get();
   auto requestGaps = norda::telemetryRequestGaps.get();
   std::string port = norda::telemetryPort.get();
   bool productionMode = norda::telemetryProductionMode.get();
   std::string host = productionMode ? norda::telemetryProdHost.get() : norda::telemetryStagingHost.get();

   auto backend = std::make_unique<norda::telemetry::RemoteBackend>(ioContext, host, port, requestGaps, startDelay, certificate,
                                                                   std::chrono::seconds(30));
   // Captures the bare this pointer, so the client has to stay at its address while the service
   // can still report.
   auto onFinished = [this](const norda::telemetry::TelemetryEvent& event, norda::telemetry::ResultType result,
                            const std::string& message) { onEventFinished(event, result, message); };
   // Asked first, so that an empty function fails before anything is queued.
   bool enabled = consent() == norda::telemetry::TelemetryConsent::Granted;
   // Takes over the consent function, which is why it had to be asked before: after the move it
   // must not be called here again.
   service = std::make_unique<norda::telemetry::TelemetryServiceImpl>(std::move(backend), std::move(consent), onFinished, 100,
                                                                      65536, 1024);
   // Needed by postEvent() for each event, so it is set before the handler and the tasks that can
   // cause events are installed.
   machineHash = norda::computeMachineId();
   {
      Log log(Level::info, "telemetry-init");
      if (log.active) {
         auto& w = log.writer();
         w.objectEntry("enabled");
         w.boolValue(enabled);
         w.objectEntry("production-mode");
         w.boolValue(productionMode);
      }
   }
   metrics.setMemoryFullHandler([this] {
      sendEvents(general);
      sendEvents(errors);
      Log log(Level::info, "telemetry-memory-full");
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue("Sent telemetry metrics as telemetry memory limit reached");
      }
   });
   // Shared ownership lets a task that the multiplexer still holds find the mutex and the null
   // pointer after the client is gone.
   taskInfo = std::make_shared<TaskInfo>();
   taskInfo->client = this;
   // A frequency of 0 turns that kind's periodic sending off, rather than sending without pause: its
   // events still go out on a flush and when the metrics memory is full.
   for (auto [kind, frequency] : {std::pair{general, norda::telemetryFrequencyGeneral.get()},
           std::pair{errors, norda::telemetryFrequencyErrors.get()}})
      if (frequency > std::chrono::milliseconds(0)) multiplexer.addTask(std::make_unique<SchedulerTask>(taskInfo, kind), frequency);
}

TelemetryClient::~TelemetryClient() {
   {
      // Waits for a periodic send in progress; a task that runs afterwards sees the null pointer
      // and ends itself.
      std::lock_guard lock(taskInfo->mutex);
      taskInfo->client = nullptr;
   }
   // The handler holds this, so it must not stay behind in the metrics, which therefore have to
   // outlive the client.
   metrics.setMemoryFullHandler({});
}

void TelemetryClient::sendSystemStats(const std::string& product) {
   norda::CpuInfo cpu;
   EventData data;
   data.addInt(cpuLogicalKey.name, static_cast<int32_t>(cpu.logicalCoreCount()));
   data.addInt(cpuPhysicalKey.name, static_cast<int32_t>(cpu.physicalCoreCount()));
   // The results of the add calls are ignored: a value that is too long is left out, and the event
   // goes out without that property.
   data.addString(cpuFeaturesKey, cpu.toBase64());
   // A failure to read the memory figures costs only the memory_mb property; it is logged and the
   // rest of the event is still sent.
   try {
      norda::MemoryStatistics memory;
      // Converts bytes to units of 1024 * 1024 and cuts off the fraction: 17179869184 becomes
      // 16384.
      data.addInt(memoryMbKey.name, static_cast<int32_t>(static_cast<double>(memory.physicalTotal) / 1024.0 / 1024.0));
   } catch (const std::system_error& error) {
      Log log(Level::warning, "telemetry-memory-missing");
      if (log.active) {
         log.writer().objectEntry("error");
         log.writer().stringValue(error.what());
      }
   }
   data.addString(versionKey, norda::VersionInfo::get().longBuildVersion);
   data.addString(osNameKey, norda::getOperatingSystemName());
   data.addString(osVersionKey, norda::getOperatingSystemVersion());
   data.addString(productKey, product);
   postEvent("nordad_system_stats", std::move(data));
}

void TelemetryClient::setRequestGap(std::chrono::milliseconds gap) { service->getBackend().SetRequestGap(gap); }

void TelemetryClient::flush() {
   // Keeps a flush and a periodic send from running at the same time. The mutex is not recursive,
   // so flush() must not be called while it is held.
   std::lock_guard lock(taskInfo->mutex);
   sendEvents(general);
   sendEvents(errors);
}

// Does not lock by itself, because run() and flush() already hold the mutex when they call it. Any
// kind other than errors counts as general.
void TelemetryClient::sendEvents(int kind) {
   // Generic because the two tables are arrays of different lengths and thus different types. One
   // metrics kind may yield several events, each posted on its own.
   auto send = [&](const auto& kinds) {
      for (const KindType& entry : kinds)
         for (EventData& data : metrics.collectEvents(entry.metricsKind)) postEvent(entry.eventType, std::move(data));
   };
   if (kind == errors)
      send(errorKinds);
   else
      send(generalKinds);
}

// Takes the data by value, since it adds the machine hash to the properties before the envelope is
// built around them.
void TelemetryClient::postEvent(const char* type, EventData data) {
   data.addString(machineHashKey, machineHash);
   std::string hostTimestamp = norda::telemetry::formatTelemetryTimestamp(norda::DateTimeRuntime::currentTimestamp());
   service->AddEvent(norda::telemetry::makeEventText(type, "norda", "", "", data, hostTimestamp.c_str()));
}

void TelemetryClient::onEventFinished(const norda::telemetry::TelemetryEvent& event, norda::telemetry::ResultType result,
                                      const std::string& message) {
   Log log(Level::info, "telemetry-event-finish");
   // Skips building the entry when nothing would be logged.
   if (!log.active) return;
   auto& w = log.writer();
   w.objectEntry("id");
   w.intValue(static_cast<int64_t>(event.id));
   w.objectEntry("data");
   // The event's JSON text is logged as one string value, not as nested members.
   w.stringValue(event.data);
   w.objectEntry("result");
   w.stringValue(resultName(result));
   w.objectEntry("message");
   w.stringValue(message);
}

}
