// Test support for query execution: a global infrastructure over a real scheduler, a session, a transaction.
#pragma once

#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>

namespace norda::test {

// Records what was asked of it; the partition itself is never used by these tests.
class FakeSpoolingPartition final : public SpoolingPartition {
   public:
   // Keeps a reference to the caller's counter, so the counter must outlive the partition.
   // Construction adds one and destruction takes it off, which lets a test see whether a partition
   // is still held.
   FakeSpoolingPartition(std::string fileName, std::atomic<int>& live) : fileName(std::move(fileName)), live(live) {
      ++live;
   }
   ~FakeSpoolingPartition() override { --live; }
   // The page count is 0 until this runs and 4 afterwards, so getPageCount() tells whether the
   // partition was initialized.
   void initialize() override { pages = 4; }
   DatabasePartition& getDatabasePartition() override { return *reinterpret_cast<DatabasePartition*>(this); }
   uint64_t getPageCount() const override { return pages; }
   const std::string& getFileName() const override { return fileName; }

   private:
   std::string fileName;
   std::atomic<int>& live;
   uint64_t pages = 0;
};

// Its trackers, multiplexer and scheduler are public, as are the spooling records, so that a test
// can read what was requested and set failSpooling.
class FakeGlobalInfrastructure final : public GlobalInfrastructure {
   public:
   FakeGlobalInfrastructure(unsigned hardLimit, unsigned softLimit)
      : scheduler(Scheduler::create(hardLimit, softLimit, multiplexer)) {}
   // The bump allocator pool is process-wide: as the server's does, the infrastructure frees it at its end, so that
   // a later test does not see this one's allocators.
   ~FakeGlobalInfrastructure() override { discardPooledBumpAllocators(); }

   Scheduler& getScheduler() override { return *scheduler; }
   AllocationContext createAllocationContext(AllocationProvenance, MemoryTrackerScope, MemoryLimit limit) override {
      // A relative or unbounded limit becomes 0 here, while an absolute one passes its amount on:
      // a limit of 4096 gives a tracker made with 4096.
      uint64_t bytes = limit.isRelative() || limit.getAmount() == BoundedQuantity::unbounded ? 0 : limit.getAmount();
      // The transaction tracker is given the address of root, so a context made here must not
      // outlive this infrastructure. The disk tracker has no parent.
      return AllocationContext(scheduler->getTaskSlotCount(),
         std::make_unique<LimitingTracker>("transaction", bytes, &root,
            createMemoryLimitHandler(MemoryTrackerScope::Session, LocalizedString("norda/test", "session"))),
         std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
   }
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string& prefix, uint64_t poolSize) override {
      // The request is recorded before the failure is raised, so a test with failSpooling set can
      // still check the prefix and pool size that were asked for.
      lastPrefix = prefix;
      lastPoolSize = poolSize;
      if (failSpooling) throw std::runtime_error("no temporary file");
      // A prefix of "sort" gives the file name "sort.tmp". The partition counts itself in
      // livePartitions, so it has to be destroyed before the infrastructure.
      return std::make_unique<FakeSpoolingPartition>(prefix + ".tmp", livePartitions);
   }
   SessionDatabase createSessionDatabase(SessionId) override { throw std::logic_error("no session database"); }
   std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId&, const logging::LogContext&, bool) override {
      throw std::logic_error("no registry");
   }

   LimitingTracker root{"global", 0, nullptr};
   Multiplexer multiplexer;
   // Declared after multiplexer because the constructor hands that member to Scheduler::create.
   // Members are initialized in declaration order and destroyed in reverse, so the scheduler also
   // goes first.
   std::unique_ptr<Scheduler> scheduler;
   std::string lastPrefix;
   uint64_t lastPoolSize = 0;
   bool failSpooling = false;
   std::atomic<int> livePartitions{0};
};

// Session 42 at its request 7.
class FakeSession final : public Session {
   public:
   explicit FakeSession(GlobalInfrastructure& infrastructure) : Session(infrastructure, SessionId{42}) {
      // The loop runs eight times, counting from 0, so that its last pass is request 7.
      for (int request = 0; request <= 7; ++request) beginRequest();
   }
};

// An infrastructure, a session and a transaction in it.
struct QueryEnvironment {
   explicit QueryEnvironment(unsigned hardLimit = 4, unsigned softLimit = 3) : infrastructure(hardLimit, softLimit) {}

   // The order of these three members matters: the session is built on the infrastructure and the
   // transaction on the session, and destruction runs the other way.
   FakeGlobalInfrastructure infrastructure;
   FakeSession session{infrastructure};
   TransactionBase transaction{&session};
};

using SmallQueryResources = QueryResourcesWithBuffer<shortEvaluationBufferSize>;
using LargeQueryResources = QueryResourcesWithBuffer<queryExecutionBufferSize>;

}
