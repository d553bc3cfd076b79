// Tests of the statement base: which kinds open a DDL section, the refusal of a node whose
// cluster lease ran out, and the thread's current transaction around an execution.
#include "rts/statement/Statement.hpp"

#include "rts/runtime/session/DatabaseReference.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norda {
namespace {

// The services of a node whose hold on its cluster has run out or not.
class LeaseInfrastructure final : public GlobalInfrastructure {
   public:
   // This and the overrides below hand their arguments on unchanged to the shared test
   // infrastructure, so the lease answer is the one service these tests control.
   Scheduler& getScheduler() override { return test::UnusedGlobalInfrastructure::get().getScheduler(); }
   AllocationContext createAllocationContext(AllocationProvenance provenance, MemoryTrackerScope scope,
      MemoryLimit limit) override {
      return test::UnusedGlobalInfrastructure::get().createAllocationContext(provenance, scope, limit);
   }
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string& prefix, uint64_t size) override {
      return test::UnusedGlobalInfrastructure::get().createSpoolingPartition(prefix, size);
   }
   SessionDatabase createSessionDatabase(SessionId id) override {
      return test::UnusedGlobalInfrastructure::get().createSessionDatabase(id);
   }
   std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId& id, const logging::LogContext& context,
      bool readOnly) override {
      return test::UnusedGlobalInfrastructure::get().requestDatabase(id, context, readOnly);
   }
   // Read on each call, so a test can let the lease run out after the session and the transaction
   // were built on this object.
   bool isClusterLeaseValid() override { return leaseValid; }

   bool leaseValid = true;
};

// Counts its runs, sees whether it runs in the caller's transaction and fails when asked to.
class CountingStatement final : public Statement {
   public:
   // The run is counted and the current transaction noted before the throw, so both fields also
   // describe a run that failed. The returned 7 is what the caller must find as rowCount.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo&) override {
      ++runs;
      current = TransactionBase::getCurrentTransaction() == &transaction;
      if (fail) throw std::runtime_error("failing on purpose");
      return 7;
   }
   StatementKind getKindCode() const override { return StatementKind::CreateTable; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }

   int runs = 0;
   bool current = false;
   bool fail = false;
};

// The order of the members matters: the session is built on the infrastructure and the transaction
// on the session, and they are destroyed in reverse.
class StatementBase : public testing::Test {
   protected:
   LeaseInfrastructure infrastructure;
   Session session{infrastructure, SessionId{31}};
   TransactionBase transaction{&session};
   ExecutionInputInfo input;
   CountingStatement statement;
};

TEST(StatementKinds, OnlyCatalogChangesOpenADdlSection) {
   // The counter is wider than a byte, so the loop can pass 255 and end. Values that name no kind
   // are cast as well, and those above 35 must yield false.
   for (unsigned code = 0; code <= 255; ++code) {
      auto kind = static_cast<StatementKind>(code);
      bool expected = (code <= 35 && kind != StatementKind::AttachDatabase && kind != StatementKind::DetachDatabase) ||
         kind == StatementKind::CreateExternalStream || kind == StatementKind::DropExternalStream;
      EXPECT_EQ(changesCatalog(kind), expected) << code;
   }
}

TEST_F(StatementBase, RunsInTheCallersTransactionAndRestoresThePreviousOne) {
   // A second transaction, distinct from both the fixture's and null, lets the checks tell a
   // restored pointer from one left behind or cleared.
   TransactionBase outer{&session};
   TransactionBase* previous = TransactionBase::setCurrentTransaction(&outer);
   Statement::ExecutionResult result = statement.acquireLatches(transaction, input);
   EXPECT_EQ(result.rowCount, 7u);
   EXPECT_TRUE(statement.current);
   EXPECT_EQ(TransactionBase::getCurrentTransaction(), &outer);
   // On the second run execute leaves by an exception, so the outer transaction must be put back
   // during unwinding too.
   statement.fail = true;
   EXPECT_THROW(statement.acquireLatches(transaction, input), std::runtime_error);
   EXPECT_EQ(TransactionBase::getCurrentTransaction(), &outer);
   // The pointer belongs to the thread and outlives this test, while outer does not; leaving it
   // set would hand later tests a dangling transaction.
   TransactionBase::setCurrentTransaction(previous);
}

TEST_F(StatementBase, ANodeWhoseClusterLeaseRanOutRunsNothing) {
   infrastructure.leaseValid = false;
   try {
      statement.acquireLatches(transaction, input);
      // FAIL records the failure and returns rather than throwing, so the handler below cannot
      // swallow it.
      FAIL() << "the statement ran";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "57P03");
      EXPECT_EQ(std::string(error.message.original()), "Cluster Lease has expired");
   }
   // Zero runs show that the lease is checked before execute is entered, not after it.
   EXPECT_EQ(statement.runs, 0);
   EXPECT_EQ(TransactionBase::getCurrentTransaction(), nullptr);
}

}
}
