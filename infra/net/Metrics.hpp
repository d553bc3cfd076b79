// Usage metrics per client (sessions, queries, errors, DDL), turned into telemetry events period by period.
#pragma once

#include "infra/net/TelemetryEventData.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {

class LimitingTracker;
enum class ErrorSeverity : uint8_t;
enum class Sqlstate : uint32_t;

// One finished query as the wire-protocol server reports it.
struct QueryMetricsRecord {
   std::string key;
   // 0 when the time is not available.
   double executionTimeMs = 0;
   ErrorSeverity severity{};
   // 0 when the query succeeded.
   Sqlstate sqlstate{};
   bool spooled = false;
};

// Every operation is safe from any thread; one mutex guards all recording and collection.
class Metrics {
   public:
   // The text of a column type word (the SQL type's name with modifiers and " not null" for a
   // type that is not nullable); given by the owner, which knows the SQL types.
   using TypeFormatter = std::function<std::string(uint64_t)>;

   // Storage of the tables and samples is charged to memoryTracker, which must outlive this and
   // raise norda::RuntimeException when a charge does not fit.
   Metrics(LimitingTracker& memoryTracker, TypeFormatter columnTypeText);
   Metrics(const Metrics&) = delete;
   Metrics& operator=(const Metrics&) = delete;
   ~Metrics();

   void recordClientVersion(const std::string& key, const std::string& version);
   void recordQuery(const QueryMetricsRecord& record);
   void recordDatabaseCreated(const std::string& key, uint8_t encryptionMethod, uint16_t version);
   void recordTableCreated(const std::string& key, std::vector<uint64_t> columnTypes);
   void recordColumnAdded(const std::string& key, uint64_t columnType);

   // The events of the kind (0 sessions, 1 error counts, 2 top errors, 3 query statistics,
   // 4 DDL; any other value counts as 0) for every client, and starts the kind's next period.
   std::vector<telemetry::EventData> collectEvents(uint8_t kind);
   // Forgets what a failed recording would otherwise leave growing; keeps client and database
   // versions.
   void clearAll();
   // Runs, instead of clearAll, after a recording hit the memory limit; empty removes it.
   void setMemoryFullHandler(std::function<void()> handler);

   // An allocator that charges its storage to a tracker.
   template <class T>
   class TrackedAllocator {
      public:
      using value_type = T;
      explicit TrackedAllocator(LimitingTracker& tracker) noexcept : tracker(&tracker) {}
      template <class U>
      TrackedAllocator(const TrackedAllocator<U>& other) noexcept : tracker(other.tracker) {}
      T* allocate(std::size_t count);
      void deallocate(T* pointer, std::size_t count) noexcept;
      template <class U>
      bool operator==(const TrackedAllocator<U>& other) const noexcept { return tracker == other.tracker; }

      LimitingTracker* tracker;
   };

   // Destroyed only as a member of its group.
   class Metric {
      public:
      virtual void reset() = 0;
      // Writes into shared (created when absent) and/or returns events of its own, then resets.
      virtual std::vector<telemetry::EventData> collect(std::optional<telemetry::EventData>& shared) = 0;

      protected:
      ~Metric() = default;
   };

   class CounterMetric final : public Metric {
      public:
      explicit CounterMetric(const telemetry::PropertyKey& key) : key(&key) {}
      void reset() override { value = 0; }
      std::vector<telemetry::EventData> collect(std::optional<telemetry::EventData>& shared) override;

      const telemetry::PropertyKey* key;
      uint64_t value = 0;
   };

   class PercentileMetric final : public Metric {
      public:
      PercentileMetric(const telemetry::PropertyKey& p50Key, const telemetry::PropertyKey& p99Key, LimitingTracker& tracker)
         : p50Key(&p50Key), p99Key(&p99Key), samples(TrackedAllocator<double>(tracker)) {}
      void reset() override { samples.clear(); }
      std::vector<telemetry::EventData> collect(std::optional<telemetry::EventData>& shared) override;

      const telemetry::PropertyKey* p50Key;
      const telemetry::PropertyKey* p99Key;
      std::vector<double, TrackedAllocator<double>> samples;
   };

   template <class T>
   class TopNMetric final : public Metric {
      public:
      using Counts = std::unordered_map<T, uint64_t, std::hash<T>, std::equal_to<T>, TrackedAllocator<std::pair<const T, uint64_t>>>;

      TopNMetric(const telemetry::PropertyKey& labelKey, const telemetry::PropertyKey& itemKey, const telemetry::PropertyKey& countKey,
                 std::string label, int32_t limit, std::function<std::string(T)> formatter, LimitingTracker& tracker)
         : labelKey(&labelKey), itemKey(&itemKey), countKey(&countKey), label(std::move(label)), limit(limit),
           counts(0, std::hash<T>(), std::equal_to<T>(), TrackedAllocator<std::pair<const T, uint64_t>>(tracker)),
           formatter(std::move(formatter)) {}
      void reset() override { counts.clear(); }
      std::vector<telemetry::EventData> collect(std::optional<telemetry::EventData>& shared) override;
      // Inserts the item with count 0 when it is new, then counts it.
      void add(const T& item) { ++counts[item]; }

      const telemetry::PropertyKey* labelKey;
      const telemetry::PropertyKey* itemKey;
      const telemetry::PropertyKey* countKey;
      std::string label;
      // How many items are reported; 0 means all.
      int32_t limit;
      Counts counts;
      std::function<std::string(T)> formatter;
   };

   // The metrics of one client key; every group has all of them.
   struct Group {
      Group(LimitingTracker& tracker, const TypeFormatter& columnTypeText);

      TopNMetric<std::string> clientVersions;
      CounterMetric queriesIssued;
      CounterMetric queriesSpooling;
      PercentileMetric executionTimes;
      CounterMetric systemErrors;
      CounterMetric userErrors;
      TopNMetric<uint64_t> systemErrorCodes;
      TopNMetric<uint64_t> userErrorCodes;
      TopNMetric<uint64_t> databaseEncryption;
      TopNMetric<uint64_t> databaseVersion;
      TopNMetric<uint64_t> tableWidth;
      TopNMetric<uint64_t> columnTypes;
   };

   private:
   Group& findGroup(const std::string& key);
   // Runs the recording under the mutex; a memory-limit error ends it and, after the mutex is
   // released, runs the memory-full handler or clearAll.
   template <class Recording>
   void record(const std::string& key, Recording&& recording);

   std::unordered_map<std::string, Group> groups;
   LimitingTracker& memoryTracker;
   TypeFormatter columnTypeText;
   std::mutex mutex;
   std::unordered_map<uint8_t, uint64_t> periodStart;
   std::function<void()> memoryFullHandler;
};

}
