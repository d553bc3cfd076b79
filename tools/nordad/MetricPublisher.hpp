// The metric publisher: a Multiplexer task that posts the server's metrics as JSON events to an HTTPS endpoint.
#pragma once

#include "infra/net/HttpsBackend.hpp"
#include "infra/parallel/CpuStatistics.hpp"
#include "infra/parallel/LoadStatistics.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/LocalizedString.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norda {

class JSONWriter;
class ServerInfrastructure;
template <class T>
class StructuredSetting;

// Extra header fields of every post: header name to header value.
struct AdditionalHeaders {
   std::unordered_map<std::string, std::string> entries;
};

// Extra members of every event: key to the value's JSON text.
struct AdditionalPayload {
   std::unordered_map<std::string, std::string> entries;
};

namespace json {
class IO;
template <typename T>
struct ValueIO;

// null is the empty map; otherwise an object of simple values, kept as their text. Written as
// null when empty, else as one single-line object of JSON strings.
template <>
struct ValueIO<AdditionalHeaders> {
   static void input(IO& io, AdditionalHeaders& value);
   static void output(IO& io, const AdditionalHeaders& value);
};

// null is the empty map; otherwise an object of simple values, kept as their JSON text. Written
// as null when empty, else as one single-line object of the kept texts.
template <>
struct ValueIO<AdditionalPayload> {
   static void input(IO& io, AdditionalPayload& value);
   static void output(IO& io, const AdditionalPayload& value);
};
}

extern Setting<uint16_t> metricServerPort;                           // metric_server_port
extern Setting<std::string> metricServerHost;                        // metric_server_host
extern Setting<std::string> metricServerPath;                        // metric_server_path
extern StructuredSetting<AdditionalHeaders> metricAdditionalHeaders; // metric_additional_headers
extern StructuredSetting<AdditionalPayload> metricAdditionalPayload; // metric_additional_payload
extern Setting<std::string> metricCertificatePath;                   // metric_certificate_path
extern Setting<std::chrono::milliseconds> metricPublishInterval;     // metric_publish_interval
extern Setting<bool> metricSkipVerifyPeer;                           // metric_skip_verify_peer
extern Setting<bool> metricUseGzip;                                  // metric_use_gzip

// A failed gzip compression; never leaves the publisher.
class CompressionError {
   public:
   explicit CompressionError(LocalizedString&& message) : message(std::move(message)) {}

   LocalizedString message;
};

// The text as one gzip stream (header, deflate data, trailer); CompressionError when zlib fails.
std::string gzipCompress(std::string_view text);

class MetricPublisher final : public AsyncTask {
   public:
   using GroupWriter = std::function<void(MetricPublisher&, JSONWriter&)>;

   // Reads the settings; throws std::system_error ("add_verify_path") when the certificate
   // folder cannot be added. Every post runs on the infrastructure's Multiplexer.
   explicit MetricPublisher(ServerInfrastructure& infrastructure);
   MetricPublisher(const MetricPublisher&) = delete;
   MetricPublisher& operator=(const MetricPublisher&) = delete;
   ~MetricPublisher() override;

   // Starts one post and returns the interval; the result is logged when the post ends. A
   // failed timer (onFailure) only drops the task: there is nothing to clean up.
   Result run() override;
   const char* getName() override { return "metric-publisher"; }

   // The JSON array of one event per metric group, all stamped with the current time.
   std::string buildPayload();

   private:
   HttpsBackend backend;
   std::unordered_map<std::string, std::string> additionalHeaders;
   std::unordered_map<std::string, std::string> additionalPayload;
   std::string path;
   std::chrono::milliseconds interval;
   std::unordered_map<std::string, GroupWriter> metricGroups;
   bool useGzip;
   CPUStatistics cpuStatistics;
};

// Adds the publisher to the Multiplexer when metric_publish_interval is positive and a host is
// configured; logs "metrics-missing-host-configuration" when only the host is missing, and
// "metrics-invalid-path-configuration" with the "path" when metric_server_path is not a plain path.
void registerMetricPublisher(ServerInfrastructure& infrastructure);

// The fields of the metric groups, each into an object the caller has open.
// "ProcessCPUUtilization" and "SystemCPUUtilization" as fractions; nothing for an invalid sample.
void writeCpuUsageFields(CPUStatistics& statistics, JSONWriter& writer);
// The four memory figures in bytes from a fresh snapshot.
void writeMemoryUsageFields(JSONWriter& writer);
// Active and inactive threads, leaving out the Multiplexer's.
void writeThreadUsageFields(const std::vector<scheduler::ThreadInformation>& threads, JSONWriter& writer);
// The parts of the load sample, "SystemLoad" last and only when sampled.
void writeLoadFields(const LoadStatistics::Sample& sample, JSONWriter& writer);

}
