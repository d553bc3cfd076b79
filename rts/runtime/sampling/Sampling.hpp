// Uniform samples of tuple ids without replacement: the seeded sampler, the spans that cut a table's partitions
// into units of sampling work, the settings that size and shape samples, and the run-time entry of TABLESAMPLE.
#pragma once

#include "rts/database/storage/DatabaseFileInfo.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <vector>

namespace norda {

class Database;
class FastTimestamp;
class LockedSchemaEntries;
struct SampledTable;
struct CommitInfo;
template <uint8_t Kind>
struct QualifiedSchemaObjectId;
class shared_timed_mutex;
namespace logging {
class TimedLog;
}
class MatchCollector;
class Partition;
class QueryResources;
class TableSample;
class RoleCatalog;
class ThreadStateContainer;

template <class T>
class Setting;

extern Setting<double> sampleSizeFactor;                           // sample_size_factor
extern Setting<double> externalTableSampleSizeFactor;              // external_table_sample_size_factor
extern Setting<std::chrono::milliseconds> sampleMinRefreshTime;    // sample_min_refresh_time
extern Setting<double> sampleClusterBlockFactor;                   // sample_cluster_block_factor
extern Setting<double> sampleClusterBlockFactorThreshold;          // sample_cluster_block_factor_threshold
extern Setting<bool> sampleEstimateLambda;                         // sample_estimate_lambda
extern Setting<unsigned> sampleMaxTuplesPersisted;                 // sample_max_tuples_persisted
extern Setting<unsigned> sampleMinTuples;                          // sample_min_tuples
extern Setting<unsigned> sampleMaxTuples;                          // sample_max_tuples
extern Setting<bool> sampleAlwaysPersist;                          // sample_always_persist

class [[gnu::visibility("default")]] Sampling {
   public:
   // The values are the TABLESAMPLE methods' codes in plans and in generated code. bernoulli spreads the samples
   // over every span of a table; system samples a random subset of its spans.
   enum class SamplingMethod : uint8_t { bernoulli = 0, system = 1 };

   // Draws uniform samples of ids without replacement. Not shared between threads. Generated code keeps one in
   // its state and calls the exported constructor and destructor.
   class [[gnu::visibility("default")]] Sampler {
      public:
      // No base case draws more samples than this; above it the sampler splits the range.
      static const uint64_t internalBatchSize;
      static constexpr uint64_t defaultSeed = 5489;

      // One span of one partition with the samples it receives.
      struct Cluster {
         // Null for the virtual partition of sampleClusteredRaw.
         Partition* partition;
         // Tuple offsets within the partition, end exclusive.
         uint64_t begin;
         uint64_t end;
         // All ones until assigned.
         uint64_t count;
         // Drawn once when the span is made, so the span's sample does not depend on who samples it.
         uint64_t seed;
         // Deleted tuples in [begin, end).
         uint64_t deleted;
         // The partition's deleted tuples; null when it has none.
         const MatchCollector* deletedRows;

         uint64_t liveTuples() const noexcept { return end - begin - deleted; }
      };
      static constexpr uint64_t unassignedCount = ~uint64_t{0};

      using PartitionLookup = std::function<Partition*(uint64_t index)>;
      using PartitionSizeLookup = std::function<uint64_t(uint64_t index)>;
      // The partition's deleted tuple offsets, null for none; the storage layouts keep them apart from Partition.
      using DeletedRowsLookup = std::function<const MatchCollector*(uint64_t index)>;
      // Called with (partition, begin, end, count) for ranges whose counts add up to the cluster's; false stops.
      using RangeCallback = std::function<bool(Partition* partition, uint64_t begin, uint64_t end, uint64_t count)>;

      // Seeds both generators with the low 32 bits of the seed; with seed 0 the generator of the range splits
      // takes a value of the operating system's random source instead.
      explicit Sampler(uint64_t seed = defaultSeed);
      ~Sampler();
      Sampler(const Sampler&) = delete;
      Sampler& operator=(const Sampler&) = delete;

      // Restarts both generators from the low 32 bits of the seed (0 too).
      void setSeed(uint64_t seed);
      uint64_t getSeed() const noexcept { return seed; }

      // Writes min(k, n) distinct values of [offset, offset + n) to out and returns how many. More than half of
      // the range comes out in ascending order (the complement is drawn); otherwise in the order drawn.
      uint64_t sampleDirectRaw(uint64_t* out, uint64_t k, uint64_t n, uint64_t offset);
      // A sample of k of the ids [0, n), drawn span by span over spans of spanWidth as the system method takes
      // them; returns the number written (min(k, n) when every span is sampled whole).
      uint64_t sampleClusteredRaw(uint64_t* out, uint64_t k, uint64_t n, uint64_t spanWidth, double clusterFactor);
      // Reseeds from the cluster's seed and calls f on ranges of it whose counts add up to the cluster's count,
      // leaving out the partition's deleted tuples; false as soon as f returns false.
      bool sampleCluster(const Cluster& cluster, const RangeCallback& f);

      // The spans of spanWidth tuples of every partition, those with live tuples, their counts assigned for k
      // samples of n tuples by the method. No spans for n = 0, k = 0 or clusterFactor 0.
      static std::vector<Cluster> buildClusters(const PartitionLookup& getPartition,
         const PartitionSizeLookup& getPartitionSize, const DeletedRowsLookup& getDeletedRows, uint64_t partitionCount, uint64_t n, uint64_t k,
         uint64_t spanWidth, SamplingMethod method, uint64_t seed, double clusterFactor);
      // Assigns every cluster's count so that k samples fall uniformly on the population of their live tuples.
      static void distributeSamples(std::vector<Cluster>& clusters, uint64_t k, uint64_t seed);

      private:
      class Engine;

      bool sampleClusterRange(Partition* partition, uint64_t begin, uint64_t end, uint64_t count, const RangeCallback& f);

      uint64_t seed;
      std::unique_ptr<Engine> engine;
      // The values left out by complement sampling.
      std::vector<uint64_t> exclusionList;
   };

   // sample_cluster_block_factor, 42P21 when it lies outside [0.0, 1.0].
   static double getClusterFactor();
   // The width of the spans every sampling run cuts partitions into.
   static constexpr uint64_t getSampleClusterSpanWidth() noexcept { return 0x20000; }
   // A 32-bit value of the operating system's random source, for a TABLESAMPLE without REPEATABLE.
   static uint64_t createRandomSeed();

   // The seed of every statistics sample, so that a table that has not changed gives the same sample.
   static constexpr uint64_t statisticsSampleSeed = 5489;

   // What the distinct-value count of one column of a sample found.
   struct DomainStatistics {
      // Distinct values in the sample, null counted as one value.
      uint32_t sampleDistinctCount = 0;
      // Estimated distinct values in the table.
      uint64_t estimatedDomainSize = 0;
      // Values seen exactly once in the sample.
      uint64_t singletonCount = 0;
      // The table's live tuples as the sample estimates them.
      uint64_t estimatedTableSize = 0;
   };

   // The statistics sample size of a table of n tuples, counted deleted ones too: n times the (external) sample
   // size factor, at least sample_min_tuples (or n when smaller), at most sample_max_tuples.
   static uint64_t computeSampleSize(uint64_t n, bool isExternal);
   // The distinct values of a table of n tuples, estimated from s sampled ones with d distinct values of which
   // f1 were seen once: a blend of the guaranteed-error estimator and a scaled one, weighted by f1 / d.
   static uint64_t estimateDomainSize(uint64_t f1, uint64_t d, uint64_t s, uint64_t n);

   // The statistics of one column's sampled values (the non-null ones; they are sorted in place), with
   // nullCount nulls among received visible tuples of the k requested ids of a table of n tuples. Fixed-size
   // values compare by their stored bits, doubles numerically with every NaN equal only to NaNs, variable-size
   // values by length and bytes.
   static DomainStatistics countDomainStatistics(std::vector<uint64_t>& values, uint64_t nullCount,
      uint64_t received, uint64_t k, uint64_t n);
   static DomainStatistics countDomainStatistics(std::vector<unsigned __int128>& values, uint64_t nullCount,
      uint64_t received, uint64_t k, uint64_t n);
   static DomainStatistics countDomainStatistics(std::vector<double>& values, uint64_t nullCount,
      uint64_t received, uint64_t k, uint64_t n);
   static DomainStatistics countDomainStatistics(std::vector<std::string_view>& values, uint64_t nullCount,
      uint64_t received, uint64_t k, uint64_t n);

   // The result of one statistics sampling run; per-column vectors follow the table's column order.
   struct Sample {
      // Visible tuples among the drawn ids.
      uint64_t tuplesReceived = 0;
      std::vector<uint32_t> sampleDistinctCounts;
      std::vector<uint64_t> singletonCounts;
      // Tuples packed into the data block.
      uint64_t packedTupleCount = 0;
      // The packed subset of the sampled tuples, one data block; new[] aligns it to 16 bytes.
      std::unique_ptr<std::byte[]> dataBlock;
      uint64_t dataBlockLength = 0;
      std::vector<uint64_t> estimatedDomainSizes;
      uint64_t estimatedTableSize = 0;
   };

   // Draws the statistics sample of k of the table's n tuples (deleted ones counted) as the commit sees them,
   // counts every column's distinct values and packs up to sample_max_tuples_persisted of the sampled tuples.
   // The table's entry is latched shared through the latch map unless the map holds it. Defined with the
   // databases' tables in rts/operator.
   static Sample retrieveSample(Database& database, QualifiedSchemaObjectId<2> table, const CommitInfo& commit,
      uint64_t k, uint64_t n, LockedSchemaEntries*& latched, logging::TimedLog& log);
   // Draws a new sample of the table and installs it: stored in the object store when the database may be
   // written and the sample is worth it, else in memory. Logs "sample-compute".
   static void computeStatistics(Database& database, QualifiedSchemaObjectId<2> table, const CommitInfo& commit,
      const FastTimestamp& now, LockedSchemaEntries*& latched);
   // Computes the table's statistics again when its sample no longer describes it.
   static void refreshSample(Database& database, QualifiedSchemaObjectId<2> table, const CommitInfo& commit,
      LockedSchemaEntries*& latched);
   // Whether the table's sample still describes the table; the lock proves that the caller holds the
   // sample's mutex shared.
   static bool canUseSample(Database& database, const SampledTable& table, const FastTimestamp& now,
      const std::shared_lock<shared_timed_mutex>& sampleLock);
   // The tuples of the table's partitions, deleted ones counted, and the live ones.
   static uint64_t countTableTuples(Database& database, const SampledTable& table);
   static uint64_t countLiveTableTuples(Database& database, const SampledTable& table);

   // Whether the table's sample still describes a table of liveTuples live tuples at now: installed less than
   // sample_min_refresh_time ago, or its estimated table size within 10% of liveTuples. The caller holds the
   // sample's mutex.
   static bool isSampleUsable(const TableSample& sample, FastTimestamp now, uint64_t liveTuples);
   // Whether a database written by the version may hold samples that cannot be trusted.
   static bool isVersionPotentiallyCorrupt(const NordaVersion::VersionNumber& version) noexcept;
   // Whether the database was created or last modified by such a version. Defined with the database.
   static bool isSamplePotentiallyCorrupt(const Database& database);

   // The generated function that samples one range: (queryState, threadState, partition, tidPrefix, begin, end,
   // count, sampler) -> false to stop.
   using RangeFunction = TypedLambda<bool(void*, void*, Partition&, uint64_t, uint64_t, uint64_t, uint64_t, Sampler&)>;
   // Samples k of the n tuples of the table with the method: cuts the table's partitions into spans and calls the
   // generated function for every range to sample, on the scheduler's workers (on the calling thread with
   // forceSerial), and returns when the whole sample is processed. The catalog is the table's; the database is
   // the one of the query's session with that catalog. Defined with its task in rts/operator, the layer that reaches
   // the databases.
   static void tableSample(QueryResources& resources, void* queryState, ThreadStateContainer* threadStates,
      const RoleCatalog& catalog, uint32_t tableId, uint64_t k, uint64_t n, uint64_t seed, uint8_t method,
      bool forceSerial, RangeFunction function);
};

static_assert(sizeof(Sampling::Sampler) == 40 && alignof(Sampling::Sampler) == 8);

}
