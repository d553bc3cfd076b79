// Tests of the block layout's generated partition functions, compiled in the VM and run on a real block
// partition of a database: init and destroy, versioned inserts read back through the run-time fetch of a
// tuple access or through a scan's column pointers, deletes and their undo, the generated visibility test,
// fetches of rows an index delivers, updates with their null counts, the bindings straight to the run time,
// the bulk insert, and index population and the exchange of two partitions' rows through their proxies.
#include "cts/codegen/partition/PartitionBlock.hpp"

#include "cts/codegen/proxy/BlockPartitionProxy.hpp"
#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/infra/Relation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/storage/DatabaseFileInfo.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/transaction/BlockPartitionBulkInsert.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "BlockTableTestSupport.hpp"
#include "ColumnTableTestSupport.hpp"
#include "PartitionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

constexpr uint32_t tableId = test::partitionTestTableId;

// Generated functions of one table and the run-time partition they work on, in its database's slot.
class PartitionBlockTest : public test::PartitionFixture<PartitionBlock> {
   protected:
   PartitionBlockTest() : PartitionFixture(&test::makeBlockTableCatalog) {}

   // Generates the table's functions of a not-null bigint and a nullable integer; a reader of column
   // `readColumn` through a tuple access without tuple struct (its value widened to 64 bits, or -1 for NULL);
   // a visibility test (partition, row, commit info, version out) -> bool; then initialises a partition through
   // "initPartition_".
   void generate(uint32_t readColumn, const std::function<void(CodeGen&)>& more = {}) {
      generateAndInitialise({Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Integer, true))}, RelationType::Block,
                            [&](CodeGen& codegen) {
                               generateReader(codegen, readColumn);
                               generateVisibility(codegen);
                               if (more) more(codegen);
                            });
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

   // "update" (partition, tid, transaction, null counter of v) -> void: sets the column to the value, NULL when
   // value is empty.
   void generateUpdate(CodeGen& codegen, uint32_t column, std::optional<int64_t> value) {
      ir::IRCodegen& builder = container.getModule();
      values::RawValue p, tid, transaction, counter;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p},
                                             {ir::Type::Int64, "tid", &tid},
                                             {proxy::Transaction::getType().pointerTo(), "transaction", &transaction},
                                             {ir::Type(ir::Type::Int64).pointerTo(), "counter", &counter}};
      FunctionHelper helper(codegen, "update", ir::Type(), parameters);
      SqlValue newValue;
      newValue.type = column == 0 ? Type(TypeTag::BigInt, true) : Type(TypeTag::Integer, true);
      newValue.data = {&codegen, column == 0 ? builder.constInt64(value.value_or(0)) : builder.constInt32(static_cast<int32_t>(value.value_or(0)))};
      newValue.nullIndicator = {&codegen, builder.constInt1(!value)};
      const values::RawValue counters[] = {counter};
      generator->generateInlineUpdateAttributes(codegen, p, tid, {{column, newValue}}, transaction,
                                                values::RawValue{&codegen, builder.constPtr(nullptr)},
                                                column == 1 ? std::span<const values::RawValue>(counters) : std::span<const values::RawValue>());
      builder.retVoid();
      update.finishFrom(helper);
   }
   void runUpdate(Transaction& transaction, uint64_t tid, int64_t& counter) {
      transaction.prepareUndoLogging(*database, tableId);
      run<uint8_t>(update, partition(), tid, &transaction, &counter);
   }

   BlockPartition& block() { return *reinterpret_cast<BlockPartition*>(memory); }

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

   GeneratedFunction reader;
   GeneratedFunction visibility;
   GeneratedFunction update;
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
   // So do the begin, finish and end of a bulk insert.
   EXPECT_EQ(generator->bulkInsertBegin.id, proxy::BlockPartition::CbulkInsertBegin::declareIn(codegen));
   EXPECT_EQ(generator->bulkInsertFinish.id, proxy::BlockPartition::CbulkInsertFinish::declareIn(codegen));
   EXPECT_EQ(generator->bulkInsertTeardown.id, proxy::BlockPartition::CbulkInsertTeardown::declareIn(codegen));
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

TEST_F(PartitionBlockTest, WithTidReuseAnInsertTakesTheFirstDeletedRow) {
   norda::test::ScopedSetting<bool> reuse(reuseTidsOnInsert, true);
   generate(1);
   expectInsertsTakeTheFirstDeletedRow([&] { return block().size; }, [&](uint64_t row) { return visible(row); }, reader);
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

// An update removes the visible version and inserts the new row; the null counter of the column follows
// the change of its NULLs.
struct UpdateCase {
   std::optional<int32_t> before;
   std::optional<int64_t> after;
   int64_t counterAfter;
};

class PartitionBlockUpdateTest : public PartitionBlockTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(PartitionBlockUpdateTest, AnUpdateReplacesTheRowAndCountsTheNullsItChanges) {
   const UpdateCase& c = GetParam();
   generate(1, [&](CodeGen& codegen) { generateUpdate(codegen, 1, c.after); });
   insertCommitted({c.before});
   int64_t counter = 1;
   {
      Transaction writer(session);
      runUpdate(writer, 0, counter);
      writer.commit();
   }
   EXPECT_EQ(counter, c.counterAfter);
   ASSERT_EQ(block().size, 2u);
   EXPECT_FALSE(visible(0));
   EXPECT_TRUE(visible(1));
   EXPECT_EQ(run<int64_t>(reader, partition(), uint64_t{1}), c.after ? *c.after : -1);
}

INSTANTIATE_TEST_SUITE_P(NullsBeforeAndAfter, PartitionBlockUpdateTest,
                         ::testing::Values(UpdateCase{std::nullopt, 42, 0}, UpdateCase{5, std::nullopt, 2}, UpdateCase{5, 6, 1},
                                           UpdateCase{std::nullopt, std::nullopt, 1}));

TEST_F(PartitionBlockTest, AnUpdateOfARowTheTransactionDoesNotSeeChangesNothing) {
   generate(1, [&](CodeGen& codegen) { generateUpdate(codegen, 1, 9); });
   // The second row keeps the block, and so the partition's size, after the first is deleted.
   insertCommitted({1, 2});
   {
      Transaction deleter(session);
      remove(deleter, 0);
      deleter.commit();
   }
   int64_t counter = 3;
   Transaction writer(session);
   runUpdate(writer, 0, counter);
   writer.commit();
   EXPECT_EQ(counter, 3);
   EXPECT_EQ(block().size, 2u);
   EXPECT_FALSE(visible(0));
}

TEST_F(PartitionBlockTest, AnUpdateToNullOfAColumnNeverNullIsRefusedBeforeAnythingChanges) {
   generate(0, [&](CodeGen& codegen) { generateUpdate(codegen, 0, std::nullopt); });
   insertCommitted({1});
   int64_t counter = 0;
   Transaction writer(session);
   try {
      runUpdate(writer, 0, counter);
      ADD_FAILURE();
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("23502"));
   }
   writer.rollback();
   EXPECT_EQ(block().size, 1u);
   EXPECT_TRUE(visible(0));
}

TEST_F(PartitionBlockTest, AnUpdateWithoutNewValuesEmitsNothing) {
   generate(0, [&](CodeGen& codegen) {
      ir::IRCodegen& builder = container.getModule();
      values::RawValue p, tid;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p}, {ir::Type::Int64, "tid", &tid}};
      FunctionHelper helper(codegen, "noUpdate", ir::Type(), parameters);
      size_t before = builder.block(codegen.getCurrentBlock()).instructions.size();
      values::RawValue none{&codegen, builder.constPtr(nullptr)};
      generator->generateInlineUpdateAttributes(codegen, p, tid, {}, none, none, {});
      EXPECT_EQ(builder.block(codegen.getCurrentBlock()).instructions.size(), before);
      builder.retVoid();
      update.finishFrom(helper);
   });
}

// Tuples of a block scan come with the column pointers of their batch: nothing is fetched, and the values
// and null flags are read through the pointers at the tuple's position.
TEST_F(PartitionBlockTest, ATupleOfABlockScanIsReadThroughItsColumnPointers) {
   GeneratedFunction throughPointers;
   generate(0, [&](CodeGen& codegen) {
      ir::IRCodegen& builder = container.getModule();
      values::RawValue p, values, nulls, row;
      const ir::Type i32(ir::Type::Int32), i8(ir::Type::Int8);
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p},
                                             {i32.pointerTo(), "values", &values},
                                             {i8.pointerTo(), "nulls", &nulls},
                                             {ir::Type::Int64, "row", &row}};
      FunctionHelper helper(codegen, "throughPointers", ir::Type::Int64, parameters);
      ScanAccess scan(p, *generator, {1});
      scan.columnPointers = {ElementPointer{}, ElementPointer{values, i32}, ElementPointer{nulls, i8.arrayOf(1)}};
      size_t before = builder.block(codegen.getCurrentBlock()).instructions.size();
      TupleAccess tuple(scan, row, {});
      EXPECT_EQ(builder.block(codegen.getCurrentBlock()).instructions.size(), before);
      SqlValue loaded = tuple.loadValue(codegen, 1);
      ir::IRValue value = builder.sext(loaded.data.value, ir::Type::Int64);
      helper.createReturnBlock({&codegen, builder.select(loaded.nullIndicator.value, builder.constInt64(-1), value)});
      throughPointers.finishFrom(helper);
   });
   int32_t values[] = {4, 5, 6};
   uint8_t nulls[] = {0, 1, 0};
   const int64_t expected[] = {4, -1, 6};
   for (uint64_t row = 0; row < 3; ++row)
      EXPECT_EQ(run<int64_t>(throughPointers, partition(), &values[0], &nulls[0], row), expected[row]) << row;
}

// A row an index delivers is fetched with its version under the snapshot; one the snapshot does not see
// goes to the skip block.
TEST_F(PartitionBlockTest, AFetchedRowIsReadWhenVisibleAndSkippedOtherwise) {
   GeneratedFunction fetch;
   generate(0, [&](CodeGen& codegen) {
      ir::IRCodegen& builder = container.getModule();
      values::RawValue p, row, commitInfo;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p},
                                             {ir::Type::Int64, "row", &row},
                                             {proxy::CommitInfo::getType().pointerTo(), "commitInfo", &commitInfo}};
      FunctionHelper helper(codegen, "fetch", ir::Type::Int64, parameters);
      ir::BlockId skip = builder.createBlock("skip", builder.currentFunction());
      ScanAccess scan(p, *generator, {1});
      ElementPointer tuple{{&codegen, builder.createAlloca(generator->getTupleLayout().getTupleType(), "fetched", 0, 16)},
                           generator->getTupleLayout().getTupleType()};
      TupleAccess access = generator->generateFetchByTid(codegen, p, scan, tuple, row, {}, skip, commitInfo);
      SqlValue value = access.loadValue(codegen, 1);
      builder.ret(builder.select(value.nullIndicator.value, builder.constInt64(-1), builder.sext(value.data.value, ir::Type::Int64)));
      codegen.setInsertBlock(skip);
      builder.ret(builder.constInt64(-2));
      fetch.finishFrom(helper);

      ScanRestrictionEntry residual;
      residual.attribute = 1;
      const ScanRestrictionEntry residuals[] = {residual};
      try {
         generator->generateFetchByTid(codegen, p, scan, tuple, row, residuals, skip, commitInfo);
         ADD_FAILURE();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("0A000"));
      }
   });
   insertCommitted({7, std::nullopt});
   Transaction writer(session);
   insert(writer, test::intTuple(2, 9));
   Transaction other(session);
   const CommitInfo own = writer.getCommitInfoByDatabase(*database), others = other.getCommitInfoByDatabase(*database);
   EXPECT_EQ(run<int64_t>(fetch, partition(), uint64_t{0}, &others), 7);
   EXPECT_EQ(run<int64_t>(fetch, partition(), uint64_t{1}, &others), -1);
   EXPECT_EQ(run<int64_t>(fetch, partition(), uint64_t{2}, &others), -2);
   EXPECT_EQ(run<int64_t>(fetch, partition(), uint64_t{2}, &own), 9);
   EXPECT_EQ(run<int64_t>(fetch, partition(), uint64_t{5}, &own), -2);
}

// A bulk load through the generated "bulkInsert_" between the run time's begin and end, which the members
// bind to: its rows are the loading transaction's until it commits, and its rollback takes them back. The
// database has no file, so its blocks stay uncompressed.
TEST_F(PartitionBlockTest, ABulkLoadBelongsToItsTransactionUntilItCommits) {
   generate(1);
   insertCommitted({5});
   auto load = [&](Transaction& writer, std::initializer_list<std::optional<int32_t>> values) {
      QueryResourcesWithBuffer<shortEvaluationBufferSize> resources(writer);
      writer.prepareUndoLogging(*database, tableId);
      BlockPartitionBulkInsert::begin(block(), *database, writer);
      int64_t key = static_cast<int64_t>(block().size);
      for (const auto& value : values) {
         std::vector<uint8_t> tuple = test::intTuple(key, value);
         EXPECT_EQ(run<uint64_t>(generator->bulkInsert, partition(), static_cast<QueryResources*>(&resources), &writer, tuple.data()),
                   static_cast<uint64_t>(key));
         ++key;
      }
      block().bulkInsertFinish({});
      BlockPartitionBulkInsert::teardown(block(), database.get(), &writer);
   };
   {
      Transaction writer(session);
      load(writer, {1, std::nullopt, 3});
      EXPECT_EQ(block().size, 4u);
      EXPECT_FALSE(visible(1));
      writer.commit();
   }
   const std::optional<int32_t> values[] = {5, 1, std::nullopt, 3};
   for (uint64_t row = 0; row < std::size(values); ++row) {
      EXPECT_TRUE(visible(row)) << row;
      EXPECT_EQ(run<int64_t>(reader, partition(), row), values[row] ? *values[row] : -1) << row;
   }
   Transaction writer(session);
   load(writer, {8, 9});
   EXPECT_EQ(block().size, 6u);
   writer.rollback();
   EXPECT_EQ(block().size, 4u);
   EXPECT_FALSE(visible(4));
   EXPECT_TRUE(visible(3));
}

// The index callbacks of the test below write what they were handed here: 'a' for an added tuple, 'r' for a
// removed one, with its row.
std::vector<std::pair<char, uint64_t>>* indexCalls = nullptr;
void recordAdded(BlockPartition*, uint64_t row, const LambdaHolder*) { indexCalls->emplace_back('a', row); }
void recordRemoved(BlockPartition*, uint64_t row, const LambdaHolder*) { indexCalls->emplace_back('r', row); }

TEST_F(PartitionBlockTest, GeneratedCodePopulatesIndexesAndSwapsPartitionsThroughTheRunTime) {
   GeneratedFunction populate, swapWith;
   generate(1, [&](CodeGen& codegen) {
      const ir::Type partitionType = generator->getRuntimeType().pointerTo();
      {
         values::RawValue p, remove;
         const FunctionArgument parameters[] = {{partitionType, "partition", &p}, {ir::Type::Int32, "remove", &remove}};
         FunctionHelper helper(codegen, "populateIndex", ir::Type(), parameters);
         proxy::BlockPartition::CpopulateIndex::call(p, remove);
         container.getModule().retVoid();
         populate.finishFrom(helper);
      }
      values::RawValue p, other;
      const FunctionArgument parameters[] = {{partitionType, "partition", &p}, {partitionType, "other", &other}};
      FunctionHelper helper(codegen, "swapWith", ir::Type(), parameters);
      proxy::BlockPartition::Cswap::call(p, other);
      container.getModule().retVoid();
      swapWith.finishFrom(helper);
   });
   const std::optional<int32_t> values[] = {5, std::nullopt, 7, 9};
   insertCommitted({values[0], values[1], values[2], values[3]});
   {
      Transaction writer(session);
      remove(writer, 1);
      writer.commit();
   }
   {
      std::shared_lock latch(database->getTransactionManager().getLatch());
      database->getTransactionManager().pruneCommittedTransactions(nullptr, TransactionManager::PruneMode::Synchronous);
   }
   // Naively: the rows a new transaction sees, each handed over once, after its removal when asked for.
   std::vector<uint64_t> live;
   for (uint64_t row = 0; row < std::size(values); ++row)
      if (visible(row)) live.push_back(row);
   EXPECT_EQ(live, (std::vector<uint64_t>{0, 2, 3}));

   std::vector<std::pair<char, uint64_t>> calls;
   indexCalls = &calls;
   LambdaHolder added, removed;
   added.entry = reinterpret_cast<const void*>(&recordAdded);
   removed.entry = reinterpret_cast<const void*>(&recordRemoved);
   {
      // The partition's own callbacks come back on every exit.
      struct Recording {
         BlockPartition& block;
         BlockPartition::IndexCallback added = block.insertIntoIndexes, removed = block.removeFromIndexes;
         ~Recording() {
            block.insertIntoIndexes = added;
            block.removeFromIndexes = removed;
            indexCalls = nullptr;
         }
      } recording{block()};
      block().insertIntoIndexes = BlockPartition::IndexCallback(Lambda(&added));
      block().removeFromIndexes = BlockPartition::IndexCallback(Lambda(&removed));
      for (uint32_t remove : {0u, 1u}) {
         calls.clear();
         run<uint8_t>(populate, partition(), remove);
         std::vector<std::pair<char, uint64_t>> expected;
         for (uint64_t row : live) {
            if (remove) expected.emplace_back('r', row);
            expected.emplace_back('a', row);
         }
         EXPECT_EQ(calls, expected) << remove;
      }
   }

   // A second, empty partition of the table takes the rows and gives them back.
   struct Released {
      void operator()(uint8_t* memory) const { ::operator delete[](memory, std::align_val_t{16}); }
   };
   std::unique_ptr<uint8_t, Released> other(new (std::align_val_t{16}) uint8_t[generator->getRuntimeSize()]);
   run<uint8_t>(generator->initPartition, static_cast<void*>(other.get()), uint32_t{0},
                static_cast<PartitionObjectStore*>(&database->getObjectStore()), uint64_t{0});
   // Destroyed before its memory goes, on every exit.
   struct Initialized {
      const GeneratedFunction& destroy;
      void* partition;
      ~Initialized() { run<uint8_t>(destroy, partition); }
   } initialized{generator->destroyPartition, other.get()};
   auto& second = *reinterpret_cast<BlockPartition*>(other.get());
   run<uint8_t>(swapWith, partition(), static_cast<void*>(other.get()));
   EXPECT_EQ(block().size, 0u);
   EXPECT_EQ(second.size, std::size(values));
   for (uint64_t row : live) EXPECT_EQ(run<int64_t>(reader, static_cast<void*>(other.get()), row), values[row] ? *values[row] : -1) << row;
   run<uint8_t>(swapWith, static_cast<void*>(other.get()), partition());
   EXPECT_EQ(second.size, 0u);
   EXPECT_EQ(block().size, std::size(values));
   for (uint64_t row : live) EXPECT_EQ(run<int64_t>(reader, partition(), row), values[row] ? *values[row] : -1) << row;
}

}
}
