// Tests of the null counts transactions see: their own changes on top of the committed counts at
// their snapshot, commit handing the net change to the catalog, and rollbacks taking it back.
#include "rts/transaction/Transaction.hpp"

#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace norda {
namespace {

using test::TestTable;

constexpr uint32_t countedTable = 3;
constexpr uint32_t uncountedTable = 4;

// The versioned-rows catalog whose table 3 keeps null counts for two columns.
class NullCountingCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t tableSlot, Database& database) override {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p) *database.getPartitionSlot(p, tableSlot) = nullptr;
   }
   const RelationCode* findRelationCode(uint32_t) const override { return &test::VersionedRows::code(); }
   int32_t findRoleId(std::string_view) const override { return 1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
   std::optional<uint64_t> findCommittedNullCount(uint32_t tableId, uint32_t column, uint64_t) const override {
      if (tableId != countedTable || column >= counts.size()) return std::nullopt;
      return counts[column];
   }
   void addCommittedNullCount(uint32_t, uint32_t column, int64_t delta) override {
      counts[column] += static_cast<uint64_t>(delta);
   }

   std::vector<uint64_t> counts{10, 20};
};

std::unique_ptr<DatabaseCatalog> makeNullCountingCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<NullCountingCatalog>();
}

class NullCountTest : public testing::Test {
   protected:
   NullCountTest() { session.attachDatabase(DatabaseAttachment("a", *database, database->getCatalog())); }
   ~NullCountTest() override { database->getTransactionManager().clearTransactions(); }

   // A row change of the table, which is what makes a commit write anything.
   void insert(Transaction& transaction, uint64_t row) {
      transaction.prepareUndoLogging(table.database, table.id);
      transaction.prepareInsert(sizeof(int32_t), table.database, table.id);
      VersionRecord* version = transaction.createInsertVersion(table.database, row);
      table.rows.row(row) = {int32_t(row), true, version};
   }
   QualifiedSchemaObjectId<2> tableRef(uint32_t id) { return {&database->getCatalog(), id}; }
   NullCountingCatalog& catalog() { return static_cast<NullCountingCatalog&>(database->getCatalog()); }

   test::TransactionEnvironment environment;
   bool installed = (DatabaseCatalog::installMaker(&makeNullCountingCatalog), true);
   test::TestGlobals globals{environment};
   std::unique_ptr<Database> database = environment.makeDatabase();
   TestTable table{*database, countedTable};
   Session session{globals, SessionId{7}};
};

TEST_F(NullCountTest, ATableWithoutNullCountsAlwaysShowsOne) {
   Transaction transaction(session);
   EXPECT_EQ(transaction.getVisibleNullCount(tableRef(uncountedTable), 0), 1u);
   transaction.adjustVisibleNullCountRaw(*database, uncountedTable, 0, 3);
   EXPECT_EQ(transaction.getVisibleNullCount(tableRef(uncountedTable), 0), 1u);
   EXPECT_EQ(transaction.getVisibleNullCount(tableRef(countedTable), 2), 1u);
}

TEST_F(NullCountTest, CommitPublishesTheNetChangeAndEarlierSnapshotsKeepTheirCount) {
   Transaction reader(session);
   EXPECT_EQ(reader.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   Transaction earlier(session);
   Transaction writer(session);
   insert(writer, 0);
   writer.adjustVisibleNullCount(tableRef(countedTable), 1, 4);
   writer.adjustVisibleNullCountRaw(*database, countedTable, 1, -1);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, 0);
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 1), 23u);
   EXPECT_EQ(reader.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   writer.commit();
   EXPECT_EQ(catalog().counts, (std::vector<uint64_t>{10, 23}));
   // The reader asked before the commit; the earlier one asks now, from its older snapshot.
   EXPECT_EQ(reader.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   EXPECT_EQ(earlier.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 1), 23u);
   Transaction later(session);
   EXPECT_EQ(later.getVisibleNullCount(tableRef(countedTable), 1), 23u);
}

TEST_F(NullCountTest, RollbacksTakeTheirChangesBack) {
   Transaction writer(session);
   insert(writer, 0);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, 2);
   writer.createSavepoint("s");
   insert(writer, 1);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, -5);
   writer.adjustVisibleNullCount(tableRef(countedTable), 1, 1);
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 0), 7u);
   writer.rollbackToSavepoint("s");
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 0), 12u);
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   writer.commit();
   EXPECT_EQ(catalog().counts, (std::vector<uint64_t>{12, 20}));

   insert(writer, 2);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, 3);
   writer.rollback();
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 0), 12u);
   writer.commit();
   EXPECT_EQ(catalog().counts, (std::vector<uint64_t>{12, 20}));
}

}
}
