// The spans of a sampled table's partitions, handed to the workers one at a time, and the run-time entry of
// TABLESAMPLE that runs them.
#include "rts/operator/TableSampleTask.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/partition/PartitionRowCounts.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/sampling/TableSample.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

// The constructor resolves the database, collects the table's object of every partition and cuts
// them into clusters before a worker starts. Workers then call executeMorsel until it returns
// false, claiming clusters through one atomic counter and drawing from the sampler of their own
// slot. Each sampled range goes to the generated function together with the partition's tuple id
// prefix. Sampling::tableSample wraps this into a task for the scheduler.
Database& databaseOf(QueryResources& resources, const RoleCatalog& catalog) {
   Database* database = resources.transaction->getSession().findDatabase(catalog);
   if (!database) RuntimeException::throwAssertionFailed("the sampled table's database is not attached to the session");
   return *database;
}

}

TableSampleTask::TableSampleTask(QueryResources& resources, const RoleCatalog& catalog, uint32_t tableId,
   Sampling::RangeFunction function, void* queryState, ThreadStateContainer* threadStates, uint64_t k, uint64_t n,
   uint64_t seed, Sampling::SamplingMethod method)
   : QueryTask(resources, "TableSampleTask"), database(databaseOf(resources, catalog)), function(function),
     queryState(queryState), threadStates(threadStates),
     progress(LambdaProgressTracking::trackMT(resources, this->function, k, "tablesample-st")) {
   double clusterFactor = Sampling::getClusterFactor();
   // The slots hold objects of the table's storage layout, which the catalog names; the running statement holds
   // the table latched.
   auto* transaction = dynamic_cast<Transaction*>(resources.transaction);
   LockedSchemaEntries* noLatches = nullptr;
   // A transaction of another kind, or none, carries no commit info for this lookup, so the
   // catalog entry is then searched with a visibility that sees everything.
   uint64_t visibility = transaction ? transaction->getCommitInfoByDatabase(database).visibility : Transaction::seesEverythingVisibility;
   std::optional<SampledTable> table =
      database.getCatalog().findSampledTable(tableId, visibility, transaction ? transaction->latched : noLatches);
   bool blockLayout = table && table->blockPartitions;
   // Null results are kept on purpose: the index in this vector is the partition number, from
   // which executeMorsel derives the tuple id prefix. Leaving out the gaps would shift the ids of
   // all later partitions.
   for (uint64_t p = 0; p < database.getPartitionCount(); ++p) partitions.push_back(database.findPartition(p, tableId));
   clusters = Sampling::Sampler::buildClusters([&](uint64_t p) { return partitions[p]; },
      [&](uint64_t p) { return countPartitionRows(partitions[p], blockLayout).stored; },
      [&](uint64_t p) { return findDeletedRows(partitions[p], blockLayout); }, partitions.size(), n, k,
      Sampling::getSampleClusterSpanWidth(), method, seed, clusterFactor);
   samplers.reserve(parallelism);
   // One sampler per slot keeps the drawing state unshared, so executeMorsel needs no lock; worker
   // numbers have to stay below parallelism.
   for (uint64_t worker = 0; worker < parallelism; ++worker) samplers.push_back(std::make_unique<Sampling::Sampler>());
}

TableSampleTask::~TableSampleTask() = default;

bool TableSampleTask::executeMorsel(unsigned worker) {
   // Each index is given out once, whatever the number of workers. The counter keeps growing after
   // the last cluster, which merely makes further calls return false.
   uint64_t index = nextCluster.fetch_add(1);
   if (index >= clusters.size()) return false;
   Sampling::Sampler& sampler = *samplers[worker];
   void* threadState = threadStates ? ThreadStateContainer::accessThreadState(threadStates, worker) : nullptr;
   uint32_t partitionBits = database.getPartitionBits();
   return sampler.sampleCluster(clusters[index], [&](Partition* partition, uint64_t begin, uint64_t end, uint64_t count) {
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(progress, worker, count);
      // The top bits of the partition's tuple ids, its number; none with a single partition.
      uint64_t number = static_cast<uint64_t>(std::find(partitions.begin(), partitions.end(), partition) - partitions.begin());
      // With 3 partition bits, partition 5 gets 5 << 61, or 0xA000000000000000. Zero bits are
      // handled apart because shifting a 64-bit value by 64 is undefined.
      uint64_t tidPrefix = partitionBits ? number << (64 - partitionBits) : 0;
      return function(queryState, threadState, *partition, tidPrefix, begin, end, count, sampler);
   });
}

void Sampling::tableSample(QueryResources& resources, void* queryState, ThreadStateContainer* threadStates,
   const RoleCatalog& catalog, uint32_t tableId, uint64_t k, uint64_t n, uint64_t seed, uint8_t method,
   bool forceSerial, RangeFunction function) {
   // The method number arrives as a plain byte from generated code and is cast unchecked, so the
   // caller must pass a value of SamplingMethod.
   std::shared_ptr<scheduler::Task> task = std::make_shared<TableSampleTask>(resources, catalog, tableId, function,
      queryState, threadStates, k, n, seed, static_cast<SamplingMethod>(method));
   resources.getScheduler().executeTaskSet(std::move(task), forceSerial);
}

}
