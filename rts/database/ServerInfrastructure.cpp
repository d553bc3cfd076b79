// Building, publishing and tearing down the server's global infrastructure.
#include "rts/database/ServerInfrastructure.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/ReclaimableObject.hpp"
#include "infra/util/ReclamationManager.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SharedMutex.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/runtime/SpoolingPartition.hpp"

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/database/ServerInfrastructure";
constexpr const char* trackerModule = "infra/util/MemoryTracker";

std::atomic<ServerInfrastructure*> published{nullptr};

// Column types are named by the SQL type system; until it exists the telemetry shows the type word.
std::string columnTypeText(uint64_t typeWord) {
   return std::to_string(typeWord);
}

const char* trackerName(AllocationProvenance provenance) {
   switch (provenance) {
      case AllocationProvenance::Transaction: return "transaction";
      case AllocationProvenance::StringPool: return "string_pool";
      case AllocationProvenance::NetworkWriteBuffer: return "network_writebuffer";
      case AllocationProvenance::NetworkReadBuffer: return "network_readbuffer";
      case AllocationProvenance::Metrics: return "metrics";
   }
   return "memory";
}

}

ServerInfrastructure::ServerInfrastructure(std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit)
   : rootTracker("global", 0, nullptr,
        createMemoryLimitHandler(MemoryTrackerScope::Global, LocalizedString(trackerModule, "global memory limit")),
        std::make_unique<ReclamationManager>()),
     globalMemoryLimit(defaultMaximumMemory(), rootTracker), memoryLimitListener(globalMemoryLimit),
     lockedTracker("global_locked", 0, &rootTracker), securePool(&lockedTracker),
     metricsTracker("global_metrics", trackerLimit(metricsMemoryLimit.get(), globalMemoryLimit.maximumMemory.load()), nullptr,
        createMemoryLimitHandler(MemoryTrackerScope::Global,
           LocalizedString(trackerModule, "global metrics memory tracker"))),
     metrics(metricsTracker, columnTypeText), scheduler(Scheduler::create(hardLimit, softLimit, multiplexer)) {
   ServerInfrastructure* expected = nullptr;
   if (!published.compare_exchange_strong(expected, this)) {
      multiplexer.stop();
      multiplexer.join();
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "the global infrastructure exists already"));
   }
   previousSecurePool = SecureMemoryPool::setGlobal(&securePool);
   // Waits at the memory limit and on shared mutexes become scheduler-aware from here on.
   reclamationManager().attachScheduler(scheduler.get());
   SharedMutex::attachScheduler(scheduler.get());
   // No workspaces exist, so their load is 0.
   loadStatistics = std::make_unique<LoadStatistics>(multiplexer, scheduler.get(), &rootTracker, [] { return 0.0; });
}

ServerInfrastructure::~ServerInfrastructure() {
   { logging::Log log(logging::Level::info, "global-infrastructure-shutdown"); }
   multiplexer.stop();
   multiplexer.join();
   scheduler->joinWorkerThreads();
   // No worker can wait at the limit any more.
   SharedMutex::attachScheduler(nullptr);
   reclamationManager().attachScheduler(nullptr);
   loadStatistics.reset();
   scheduler.reset();
   discardPooledBumpAllocators();
   ServerInfrastructure* self = this;
   published.compare_exchange_strong(self, nullptr);
   SecureMemoryPool::setGlobal(previousSecurePool);
}

ReclamationManager& ServerInfrastructure::reclamationManager() {
   return static_cast<ReclamationManager&>(*rootTracker.getReclamationManager());
}

void ServerInfrastructure::setExternalMemoryLimit(uint64_t bytes) {
   globalMemoryLimit.maximumMemory.store(bytes);
   globalMemoryLimit.apply();
}

ServerInfrastructure* ServerInfrastructure::get() {
   return published.load();
}

AllocationContext ServerInfrastructure::createAllocationContext(AllocationProvenance provenance,
   MemoryTrackerScope scope, MemoryLimit limit) {
   // A relative limit is a share of the global memory limit.
   uint64_t bytes = trackerLimit(limit, rootTracker.limit.load());
   const char* name = trackerName(provenance);
   return AllocationContext(scheduler->getTaskSlotCount(),
      std::make_unique<LimitingTracker>(name, bytes, &rootTracker,
         createMemoryLimitHandler(scope, LocalizedString(modulePath, "memory limit of {0}", name))),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, name);
}

std::unique_ptr<SpoolingPartition> ServerInfrastructure::createSpoolingPartition(const std::string&, uint64_t) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "temporary disk space is not available"));
}

SessionDatabase ServerInfrastructure::createSessionDatabase(SessionId) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/rts/database/Database",
      "Cannot create temp database: {0}", LocalizedString(modulePath, "there is no transient storage provider")));
}

}
