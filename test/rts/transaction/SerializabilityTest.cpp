// Tests of the serializability check of transactions: predicates logged by one transaction against rows that concurrent transactions committed meanwhile, at commit and on request.
#include "rts/transaction/Transaction.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace norda {
namespace {

using test::TestTable;

// Sets up one table in one database that two sessions attach, so a test can let one transaction
// commit while another is still open. The helpers write versions straight through the
// transaction's interface instead of running statements. They are public because the lambdas of
// the parameterized cases call them from outside the class.
class SerializabilityTest : public testing::Test {
   public:
   SerializabilityTest() {
      for (Session* each : {&session, &otherSession})
         each->attachDatabase(DatabaseAttachment("a", *database, database->getCatalog()));
      // Rows 0, 1 and 2 hold 5, 6 and 7, committed before any test transaction began.
      for (uint64_t row = 0; row < 3; ++row) table.rows.row(row) = {static_cast<int32_t>(5 + row), true, nullptr};
   }
   // Runs before the members are destroyed, so the transaction manager is cleared while the table
   // is still there.
   ~SerializabilityTest() override { database->getTransactionManager().clearTransactions(); }

   // What a scan with the restriction column 0 = value logs.
   void logEquality(Transaction& transaction, uint64_t value) {
      // The log hands back raw bytes to fill: the column index takes bytes 0 to 3 and the value
      // bytes 4 to 11. The value is 64 bits wide although the column holds int32_t, and memcpy is
      // used because offset 4 need not be aligned for it.
      std::byte* at = transaction.logPredicate(*database, table.id, 1);
      uint32_t column = 0;
      std::memcpy(at, &column, 4);
      std::memcpy(at + 4, &value, 8);
   }
   void insert(Transaction& transaction, uint64_t row, int32_t value) {
      transaction.prepareUndoLogging(*database, table.id);
      transaction.prepareInsert(sizeof(value), *database, table.id);
      table.rows.row(row) = {value, true, transaction.createInsertVersion(*database, row)};
   }
   void update(Transaction& transaction, uint64_t row, int32_t value) {
      static const uint32_t columns[] = {0};
      transaction.prepareUndoLogging(*database, table.id);
      auto& stored = table.rows.row(row);
      std::byte* redoValues = nullptr;
      VersionRecord* version = transaction.createUpdateVersion(row, stored.newest, sizeof(value), sizeof(value), columns,
         1, *database, table.id, redoValues);
      // The old value must be saved in the version record before the next line overwrites it,
      // since older snapshots and a rollback get it from there.
      std::memcpy(reinterpret_cast<std::byte*>(version) + 33, &stored.value, sizeof(value));
      stored.value = value;
      stored.newest = version;
   }
   void remove(Transaction& transaction, uint64_t row) {
      transaction.prepareUndoLogging(*database, table.id);
      auto& stored = table.rows.row(row);
      // The previous newest version goes in and the new one takes its place, so the chain of the
      // row stays linked. The stored value itself is left as it is.
      stored.newest = transaction.createDeleteVersion(row, stored.newest, *database, table.id);
   }
   // The SQL state a commit fails with, empty when it succeeds.
   std::string commitState(Transaction& transaction) {
      try {
         transaction.commit();
      } catch (const RuntimeException& error) {
         // Checks the message here, so that another error that happens to share the state does not
         // pass for a serialization failure.
         EXPECT_STREQ(error.message.original(), "non-serializable data access detected");
         return toString(error.state);
      }
      return {};
   }

   // Order matters from here on: later members are built from earlier ones, and destruction runs
   // in reverse, so the sessions go before the database they attached and the table goes before
   // its database.
   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   std::unique_ptr<Database> database = environment.makeDatabase();
   TestTable table{*database, 3};
   Session session{globals, SessionId{7}};
   Session otherSession{globals, SessionId{8}};
   test::ScopedSetting<bool> on{serializability, true};
};

// The validated transaction reads column 0 = 5 and writes row 10; the other one commits its change first.
struct ConflictCase {
   // Becomes the suffix of the test name, so it may hold only characters that GoogleTest accepts
   // there.
   const char* name;
   std::function<void(SerializabilityTest&, Transaction&)> concurrentChange;
   bool conflict;
};

class SerializabilityConflictTest : public SerializabilityTest, public testing::WithParamInterface<ConflictCase> {};

// The validated transaction begins first, so the other commit falls after its snapshot. Its own
// insert of row 10 makes it a writing transaction, without which the check would pass in every
// case.
TEST_P(SerializabilityConflictTest, ACommitFailsExactlyWhenAConcurrentCommitChangedAMatchingRow) {
   Transaction validated(session);
   logEquality(validated, 5);
   insert(validated, 10, 1);
   Transaction other(otherSession);
   GetParam().concurrentChange(*this, other);
   other.commit();
   EXPECT_EQ(validated.checkSerializability(*database, false), !GetParam().conflict);
   EXPECT_EQ(commitState(validated), GetParam().conflict ? "40001" : "");
}

// An update counts with both its old and its new value: row 0 going from 5 to 9 conflicts through
// the old one, row 2 going from 7 to 5 through the new one, while row 1 going from 6 to 8 touches
// the predicate with neither.
INSTANTIATE_TEST_SUITE_P(Cases, SerializabilityConflictTest,
   testing::Values(ConflictCase{"InsertMatching", [](auto& t, auto& o) { t.insert(o, 3, 5); }, true},
      ConflictCase{"InsertNotMatching", [](auto& t, auto& o) { t.insert(o, 3, 9); }, false},
      ConflictCase{"UpdateFromMatching", [](auto& t, auto& o) { t.update(o, 0, 9); }, true},
      ConflictCase{"UpdateToMatching", [](auto& t, auto& o) { t.update(o, 2, 5); }, true},
      ConflictCase{"UpdateNotMatching", [](auto& t, auto& o) { t.update(o, 1, 8); }, false},
      ConflictCase{"DeleteMatching", [](auto& t, auto& o) { t.remove(o, 0); }, true},
      ConflictCase{"DeleteNotMatching", [](auto& t, auto& o) { t.remove(o, 2); }, false}),
   [](const auto& info) { return info.param.name; });

// The same change from 5 to 9 fails a writing transaction. One that only read can be ordered
// entirely before the other commit, so its reads remain valid.
TEST_F(SerializabilityTest, AReadOnlyTransactionAlwaysPasses) {
   Transaction validated(session);
   logEquality(validated, 5);
   Transaction other(otherSession);
   update(other, 0, 9);
   other.commit();
   EXPECT_TRUE(validated.checkSerializability(*database, true));
   EXPECT_EQ(commitState(validated), "");
}

// Both 5 and 9 are logged, so the old and the new value of the update would each match; only the
// commit's place before the snapshot keeps it from being a conflict.
TEST_F(SerializabilityTest, ChangesCommittedBeforeTheSnapshotAreNotConflicts) {
   Transaction other(otherSession);
   update(other, 0, 9);
   other.commit();
   Transaction validated(session);
   logEquality(validated, 5);
   logEquality(validated, 9);
   insert(validated, 10, 1);
   EXPECT_EQ(commitState(validated), "");
}

TEST_F(SerializabilityTest, WithTheSettingOffCommitsAreNotChecked) {
   // Overrides the fixture's setting for this test only.
   test::ScopedSetting<bool> off(serializability, false);
   Transaction validated(session);
   logEquality(validated, 5);
   insert(validated, 10, 1);
   Transaction other(otherSession);
   update(other, 0, 9);
   other.commit();
   EXPECT_EQ(commitState(validated), "");
}

TEST_F(SerializabilityTest, PredicatesRolledBackToASavepointNoLongerConflict) {
   Transaction validated(session);
   // Written before the savepoint, so the transaction still has changes after the rollback and
   // passes because its predicate is gone, not because it is read-only.
   insert(validated, 10, 1);
   validated.createSavepoint("s");
   logEquality(validated, 5);
   validated.rollbackToSavepoint("s");
   Transaction other(otherSession);
   update(other, 0, 9);
   other.commit();
   EXPECT_EQ(commitState(validated), "");
}

TEST_F(SerializabilityTest, ACommitResetsThePredicateLog) {
   Transaction validated(session);
   logEquality(validated, 5);
   insert(validated, 10, 1);
   validated.commit();
   Transaction other(otherSession);
   // This commit falls after the snapshot that the validated transaction took when its own commit
   // restarted it, so a predicate left over from before would match the old value 5 and fail the
   // second commit.
   update(other, 0, 9);
   other.commit();
   // The next transaction of the session logged nothing of its own yet.
   insert(validated, 11, 1);
   EXPECT_EQ(commitState(validated), "");
}

}
}
