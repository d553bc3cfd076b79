// Tests of the table-level code of the tables of both layouts: the identifier-safe names, the home partition,
// the block size, and the life cycle of the table's partition objects (every partition for a table with a partition key) with
// inserts through "insertRelation_".
#include "cts/codegen/relation/RelationBlock.hpp"
#include "cts/codegen/relation/RelationColumnDynamic.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/infra/Relation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/database/Database.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/cts/codegen/partition/BlockTableTestSupport.hpp"
#include "test/cts/codegen/partition/ColumnTableTestSupport.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

TEST(RelationTest, NamesAreMadeIdentifierSafe) {
   const std::pair<const char*, const char*> cases[] = {
      {"order_lines", "orderx5Flines"}, {"box", "box78"}, {"A z9", "Ax20z9"}, {"\xC3\xA4", "xC3xA4"}, {"", ""}};
   for (const auto& [name, safe] : cases) EXPECT_EQ(Relation::makeIdentifierSafe(name), safe) << name;
}

// The table-level code of a table of the layout the parameter names.
class RelationLifeTest : public ::testing::TestWithParam<RelationType> {
   protected:
   RelationLifeTest() {
      DatabaseCatalog::installMaker(GetParam() == RelationType::Block ? &test::makeBlockTableCatalog : &test::makeColumnTableCatalog);
   }

   // The table `tableId` of a database of the given partitions and access, with its code compiled.
   void open(uint32_t partitionCount, uint32_t id = 6, DatabaseAccessMode access = DatabaseAccessMode::ReadWrite,
             std::optional<uint32_t> partitionKey = std::nullopt) {
      tableId = id;
      database = std::make_unique<Database>(environment.tracker, "alice", access, true, partitionCount);
      session.attachDatabase(DatabaseAttachment("d", *database, database->getCatalog()));
      database->initRelationData(tableId);
      table = norda::Relation{tableId, 1, 1, "order_lines", 0};
      table.attributes = {Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Integer, true))};
      table.type = GetParam();
      if (partitionKey) {
         table.partitionKey = *partitionKey;
         table.partitionedRelation = true;
      }
      if (table.type == RelationType::Block)
         relation = std::make_unique<RelationBlock>(*database, tableId);
      else
         relation = std::make_unique<RelationColumnDynamic>(*database, tableId);
      relation->setup(container, table);
      {
         Transaction transaction(session);
         relation->generateFunctions(transaction, table, container);
      }
      container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
      relation->fetchCompiledFunctions(container);
   }
   ~RelationLifeTest() override {
      if (!database) return;
      database->getTransactionManager().clearTransactions();
      if (database->getAccessMode() == DatabaseAccessMode::ReadWrite) onVM([&] { relation->destroyPartitionData(); });
   }

   // The compiled functions are interpreted: they run on a thread with a worker's stack.
   static void onVM(const std::function<void()>& body) { norda::codegen::test::runOnVMThread(body); }

   void* partition() { return *database->getPartitionSlot(relation->getHomePartition(), tableId & 0x3FFFFFFF); }
   uint64_t size() {
      return GetParam() == RelationType::Block ? static_cast<BlockPartition*>(partition())->size : static_cast<DataPartition*>(partition())->size;
   }
   // The key of a row as a new transaction sees it, read by the layout's run time; none when it sees no row.
   std::optional<int64_t> key(uint64_t row) {
      Transaction reader(session);
      CommitInfo snapshot = reader.getCommitInfoByDatabase(*database);
      const DataPartition::AttributeEntry* attributes;
      std::vector<uint8_t> out;
      bool found;
      if (GetParam() == RelationType::Block) {
         auto* block = static_cast<BlockPartition*>(partition());
         attributes = block->description->attributes();
         out.resize(block->description->base.materializedSize);
         found = block->retrieveVersion(row, out.data(), snapshot);
      } else {
         auto* data = static_cast<DataPartition*>(partition());
         attributes = data->description->attributes();
         out.resize(data->description->materializedSize);
         found = data->retrieveVersion(row, out.data(), snapshot);
      }
      if (!found) return std::nullopt;
      int64_t value;
      std::memcpy(&value, out.data() + attributes[0].materializedOffset, 8);
      return value;
   }

   uint64_t insert(Transaction& transaction, const std::vector<uint8_t>& tuple) {
      transaction.prepareUndoLogging(*database, tableId);
      transaction.prepareInsert(tuple.size(), *database, tableId);
      return test::runGenerated<uint64_t>(relation->insertFunction, database.get(), tuple.data(), &transaction);
   }

   uint32_t tableId = 0;
   norda::test::TransactionEnvironment environment;
   norda::test::TestGlobals globals{environment};
   std::unique_ptr<Database> database;
   Session session{globals, SessionId{7}};
   norda::Relation table;
   CodeContainer container;
   std::unique_ptr<Relation> relation;
};

TEST_P(RelationLifeTest, InsertedRowsLiveInTheHomePartitionObject) {
   open(1);
   EXPECT_EQ(relation->getHomePartition(), 0u);
   EXPECT_EQ(relation->getBlockSize(), GetParam() == RelationType::Block ? 131072u : 0u);
   EXPECT_EQ(container.getModule().function(relation->insertFunction.id).name.find("insertRelation_orderx5Flines"),
             std::to_string(container.getId()).size() + 2);
   onVM([&] { relation->initPartitionData(); });
   ASSERT_NE(partition(), nullptr);
   {
      Transaction writer(session);
      EXPECT_EQ(insert(writer, test::intTuple(11, 1)), 0u);
      EXPECT_EQ(insert(writer, test::intTuple(22, std::nullopt)), 1u);
      writer.commit();
   }
   EXPECT_EQ(size(), 2u);
   EXPECT_EQ(key(0), 11);
   EXPECT_EQ(key(1), 22);
   onVM([&] { relation->destroyPartitionData(); });
   EXPECT_EQ(partition(), nullptr);
}

// Only the low 30 bits of the table id choose its home partition; the tuple id carries the partition in its
// top bits (3 of them for 4 partitions).
TEST_P(RelationLifeTest, TheHomePartitionHoldsTheRowsOfATableWithoutPartitionKey) {
   open(4, (uint32_t{1} << 30) + 5);
   EXPECT_EQ(relation->getHomePartition(), 1u);
   onVM([&] { relation->initPartitionData(); });
   ASSERT_NE(partition(), nullptr);
   Transaction writer(session);
   EXPECT_EQ(insert(writer, test::intTuple(1, 1)), (uint64_t{1} << 61) | 0);
   EXPECT_EQ(insert(writer, test::intTuple(2, 2)), (uint64_t{1} << 61) | 1);
   writer.commit();
   EXPECT_EQ(size(), 2u);
}

TEST_P(RelationLifeTest, AReadOnlyDatabaseGetsNoTableFunctions) {
   open(1, 6, DatabaseAccessMode::ReadOnly);
   for (const GeneratedFunction* function : {&relation->insertFunction, &relation->bulkInsertFunction, &relation->bulkInsertBeginFunction,
                                             &relation->bulkInsertFinishFunction, &relation->bulkInsertTeardownFunction})
      EXPECT_EQ(function->id, ir::IRFunction::None);
   EXPECT_NE(relation->getPartitionGenerator().initPartition.id, ir::IRFunction::None);
}

// The block layout loads in bulk; the column layout refuses when the bulk insert begins.
TEST_P(RelationLifeTest, BulkInsertIsRefusedByTheColumnLayoutOnly) {
   open(1);
   onVM([&] { relation->initPartitionData(); });
   Transaction transaction(session);
   try {
      test::runGenerated<uint8_t>(relation->bulkInsertBeginFunction, database.get(), &transaction);
      EXPECT_EQ(GetParam(), RelationType::Block);
   } catch (const RuntimeException& error) {
      EXPECT_EQ(GetParam(), RelationType::ColumnDynamic);
      EXPECT_EQ(error.state, makeSqlstate("0A000"));
   }
   test::runGenerated<uint8_t>(relation->bulkInsertTeardownFunction, database.get(), &transaction);
}

// A table with a partition key has an object in every partition, and its bulk-insert functions refuse while the
// teardown of an aborted bulk insert does nothing; destroying the objects empties every slot.
TEST_P(RelationLifeTest, ATableWithAPartitionKeyHasAnObjectInEveryPartitionAndRefusesBulkInserts) {
   open(4, 6, DatabaseAccessMode::ReadWrite, 0);
   EXPECT_TRUE(relation->hasPartitionKey());
   EXPECT_EQ(relation->getPartitionNumbers(), (std::vector<uint32_t>{0, 1, 2, 3}));
   onVM([&] { relation->initPartitionData(); });
   for (uint32_t p = 0; p < 4; ++p) EXPECT_NE(*database->getPartitionSlot(p, tableId), nullptr) << p;
   {
      Transaction transaction(session);
      try {
         test::runGenerated<uint8_t>(relation->bulkInsertBeginFunction, database.get(), &transaction);
         ADD_FAILURE();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("0A000"));
         EXPECT_STREQ(error.message.original(), "This table does not support INSERT BULK.");
      }
      test::runGenerated<uint8_t>(relation->bulkInsertTeardownFunction, database.get(), &transaction);
   }
   database->getTransactionManager().clearTransactions();
   onVM([&] { relation->destroyPartitionData(); });
   for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(*database->getPartitionSlot(p, tableId), nullptr) << p;
}

INSTANTIATE_TEST_SUITE_P(Layouts, RelationLifeTest, ::testing::Values(RelationType::ColumnDynamic, RelationType::Block),
                         [](const ::testing::TestParamInfo<RelationType>& info) {
                            return info.param == RelationType::Block ? "Block" : "ColumnDynamic";
                         });


}
}
