// The metric publisher's settings, payload, compression, post and result records, and its metric groups.
#include "tools/nordad/MetricPublisher.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/StructuredSetting.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/verb.hpp>

#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace norda {

namespace {
constexpr const char* modulePath = "tools/nordad/MetricPublisher";

// The object members of a setting's value, or nothing for null.
void visitMembers(json::IO& io, const std::function<void(JSONNode&)>& visit) {
   // A null setting returns before the first call of visit, so the two input functions below store
   // an empty map for it. Everything else has to pass the Object check before its children are
   // walked.
   const JSONNode& node = io.current();
   if (node.type == JSONNode::Null) return;
   node.checkJSONType(JSONNode::Object);
   node.iterateChildren(visit);
}

// The single-line object of a map, or null for an empty one.
template <class WriteValue>
void writeMap(json::IO& io, const std::unordered_map<std::string, std::string>& entries, WriteValue writeValue) {
   // An empty map becomes null, which visitMembers accepts again, so the empty value survives
   // being written and read back. The writeValue callback decides how a value appears: headers go
   // out as quoted strings, payload values as the JSON text they already are.
   JSONDocWriter& writer = io.getWriter();
   if (entries.empty()) {
      writer.nullValue();
      return;
   }
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   for (const auto& [key, value] : entries) {
      writer.objectEntry(key);
      writeValue(writer, value);
   }
   writer.endObject(state);
}
}

namespace json {

void ValueIO<AdditionalHeaders>::input(IO& io, AdditionalHeaders& value) {
   // The members are collected in a local map and moved into value only at the end, so a member
   // that throws halfway leaves the old entries untouched. A key visited twice keeps its later
   // text.
   std::unordered_map<std::string, std::string> entries;
   visitMembers(io, [&](JSONNode& member) {
      member.checkSimpleType();
      entries[member.key] = member.asString();
   });
   value.entries = std::move(entries);
}

void ValueIO<AdditionalHeaders>::output(IO& io, const AdditionalHeaders& value) {
   writeMap(io, value.entries, [](JSONDocWriter& writer, const std::string& text) { writer.stringValue(text); });
}

void ValueIO<AdditionalPayload>::input(IO& io, AdditionalPayload& value) {
   std::unordered_map<std::string, std::string> entries;
   visitMembers(io, [&](JSONNode& member) {
      // Objects and arrays are refused here, so each payload value is a single simple one. It is
      // kept through print() rather than asString(): the string "a" keeps its quotes and the
      // number 5 stays 5, which lets buildPayload put the text into an event without quoting it
      // again.
      if (member.type == JSONNode::Object || member.type == JSONNode::Array)
         throw JSONException(LocalizedString(modulePath, "A simple type expected as payload value, got: `{0}`",
            JSONNode::getJSONTypeName(member.type)));
      entries[member.key] = member.print();
   });
   value.entries = std::move(entries);
}

void ValueIO<AdditionalPayload>::output(IO& io, const AdditionalPayload& value) {
   // The single-line writer drops the line feeds of raw text.
   writeMap(io, value.entries,
      [](JSONDocWriter& writer, const std::string& text) { writer.jsonValue(text.data(), text.size()); });
}

}

using std::chrono::milliseconds;

Setting<uint16_t> metricServerPort(SettingOptions::Public, "metric_server_port",
   "Port for the endpoint to publish metrics to.", 443);
Setting<std::string> metricServerHost(SettingOptions::Public, "metric_server_host",
   "Host name of the endpoint to publish metrics to.", "");
Setting<std::string> metricServerPath(SettingOptions::Public, "metric_server_path",
   "Path on the server to publish metrics to.", "");
StructuredSetting<AdditionalHeaders> metricAdditionalHeaders(SettingOptions::Public, "metric_additional_headers",
   "Additional HTTP headers to sent with each metric publishing call (input is a JSON object)", AdditionalHeaders{});
StructuredSetting<AdditionalPayload> metricAdditionalPayload(SettingOptions::Public, "metric_additional_payload",
   "Additional key-value pairs to sent with each metric event (input is a JSON object)", AdditionalPayload{});
Setting<std::string> metricCertificatePath(SettingOptions::Public, "metric_certificate_path",
   "Path to a folder containing root certificates which are used to validate the metric servers certificate.", "");
// With the default of 0, registerMetricPublisher returns before it creates anything. The publisher
// copies the value when it is constructed, so a later change of the setting does not alter the
// interval of one that is already running.
Setting<milliseconds> metricPublishInterval(SettingOptions::Public, "metric_publish_interval",
   "Interval in which metrics are published. The value 0 means no publishing at all.", milliseconds(0));
Setting<bool> metricSkipVerifyPeer(SettingOptions::Public, "metric_skip_verify_peer",
   "Skip certificate validation during metric publishing.", false);
Setting<bool> metricUseGzip(SettingOptions::Public, "metric_use_gzip", "Use gzip compression when sending metrics", false);

std::string gzipCompress(std::string_view text) {
   z_stream stream{};
   // Window bits 15 plus 16: a gzip header and trailer around the deflate data.
   int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
   // zlib reports errors as negative codes. The check stands before the guard below, so deflateEnd
   // is called only for a stream that was initialised.
   if (code < 0)
      throw CompressionError(LocalizedString(modulePath, "Error when initializing compression library: {0}", code));
   // Releases zlib's internal state on the normal return as well as when a later step throws.
   struct StreamEnd {
      z_stream& stream;
      ~StreamEnd() { deflateEnd(&stream); }
   } end{stream};
   // deflateBound has to follow deflateInit2, because the bound depends on the stream's
   // parameters, including the gzip wrapper. It is an upper limit for compressing the input in one
   // call, which is why the single deflate call below needs no loop that grows the output.
   std::string output(deflateBound(&stream, text.size()), '\0');
   stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
   stream.avail_in = static_cast<uInt>(text.size());
   stream.next_out = reinterpret_cast<Bytef*>(output.data());
   stream.avail_out = static_cast<uInt>(output.size());
   code = deflate(&stream, Z_FINISH);
   // With Z_FINISH only Z_STREAM_END means that the whole stream, trailer included, was written.
   // Z_OK is not negative but would mean there was still output pending, so the test differs from
   // the one after deflateInit2.
   if (code != Z_STREAM_END) throw CompressionError(LocalizedString(modulePath, "Error when compressing metrics: {0}", code));
   // The string was sized for the worst case; total_out is the number of bytes really produced,
   // and the unused zero bytes behind them must not be sent.
   output.resize(stream.total_out);
   return output;
}

namespace {

using logging::Level;
using logging::Log;
using scheduler::ThreadInformation;

// The two overloads pick the JSON number form from the argument's type. A plain int would convert
// equally well to either and not compile, so counters are declared as uint64_t.
void entry(JSONWriter& writer, const char* key, double value) {
   writer.objectEntry(key);
   writer.doubleValue(value);
}

void entry(JSONWriter& writer, const char* key, uint64_t value) {
   writer.objectEntry(key);
   writer.uintValue(value);
}

void logSamplingFailure(const char* key, const std::system_error& error) {
   Log log(Level::warning, key);
   if (!log.active) return;
   log.writer().objectEntry("error");
   log.writer().stringValue(error.what());
}

// The completion of one post; it holds nothing of the publisher, which may be gone by then.
void logPublishingResult(const std::string& payload, const HttpResult& result) {
   // A failed post is logged as a warning, a successful one only at trace level. The payload is
   // embedded as JSON, not as a string, so it has to be the uncompressed text. A failure without a
   // body, such as a compression error in run(), ends after "error"; a success writes "response"
   // even when it is empty.
   Log log(result.failed ? Level::warning : Level::trace, result.failed ? "metrics-publishing-failed" : "metrics-published");
   if (!log.active) return;
   log.writer().objectEntry("metrics");
   log.writer().jsonValue(payload.data(), payload.size());
   if (result.failed) {
      log.writer().objectEntry("error");
      log.writer().stringValue(result.errorMessage.original());
      if (result.body.empty()) return;
   }
   log.writer().objectEntry("response");
   log.writer().stringValue(result.body);
}

std::shared_ptr<boost::asio::ssl::context> makeTlsContext() {
   // The configured folder adds to the system roots rather than replacing them, and it is ignored
   // when verification is switched off. OpenSSL looks certificates up in such a folder by file
   // names made from the subject hash.
   bool verify = !metricSkipVerifyPeer.get();
   auto context = HttpsBackend::createSslContext(
      verify ? HttpsBackend::CertificateVerification::systemRoots : HttpsBackend::CertificateVerification::none);
   std::string certificatePath = metricCertificatePath.get();
   if (verify && !certificatePath.empty()) {
      boost::system::error_code error;
      context->add_verify_path(certificatePath, error);
      // This runs inside the publisher's initialiser list, so the exception prevents its
      // construction and leaves registerMetricPublisher before a task is added.
      if (error) throw std::system_error(error, "add_verify_path");
   }
   return context;
}

std::unordered_map<std::string, std::string> headersFromSettings(bool useGzip) {
   std::unordered_map<std::string, std::string> headers = metricAdditionalHeaders.get().entries;
   // Set after the configured headers are copied, so it replaces a configured "Content-Encoding"
   // entry and the header agrees with the compressed body.
   if (useGzip) headers["Content-Encoding"] = "gzip";
   return headers;
}

}

void writeCpuUsageFields(CPUStatistics& statistics, JSONWriter& writer) {
   // Only the sampling is inside the try block. After a failure or an invalid sample neither field
   // is written, and the event still goes out with its common members.
   CPUStatistics::Sample sample;
   try {
      sample = statistics.sample();
   } catch (const std::system_error& error) {
      logSamplingFailure("metric-failed-cpu-statistics", error);
      return;
   }
   if (!sample.valid) return;
   entry(writer, "ProcessCPUUtilization", sample.processLoad);
   entry(writer, "SystemCPUUtilization", sample.systemLoad);
}

void writeMemoryUsageFields(JSONWriter& writer) {
   try {
      MemoryStatistics statistics;
      entry(writer, "VirtualMemoryUsed", statistics.virtualSystem);
      entry(writer, "VirtualMemoryProcess", statistics.virtualProcess);
      entry(writer, "PhysicalMemoryUsed", statistics.physicalSystem);
      entry(writer, "PhysicalMemoryProcess", statistics.physicalProcess);
   } catch (const std::system_error& error) {
      // Only the snapshot throws, so no field has been written.
      logSamplingFailure("metric-failed-memory-statistics", error);
   }
}

void writeThreadUsageFields(const std::vector<ThreadInformation>& threads, JSONWriter& writer) {
   uint64_t active = 0;
   uint64_t inactive = 0;
   for (const ThreadInformation& thread : threads) {
      // Multiplexer threads count in neither figure. For example, one Busy, one LastJob and one
      // Idle thread plus one of the Multiplexer give 2 active and 1 inactive.
      if (thread.type == ThreadInformation::Type::Multiplexer) continue;
      switch (thread.state) {
         case ThreadInformation::State::Busy:
         case ThreadInformation::State::LastJob: ++active; break;
         case ThreadInformation::State::Inactive:
         case ThreadInformation::State::Idle: ++inactive; break;
      }
   }
   entry(writer, "ActiveThreads", active);
   entry(writer, "InactiveThreads", inactive);
}

void writeLoadFields(const LoadStatistics::Sample& sample, JSONWriter& writer) {
   entry(writer, "SchedulerLoad", sample.schedulerLoad);
   entry(writer, "MemoryLoad", sample.memoryLoad);
   entry(writer, "WorkspaceLoad", sample.workspaceLoad);
   entry(writer, "Load", sample.load);
   if (sample.machineCpuLoad) entry(writer, "SystemLoad", *sample.machineCpuLoad);
}

// The settings are read here and kept as members, so each run() works with the same values. A
// negative interval is clamped to 0.
MetricPublisher::MetricPublisher(ServerInfrastructure& infrastructure)
   : backend(metricServerHost.get(), std::to_string(metricServerPort.get()), infrastructure.getMultiplexer().getIOContext(),
        makeTlsContext()),
     additionalHeaders(headersFromSettings(metricUseGzip.get())), additionalPayload(metricAdditionalPayload.get().entries),
     path(metricServerPath.get()), interval(std::max(metricPublishInterval.get(), milliseconds(0))),
     useGzip(metricUseGzip.get()) {
   // Each key becomes the "eventType" of one event, and its function adds the fields. The CPU
   // group uses the statistics object held by the publisher, which lives on from one run to the
   // next. The groups below capture the infrastructure by reference, so it must outlive the
   // publisher.
   metricGroups.emplace("NordaOSCPUUsage",
      [](MetricPublisher& publisher, JSONWriter& writer) { writeCpuUsageFields(publisher.cpuStatistics, writer); });
   metricGroups.emplace("NordaMemoryUsage", [](MetricPublisher&, JSONWriter& writer) { writeMemoryUsageFields(writer); });
   metricGroups.emplace("NordaThreadUsage", [&infrastructure](MetricPublisher&, JSONWriter& writer) {
      writeThreadUsageFields(infrastructure.getScheduler().enumerateThreads(), writer);
   });
   metricGroups.emplace("NordaDatabases", [&infrastructure](MetricPublisher&, JSONWriter& writer) {
      entry(writer, "LoadedDatabases", infrastructure.getDatabaseRegistry().countLoadedDatabases());
   });
   metricGroups.emplace("NordaLoad", [&infrastructure](MetricPublisher&, JSONWriter& writer) {
      writeLoadFields(infrastructure.getLoadStatistics().sampleLoad(), writer);
   });
}

MetricPublisher::~MetricPublisher() = default;

std::string MetricPublisher::buildPayload() {
   // Taken once before the loop, in milliseconds since the epoch, so the events of one post share
   // exactly the same time.
   int64_t timestamp =
      std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   LeanStringStream<4096> stream;
   JSONWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   JSONWriter::State array = writer.beginArray(JSONWriter::Style::Compact);
   // The map is unordered, so the order of the events is unspecified. With the additional payload
   // "env": "test" and 2 loaded databases, one event holds "env", "timestamp", "eventType" with
   // "NordaDatabases", and "LoadedDatabases" with 2, in that order.
   for (const auto& [eventType, group] : metricGroups) {
      JSONWriter::State event = writer.beginObject(JSONWriter::Style::Compact);
      for (const auto& [key, value] : additionalPayload) {
         writer.objectEntry(key);
         // The kept text is already valid JSON; stringValue would quote it a second time.
         writer.jsonValue(value.data(), value.size());
      }
      writer.objectEntry("timestamp");
      writer.intValue(timestamp);
      writer.objectEntry("eventType");
      writer.stringValue(eventType);
      // The group writes into the event object that is still open, and must leave it open for the
      // endObject that follows. A group that writes nothing is fine.
      group(*this, writer);
      writer.endObject(event);
   }
   writer.endArray(array);
   return stream.str();
}

AsyncTask::Result MetricPublisher::run() {
   std::vector<HttpHeader> headers;
   headers.reserve(additionalHeaders.size());
   for (const auto& [name, value] : additionalHeaders) headers.push_back({name, value});
   std::string payload = buildPayload();
   // The payload is captured by value because the post ends after run() has returned. It is the
   // text before compression, which is what the log needs.
   HttpsBackend::Callback completion = [payload](HttpResult&& result) { logPublishingResult(payload, result); };
   std::string body;
   if (useGzip) {
      try {
         body = gzipCompress(payload);
      } catch (CompressionError& error) {
         // A compression failure sends no request. It is reported through the same completion as a
         // failed post, and the normal interval is returned, so the next run tries again with
         // fresh metrics.
         HttpResult failed;
         failed.failed = true;
         failed.errorMessage = std::move(error.message);
         completion(std::move(failed));
         return {interval, true};
      }
   } else {
      // A copy, independent of the one the completion holds for the log.
      body = payload;
   }
   backend.sendRequest(boost::beast::http::verb::post, path, headers, "application/json", std::move(body), std::move(completion));
   return {interval, true};
}

void registerMetricPublisher(ServerInfrastructure& infrastructure) {
   milliseconds interval = metricPublishInterval.get();
   // Checked first, so a server with publishing switched off logs no warning about a missing host.
   // An interval of 0 ends here silently, while 5000 ms with an empty host reaches the warning
   // below.
   if (interval <= milliseconds(0)) return;
   if (metricServerHost.get().empty()) {
      Log log(Level::warning, "metrics-missing-host-configuration");
      return;
   }
   // The path goes into the request line as it is: anything but a plain path would change the request.
   if (std::string path = metricServerPath.get(); !isValidUriPath(path)) {
      Log log(Level::warning, "metrics-invalid-path-configuration");
      if (log.active) {
         log.writer().objectEntry("path");
         log.writer().stringValue(path);
      }
      return;
   }
   // The publisher is built only after all three checks have passed, since its constructor already
   // sets up the TLS context and the backend. The Multiplexer takes over ownership of the task.
   infrastructure.getMultiplexer().addTask(std::make_unique<MetricPublisher>(infrastructure), interval);
}

}
