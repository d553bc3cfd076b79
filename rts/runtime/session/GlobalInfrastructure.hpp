// What query execution and sessions ask of the process's global infrastructure: the scheduler, memory contexts, spool files, session databases.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/MemoryRegion.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace norda {

class Database;
class DatabaseId;
class DatabaseReference;
class PlanCache;
class RoleCatalog;
class Scheduler;
class SpoolingPartition;
struct SessionId;

namespace logging {
struct LogContext;
}

// A database the infrastructure made, destroyed by the function it came with: the database
// library lies above the run time.
using OwnedDatabase = std::unique_ptr<Database, void (*)(Database*)>;

// A session's temporary database and the roles of its catalog.
struct SessionDatabase {
   OwnedDatabase database{nullptr, nullptr};
   const RoleCatalog* catalog = nullptr;
};

enum class AllocationProvenance : uint8_t {
   Transaction = 0,
   StringPool = 1,
   NetworkWriteBuffer = 2,
   NetworkReadBuffer = 3,
   Metrics = 4,
};

// One per process.
class GlobalInfrastructure {
   public:
   virtual ~GlobalInfrastructure() = default;

   virtual Scheduler& getScheduler() = 0;
   // Arenas for every task slot and a new tracker of the provenance whose limit is the given
   // one resolved against the global memory limit; scope is what limit errors report.
   virtual AllocationContext createAllocationContext(AllocationProvenance provenance, MemoryTrackerScope scope,
      MemoryLimit limit) = 0;
   // A file partition with the name prefix on the temporary-disk-space manager's file
   // facility, its buffer manager with a pool of bufferPoolSize bytes and a database partition
   // without segment limit over it, not yet initialised.
   virtual std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string& prefix,
      uint64_t bufferPoolSize) = 0;
   // The temporary database "sessionDB_<session id>" of a session, read-write, over the memory
   // tracker the infrastructure provides for databases and transient storage. Fails with
   // "Cannot create temp database: {0}" when its storage cannot be created.
   virtual SessionDatabase createSessionDatabase(SessionId sessionId) = 0;
   // A counted hold on the database from the database registry, loading it when needed,
   // without encryption key or notification. Throws what the registry throws.
   virtual std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId& id, const logging::LogContext& context,
      bool readOnly) = 0;
   // The cache of compiled statements; null where statements are always compiled afresh.
   virtual PlanCache* getPlanCache() { return nullptr; }
   // The growth accounting of files that hold temporary data on the server's disk: the
   // temporary-disk-space manager's hook; nothing is accounted where there is no such manager.
   virtual GrowableFile::OnAllocate& getTempDiskSpaceHook() { return GrowableFile::noopOnAllocate(); }
   // The tracker "global_tuple_data", charged for the block memory of block partitions; an
   // infrastructure without a tracker tree keeps one of its own without limit.
   virtual LimitingTracker& getTupleDataTracker() { return ownTupleDataTracker; }
   // Whether this node may still serve requests in its cluster; always without a cluster.
   virtual bool isClusterLeaseValid() { return true; }

   // Internal sessions take their numbers from here.
   uint64_t nextSessionId() { return sessionCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
   // Background work (such as pruning) numbers its log context from here.
   uint64_t nextRequestId() { return requestCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

   private:
   std::atomic<uint64_t> sessionCounter{0};
   std::atomic<uint64_t> requestCounter{0};
   LimitingTracker ownTupleDataTracker{"global_tuple_data", 0, nullptr};
};

}
