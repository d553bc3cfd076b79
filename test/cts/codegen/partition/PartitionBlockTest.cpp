// Tests of the block layout's generated partition functions, compiled in the VM and run on a real block
// partition of a database: init and destroy, versioned inserts read back through the run-time fetch of a
// tuple access, deletes and their undo, the generated visibility test, the bindings straight to the run
// time and the bulk-insert refusal.
#include "cts/codegen/partition/PartitionBlock.hpp"

#include "cts/codegen/BlockPartitionProxy.hpp"
#include "cts/codegen/CodeContainer.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/infra/Relation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/DatabaseFileInfo.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/BlockPartition.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"
#include "BlockTableTestSupport.hpp"
#include "ColumnTableTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

constexpr uint32_t tableId = 5;

// Generated functions of one table and the run-time partition they work on, in its database's slot.
class PartitionBlockTest : public ::testing::Test {
   protected:
   PartitionBlockTest() {
      DatabaseCatalog::installMaker(&test::makeBlockTableCatalog);
      database = environment.makeDatabase();
      session.attachDatabase(DatabaseAttachment("d", *database, database->getCatalog()));
      database->initRelationData(tableId);
   }
   ~PartitionBlockTest() override {
      // The partition's tuples point at their version records: it finalizes them before the transactions
      // that own the records are cleared.
      if (memory) {
         if (initialized) run<uint8_t>(generator->destroyPartition, partition());
         *database->getPartitionSlot(0, tableId) = nullptr;
         ::operator delete[](memory, std::align_val_t{16});
      }
      database->getTransactionManager().clearTransactions();
   }

   // Generates the table's functions of a not-null bigint and a nullable integer; a reader of column
   // `readColumn` through a tuple access without tuple struct (its value widened to 64 bits, or -1 for NULL);
   // a visibility test (partition, row, commit info, version out) -> bool; then initialises a partition through
   // "initPartition_".
   void generate(uint32_t readColumn) {
      relation.attributes = {Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Integer, true))};
      relation.type = RelationType::Block;
      generator = std::make_unique<PartitionBlock>(*database, tableId);
      CodeGen codegen(container);
      generator->setup(codegen, relation, "t");
      {
         Transaction transaction(session);
         generator->generateFunctions(transaction, relation, codegen);
      }
      generateReader(codegen, readColumn);
      generateVisibility(codegen);
      container.compile(std::make_unique<VMBackend>(Backend::nullResolver));

      memory = new (std::align_val_t{16}) uint8_t[generator->getRuntimeSize()];
      run<uint8_t>(generator->initPartition, partition(), uint32_t{0}, static_cast<PartitionObjectStore*>(&database->getObjectStore()),
                   uint64_t{0});
      initialized = true;
      *database->getPartitionSlot(0, tableId) = reinterpret_cast<norda::Partition*>(memory);
   }

   void generateReader(CodeGen& codegen, uint32_t readColumn) {
      ir::IRCodegen& builder = container.getModule();
      values::RawValue p, row;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p}, {ir::Type::Int64, "row", &row}};
      FunctionHelper helper(codegen, "readColumn", ir::Type::Int64, parameters);
      ScanAccess scan({&codegen, p.value}, *generator, {readColumn});
      TupleAccess tuple(scan, row, {});
      SqlValue loaded = tuple.loadValue(codegen, readColumn);
      ir::IRValue value = loaded.data.value;
      if (builder.kindOf(value) != ir::Type::Int64) value = builder.sext(value, ir::Type::Int64);
      values::RawValue isNull = tuple.loadIsNull(codegen, readColumn);
      value = builder.select(isNull.value, builder.constInt64(-1), value);
      helper.createReturnBlock({&codegen, value});
      reader.finishFrom(helper);
   }

   void generateVisibility(CodeGen& codegen) {
      ir::IRCodegen& builder = container.getModule();
      values::RawValue p, row, commitInfo, versionOut;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p},
                                             {ir::Type::Int64, "row", &row},
                                             {proxy::CommitInfo::getType().pointerTo(), "commitInfo", &commitInfo},
                                             {ir::Type(ir::Type::Int64).pointerTo(), "versionOut", &versionOut}};
      FunctionHelper helper(codegen, "checkVisibility", ir::Type::Int1, parameters);
      values::RawValue version, visibleId;
      values::RawValue visible = generator->generateCheckTupleVisibility(codegen, p, row, commitInfo, false, &version, &visibleId);
      builder.store(ir::Type::Int64, versionOut.value, version.value, {});
      helper.createReturnBlock(visible);
      visibility.finishFrom(helper);
   }

   void* partition() { return memory; }
   BlockPartition& block() { return *reinterpret_cast<BlockPartition*>(memory); }

   uint64_t insert(Transaction& transaction, const std::vector<uint8_t>& tuple) {
      transaction.prepareUndoLogging(*database, tableId);
      transaction.prepareInsert(tuple.size(), *database, tableId);
      return run<uint64_t>(generator->insertPartitionVersioned, partition(), tuple.data(), &transaction, uint32_t{0});
   }
   void remove(Transaction& transaction, uint64_t tid) {
      transaction.prepareUndoLogging(*database, tableId);
      run<uint8_t>(generator->removePartitionVersioned, partition(), tid, &transaction, static_cast<void*>(nullptr), true,
                   static_cast<void*>(nullptr));
   }
   void insertCommitted(std::initializer_list<std::optional<int32_t>> values) {
      Transaction writer(session);
      int64_t key = 0;
      for (const auto& value : values) insert(writer, test::intTuple(key++, value));
      writer.commit();
   }

   // Whether the row exists for a new transaction.
   bool visible(uint64_t row) {
      Transaction reader(session);
      std::vector<uint8_t> out(block().description->base.materializedSize);
      return block().retrieveVersion(row, out.data(), reader.getCommitInfoByDatabase(*database));
   }

   template <class R, class... Arguments>
   static R run(const GeneratedFunction& function, Arguments... arguments) {
      return test::runGenerated<R>(function, arguments...);
   }

   norda::test::TransactionEnvironment environment;
   norda::test::TestGlobals globals{environment};
   std::unique_ptr<Database> database;
   Session session{globals, SessionId{7}};
   Relation relation{tableId, 1, 1, "t", 0};
   CodeContainer container;
   std::unique_ptr<PartitionBlock> generator;
   GeneratedFunction reader;
   GeneratedFunction visibility;
   uint8_t* memory = nullptr;
   bool initialized = false;
};

TEST_F(PartitionBlockTest, InitGivesThePartitionItsDescriptionAndTheFunctionsAreNamedAfterTheTable) {
   generate(0);
   const auto& description = *block().description;
   EXPECT_EQ(generator->getRuntimeSize(), description.base.partitionSize);
   EXPECT_EQ(description.base.attributeCount, 2u);
   EXPECT_EQ(description.base.relationId, tableId);
   // The database has no file: its blocks are laid out for the newest format.
   EXPECT_EQ(description.databaseVersion, maxSupportedFileVersion);
   EXPECT_EQ(block().size, 0u);
   const ir::IRCodegen& module = container.getModule();
   const std::string prefix = "_" + std::to_string(container.getId()) + "_";
   const std::pair<const GeneratedFunction*, const char*> cases[] = {
      {&generator->initPartition, "initPartition_t"},
      {&generator->destroyPartition, "destroyPartition_t"},
      {&generator->insertPartitionVersioned, "insertPartitionVersioned_t"},
      {&generator->removePartitionVersioned, "removePartitionVersioned_t"},
      {&generator->undoRemoveVersioned, "undoRemoveVersioned_t"},
      {&generator->bulkInsertBegin, "bulkInsertBegin_t"},
      {&generator->bulkInsert, "bulkInsert_t"}};
   for (const auto& [function, name] : cases) {
      ASSERT_NE(function->id, ir::IRFunction::None) << name;
      EXPECT_EQ(module.function(function->id).name.rfind(prefix + name + "_", 0), 0u) << name;
   }
}

TEST_F(PartitionBlockTest, UndoBlockCallsTheRunTimeFunctionItself) {
   generate(0);
   CodeGen codegen(container);
   EXPECT_EQ(generator->undoBlock.id, proxy::BlockPartition::CundoBlock::declareIn(codegen));
   EXPECT_EQ(generator->undoBlock.container, &container);
   EXPECT_EQ(generator->undoBlock.parameterTypes.size(), 2u);
}

// Rows fetched by row through a tuple access without tuple struct: the run time copies the requested column
// and the null bitmap into the tuple struct, whose layout the generated loads read.
TEST_F(PartitionBlockTest, CommittedInsertsReadBackThroughTheRunTimeFetch) {
   generate(1);
   const std::optional<int32_t> values[] = {10, std::nullopt, -3, 7};
   insertCommitted({10, std::nullopt, -3, 7});
   EXPECT_EQ(block().size, 4u);
   for (uint64_t row = 0; row < std::size(values); ++row)
      EXPECT_EQ(run<int64_t>(reader, partition(), row), values[row] ? *values[row] : -1) << row;
}

// A column that is never NULL has no null flag to read.
TEST_F(PartitionBlockTest, TheKeyColumnReadsBackThroughTheRunTimeFetch) {
   generate(0);
   insertCommitted({1, std::nullopt, 3});
   for (uint64_t row = 0; row < 3; ++row) EXPECT_EQ(run<int64_t>(reader, partition(), row), static_cast<int64_t>(row));
}

TEST_F(PartitionBlockTest, ARolledBackInsertLeavesNoRow) {
   generate(0);
   insertCommitted({2});
   Transaction writer(session);
   EXPECT_EQ(insert(writer, test::intTuple(3, 4)), 1u);
   EXPECT_TRUE(visible(0));
   EXPECT_FALSE(visible(1));
   writer.rollback();
   EXPECT_TRUE(visible(0));
   EXPECT_FALSE(visible(1));
}

// A delete is a delete version of the deleting transaction: committed it hides the row, rolled back its undo
// makes the row live again.
TEST_F(PartitionBlockTest, ARemovedRowDisappearsOnCommitAndComesBackOnRollback) {
   generate(0);
   insertCommitted({1, 2});
   {
      Transaction deleter(session);
      remove(deleter, 0);
      EXPECT_TRUE(visible(0)) << "an uncommitted delete is not seen by others";
      deleter.rollback();
   }
   EXPECT_TRUE(visible(0));
   {
      Transaction deleter(session);
      remove(deleter, 1);
      deleter.commit();
   }
   EXPECT_TRUE(visible(0));
   EXPECT_FALSE(visible(1));
}

TEST_F(PartitionBlockTest, TheGeneratedUndoOfARemovalTakesTheDeleteBack) {
   generate(0);
   insertCommitted({1});
   Transaction deleter(session);
   remove(deleter, 0);
   CommitInfo own = deleter.getCommitInfoByDatabase(*database);
   std::vector<uint8_t> out(block().description->base.materializedSize);
   EXPECT_FALSE(block().retrieveVersion(0, out.data(), own));
   run<uint8_t>(generator->undoRemoveVersioned, partition(), uint64_t{0});
   EXPECT_TRUE(block().retrieveVersion(0, out.data(), own));
   deleter.commit();
   EXPECT_TRUE(visible(0));
}

// The generated test reads the snapshot's two fields and answers as the run time does for them.
TEST_F(PartitionBlockTest, TheGeneratedVisibilityTestAnswersAsTheRunTime) {
   generate(0);
   insertCommitted({1});
   Transaction writer(session);
   insert(writer, test::intTuple(2, 2));
   Transaction other(session);
   struct Case {
      const char* name;
      CommitInfo snapshot;
      uint64_t row;
   };
   const Case cases[] = {{"committed row, writer", writer.getCommitInfoByDatabase(*database), 0},
                         {"own insert", writer.getCommitInfoByDatabase(*database), 1},
                         {"other's insert", other.getCommitInfoByDatabase(*database), 1},
                         {"beyond the partition", other.getCommitInfoByDatabase(*database), 7}};
   for (const Case& c : cases) {
      uint64_t expectedVersion = 0, version = 99;
      bool expected = block().checkTupleVisibility(c.row, c.snapshot.transactionId, c.snapshot.visibility, expectedVersion, false);
      EXPECT_EQ(run<bool>(visibility, partition(), c.row, &c.snapshot, &version), expected) << c.name;
      EXPECT_EQ(version, expectedVersion) << c.name;
   }
}

// The run time has no bulk insert yet: the bulk-insert functions raise the refusal when they run.
TEST_F(PartitionBlockTest, BulkInsertIsRefusedWhenItRuns) {
   generate(0);
   Transaction transaction(session);
   try {
      run<uint8_t>(generator->bulkInsertBegin, partition(), database.get(), &transaction);
      ADD_FAILURE();
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("0A000"));
      EXPECT_STREQ(error.message.original(), "This table does not support INSERT BULK.");
   }
   run<uint8_t>(generator->bulkInsertTeardown, partition(), database.get(), &transaction);
}

}
}
