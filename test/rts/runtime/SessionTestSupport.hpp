// Test support: a session that has nothing but its configuration and its log context; the thread's current transaction; the SQL state of a failure.
#pragma once

#include "infra/parallel/Transaction.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"

#include <functional>
#include <stdexcept>
#include <string>

namespace norda::test {

// For sessions whose tests never reach the process's services.
class UnusedGlobalInfrastructure final : public GlobalInfrastructure {
   public:
   Scheduler& getScheduler() override { throw std::logic_error("no scheduler in this test"); }
   AllocationContext createAllocationContext(AllocationProvenance, MemoryTrackerScope, MemoryLimit) override {
      throw std::logic_error("no allocation context in this test");
   }
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string&, uint64_t) override {
      throw std::logic_error("no spooling in this test");
   }
   SessionDatabase createSessionDatabase(SessionId) override { throw std::logic_error("no session database in this test"); }
   std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId&, const logging::LogContext&, bool) override {
      throw std::logic_error("no registry in this test");
   }

   static UnusedGlobalInfrastructure& get() {
      static UnusedGlobalInfrastructure infrastructure;
      return infrastructure;
   }
};

// The SQL state the action fails with, or the empty text.
inline std::string sqlstateOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return toString(error.state);
   }
   return {};
}

class ConfigurationSession final : public Session {
   public:
   ConfigurationSession() : Session(UnusedGlobalInfrastructure::get(), SessionId{21}) {}

   // A log context for the functions under test to write with.
   logging::LogContext context{21, 1, ""};
};

}
