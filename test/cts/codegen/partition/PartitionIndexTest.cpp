// Tests of the indexes of the column layout's generated partition functions, of every kind with entries,
// compiled in the VM and run on a real data partition: unique keys checked on insert (own, committed and concurrent versions), NULL keys,
// two-column keys, deletes and rollbacks keeping the index current, the index rebuilt from the rows, and
// the migration of indexes to changed code, a unique index filled from repeated keys refused, and the seeks of
// the ordered kinds with their steps either way against the rows sorted.
#include "cts/codegen/partition/PartitionColumnDynamic.hpp"

#include "cts/codegen/partition/IndexLogic.hpp"
#include "cts/codegen/partition/RadixTreeIndex.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "ir/IRCodegen.hpp"

#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/index/HashIndex.hpp"
#include "rts/index/OAHashIndex.hpp"
#include "rts/index/RadixTreeIndex.hpp"
#include "rts/index/TreeIndex.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "ColumnTableTestSupport.hpp"
#include "PartitionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace norda::codegen {
namespace {

using ConstraintType = Relation::ConstraintType;

class PartitionIndexTest : public test::PartitionFixture<PartitionColumnDynamic> {
   protected:
   PartitionIndexTest() : PartitionFixture(&test::makeColumnTableCatalog) {}

   // The columns k (bigint, not null) and v (integer, nullable) with the given indexes, the first the
   // primary key when primary is set; each backs a constraint of its type (None for a plain index).
   struct IndexSpec {
      std::vector<uint32_t> columns;
      ConstraintType type;
   };
   void generate(std::vector<IndexSpec> specs, bool primary, const std::function<void(CodeGen&)>& extra = {}) {
      for (size_t i = 0; i < specs.size(); ++i) {
         Relation::Index index;
         index.type = kind;
         index.attributes = specs[i].columns;
         if (specs[i].type != ConstraintType::None) {
            index.constraint = static_cast<int32_t>(relation.constraints.size());
            relation.constraints.push_back({static_cast<OId>(10 + i), "c" + std::to_string(i), false, specs[i].type, specs[i].columns});
         }
         if (primary && i == 0)
            relation.primaryKey = index;
         else
            relation.secondaryIndexes.push_back(index);
      }
      generateAndInitialise({Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Integer, true))},
                            RelationType::ColumnDynamic, extra);
      test::undoRemoveEntry() = TypedLambda<void(void*, uint64_t)>(Lambda(generator->undoRemoveVersioned.resolve()));
   }

   DataPartition& data() { return *reinterpret_cast<DataPartition*>(memory); }
   // The live entries of index i, of the fixture's kind.
   uint64_t entries(uint32_t index) {
      void* structure = data().indexStructure(index);
      switch (kind) {
         case PhysicalIndexType::OaHash: {
            const auto& table = *static_cast<norda::OAHashIndex*>(structure);
            uint64_t live = 0;
            for (uint64_t slot = 0; table.getHashTable() && slot < table.getHashTableSize(); ++slot)
               live += table.getHashTable()[slot].hash > norda::OAHashIndex::deletedHash;
            return live;
         }
         case PhysicalIndexType::RadixTree: return static_cast<norda::RadixTreeIndex*>(structure)->getEntryCount();
         case PhysicalIndexType::Tree: return static_cast<norda::TreeIndex*>(structure)->getEntryCount();
         default: return static_cast<norda::HashIndex*>(structure)->getEntryCount();
      }
   }
   // The kind of every index the fixture generates.
   PhysicalIndexType kind = PhysicalIndexType::Hash;

   uint64_t insertCommitted(int64_t key, std::optional<int32_t> value) {
      Transaction writer(session);
      uint64_t tid = insert(writer, test::intTuple(key, value));
      finish(writer, true);
      return tid;
   }
   // Commit and rollback reach the generated index upkeep, which runs on a thread with a worker's stack.
   static void finish(Transaction& transaction, bool commit) {
      test::runOnVMThread([&] { commit ? transaction.commit() : transaction.rollback(); });
   }

   // The insert is refused with the unique violation's message.
   void expectViolation(Transaction& transaction, int64_t key, std::optional<int32_t> value, const char* message) {
      try {
         insert(transaction, test::intTuple(key, value));
         ADD_FAILURE() << key;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("23505"));
         EXPECT_STREQ(error.message.original(), message) << key;
      }
   }
   void expectViolation(int64_t key, std::optional<int32_t> value) {
      Transaction writer(session);
      expectViolation(writer, key, value, "unique constraint violation");
   }

   // The code of the changed table, compiled with the migration of change from the fixture's code, and a
   // partition object of that code, released with it.
   struct Successor {
      PartitionColumnDynamic generator;
      CodeContainer code;
      SchemaChangeInfo& change;
      struct Freed {
         void operator()(uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{16}); }
      };
      std::unique_ptr<uint8_t, Freed> fresh;

      Successor(PartitionIndexTest& fixture, const Relation& changed, SchemaChangeInfo& change)
         : generator(*fixture.database, test::partitionTestTableId), change(change) {
         change.previousPartition = fixture.generator.get();
         GeneratedFunction migrate, restore;
         {
            CodeGen codegen(code);
            generator.setup(codegen, changed, "t");
            Transaction transaction(fixture.session);
            generator.generateFunctions(transaction, changed, codegen);
            generator.generateMigrateIndexes(codegen, migrate, restore, change);
         }
         code.compile(std::make_unique<VMBackend>(Backend::nullResolver));
         fresh.reset(new (std::align_val_t{16}) uint8_t[generator.getRuntimeSize()]);
         run<uint8_t>(generator.initPartition, static_cast<void*>(fresh.get()), uint32_t{0},
                      static_cast<PartitionObjectStore*>(&fixture.database->getObjectStore()), uint64_t{0});
         TypedLambda<void(void*, void*)> migrateEntry(Lambda(migrate.resolve())), restoreEntry(Lambda(restore.resolve()));
         change.migrateIndexes = [migrateEntry](void* from, void* to) { migrateEntry(from, to); };
         change.restoreIndexes = [restoreEntry](void* from, void* to) { restoreEntry(from, to); };
      }
      ~Successor() { run<uint8_t>(generator.destroyPartition, static_cast<void*>(fresh.get())); }
      DataPartition& data() { return *reinterpret_cast<DataPartition*>(fresh.get()); }
   };
};

constexpr const char* plainViolation = "unique constraint violation";

// The checks of unique keys and the upkeep of the entries, for every index kind that keeps entries.
class PartitionIndexKindTest : public PartitionIndexTest, public testing::WithParamInterface<PhysicalIndexType> {
   protected:
   PartitionIndexKindTest() { kind = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, PartitionIndexKindTest,
                         testing::Values(PhysicalIndexType::Hash, PhysicalIndexType::OaHash, PhysicalIndexType::RadixTree,
                                         PhysicalIndexType::Tree),
                         [](const testing::TestParamInfo<PhysicalIndexType>& info) {
                            switch (info.param) {
                               case PhysicalIndexType::Tree: return "Tree";
                               case PhysicalIndexType::OaHash: return "OpenAddressing";
                               case PhysicalIndexType::RadixTree: return "RadixTree";
                               default: return "Chained";
                            }
                         });

// The seeks of the ordered kinds and their steps in both directions.
class PartitionOrderedIndexTest : public PartitionIndexTest, public testing::WithParamInterface<PhysicalIndexType> {
   protected:
   PartitionOrderedIndexTest() { kind = GetParam(); }

   enum class Seek { First, FirstSkippingNulls, Last };
   struct Walk {
      uint32_t values;
      Seek seek;
      GeneratedFunction function;
   };
   // "walk" (partition, out, value, value is NULL) -> the number of tuple ids it wrote to out: the seek with
   // the first `values` key values (v's), then every step.
   void generateWalk(CodeGen& codegen, Walk& walk) {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IndexLogic& index = *generator->getIndexes()[0];
      values::RawValue p, out, value, valueNull;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p},
                                             {ir::Type(ir::Type::Int64).pointerTo(), "out", &out},
                                             {ir::Type::Int32, "value", &value},
                                             {ir::Type::Int1, "valueNull", &valueNull}};
      FunctionHelper helper(codegen, "walk", ir::Type::Int64, parameters);
      ir::IRFunction function = builder.currentFunction();
      values::RawValue iterator{&codegen, builder.createAlloca(index.getIteratorType(), "iterator", 0, 8)};
      std::vector<SqlValue> key;
      if (walk.values) key.push_back(SqlValue{value, valueNull, Type(TypeTag::Integer, true)});
      values::RawValue found = walk.seek == Seek::Last ? index.generateSeekLast(codegen, p, iterator, key)
                                                       : index.generateSeekFirst(codegen, p, iterator, key, walk.seek == Seek::FirstSkippingNulls);
      ir::IRValue count = builder.createAlloca(ir::Type::Int64, "count", 0, 8);
      builder.store(ir::Type::Int64, count, builder.constInt64(0), {});
      ir::BlockId loop = builder.createBlock("entry", function), end = builder.createBlock("end", function);
      builder.condBr(found.value, loop, end);
      codegen.setInsertBlockNoLink(loop);
      ir::IRValue n = builder.load(ir::Type::Int64, count, {}, "n");
      const ir::IRValue at[] = {n};
      builder.store(ir::Type::Int64, builder.gep(ir::Type::Int64, out.value, at), index.loadTid(codegen, iterator).value, {});
      builder.store(ir::Type::Int64, count, builder.add(n, builder.constInt64(1)), {});
      const values::RawValue arguments[] = {p, iterator, {&codegen, builder.constPtr(nullptr)}};
      auto& steps = walk.seek == Seek::Last ? index.prevFunctions : index.nextFunctions;
      builder.condBr(steps[std::max(walk.values, 1u) - 1].call(codegen, arguments).value, loop, end);
      codegen.setInsertBlockNoLink(end);
      index.generateIteratorCleanup(codegen, iterator);
      helper.createReturnBlock({&codegen, builder.load(ir::Type::Int64, count, {}, "count")});
      walk.function.finishFrom(helper);
   }
};

INSTANTIATE_TEST_SUITE_P(Kinds, PartitionOrderedIndexTest, testing::Values(PhysicalIndexType::RadixTree, PhysicalIndexType::Tree),
                         [](const testing::TestParamInfo<PhysicalIndexType>& info) {
                            return info.param == PhysicalIndexType::Tree ? "Tree" : "RadixTree";
                         });

TEST_P(PartitionOrderedIndexTest, SeeksFindTheEntriesOfAPrefixInKeyOrderEitherWay) {
   Walk walks[] = {{0, Seek::First, {}}, {0, Seek::FirstSkippingNulls, {}}, {0, Seek::Last, {}},
                   {1, Seek::First, {}}, {1, Seek::FirstSkippingNulls, {}}, {1, Seek::Last, {}}};
   generate({{{1, 0}, ConstraintType::None}}, false, [&](CodeGen& codegen) {
      for (Walk& walk : walks) generateWalk(codegen, walk);
   });
   // Rows (k, v): v NULL in every seventh row, else k % 5; inserted out of key order.
   struct Row {
      std::optional<int32_t> v;
      int64_t k;
      uint64_t tid;
   };
   std::vector<Row> rows;
   for (int64_t i = 0; i < 60; ++i) {
      int64_t k = (i * 37) % 60;
      std::optional<int32_t> v = k % 7 == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(k % 5));
      rows.push_back({v, k, insertCommitted(k, v)});
   }
   // The index order: NULL first, then v, then k; the tree orders the rows of a NULL by their tuple ids.
   bool nullsByTid = kind == PhysicalIndexType::Tree;
   std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      auto key = [&](const Row& row) { return std::tuple(row.v.has_value(), row.v.value_or(0), !row.v && nullsByTid ? row.tid : row.k); };
      return key(a) < key(b);
   });
   auto expected = [&](std::function<bool(const Row&)> keep, bool reversed) {
      std::vector<uint64_t> tids;
      for (const Row& row : rows)
         if (keep(row)) tids.push_back(row.tid);
      if (reversed) std::reverse(tids.begin(), tids.end());
      return tids;
   };
   auto walked = [&](const Walk& walk, std::optional<int32_t> value) {
      std::vector<uint64_t> out(rows.size());
      uint64_t n = run<uint64_t>(walk.function, partition(), out.data(), value.value_or(0), !value);
      out.resize(n);
      return out;
   };
   for (const Walk& walk : walks) {
      SCOPED_TRACE(testing::Message() << walk.values << " values, seek " << static_cast<int>(walk.seek));
      bool last = walk.seek == Seek::Last;
      if (!walk.values) {
         // Skipping NULLs starts at the smallest v; the whole index otherwise.
         EXPECT_EQ(walked(walk, 0), expected([&](const Row& row) { return walk.seek != Seek::FirstSkippingNulls || row.v; }, last));
         continue;
      }
      for (int32_t v : {0, 3, 4, 9})
         EXPECT_EQ(walked(walk, v), expected([&](const Row& row) { return row.v == v; }, last)) << v;
      // The radix tree matches a NULL with the stored NULLs, the tree matches it with nothing.
      bool nullsMatch = kind == PhysicalIndexType::RadixTree;
      EXPECT_EQ(walked(walk, std::nullopt), expected([&](const Row& row) { return nullsMatch && !row.v; }, last));
   }
}

TEST_P(PartitionOrderedIndexTest, SkippingNullsStopsAtTheLastEntryWhenAllAreNull) {
   Walk walk{0, Seek::FirstSkippingNulls, {}};
   generate({{{1, 0}, ConstraintType::None}}, false, [&](CodeGen& codegen) { generateWalk(codegen, walk); });
   std::vector<uint64_t> out(4);
   EXPECT_EQ(run<uint64_t>(walk.function, partition(), out.data(), 0, false), 0u);
   insertCommitted(2, std::nullopt);
   uint64_t last = insertCommitted(5, std::nullopt);
   // The seek answers that there is an entry, at the last NULL, from which no step leads on.
   EXPECT_EQ(run<uint64_t>(walk.function, partition(), out.data(), 0, false), 1u);
   EXPECT_EQ(out[0], last);
}

TEST_P(PartitionIndexKindTest, ADuplicatePrimaryKeyIsRefusedWithoutStoringTheRow) {
   generate({{{0}, ConstraintType::PrimaryKey}}, true);
   insertCommitted(1, 10);
   insertCommitted(2, std::nullopt);
   expectViolation(1, 30);
   EXPECT_EQ(data().size, 2u);
   EXPECT_EQ(entries(0), 2u);
   // The transaction's own uncommitted row conflicts too, and is reported as no concurrent one.
   Transaction writer(session);
   insert(writer, test::intTuple(3, 1));
   expectViolation(writer, 3, 2, plainViolation);
}

TEST_P(PartitionIndexKindTest, ManyKeysStayFoundAcrossTheIndexGrowing) {
   generate({{{0}, ConstraintType::PrimaryKey}}, true);
   {
      Transaction writer(session);
      for (int64_t key = 0; key < 300; ++key) insert(writer, test::intTuple(key * 7919, std::nullopt));
      finish(writer, true);
   }
   EXPECT_EQ(entries(0), 300u);
   for (int64_t key : {0, 1, 150, 299}) expectViolation(key * 7919, 1);
   insertCommitted(-1, 1);
}

TEST_P(PartitionIndexKindTest, NullKeysNeverConflict) {
   generate({{{1}, ConstraintType::Unique}}, false);
   insertCommitted(1, std::nullopt);
   insertCommitted(2, std::nullopt);
   insertCommitted(3, 5);
   expectViolation(4, 5);
   EXPECT_EQ(entries(0), 3u);
}

TEST_P(PartitionIndexKindTest, TwoColumnKeysAreComparedWholeNeverOnAPrefix) {
   generate({{{0, 1}, ConstraintType::Unique}}, false);
   insertCommitted(1, 1);
   insertCommitted(1, 2);
   insertCommitted(2, 1);
   insertCommitted(1, std::nullopt);
   insertCommitted(1, std::nullopt);
   expectViolation(1, 1);
   expectViolation(2, 1);
}

TEST_P(PartitionIndexKindTest, AnIndexWithoutConstraintIsKeptButNotChecked) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logged(logConstraintCheck, true);
   generate({{{0}, ConstraintType::PrimaryKey}, {{1}, ConstraintType::None}}, true);
   insertCommitted(1, 7);
   insertCommitted(2, 7);
   EXPECT_EQ(entries(1), 2u);
   std::vector<std::pair<std::string, bool>> logged_;
   for (const auto& record : capture.records("constraint-check")) {
      const JSONNode& value = record->findChild("v");
      logged_.emplace_back(value.findChild("index-name").readString(), value.findChild("checked").readBool());
   }
   EXPECT_EQ(logged_, (std::vector<std::pair<std::string, bool>>{{"Partition_t_Index0", true}, {"Partition_t_Index1", false}, {"t_fkey_*", false}}));
}

TEST_P(PartitionIndexKindTest, ADeletedKeyCanBeInsertedAgain) {
   generate({{{0}, ConstraintType::PrimaryKey}}, true);
   uint64_t tid = insertCommitted(1, 1);
   {
      Transaction writer(session);
      remove(writer, tid);
      finish(writer, true);
   }
   uint64_t again = insertCommitted(1, 2);
   expectViolation(1, 3);
   // Within one transaction too: its own delete frees the key for its insert.
   Transaction writer(session);
   remove(writer, again);
   insert(writer, test::intTuple(1, 4));
   finish(writer, true);
}

TEST_P(PartitionIndexKindTest, ARolledBackInsertLeavesNoIndexEntry) {
   generate({{{0}, ConstraintType::PrimaryKey}}, true);
   insertCommitted(1, 1);
   {
      Transaction writer(session);
      insert(writer, test::intTuple(7, 1));
      EXPECT_EQ(entries(0), 2u);
      finish(writer, false);
   }
   EXPECT_EQ(entries(0), 1u);
   insertCommitted(7, 2);
}

TEST_P(PartitionIndexKindTest, AnUncommittedKeyOfAnotherTransactionConflicts) {
   generate({{{0}, ConstraintType::PrimaryKey}}, true);
   // Past the first transaction id, uncommitted ids carry the top bit that the error reads.
   insertCommitted(1, 1);
   Transaction first(session);
   insert(first, test::intTuple(9, 1));
   Transaction second(session);
   expectViolation(second, 9, 2, "unique constraint violation with uncommitted, concurrent transaction");
}

TEST_P(PartitionIndexKindTest, TheIndexIsRebuiltFromTheLiveRows) {
   generate({{{0}, ConstraintType::PrimaryKey}}, true);
   insertCommitted(1, 1);
   uint64_t tid = insertCommitted(2, 1);
   insertCommitted(3, 1);
   {
      Transaction writer(session);
      remove(writer, tid);
      finish(writer, true);
   }
   test::runOnVMThread([&] {
      data().finalizeAllVersions();
      data().populateIndex(1);
   });
   EXPECT_EQ(entries(0), 2u);
   expectViolation(1, 2);
   expectViolation(3, 2);
   insertCommitted(2, 2);
}

// The stored keys of a radix tree: k (bigint) big-endian with the sign flipped, v (nullable integer) likewise
// with a flag byte (0 NULL, 1 present) counted only when the 4 bytes are all zero, then the row big-endian.
TEST_F(PartitionIndexTest, RadixKeysFoldSoThatTheirBytesOrderLikeTheValues) {
   kind = PhysicalIndexType::RadixTree;
   generate({{{0, 1}, ConstraintType::Unique}}, false);
   using Bytes = std::vector<uint8_t>;
   struct Case {
      int64_t k;
      std::optional<int32_t> v;
      Bytes key;
   };
   const Case cases[] = {
      {-1, 5, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 5}},
      {0, -1, {0x80, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}},
      {1, std::nullopt, {0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {2, INT32_MIN, {0x80, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
      {3, 0, {0x80, 0, 0, 0, 0, 0, 0, 3, 0x80, 0, 0, 0}},
   };
   const auto* radix = dynamic_cast<const RadixTreeIndex*>(generator->getIndexes().at(0).get());
   ASSERT_NE(radix, nullptr);
   ASSERT_EQ(radix->maxKeyLength, std::optional<uint32_t>(9 + 5 + 8));
   for (const Case& c : cases) {
      uint64_t tid = insertCommitted(c.k, c.v);
      Bytes expected = c.key;
      for (int shift = 56; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(tid >> shift));
      std::array<uint8_t, RadixTreeIndex::keyBufferLength> buffer{};
      uint8_t* key = nullptr;
      test::runOnVMThread([&] { key = run<uint8_t*>(radix->getFoldKeyFunction(), memory, tid, buffer.data()); });
      ASSERT_EQ(key, buffer.data());
      EXPECT_EQ(Bytes(key, key + expected.size()), expected) << c.k;
   }
   EXPECT_EQ(entries(0), std::size(cases));
}

// Dropping the first of two indexes: the new code's index 0 is the old index 1, moved over with its entries,
// and the partition's rows go with them.
TEST_F(PartitionIndexTest, MigratingIndexesAfterTheFirstIsDroppedMovesTheSecondIntoItsPlace) {
   generate({{{0}, ConstraintType::PrimaryKey}, {{1}, ConstraintType::Unique}}, true);
   insertCommitted(1, 10);
   insertCommitted(2, 20);
   insertCommitted(3, std::nullopt);

   Relation changed{test::partitionTestTableId, 1, 1, "t", 0};
   changed.attributes = relation.attributes;
   changed.type = RelationType::ColumnDynamic;
   changed.constraints = {relation.constraints[1]};
   changed.secondaryIndexes = {relation.secondaryIndexes[0]};
   changed.secondaryIndexes[0].constraint = 0;
   SchemaChangeInfo change;
   change.kind = SchemaChangeInfo::IndexDropped;
   change.droppedIndex = 0;
   Successor successor(*this, changed, change);
   ASSERT_EQ(successor.generator.getIndexes().size(), 1u);
   EXPECT_EQ(successor.generator.getIndexes()[0]->keyColumns, std::vector<uint32_t>{1});
   test::runOnVMThread([&] { successor.generator.alterTable(memory, successor.fresh.get(), change); });

   auto& moved = successor.data();
   EXPECT_EQ(moved.size, 3u);
   EXPECT_EQ(reinterpret_cast<norda::HashIndex*>(moved.indexStructure(0))->getEntryCount(), 3u);
   // The previous object holds the new code's empty structure in the moved index's place.
   EXPECT_EQ(entries(1), 0u);
   *database->getPartitionSlot(0, test::partitionTestTableId) = reinterpret_cast<norda::Partition*>(successor.fresh.get());
   {
      Transaction writer(session);
      writer.prepareUndoLogging(*database, test::partitionTestTableId);
      auto tuple = test::intTuple(1, 20);
      writer.prepareInsert(tuple.size(), *database, test::partitionTestTableId);
      try {
         run<uint64_t>(successor.generator.insertPartitionVersioned, static_cast<void*>(successor.fresh.get()), tuple.data(), &writer, uint32_t{0});
         ADD_FAILURE();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("23505"));
      }
   }
   *database->getPartitionSlot(0, test::partitionTestTableId) = reinterpret_cast<norda::Partition*>(memory);
}

// Filling the added unique index from rows that hold a value of v twice is refused, and the previous object
// keeps its rows and its primary key's entries; NULLs repeat no key.
struct UniqueFillCase {
   const char* name;
   std::vector<std::optional<int32_t>> values;
   bool refused;
};

class UniqueIndexFillTest : public PartitionIndexTest, public testing::WithParamInterface<UniqueFillCase> {
   protected:
   // changed: the table with the primary key on k and a unique index on v added.
   void describeUniqueValuesAdded(Relation& changed) const {
      changed.attributes = relation.attributes;
      changed.type = RelationType::ColumnDynamic;
      changed.primaryKey = relation.primaryKey;
      changed.constraints = relation.constraints;
      changed.constraints.push_back({20, "v_key", false, ConstraintType::Unique, {1}});
      Relation::Index index;
      index.type = PhysicalIndexType::Hash;
      index.attributes = {1};
      index.constraint = static_cast<int32_t>(changed.constraints.size() - 1);
      changed.secondaryIndexes = {index};
   }
};

TEST_P(UniqueIndexFillTest, ARepeatedKeyIsRefusedAndThePreviousObjectStays) {
   const UniqueFillCase& c = GetParam();
   generate({{{0}, ConstraintType::PrimaryKey}}, true);
   for (size_t i = 0; i < c.values.size(); ++i) insertCommitted(static_cast<int64_t>(i + 1), c.values[i]);
   SchemaChangeInfo change;
   change.kind = SchemaChangeInfo::IndexAdded;
   Relation changed{test::partitionTestTableId, 1, 1, "t", 0};
   describeUniqueValuesAdded(changed);
   Successor added(*this, changed, change);
   try {
      test::runOnVMThread([&] { added.generator.alterTable(memory, added.fresh.get(), change); });
      EXPECT_FALSE(c.refused);
      EXPECT_EQ(added.data().size, c.values.size());
      EXPECT_EQ(reinterpret_cast<norda::HashIndex*>(added.data().indexStructure(1))->getEntryCount(), c.values.size());
      // The handover undone, as when the statement's record cannot be written.
      test::runOnVMThread([&] { added.generator.undoHandover(memory, added.fresh.get(), change); });
   } catch (const RuntimeException& error) {
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(error.state, makeSqlstate("23505"));
      EXPECT_STREQ(error.message.original(), plainViolation);
   }
   // Refused or undone: the previous object holds the rows and the primary key's entries, the new one nothing.
   EXPECT_EQ(added.data().size, 0u);
   EXPECT_EQ(data().size, c.values.size());
   EXPECT_EQ(entries(0), c.values.size());
   expectViolation(1, 5);
   insertCommitted(static_cast<int64_t>(c.values.size() + 1), 7);
   EXPECT_EQ(entries(0), c.values.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, UniqueIndexFillTest,
                         testing::Values(UniqueFillCase{"RepeatedValue", {7, 8, 7}, true},
                                         UniqueFillCase{"RepeatedNulls", {7, std::nullopt, std::nullopt}, false},
                                         UniqueFillCase{"DistinctValues", {7, 8, 9}, false}),
                         [](const testing::TestParamInfo<UniqueFillCase>& info) { return std::string(info.param.name); });

// The comparisons of a search key (k, v) with the stored rows (5, 7), (5, NULL) and (3, 9), and the packed keys
// of the index on (k, v), through generated functions; -1, 0 and 1 stand for less, equal and greater.
class KeyComparisonTest : public PartitionIndexTest {
   protected:
   struct Flags {
      bool nullsFirst, withSearchRow, compareRows;
   };
   static constexpr std::array<Flags, 6> flagSets{{{false, false, false}, {true, false, false}, {false, true, false},
                                                   {true, true, false}, {false, true, true}, {false, false, true}}};

   void SetUp() override {
      relation.constraints.push_back({10, "c0", false, ConstraintType::Unique, {0, 1}});
      Relation::Index index;
      index.attributes = {0, 1};
      index.constraint = 0;
      relation.secondaryIndexes.push_back(index);
      generateAndInitialise({Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Integer, true))},
                            RelationType::ColumnDynamic, [&](CodeGen& codegen) {
                               for (size_t f = 0; f < flagSets.size(); ++f) generateComparison(codegen, f, false);
                               generateComparison(codegen, 2, true);
                               generateComparison(codegen, 4, true);
                               generateRoundTrip(codegen);
                            });
      insertCommitted(5, 7);
      insertCommitted(5, std::nullopt);
      insertCommitted(3, 9);
   }

   // (partition, row, k, v, v is NULL, search row) -> int64.
   void generateComparison(CodeGen& codegen, size_t flagSet, bool equality) {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      values::RawValue p, row, k, v, vNull, searchRow;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p}, {ir::Type::Int64, "row", &row},
                                             {ir::Type::Int64, "k", &k}, {ir::Type::Int32, "v", &v}, {ir::Type::Int1, "vNull", &vNull},
                                             {ir::Type::Int64, "searchRow", &searchRow}};
      FunctionHelper helper(codegen, "compare", ir::Type::Int64, parameters);
      const Flags& flags = flagSets[flagSet];
      ScanAccess scan(p, *generator, {0, 1});
      const std::vector<SqlValue> key{{k, {}, Type(TypeTag::BigInt, false)}, {v, vNull, Type(TypeTag::Integer, true)}};
      const uint32_t attributes[] = {0, 1};
      KeyComparator comparator(flags.withSearchRow ? searchRow : values::RawValue{}, key, attributes, scan, flags.compareRows);
      auto answer = [&](ir::BlockId block, int64_t result) {
         codegen.setInsertBlockNoLink(block);
         builder.ret(builder.constInt64(result));
      };
      if (equality) {
         auto [equal, notEqual] = comparator.equals(codegen, row);
         answer(equal, 0);
         answer(notEqual, 1);
      } else {
         auto [less, equal, greater] = comparator.compare(codegen, row, flags.nullsFirst);
         answer(less, -1);
         answer(equal, 0);
         answer(greater, 1);
      }
      (equality ? (flagSet == 2 ? equals : equalsByRow) : comparisons[flagSet]).finishFrom(helper);
   }

   // (k, v, v is NULL, count) -> the packed key's k when count is 1, else its v (-1 for NULL).
   void generateRoundTrip(CodeGen& codegen) {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      values::RawValue k, v, vNull, count;
      const FunctionArgument parameters[] = {{ir::Type::Int64, "k", &k}, {ir::Type::Int32, "v", &v}, {ir::Type::Int1, "vNull", &vNull},
                                             {ir::Type::Int64, "count", &count}};
      FunctionHelper helper(codegen, "roundTrip", ir::Type::Int64, parameters);
      const IndexLogic& index = *generator->getIndexes()[0];
      const std::vector<SqlValue> key{{k, {}, Type(TypeTag::BigInt, false)}, {v, vNull, Type(TypeTag::Integer, true)}};
      values::RawValue prefix = index.buildKey(codegen, std::span(key).first(1));
      values::RawValue whole = index.buildKey(codegen, key);
      ir::IRValue first = index.loadKey(codegen, prefix, 1)[0].data.value;
      SqlValue second = index.loadKey(codegen, whole, 2)[1];
      EXPECT_EQ(second.type, Type(TypeTag::Integer, true));
      ir::IRValue loaded = builder.select(second.nullIndicator.value, builder.constInt64(-1), builder.sext(second.data.value, ir::Type::Int64));
      builder.ret(builder.select(builder.eq(count.value, builder.constInt64(1)), first, loaded));
      roundTrip.finishFrom(helper);
   }

   int64_t compare(size_t flagSet, uint64_t row, int64_t k, std::optional<int32_t> v, uint64_t searchRow = 0) {
      return run<int64_t>(comparisons[flagSet], partition(), row, k, v.value_or(0), !v.has_value(), searchRow);
   }

   std::array<GeneratedFunction, flagSets.size()> comparisons;
   GeneratedFunction equals, equalsByRow, roundTrip;
};

TEST_F(KeyComparisonTest, KeysCompareColumnByColumnWithNullsLastUnlessFirst) {
   struct Case {
      size_t flags;
      uint64_t row;
      int64_t k;
      std::optional<int32_t> v;
      uint64_t searchRow;
      int64_t expected;
   };
   const Case cases[] = {
      {0, 0, 5, 7, 0, 0},            {0, 0, 4, 7, 0, -1},           {0, 0, 6, 0, 0, 1},            {0, 0, 5, 6, 0, -1},
      {0, 2, 3, 9, 0, 0},            {0, 2, 5, 0, 0, 1},
      // A NULL search value against a stored value, and a stored NULL against a search value.
      {0, 0, 5, std::nullopt, 0, 1}, {1, 0, 5, std::nullopt, 0, -1}, {0, 1, 5, 7, 0, -1},           {1, 1, 5, 7, 0, 1},
      // Two NULLs: "greater" without a search row, else by the rows, a smaller search row "less".
      {0, 1, 5, std::nullopt, 0, 1}, {2, 1, 5, std::nullopt, 0, -1}, {2, 1, 5, std::nullopt, 1, 0}, {3, 1, 5, std::nullopt, 2, 1},
      // Equal keys told apart by the rows: a stored row below the search row is "less".
      {4, 0, 5, 7, 0, 0},            {4, 0, 5, 7, 1, -1},           {4, 2, 3, 9, 1, 1},            {4, 0, 4, 7, 1, -1},
      // Rows to compare but no search row: the keys alone decide.
      {5, 0, 5, 7, 0, 0},            {5, 0, 4, 7, 0, -1},           {5, 2, 5, 0, 0, 1},
   };
   for (const Case& c : cases)
      EXPECT_EQ(compare(c.flags, c.row, c.k, c.v, c.searchRow), c.expected)
         << "flags " << c.flags << " row " << c.row << " key " << c.k << "," << (c.v ? std::to_string(*c.v) : "NULL");
}

TEST_F(KeyComparisonTest, EqualityIsNullSafeAndWithRowsOnlyForTheSameRow) {
   auto equal = [&](const GeneratedFunction& f, uint64_t row, int64_t k, std::optional<int32_t> v, uint64_t searchRow) {
      return run<int64_t>(f, partition(), row, k, v.value_or(0), !v.has_value(), searchRow) == 0;
   };
   EXPECT_TRUE(equal(equals, 0, 5, 7, 9));
   EXPECT_TRUE(equal(equals, 1, 5, std::nullopt, 9));
   EXPECT_FALSE(equal(equals, 1, 5, 7, 9));
   EXPECT_FALSE(equal(equals, 0, 5, std::nullopt, 9));
   // Never a match on the first column alone.
   EXPECT_FALSE(equal(equals, 0, 5, 8, 9));
   EXPECT_TRUE(equal(equalsByRow, 0, 5, 7, 0));
   EXPECT_FALSE(equal(equalsByRow, 0, 5, 7, 1));
}

TEST_F(KeyComparisonTest, PackedKeysReadBackWholeAndAsAPrefix) {
   EXPECT_EQ(run<int64_t>(roundTrip, int64_t{-42}, int32_t{17}, false, int64_t{1}), -42);
   EXPECT_EQ(run<int64_t>(roundTrip, int64_t{-42}, int32_t{17}, false, int64_t{2}), 17);
   EXPECT_EQ(run<int64_t>(roundTrip, int64_t{8}, int32_t{17}, true, int64_t{2}), -1);
}

}
}
