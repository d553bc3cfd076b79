// The query task of TABLESAMPLE: hands the spans of a table's partitions to the scheduler's workers, each of which
// samples its spans with a sampler of its own and passes every range to the generated function.
#pragma once

#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/sampling/Sampling.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

class Database;

class TableSampleTask final : public QueryTask {
   public:
   // Builds the spans of the table in the database of the query's session that has the catalog; 42P21 for an
   // invalid sample_cluster_block_factor.
   TableSampleTask(QueryResources& resources, const RoleCatalog& catalog, uint32_t tableId,
      Sampling::RangeFunction function, void* queryState, ThreadStateContainer* threadStates, uint64_t k, uint64_t n,
      uint64_t seed, Sampling::SamplingMethod method);
   ~TableSampleTask() override;

   // Samples the next span not yet taken; false when none is left or the generated function asked to stop.
   bool executeMorsel(unsigned worker);
   bool run(unsigned workerSlot) override { return executeMorsel(workerSlot); }

   // The spans in the order they are handed out.
   const std::vector<Sampling::Sampler::Cluster>& getClusters() const noexcept { return clusters; }

   private:
   Database& database;
   Sampling::RangeFunction function;
   void* queryState;
   ThreadStateContainer* threadStates;
   // The table's object in each partition of the database, by partition number; null where it has none.
   std::vector<Partition*> partitions;
   std::vector<Sampling::Sampler::Cluster> clusters;
   std::atomic<uint64_t> nextCluster{0};
   // One per worker slot, reseeded per span.
   std::vector<std::unique_ptr<Sampling::Sampler>> samplers;
   LambdaProgressTracking::WorkTrackingGuard progress;
};

}
