// Recording and collection of the per-client usage metrics.
#include "infra/net/Metrics.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda {

using telemetry::EventData;
using telemetry::PropertyKey;

namespace {

// Created in this order at start-up.
const PropertyKey emptyKey{""};
const PropertyKey periodStartKey{"period_start"};
const PropertyKey userAgentKey{"user_agent"};
const PropertyKey versionInfoKey{"nrap_version_info"};
const PropertyKey countKey{"count"};
const PropertyKey queriesIssuedKey{"num_queries_issued"};
const PropertyKey queriesSpoolingKey{"num_queries_spooling"};
const PropertyKey executionP50Key{"query_execution_time_p50_sec"};
const PropertyKey executionP99Key{"query_execution_time_p99_sec"};
const PropertyKey userErrorsKey{"num_user_errors"};
const PropertyKey systemErrorsKey{"num_sys_errors"};
const PropertyKey errorTypeKey{"error_type"};
const PropertyKey errorCodeKey{"error_code"};
const PropertyKey errorCountKey{"error_count"};
const PropertyKey metricKey{"metric"};
const PropertyKey subkeyKey{"subkey"};
const PropertyKey valueKey{"value"};

// Items are held as 64-bit words so that all numeric tables can share one metric type; a recorded
// state came from 32 bits, so the narrowing loses nothing.
std::string sqlstateText(uint64_t item) { return toString(static_cast<Sqlstate>(static_cast<uint32_t>(item))); }

std::string encryptionText(uint64_t item) { return encryptionMethodName(static_cast<EncryptionMethod>(item & 0xff)); }

std::string decimalText(uint64_t item) { return std::to_string(item); }

// Keeps the low 32 bits of a 64-bit count, because the events take 32-bit integers here:
// 4294967301 is reported as 5.
int32_t low32(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}

// The charge comes before the allocation, so a refusal by the tracker throws while nothing has
// been allocated and the container stays as it was.
template <class T>
T* Metrics::TrackedAllocator<T>::allocate(std::size_t count) {
   uint64_t bytes = count * sizeof(T);
   tracker->allocate(bytes);
   try {
      return std::allocator<T>().allocate(count);
   } catch (...) {
      // The container never gets this storage and will not call deallocate for it, so the charge
      // must be returned here or it would stay forever.
      tracker->release(bytes);
      throw;
   }
}

template <class T>
void Metrics::TrackedAllocator<T>::deallocate(T* pointer, std::size_t count) noexcept {
   // Freed before the charge is released, so the tracked amount never falls below what is really
   // held.
   std::allocator<T>().deallocate(pointer, count);
   tracker->release(count * sizeof(T));
}

// The sample vectors of percentile metrics are made outside this file as well.
template class Metrics::TrackedAllocator<double>;

// Counters return no events of their own. The first metric of a client creates the shared event
// and the later ones add their properties to it, so one event carries them all.
std::vector<EventData> Metrics::CounterMetric::collect(std::optional<EventData>& shared) {
   if (!shared) shared.emplace();
   shared->addInt(key->name, low32(value));
   reset();
   return {};
}

std::vector<EventData> Metrics::PercentileMetric::collect(std::optional<EventData>& shared) {
   if (!shared) shared.emplace();
   // A period without samples reports 0 for both values instead of omitting them.
   double median = 0, p99 = 0;
   if (!samples.empty()) {
      std::sort(samples.begin(), samples.end());
      size_t n = samples.size();
      // Takes the upper middle element without averaging: of the sorted samples 1, 2, 3, 4 it
      // picks index 2, which is 3.
      median = samples[n / 2];
      // The product is rounded down and stays below n, so the index is valid for any non-empty
      // set: 10 samples give 9.9 and index 9, a single sample gives index 0.
      p99 = samples[static_cast<size_t>(static_cast<double>(n) * 0.99)];
   }
   shared->addDouble(p50Key->name, median);
   shared->addDouble(p99Key->name, p99);
   reset();
   return {};
}

template <class T>
std::vector<EventData> Metrics::TopNMetric<T>::collect(std::optional<EventData>&) {
   // The copy uses the ordinary allocator, so collecting does not add to the tracked memory.
   std::vector<std::pair<T, uint64_t>> list(counts.begin(), counts.end());
   // Sorting happens only when something must be cut. With limit 5 and 7 distinct items the five
   // largest counts remain in descending order, ties falling either way; with 5 or fewer the order
   // is that of the hash table.
   if (limit != 0 && list.size() > static_cast<size_t>(limit)) {
      auto byCount = [](const auto& a, const auto& b) { return a.second > b.second; };
      std::partial_sort(list.begin(), list.begin() + limit, list.end(), byCount);
      list.resize(static_cast<size_t>(limit));
   }
   std::vector<EventData> events;
   events.reserve(list.size());
   for (auto& [item, count] : list) {
      EventData& event = events.emplace_back();
      // The label tells apart metrics that report under the same keys, such as the "System" and
      // "User" error codes; a label key with an empty name leaves it out.
      if (!labelKey->name.empty()) event.addString(*labelKey, label);
      event.addString(*itemKey, formatter(item));
      event.addInt(countKey->name, low32(count));
   }
   reset();
   return events;
}

// The metrics store pointers to the property keys, so the keys must outlive every group; the
// constants above do. The four DDL tables share one set of keys and differ by label. Only the
// error code tables are limited, to 5 items each.
Metrics::Group::Group(LimitingTracker& tracker, const TypeFormatter& columnTypeText)
   : clientVersions(emptyKey, versionInfoKey, countKey, "", 0, [](std::string text) { return text; }, tracker),
     queriesIssued(queriesIssuedKey),
     queriesSpooling(queriesSpoolingKey),
     executionTimes(executionP50Key, executionP99Key, tracker),
     systemErrors(systemErrorsKey),
     userErrors(userErrorsKey),
     systemErrorCodes(errorTypeKey, errorCodeKey, errorCountKey, "System", 5, sqlstateText, tracker),
     userErrorCodes(errorTypeKey, errorCodeKey, errorCountKey, "User", 5, sqlstateText, tracker),
     databaseEncryption(metricKey, subkeyKey, valueKey, "created_databases_encryption", 0, encryptionText, tracker),
     databaseVersion(metricKey, subkeyKey, valueKey, "created_databases_version", 0, decimalText, tracker),
     tableWidth(metricKey, subkeyKey, valueKey, "created_tables_width", 0, decimalText, tracker),
     columnTypes(metricKey, subkeyKey, valueKey, "created_columns_datatype", 0, columnTypeText, tracker) {}

Metrics::Metrics(LimitingTracker& memoryTracker, TypeFormatter columnTypeText)
   : groups(8), memoryTracker(memoryTracker), columnTypeText(std::move(columnTypeText)) {
   groups.max_load_factor(1);
   // Each kind has its own period start, since kinds are collected independently of one another.
   for (uint8_t kind = 0; kind <= 4; ++kind) periodStart[kind] = DateTimeRuntime::currentTimestamp();
}

Metrics::~Metrics() = default;

// The caller must hold the mutex. A group is built only for a key not seen before, and it then
// stays for the life of this object, even when its metrics are reset.
Metrics::Group& Metrics::findGroup(const std::string& key) {
   return groups.try_emplace(key, memoryTracker, columnTypeText).first->second;
}

template <class Recording>
void Metrics::record(const std::string& key, Recording&& recording) {
   std::function<void()> handler;
   try {
      std::lock_guard lock(mutex);
      recording(findGroup(key));
      return;
   } catch (const RuntimeException&) {
      // The recording is lost; the lock is gone before the handler may collect or clear.
      std::lock_guard lock(mutex);
      // Copied under the mutex, so a concurrent setMemoryFullHandler cannot change it while it
      // runs.
      handler = memoryFullHandler;
   }
   if (handler)
      handler();
   else
      clearAll();
}

void Metrics::recordClientVersion(const std::string& key, const std::string& version) {
   record(key, [&](Group& group) { group.clientVersions.add(version); });
}

void Metrics::recordQuery(const QueryMetricsRecord& r) {
   record(r.key, [&](Group& group) {
      ++group.queriesIssued.value;
      // Milliseconds become seconds, as the property names say: 1500 is stored as 1.5.
      group.executionTimes.samples.push_back(r.executionTimeMs / 1000.0);
      if (r.spooled) ++group.queriesSpooling.value;
      if (static_cast<uint32_t>(r.sqlstate) != 0) {
         uint64_t code = static_cast<uint32_t>(r.sqlstate);
         // The level at which the error would be logged decides whose it is: error level counts as
         // a system error, any other as a user error.
         if (RuntimeException::pickLogLevel(r.severity, r.sqlstate) == logging::Level::error) {
            ++group.systemErrors.value;
            group.systemErrorCodes.add(code);
         } else {
            ++group.userErrors.value;
            group.userErrorCodes.add(code);
         }
      }
   });
}

void Metrics::recordDatabaseCreated(const std::string& key, uint8_t encryptionMethod, uint16_t version) {
   record(key, [&](Group& group) {
      group.databaseEncryption.add(encryptionMethod);
      group.databaseVersion.add(version);
   });
}

// The width is the number of columns. Three columns of types A, A and B add one table of width 3,
// two to A and one to B.
void Metrics::recordTableCreated(const std::string& key, std::vector<uint64_t> columnTypes) {
   record(key, [&](Group& group) {
      group.tableWidth.add(columnTypes.size());
      for (uint64_t type : columnTypes) group.columnTypes.add(type);
   });
}

void Metrics::recordColumnAdded(const std::string& key, uint64_t columnType) {
   record(key, [&](Group& group) { group.columnTypes.add(columnType); });
}

// The mutex is held throughout, so no recording can fall between the reset of a metric and the
// start of the next period.
std::vector<EventData> Metrics::collectEvents(uint8_t kind) {
   std::lock_guard lock(mutex);
   std::string periodText = telemetry::formatTelemetryTimestamp(periodStart[kind]);
   std::vector<EventData> result;
   for (auto& [key, group] : groups) {
      std::vector<Metric*> metrics;
      // Only the metrics chosen here are collected and reset; those of other kinds keep
      // accumulating.
      switch (kind) {
         case 1: metrics = {&group.systemErrors, &group.userErrors}; break;
         case 2: metrics = {&group.systemErrorCodes, &group.userErrorCodes}; break;
         case 3: metrics = {&group.queriesIssued, &group.queriesSpooling, &group.executionTimes}; break;
         case 4: metrics = {&group.databaseEncryption, &group.databaseVersion, &group.tableWidth, &group.columnTypes}; break;
         default: metrics = {&group.clientVersions}; break;
      }
      auto stamp = [&](EventData& event) {
         event.addString(periodStartKey, periodText);
         event.addString(userAgentKey, key);
      };
      std::optional<EventData> shared;
      for (Metric* metric : metrics) {
         for (EventData& event : metric->collect(shared)) {
            stamp(event);
            result.push_back(std::move(event));
         }
      }
      // Stamped once, after every metric has written its part. Counter and percentile kinds
      // therefore yield an event for each known client, even with all zeros, while table kinds
      // yield none for a client without items.
      if (shared) {
         stamp(*shared);
         // Inserting at the front reverses the clients: visiting A and then B gives B, A.
         result.insert(result.begin(), std::move(*shared));
      }
   }
   periodStart[kind] = DateTimeRuntime::currentTimestamp();
   return result;
}

// Takes the mutex itself, so it must not be called with the mutex held. Groups and period starts
// stay, so the next events still name the old start but count only what came after the clearing.
void Metrics::clearAll() {
   std::lock_guard lock(mutex);
   for (auto& [key, group] : groups) {
      group.systemErrors.reset();
      group.userErrors.reset();
      group.queriesIssued.reset();
      group.queriesSpooling.reset();
      group.executionTimes.reset();
      group.systemErrorCodes.reset();
      group.userErrorCodes.reset();
      group.databaseEncryption.reset();
      group.tableWidth.reset();
      group.columnTypes.reset();
   }
}

void Metrics::setMemoryFullHandler(std::function<void()> handler) {
   std::lock_guard lock(mutex);
   memoryFullHandler = std::move(handler);
}

}
