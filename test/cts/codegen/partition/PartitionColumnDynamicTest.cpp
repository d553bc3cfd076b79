// Tests of the column layout's generated partition functions, compiled in the VM and run on a real data
// partition of a database: init, versioned inserts inside transactions, commit and rollback, row addressing in
// the chunks, the bulk-insert refusal and destroy.
#include "cts/codegen/partition/PartitionColumnDynamic.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/partition/ScanConsumer.hpp"
#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/infra/Relation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "ColumnTableTestSupport.hpp"
#include "PartitionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// Passed by the tests that build their own generator or prepare undo logging by hand, so that they
// use the same id as the shared test support.
constexpr uint32_t tableId = test::partitionTestTableId;

// Generated functions of one table and the run-time partition they work on, in its database's slot.
class PartitionColumnDynamicTest : public test::PartitionFixture<PartitionColumnDynamic> {
   protected:
   PartitionColumnDynamicTest() : PartitionFixture(&test::makeColumnTableCatalog) {}

   // Generates the table's functions, a reader of column `readColumn` through a tuple access (its value
   // widened to 64 bits, or -1 for NULL) and compiles them; then initialises a partition through "initPartition_".
   void generate(std::vector<Column> columns, uint32_t readColumn, const std::function<void(CodeGen&)>& more = {}) {
      // The callback emits into the module before it is compiled. Functions added through `more`
      // are therefore compiled together with the table's own and can be run as soon as generate()
      // returns.
      generateAndInitialise(std::move(columns), RelationType::ColumnDynamic, [&](CodeGen& codegen) {
         ir::IRCodegen& builder = container.getModule();
         values::RawValue p, row;
         const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p},
                                                {ir::Type::Int64, "row", &row}};
         // Creating the helper opens the function and fills p and row with its arguments, so
         // nothing may use either of them before this line.
         FunctionHelper helper(codegen, "readColumn", ir::Type::Int64, parameters);
         ScanAccess scan({&codegen, p.value}, *generator, {readColumn});
         TupleAccess tuple(scan, row, {});
         // The count is taken after the first TupleAccess has emitted its address computation. If
         // the second access computed the column pointers again, the block would grow and the
         // comparison below would fail.
         size_t instructions = builder.block(codegen.getCurrentBlock()).instructions.size();
         // A second tuple of the same scan access finds the column pointers in place.
         TupleAccess again(scan, row, {});
         EXPECT_EQ(builder.block(codegen.getCurrentBlock()).instructions.size(), instructions);
         SqlValue loaded = again.loadValue(codegen, readColumn);
         ir::IRValue value = loaded.data.value;
         // A text value is a 128-bit pair and is reduced to its first 64-bit word. This has to
         // come before the widening, which would otherwise try to sign-extend a Data128.
         if (builder.kindOf(value) == ir::Type::Data128) value = builder.extractD128(value, 0);
         if (builder.kindOf(value) != ir::Type::Int64) value = builder.sext(value, ir::Type::Int64);
         // A column that cannot be NULL has no indicator value, so no select is emitted for it.
         // Since NULL reads as -1, a test must not store -1 in the column it reads, or the two
         // could not be told apart.
         if (loaded.nullIndicator.value != ir::IRValue::None) value = builder.select(loaded.nullIndicator.value, builder.constInt64(-1), value);
         helper.createReturnBlock({&codegen, value});
         reader.finishFrom(helper);
         // Runs once the reader is finished, so each function added here starts from a closed one.
         if (more) more(codegen);
      });
      // The address can be resolved once the module is compiled, hence after
      // generateAndInitialise. The entry lives in the test support, outside the fixture, so each
      // generate() points it at the undo function of its own table.
      test::undoRemoveEntry() = TypedLambda<void(void*, uint64_t)>(Lambda(generator->undoRemoveVersioned.resolve()));
   }

   // Views the fixture's raw partition memory as the run-time type. It is meaningful after
   // generate(), which runs the generated initialisation on that memory.
   DataPartition& data() { return *reinterpret_cast<DataPartition*>(memory); }

   // Whether the row exists for a new transaction.
   bool visible(uint64_t row) {
      // A fresh transaction per call takes a new snapshot: it sees what has been committed by now
      // and not the pending changes of transactions still open. The materialised row goes into a
      // scratch buffer and is dropped.
      Transaction reader(session);
      std::vector<uint8_t> out(reinterpret_cast<const DataPartition::Description*>(data().description)->materializedSize);
      return data().retrieveVersion(row, out.data(), reader.getCommitInfoByDatabase(*database));
   }

   // Takes the partition and a row number and returns the column chosen in generate(). It has no
   // snapshot argument, so it reads the stored value whatever the row's visibility.
   GeneratedFunction reader;
};

// Column 0 is the 64-bit key that cannot be NULL, column 1 the nullable 32-bit value. The tests
// rely on these positions when they choose a column to read, and on the order matching the
// arguments of test::intTuple.
std::vector<Column> intColumns() {
   return {Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Integer, true))};
}

TEST_F(PartitionColumnDynamicTest, TheFunctionsAreNamedAfterTheTable) {
   generate(intColumns(), 0);
   const ir::IRCodegen& module = container.getModule();
   // With container id 7 and table "t", the init function's name has to begin with
   // "_7_initPartition_t_"; what follows that last underscore is left open.
   const std::string prefix = "_" + std::to_string(container.getId()) + "_";
   struct Case {
      const GeneratedFunction& function;
      const char* name;
   };
   const Case cases[] = {{generator->initPartition, "initPartition_t"},
                         {generator->destroyPartition, "destroyPartition_t"},
                         {generator->insertPartitionVersioned, "insertPartitionVersioned_t"},
                         {generator->removePartitionVersioned, "removePartitionVersioned_t"},
                         {generator->undoRemoveVersioned, "undoRemoveVersioned_t"},
                         {generator->addToIndexes, "addToIndexesPartition_t"},
                         {generator->removeFromIndexes, "removeFromIndexesPartition_t"},
                         {generator->checkUniqueConstraints, "checkUniqueConstraintsPartition_t"},
                         {generator->bulkInsertBegin, "bulkInsertBegin_t"},
                         {generator->bulkInsert, "bulkInsert_t"},
                         {generator->bulkInsertFinish, "bulkInsertFinish_t"},
                         {generator->bulkInsertTeardown, "bulkInsertTeardown_t"},
                         {generator->undoBlock, "undoBlock_t"}};
   for (const Case& c : cases) {
      // An assertion rather than an expectation, because the next line looks the function up by
      // this id.
      ASSERT_NE(c.function.id, ir::IRFunction::None) << c.name;
      // rfind from position 0 can match at the start alone, which makes this a test for the
      // prefix.
      EXPECT_EQ(module.function(c.function.id).name.rfind(prefix + c.name + "_", 0), 0u) << c.name;
   }
   // The size the generator computed for its partition type must agree with the one in the
   // run-time description, as both describe the same memory.
   EXPECT_EQ(generator->getRuntimeSize(), reinterpret_cast<const DataPartition::Description*>(data().description)->partitionSize);
}

TEST_F(PartitionColumnDynamicTest, CommittedInsertsReadBackThroughTheGeneratedAddressing) {
   generate(intColumns(), 1);
   // The NULL covers the indicator path of the reader, and -3 its sign extension from 32 to 64
   // bits.
   const std::optional<int32_t> values[] = {10, std::nullopt, -3, 7};
   {
      Transaction writer(session);
      // Inserts into an empty partition get consecutive row numbers from 0, and each key is 100
      // times its row: 0, 100, 200, 300.
      for (uint64_t row = 0; row < std::size(values); ++row)
         EXPECT_EQ(insert(writer, test::intTuple(static_cast<int64_t>(row) * 100, values[row])), row);
      writer.commit();
   }
   EXPECT_EQ(data().size, std::size(values));
   for (uint64_t row = 0; row < std::size(values); ++row)
      EXPECT_EQ(run<int64_t>(reader, partition(), row), values[row] ? *values[row] : -1) << row;

   Transaction readerTransaction(session);
   // The snapshot is taken after the writer's commit, so the run-time lookup below finds the
   // inserted rows. It checks that run-time code and generated code agree on the layout.
   CommitInfo snapshot = readerTransaction.getCommitInfoByDatabase(*database);
   std::vector<uint8_t> out(reinterpret_cast<const DataPartition::Description*>(data().description)->materializedSize);
   ASSERT_TRUE(data().retrieveVersion(2, out.data(), snapshot));
   int64_t key;
   // The key is copied out bytewise at the offset given by the description, which need not be
   // aligned for a 64-bit load. Row 2 was inserted with key 2 * 100 = 200.
   std::memcpy(&key, out.data() + reinterpret_cast<const DataPartition::Description*>(data().description)->attribute(0).materializedOffset, 8);
   EXPECT_EQ(key, 200);
}

TEST_F(PartitionColumnDynamicTest, ARolledBackInsertLeavesNoRow) {
   generate(intColumns(), 0);
   {
      Transaction writer(session);
      insert(writer, test::intTuple(1, 2));
      writer.commit();
   }
   Transaction writer(session);
   // The row number is handed out before the outcome of the transaction is known: the insert takes
   // row 1, right after the committed row 0.
   EXPECT_EQ(insert(writer, test::intTuple(3, 4)), 1u);
   writer.rollback();
   // Undoing the insert removed the last row: the partition ends after the committed one.
   EXPECT_EQ(data().size, 1u);
   // The committed neighbour must come through the undo with its key unchanged.
   EXPECT_EQ(run<int64_t>(reader, partition(), uint64_t{0}), 1);
}

TEST_F(PartitionColumnDynamicTest, WithTidReuseAnInsertTakesTheFirstDeletedRow) {
   // Set before generate(), so it is in force for the code generation as well as for the inserts,
   // and restored when the test ends.
   norda::test::ScopedSetting<bool> reuse(reuseTidsOnInsert, true);
   generate(intColumns(), 1);
   // The shared check gets the size and visibility as callbacks, because both change while it
   // runs. The reader is on column 1, so it can tell the value of a new row from that of the
   // deleted one.
   expectInsertsTakeTheFirstDeletedRow([&] { return data().size; }, [&](uint64_t row) { return visible(row); }, reader);
}

// The listed columns of a row come back in list order; a single one through the load of one attribute.
TEST_F(PartitionColumnDynamicTest, RetrievedAttributesFollowTheListOrder) {
   GeneratedFunction retrieve, loadOne;
   // Both functions are emitted in the callback and kept in variables that outlive it, because
   // they are run after the compilation.
   generate(intColumns(), 0, [&](CodeGen& codegen) {
      ir::IRCodegen& builder = container.getModule();
      values::RawValue p, row;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p}, {ir::Type::Int64, "row", &row}};
      {
         // The inner scope ends this helper before the next one opens a function. Both bind the
         // same p and row, so the second helper overwrites them with its own arguments.
         FunctionHelper helper(codegen, "retrieve", ir::Type::Int64, parameters);
         // Reversed on purpose: values[0] is then column v and values[1] column k. A retrieval in
         // table order would yield 7003 instead of 3007 for the tuple (7, 3).
         const uint32_t columns[] = {1, 0};
         std::vector<SqlValue> values = generator->generateRetrieveAttributes(codegen, p, columns, row);
         // v is nullable, so its indicator can be used without a test for None. NULL becomes -1
         // before the packing.
         ir::IRValue value = builder.select(values[0].nullIndicator.value, builder.constInt64(-1), builder.sext(values[0].data.value, ir::Type::Int64));
         // Packs the pair as v * 1000 + k: (7, 3) gives 3 * 1000 + 7 = 3007, and (8, NULL) gives
         // -1000 + 8 = -992.
         helper.createReturnBlock({&codegen, builder.add(builder.mul(value, builder.constInt64(1000)), values[1].data.value)});
         retrieve.finishFrom(helper);
      }
      FunctionHelper helper(codegen, "loadOne", ir::Type::Int64, parameters);
      SqlValue key = generator->generateLoadAttribute(codegen, p, row, 0);
      // Checked while generating: k cannot be NULL, so its load carries no indicator and the bare
      // data can be returned.
      EXPECT_EQ(key.nullIndicator.value, ir::IRValue::None);
      helper.createReturnBlock(key.data);
      loadOne.finishFrom(helper);
   });
   {
      Transaction writer(session);
      insert(writer, test::intTuple(7, 3));
      insert(writer, test::intTuple(8, std::nullopt));
      writer.commit();
   }
   EXPECT_EQ(run<int64_t>(retrieve, partition(), uint64_t{0}), 3007);
   EXPECT_EQ(run<int64_t>(retrieve, partition(), uint64_t{1}), -1000 + 8);
   EXPECT_EQ(run<int64_t>(loadOne, partition(), uint64_t{1}), 8);
}

// The scan range is the partition's rows clamped to the bounds; a lower bound above the size leaves it empty.
TEST_F(PartitionColumnDynamicTest, ScanRangesAreClampedToTheBounds) {
   GeneratedFunction bounded, unbounded, next;
   generate(intColumns(), 0, [&](CodeGen& codegen) {
      ir::IRCodegen& builder = container.getModule();
      values::RawValue p, lower, upper;
      // One signature serves the three functions, so that the case table can call them alike.
      // "next" takes its current row from lower and its end from upper.
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p},
                                             {ir::Type::Int64, "lower", &lower}, {ir::Type::Int64, "upper", &upper}};
      // begin * 10000 + end * 10 + whether the range is not empty.
      auto pack = [&](values::RawValue begin, values::RawValue end, values::RawValue nonEmpty) {
         // The digits stay separate as long as end is below 1000, which holds for the ten rows
         // used here. Begin 3, end 10 and a non-empty range give 30000 + 100 + 1 = 30101.
         ir::IRValue packed = builder.add(builder.mul(begin.value, builder.constInt64(10000)), builder.mul(end.value, builder.constInt64(10)));
         return values::RawValue{&codegen, builder.add(packed, builder.zext(nonEmpty.value, ir::Type::Int64))};
      };
      for (GeneratedFunction* function : {&bounded, &unbounded}) {
         FunctionHelper helper(codegen, function == &bounded ? "bounded" : "unbounded", ir::Type::Int64, parameters);
         values::RawValue begin, end;
         std::optional<values::RawValue> low, high;
         // The unbounded variant leaves both optionals empty and ignores its arguments: called
         // with 0 and 0 it still yields the whole partition, 0 to 10, packed as 101.
         if (function == &bounded) low = lower, high = upper;
         values::RawValue nonEmpty = generator->generateScanRange(codegen, p, begin, end, low, high);
         helper.createReturnBlock(pack(begin, end, nonEmpty));
         function->finishFrom(helper);
      }
      FunctionHelper helper(codegen, "next", ir::Type::Int64, parameters);
      // A copy, because generateNextTid replaces the row it is given with the following one. Its
      // result tells whether that row is still before the end: from 4 with end 6 it goes to 5 and
      // continues, with end 5 it stops.
      values::RawValue row = lower;
      values::RawValue more = generator->generateNextTid(codegen, row, upper);
      helper.createReturnBlock(pack({&codegen, builder.constInt64(0)}, row, more));
      next.finishFrom(helper);
   });
   // Rows 0 to 9 are written directly, without a transaction, since the ranges depend on the
   // partition's size and not on versions. prepareInsert comes before each write to the same row.
   for (uint64_t row = 0; row < 10; ++row) {
      data().prepareInsert(row);
      data().insertUnversioned(row, test::intTuple(1, 1).data(), nullptr);
   }
   struct Case {
      const GeneratedFunction& function;
      uint64_t lower, upper;
      int64_t packed;
   };
   // With lower bound 12 on ten rows, both begin and end are clamped to 10, giving 100000 + 100 +
   // 0. Bounds 5 and 5 lie inside the partition and give an empty range at 5, hence 50050.
   const Case cases[] = {{unbounded, 0, 0, 101},         {bounded, 0, 4, 41},     {bounded, 3, 20, 30101},
                         {bounded, 12, 20, 100100},      {bounded, 5, 5, 50050},  {next, 4, 6, 51},
                         {next, 4, 5, 50}};
   for (const Case& c : cases) EXPECT_EQ(run<int64_t>(c.function, partition(), c.lower, c.upper), c.packed) << c.lower << " " << c.upper;
}

// Rows on both sides of the first chunk's end are addressed in their chunks.
TEST_F(PartitionColumnDynamicTest, RowsBeyondTheFirstChunkAreAddressed) {
   generate(intColumns(), 0);
   // The last row of the first chunk, the first of the second, one a little further in, and 131072
   // = 2 * 65536, which starts the third. The rows between them are never written.
   const uint64_t rows[] = {0, 65535, 65536, 65540, 131072};
   for (uint64_t row : rows) {
      data().prepareInsert(row);
      // The key is derived from the row, 3 * row + 1, so a read that lands in the wrong chunk
      // shows up: row 65536 must give 196609, whereas the same position in the first chunk holds
      // 1.
      data().insertUnversioned(row, test::intTuple(static_cast<int64_t>(row) * 3 + 1, 5).data(), nullptr);
   }
   for (uint64_t row : rows) EXPECT_EQ(run<int64_t>(reader, partition(), row), static_cast<int64_t>(row) * 3 + 1) << row;
}

TEST_F(PartitionColumnDynamicTest, TextColumnsAreStoredAndAddressed) {
   generate({Column("a", Type(TypeTag::Varchar, false)), Column("b", Type(TypeTag::Varchar, true))}, 1);
   // Builds the insert format of two texts: a's length in bytes 0 to 3, b's null byte at 4, b's
   // length in bytes 5 to 8 if b is present, then the characters of a and of b. ("x", NULL) takes
   // 4 + 1 + 1 = 6 bytes, as a NULL has neither length nor characters.
   auto tuple = [](const std::string& a, std::optional<std::string> b) {
      std::vector<uint8_t> bytes(5);
      auto la = static_cast<uint32_t>(a.size());
      std::memcpy(bytes.data(), &la, 4);
      bytes[4] = b ? 0 : 1;
      if (b) {
         auto lb = static_cast<uint32_t>(b->size());
         // The header grows before any characters are appended, because they must follow b's
         // length.
         bytes.resize(9);
         std::memcpy(bytes.data() + 5, &lb, 4);
      }
      bytes.insert(bytes.end(), a.begin(), a.end());
      if (b) bytes.insert(bytes.end(), b->begin(), b->end());
      return bytes;
   };
   {
      Transaction writer(session);
      insert(writer, tuple("first", std::string("a longer second text")));
      insert(writer, tuple("x", std::nullopt));
      writer.commit();
   }
   // The reader yields the string's first word, whose low half is its length.
   EXPECT_EQ(run<int64_t>(reader, partition(), uint64_t{0}) & 0xFFFFFFFF, 20);
   EXPECT_EQ(run<int64_t>(reader, partition(), uint64_t{1}), -1);
}

// A versioned delete hides the row from others until commit; a rolled-back delete leaves it as it was.
TEST_F(PartitionColumnDynamicTest, VersionedRemovesCommitAndRollBack) {
   generate(intColumns(), 0);
   {
      Transaction writer(session);
      for (int64_t key : {10, 20, 30}) insert(writer, test::intTuple(key, 1));
      writer.commit();
   }
   {
      Transaction deleter(session);
      remove(deleter, 1);
      // The delete is still pending: another transaction keeps seeing the row, while the deleter's
      // own snapshot, checked next, no longer does.
      EXPECT_TRUE(visible(1));
      std::vector<uint8_t> out(reinterpret_cast<const DataPartition::Description*>(data().description)->materializedSize);
      EXPECT_FALSE(data().retrieveVersion(1, out.data(), deleter.getCommitInfoByDatabase(*database)));
      // Undoing a delete goes through the generated undo function registered in generate(), so
      // this rollback runs on a VM thread, unlike that of a plain insert.
      test::runOnVMThread([&] { deleter.rollback(); });
   }
   EXPECT_TRUE(visible(1));
   EXPECT_EQ(run<int64_t>(reader, partition(), uint64_t{1}), 20);
   // A transaction whose snapshot predates the committed delete cannot delete the row again.
   Transaction older(session);
   // Called for its effect: it fixes this transaction's snapshot before the delete below commits.
   // Were it first asked for afterwards, the snapshot could already include the delete and there
   // would be no conflict to test.
   older.getCommitInfoByDatabase(*database);
   {
      Transaction deleter(session);
      remove(deleter, 1);
      deleter.commit();
   }
   // The committed delete is now seen by new transactions, and the neighbouring rows are not
   // affected by it.
   EXPECT_FALSE(visible(1));
   EXPECT_TRUE(visible(0));
   EXPECT_TRUE(visible(2));
   try {
      remove(older, 1);
      ADD_FAILURE();
   } catch (const RuntimeException& error) {
      // 40001 is the SQLSTATE for a serialization failure, which tells the client that the
      // transaction may be retried.
      EXPECT_EQ(error.state, makeSqlstate("40001"));
   }
}

// The undo of a delete gives the row back its older version; a row that had none leaves its group's summary of
// versioned rows again, so that scans read the group without consulting versions.
TEST_F(PartitionColumnDynamicTest, TheUndoOfADeleteNarrowsTheSummaryOfARowWithoutVersions) {
   generate(intColumns(), 0);
   {
      Transaction writer(session);
      for (int64_t key : {10, 20, 30}) insert(writer, test::intTuple(key, 1));
      writer.commit();
   }
   // Asks for no attributes, just for the addresses of the row's version slot and of its group's
   // summary word, and returns what both hold at the moment. It has to be called anew after each
   // change.
   auto summaryOf = [&](uint64_t row) {
      void** slot = nullptr;
      uint32_t* summary = nullptr;
      data().getAttributePtrs(nullptr, 0, row, nullptr, nullptr, &slot, &summary);
      return std::pair<const void*, uint32_t>{*slot, *summary};
   };
   // A summary word holds the range [first, end) of its group's rows that may carry versions.
   auto covers = [](uint32_t summary, uint64_t row) { return (summary >> 16) <= (row & 1023) && (row & 1023) < (summary & 0xffff); };
   // Each delete is undone before the next begins, so every round starts with a row that has no
   // version, and the summary has to shrink again each time.
   for (uint64_t row : {uint64_t{1}, uint64_t{2}}) {
      SCOPED_TRACE(row);
      Transaction deleter(session);
      remove(deleter, row);
      // The pending delete hangs a version on the row; after the rollback the slot must be null
      // again and the summary must no longer cover the row.
      EXPECT_NE(summaryOf(row).first, nullptr);
      test::runOnVMThread([&] { deleter.rollback(); });
      EXPECT_EQ(summaryOf(row).first, nullptr);
      EXPECT_FALSE(covers(summaryOf(row).second, row)) << std::hex << summaryOf(row).second;
   }
   EXPECT_EQ(run<int64_t>(reader, partition(), uint64_t{1}), 20);
}

// Adds each scanned row's key, tuple id and 1 into the three counters of the query state; with a limit, stops
// the scan through the done block once that many rows were seen.
class SummingConsumer final : public ScanConsumer {
   public:
   // The state points to three 64-bit counters that the caller has zeroed. A limit of 0 means no
   // limit.
   SummingConsumer(values::RawValue state, int64_t limit) : state(state), limit(limit) {}
   // consume() adds the tuple id to a counter, so the scan has to supply it.
   bool wantsTupleId() const override { return true; }
   // Emits the loop body for one qualifying row at the current insert position. The counters live
   // in memory, so the generated code carries no value from one row to the next.
   void consume(CodeGen& codegen, values::RawValue, values::RawValue, values::RawValue tupleId, ir::BlockId doneBlock,
                TupleAccess& tuple) override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const ir::Type i64(ir::Type::Int64);
      // The key is used without looking at a null indicator, which is right for column k as it
      // cannot be NULL.
      ir::IRValue addends[] = {tuple.loadValue(codegen, 0).data.value, tupleId.value, builder.constInt64(1)};
      ir::IRValue seen = ir::IRValue::None;
      for (int64_t i = 0; i < 3; ++i) {
         const ir::IRValue at[] = {builder.constInt64(i)};
         ir::IRValue sum = builder.add(builder.load(i64, state.value, at), addends[i]);
         builder.store(i64, state.value, sum, at);
         // After the loop this holds the third counter, the number of rows including the current
         // one, which is what the limit is compared with.
         seen = sum;
      }
      if (limit == 0) return;
      ir::BlockId more = builder.createBlock("more", builder.currentFunction());
      // The test follows the counting, so the row that reaches the limit is still included: from
      // row 10 with limit 5, rows 10 to 14 are added and the scan leaves.
      builder.condBr(builder.sge(seen, builder.constInt64(limit)), doneBlock, more);
      // The scan goes on emitting after consume() returns. That code belongs on the path that
      // continues, not behind the branch just emitted.
      codegen.setInsertBlock(more);
   }

   private:
   values::RawValue state;
   int64_t limit;
};

// A scan of the rows [first, end) restricted by a mode on the key column with the arguments "value" and
// "value2", "valueNull" telling whether the first is NULL; mode 0 scans without restriction.
struct ScanCase {
   const char* name;
   // A ScanRestrictionEntry mode for column 0; a negative value adds no restriction at all.
   int mode;
   int64_t limit;
   // Filled while generating and called later, so the ScanCase objects have to stay in place for
   // the whole test.
   GeneratedFunction function;
};

// The scan sees the committed rows of its range that pass its restrictions in chunks of 1024, with their
// tuple ids.
// A removal asked for the row's null bytes copies them out as they are when it runs.
TEST_F(PartitionColumnDynamicTest, ARemovalCopiesTheRowsNullBytesOutWhenAsked) {
   generate(intColumns(), 0);
   std::vector<std::pair<uint64_t, uint8_t>> rows;
   {
      Transaction writer(session);
      // The expected byte is that of column v, the one nullable column: 1 for NULL, 0 for a value.
      // Column k has none.
      rows.emplace_back(insert(writer, test::intTuple(10, std::nullopt)), uint8_t{1});
      rows.emplace_back(insert(writer, test::intTuple(20, 2)), uint8_t{0});
      writer.commit();
   }
   Transaction deleter(session);
   // The generated removal is called directly here instead of through remove(), so the undo
   // logging for the table is prepared first.
   deleter.prepareUndoLogging(*database, tableId);
   for (auto [tid, expected] : rows) {
      // Starts as neither 0 nor 1, so a removal that writes nothing is noticed for both rows.
      uint8_t nullBytes = 0xAA;
      run<uint8_t>(generator->removePartitionVersioned, partition(), tid, &deleter, static_cast<void*>(nullptr), false,
                   static_cast<void*>(&nullBytes));
      EXPECT_EQ(nullBytes, expected) << tid;
      // The deleter has not committed, so other transactions still see the row.
      EXPECT_TRUE(visible(tid));
   }
   test::runOnVMThread([&] { deleter.rollback(); });
   EXPECT_EQ(run<int64_t>(reader, partition(), rows[0].first), 10);
}

TEST_F(PartitionColumnDynamicTest, TheTableScanDeliversTheQualifyingVisibleRowsOfItsRange) {
   // The case table below refers to these by index. The first two have no restriction, the second
   // of them stops after five rows.
   ScanCase scans[] = {{"scanAll", -1, 0, {}}, {"scanSome", -1, 5, {}}, {"scanEqual", ScanRestrictionEntry::Equal, 0, {}},
                       {"scanLess", ScanRestrictionEntry::Less, 0, {}}, {"scanRange", ScanRestrictionEntry::BetweenClosed, 0, {}},
                       {"scanFalse", ScanRestrictionEntry::False, 0, {}}};
   auto generateScan = [&](CodeGen& codegen, ScanCase& c) {
      ir::IRCodegen& builder = container.getModule();
      test::ScanFunctionParameters in;
      const auto parameters = in.arguments(generator->getRuntimeType());
      // The names refer to members of `in`, whose arguments are bound when the helper is created.
      // They must not be read before that.
      auto& [p, first, end, commit, resources, state, value, value2, valueNull] = in;
      FunctionHelper helper(codegen, c.name, ir::Type(), parameters);
      ScanAccess scan(p, *generator, {0});
      SummingConsumer consumer(state, c.limit);
      std::vector<ScanRestrictionEntry> restrictions;
      if (c.mode >= 0) {
         ScanRestrictionEntry entry;
         entry.attribute = 0;
         entry.mode = static_cast<uint8_t>(c.mode);
         // The first value carries its null flag as a run-time argument, so one compiled function
         // serves both the NULL and the non-NULL case. The second value has no indicator and is
         // never NULL.
         entry.value = SqlValue{value, valueNull, Type(TypeTag::BigInt, true)};
         entry.value2 = SqlValue{value2, {}, Type(TypeTag::BigInt, false)};
         restrictions.push_back(entry);
      }
      generator->generateTableScan(codegen, scan, restrictions, {}, consumer, {&codegen, builder.constInt32(0)}, p, first, end, 0, commit,
                                   resources, state, {&codegen, builder.constPtr(nullptr)});
      // Closes the block in which the scan left the insert position, where both its normal end and
      // the consumer's early stop have to arrive.
      builder.retVoid();
      c.function.finishFrom(helper);
   };
   generate(intColumns(), 0, [&](CodeGen& codegen) {
      for (ScanCase& c : scans) generateScan(codegen, c);
   });
   // In groups of 1024 this makes two full ones and a last one of 452 rows, so both full and
   // partial groups are scanned.
   const uint64_t rowCount = 2500;
   {
      Transaction writer(session);
      for (uint64_t row = 0; row < rowCount; ++row) insert(writer, test::intTuple(static_cast<int64_t>(row) * 2, 1));
      writer.commit();
   }
   Transaction readerTransaction(session);
   CommitInfo snapshot = readerTransaction.getCommitInfoByDatabase(*database);
   norda::test::SmallQueryResources resources{readerTransaction};
   // Keys are twice the row.
   struct Case {
      const ScanCase& scan;
      uint64_t first, end;
      int64_t value, value2;
      bool valueNull;
      int64_t keys, tids, rows;
   };
   // Keys are even and ascending, so "less than 6" keeps keys 0, 2 and 4 in rows 0 to 2, and
   // starting at row 1 drops the first. The closed range 2000 to 2004 includes both ends. A
   // comparison with NULL qualifies no row.
   const Case cases[] = {
      {scans[0], 0, rowCount, 0, 0, false, 2 * (2499 * 2500 / 2), 2499 * 2500 / 2, 2500},
      {scans[0], 1000, 1003, 0, 0, false, 2 * 3003, 3003, 3},
      {scans[0], 7, 7, 0, 0, false, 0, 0, 0},
      {scans[1], 10, rowCount, 0, 0, false, 2 * 60, 60, 5},
      {scans[2], 0, rowCount, 2400, 0, false, 2400, 1200, 1},
      {scans[2], 0, rowCount, 2400, 0, true, 0, 0, 0},
      {scans[3], 0, rowCount, 6, 0, false, 0 + 2 + 4, 0 + 1 + 2, 3},
      {scans[3], 1, rowCount, 6, 0, false, 2 + 4, 1 + 2, 2},
      {scans[4], 0, rowCount, 2000, 2004, false, 2000 + 2002 + 2004, 1000 + 1001 + 1002, 3},
      {scans[5], 0, rowCount, 0, 0, false, 0, 0, 0},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.scan.name);
      // Zeroed for each case, because the generated code adds to what it finds here.
      int64_t state[3] = {};
      // The scan returns nothing, so run's result is dropped and the outcome is read from the
      // state.
      run<uint8_t>(c.scan.function, partition(), c.first, c.end, static_cast<void*>(&snapshot), static_cast<void*>(&resources),
                   static_cast<void*>(state), c.value, c.value2, c.valueNull);
      EXPECT_EQ(state[0], c.keys) << c.first;
      EXPECT_EQ(state[1], c.tids) << c.first;
      EXPECT_EQ(state[2], c.rows) << c.first;
   }
}

// A restriction whose value is of another type than its column is tested on each row in generated code; one
// whose types have no comparison is refused (0A000) before anything is emitted.
class PartitionColumnDynamicMismatchTest : public PartitionColumnDynamicTest {
   protected:
   // The state the generation of a scan of column k (bigint) under "k < value" raised, empty when it generated.
   std::string scanStateWith(Type valueType) {
      std::string state;
      generate(intColumns(), 0, [&](CodeGen& generating) {
         values::RawValue p;
         const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p}};
         FunctionHelper helper(generating, "scanMismatch", ir::Type(), parameters);
         ir::IRCodegen& builder = container.getModule();
         ScanAccess scan(p, *generator, {0});
         // The function is generated but never run, so the partition pointer can stand in for the
         // counters.
         SummingConsumer consumer(p, 0);
         ScanRestrictionEntry entry;
         entry.mode = ScanRestrictionEntry::Less;
         // The constant's width has to fit the declared type: one bit for a boolean, 32 bits
         // otherwise. A call with a wider type would need a case of its own.
         ir::IRValue constant = valueType.getTag() == TypeTag::Bool ? builder.constInt1(true) : builder.constInt32(1);
         entry.value = SqlValue{{&generating, constant}, {}, valueType};
         values::RawValue none{&generating, builder.constPtr(nullptr)};
         values::RawValue zero{&generating, builder.constInt64(0)};
         // Caught inside the callback, so that the function can still be closed and the module
         // compiled after a refusal.
         try {
            generator->generateTableScan(generating, scan, {&entry, 1}, {}, consumer, zero, p, zero, zero, 0, none, none, none, none);
         } catch (const RuntimeException& error) {
            state = error.state == makeSqlstate("0A000") ? "0A000" : "another state";
         }
         // Needed in both outcomes. After a refusal nothing has been emitted, and the function
         // would otherwise be left with an unterminated block.
         builder.retVoid();
         helper.finish();
      });
      return state;
   }
};

TEST_F(PartitionColumnDynamicMismatchTest, AnIntegerAgainstABigintColumnIsTestedOnEachRow) {
   // The empty state means that the scan was generated without an exception.
   EXPECT_EQ(scanStateWith(Type(TypeTag::Integer, false)), "");
}

TEST_F(PartitionColumnDynamicMismatchTest, ABooleanAgainstABigintColumnIsRefused) {
   EXPECT_EQ(scanStateWith(Type(TypeTag::Bool, false)), "0A000");
}

TEST_F(PartitionColumnDynamicTest, BulkInsertIsRefusedWithItsState) {
   generate(intColumns(), 0);
   std::vector<uint8_t> tuple = test::intTuple(1, 1);
   Transaction transaction(session);
   // The call must throw; reaching the line after it counts as a failure. State and message are
   // both compared, as clients get to see both.
   auto expectRefused = [](const std::function<void()>& call) {
      try {
         call();
         ADD_FAILURE();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("0A000"));
         EXPECT_STREQ(error.message.original(), "This table does not support INSERT BULK.");
      }
   };
   expectRefused([&] { run<uint8_t>(generator->bulkInsertBegin, partition(), database.get(), &transaction); });
   expectRefused([&] { run<uint64_t>(generator->bulkInsert, partition(), static_cast<void*>(nullptr), &transaction, tuple.data()); });
   expectRefused([&] { run<uint8_t>(generator->bulkInsertFinish, partition(), static_cast<void*>(nullptr)); });
   expectRefused([&] { run<uint8_t>(generator->undoBlock, partition(), uint64_t{0}); });
   // The teardown is the one entry that does not refuse: an exception here would fail the test.
   run<uint8_t>(generator->bulkInsertTeardown, partition(), database.get(), &transaction);
   // The refused calls must not have added a row.
   EXPECT_EQ(data().size, 0u);
}

TEST_F(PartitionColumnDynamicTest, UncheckedConstraintsAreLoggedWhenAsked) {
   // Installed before generate(), because the records looked for are written while the functions
   // are generated.
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logged(logConstraintCheck, true);
   generate(intColumns(), 0);
   std::vector<std::string> names;
   for (const auto& record : capture.records("constraint-check")) {
      const JSONNode& value = record->findChild("v");
      names.push_back(value.findChild("index-name").readString());
      EXPECT_FALSE(value.findChild("checked").readBool());
   }
   // The table declares no constraints, yet one record each is expected for the table's own
   // pattern and for its foreign keys, in this order.
   EXPECT_EQ(names, (std::vector<std::string>{"t.*", "t_fkey_*"}));
}

// A read-only database gets the functions that initialise and destroy partitions, and nothing that changes them.
TEST_F(PartitionColumnDynamicTest, AReadOnlyDatabaseGetsNoModifyingFunctions) {
   Database readOnly(environment.tracker, "alice", DatabaseAccessMode::ReadOnly, true, 1);
   // generate() is not used here, so the relation is filled by hand before setup() reads it.
   relation.attributes = intColumns();
   PartitionColumnDynamic partitionGenerator(readOnly, tableId);
   CodeGen codegen(container);
   partitionGenerator.setup(codegen, relation, "t");
   {
      // generateFunctions needs a transaction, which ends with this scope. The checks below look
      // at function ids alone, so nothing is compiled or run.
      Transaction transaction(session);
      partitionGenerator.generateFunctions(transaction, relation, codegen);
   }
   EXPECT_NE(partitionGenerator.initPartition.id, ir::IRFunction::None);
   EXPECT_NE(partitionGenerator.destroyPartition.id, ir::IRFunction::None);
   // An id of None means the function was never created in the module, not merely that it is
   // empty.
   for (const GeneratedFunction* function :
        {&partitionGenerator.insertPartitionVersioned, &partitionGenerator.removePartitionVersioned, &partitionGenerator.undoRemoveVersioned,
         &partitionGenerator.addToIndexes, &partitionGenerator.removeFromIndexes, &partitionGenerator.checkUniqueConstraints,
         &partitionGenerator.bulkInsertBegin, &partitionGenerator.bulkInsert, &partitionGenerator.bulkInsertFinish,
         &partitionGenerator.bulkInsertTeardown, &partitionGenerator.undoBlock})
      EXPECT_EQ(function->id, ir::IRFunction::None);
}

// A checked constraint that has no structure to be checked by is refused rather than left unenforced.
TEST_F(PartitionColumnDynamicTest, TablesWithIndexesThatCannotBeKeptAreRefused) {
   for (PhysicalIndexType type : {PhysicalIndexType::None}) {
      relation.attributes = intColumns();
      // A primary key on column 0 whose index type is None: the constraint is declared, but there
      // is no index to look duplicates up in.
      relation.constraints = {Relation::Constraint{1, "t_k_key", false, Relation::ConstraintType::PrimaryKey, {0}}};
      relation.primaryKey.attributes = {0};
      relation.primaryKey.type = type;
      relation.primaryKey.constraint = 0;
      PartitionColumnDynamic partitionGenerator(*database, tableId);
      CodeGen codegen(container);
      try {
         // The refusal is expected from setup() already, before any function is generated.
         partitionGenerator.setup(codegen, relation, "t");
         ADD_FAILURE() << static_cast<uint32_t>(type);
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("0A000"));
      }
   }
}

}
}
