// Tests of a table's generated code through its life: CREATE TABLE generates and compiles it and creates the
// table's partition objects, rows inserted through the generated insert are saved with the database and read
// back after it is reopened or replayed from the redo log of an unsaved database, a rollback undoes them
// through the table's version functions, the code is machine code made once for each definition of the table,
// DROP TABLE frees the partitions and the code, a read-only database
// gets the functions that read, and a table whose code cannot be made leaves the catalog as it was; for the
// tables of both layouts.
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/compiler/TableCodeTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace norda {
namespace {

class TableLife : public test::TableCodeTest, public testing::WithParamInterface<RelationType> {
   protected:
   TableLife() : TableCodeTest(GetParam()) {}
};

TEST_P(TableLife, RowsInsertedThroughTheGeneratedInsertAreSavedAndReadBackAfterReopening) {
   onVM([&] {
      create(1);
      createTable("t");
      ASSERT_NE(table("t").code, nullptr);
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(insert("t", 11, 1), 0u);
      EXPECT_EQ(insert("t", 22, std::nullopt), 1u);
      commit();
      database->save();
      reopen();
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(size("t", 0), 2u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{11}, std::optional<int32_t>{1}));
      EXPECT_EQ(row("t", 0, 1), std::make_pair(int64_t{22}, std::optional<int32_t>{}));
      // The reopened table takes further rows after the stored ones.
      EXPECT_EQ(insert("t", 33, 3), 2u);
      commit();
      EXPECT_EQ(row("t", 0, 2), std::make_pair(int64_t{33}, std::optional<int32_t>{3}));
   });
}

// A rollback undoes the insert through the table's version functions, which the catalog took from its code.
TEST_P(TableLife, ARolledBackInsertIsRemovedThroughTheTablesVersionFunctions) {
   onVM([&] {
      create(1);
      createTable("t");
      insert("t", 1, 1);
      commit();
      EXPECT_EQ(insert("t", 2, 2), 1u);
      transaction->rollback();
      transaction.emplace(*session);
      // Undoing the insert removed the last row: the partition ends after the committed one.
      EXPECT_EQ(size("t", 0), 1u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{1}, std::optional<int32_t>{1}));
      database->save();
      reopen();
      EXPECT_EQ(size("t", 0), 1u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{1}, std::optional<int32_t>{1}));
   });
}

// A database that was not saved after its changes gets them back from its redo log: the replayed CREATE TABLE
// generates the table's code and partition objects, and the replayed insert writes the row through them.
TEST_P(TableLife, TheRedoLogReplaysTheTableAndItsRowsIntoTheGeneratedCode) {
   DdlReplayInstallation replay(globals);
   onVM([&] {
      create(1, true);
      database->save();
      createTable("t");
      insert("t", 8, 9);
      commit();
      reopen(DatabaseAccessMode::ReadWrite, true);
      ASSERT_NE(tableId("t"), noSchemaObjectId);
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(size("t", 0), 1u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{8}, std::optional<int32_t>{9}));
   });
}

// Replayed rows carry no versions, so no finalization packs their blocks: the replay packs the full ones as a
// load does, the save the last one, and the table is sampled anew before the save, whose file keeps both.
TEST_P(TableLife, ReplayedRowsArePackedIntoCompressedBlocksAndSampledBeforeTheSave) {
   if (!isBlock()) GTEST_SKIP() << "only block partitions keep compressed blocks";
   DdlReplayInstallation replay(globals);
   constexpr uint64_t rows = 2 * BlockPartition::blockSize + 5;
   onVM([&] {
      create(1, true);
      database->save();
      createTable("t");
      for (uint64_t k = 0; k < rows; ++k) insert("t", static_cast<int64_t>(k), static_cast<int32_t>(k % 7));
      commit();
      reopen(DatabaseAccessMode::ReadWrite, true);
      auto checkReplayed = [&](const char* when) {
         SCOPED_TRACE(when);
         auto* stored = static_cast<BlockPartition*>(partitionOf("t", 0));
         ASSERT_NE(stored, nullptr);
         ASSERT_EQ(stored->size, rows);
         for (uint64_t b = 0; b < stored->blocks.recordCount(); ++b)
            EXPECT_EQ(stored->blocks.record(b).state, BlockPartition::BlockInfo::Compressed) << "block " << b;
         const SampleHeader* sample = table("t").tableSample.getSample();
         ASSERT_NE(sample, nullptr);
         EXPECT_EQ(sample->estimatedTableSize, rows);
         EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{0}, std::optional<int32_t>{0}));
         EXPECT_EQ(row("t", 0, rows - 1), std::make_pair(static_cast<int64_t>(rows - 1), std::optional<int32_t>{(rows - 1) % 7}));
      };
      checkReplayed("after the replay");
      // The replay's save holds the packed blocks and the sample: opening the file alone finds them.
      reopen();
      checkReplayed("after reopening the saved file");
   });
}

// A table without partition key lives in its home partition, its id modulo the partition count; tuple ids
// carry that partition in their top bits (3 of them for 4 partitions).
TEST_P(TableLife, EachTableOfSeveralPartitionsHasItsObjectInItsHomePartition) {
   onVM([&] {
      create(4);
      const char* names[] = {"a", "b", "c"};
      for (const char* name : names) createTable(name);
      for (const char* name : names) {
         uint32_t home = tableId(name) % 4;
         for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(partitionOf(name, p) != nullptr, p == home) << name << " in " << p;
         EXPECT_EQ(insert(name, home, 7), uint64_t{home} << 61) << name;
      }
      commit();
      database->save();
      reopen();
      EXPECT_EQ(database->getPartitionCount(), 4u);
      for (const char* name : names) {
         uint32_t home = tableId(name) % 4;
         for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(partitionOf(name, p) != nullptr, p == home) << name << " in " << p;
         EXPECT_EQ(row(name, home, 0), std::make_pair(int64_t{home}, std::optional<int32_t>{7})) << name;
      }
   });
}

// A table with a partition key has an object in every partition. Each row goes to the partition of its key, the
// run time's hash of the key modulo the partition count (the reference here), and its tuple id carries that
// partition; the rows stay there when the database is saved and reopened, and DROP TABLE frees every partition.
TEST_P(TableLife, ATableWithAPartitionKeyPlacesEachRowInThePartitionOfItsKey) {
   test::ScopedSetting<bool> storage(storageOptionsFeature, true);
   test::ScopedSetting<bool> partitioned(tablePartitionedFeature, true);
   onVM([&] {
      create(4);
      execute("CREATE TABLE t (k bigint NOT NULL, v integer) WITH (partitionkey = 'k')");
      const SchemaObjectId id = tableId("t");
      for (uint32_t p = 0; p < 4; ++p) EXPECT_NE(partitionOf("t", p), nullptr) << p;
      auto partitionOfKey = [](int64_t key) {
         const std::vector<norda::SqlValue> values{norda::SqlValue::fromInteger(key, Type(TypeTag::BigInt, true))};
         return static_cast<uint32_t>(norda::SqlValue::hashValues(values, {nullptr})) % 4;
      };
      std::vector<uint64_t> rows(4, 0);
      for (int64_t key = -20; key < 20; ++key) {
         uint32_t expected = partitionOfKey(key);
         EXPECT_EQ(insert("t", key, static_cast<int32_t>(key)), (uint64_t{expected} << 61) | rows[expected]++) << key;
      }
      EXPECT_GT(std::count_if(rows.begin(), rows.end(), [](uint64_t n) { return n > 0; }), 1);
      commit();
      database->save();
      reopen();
      for (uint32_t p = 0; p < 4; ++p) {
         ASSERT_NE(partitionOf("t", p), nullptr) << p;
         EXPECT_EQ(size("t", p), rows[p]) << p;
         for (uint64_t r = 0; r < rows[p]; ++r) {
            auto stored = row("t", p, r);
            ASSERT_TRUE(stored) << p << " " << r;
            EXPECT_EQ(partitionOfKey(stored->first), p) << stored->first;
            EXPECT_EQ(stored->second, std::optional<int32_t>(static_cast<int32_t>(stored->first)));
         }
      }
      execute("DROP TABLE t");
      for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(database->findPartition(p, id), nullptr) << p;
   });
}

TEST_P(TableLife, DropTableFreesThePartitionsAndTheCode) {
   onVM([&] {
      create(1);
      createTable("gone");
      createTable("kept");
      SchemaObjectId gone = tableId("gone");
      insert("gone", 1, 1);
      insert("kept", 2, 2);
      commit();
      database->save();
      execute("DROP TABLE gone");
      EXPECT_EQ(database->findPartition(0, gone), nullptr);
      EXPECT_EQ(catalog().findRelationCode(gone), nullptr);
      EXPECT_EQ(catalog().getRelations()[gone].generatedCode, nullptr);
      database->save();
      reopen();
      EXPECT_EQ(tableId("gone"), noSchemaObjectId);
      EXPECT_EQ(database->findPartition(0, gone), nullptr);
      EXPECT_EQ(row("kept", 0, 0), std::make_pair(int64_t{2}, std::optional<int32_t>{2}));
   });
}

// The table's functions are machine code, made once for each definition of the table: rows and statements do
// not make them again, a change of the columns does, and its code is machine code too.
TEST_P(TableLife, TheCodeIsMachineCodeMadeOnceForEachDefinition) {
   onVM([&] {
      create(1);
      createTable("t");
      auto machineCode = [&] {
         Lambda insert(generated("t").insertFunction.resolve());
         return insert && dynamic_cast<codegen::LLVMBackend*>(&insert.getBackend()) != nullptr;
      };
      EXPECT_TRUE(machineCode());
      const TableCode* made = table("t").generatedCode.get();
      for (int64_t k = 0; k < 3; ++k) insert("t", k, static_cast<int32_t>(k));
      commit();
      createTable("other");
      insert("t", 3, std::nullopt);
      commit();
      EXPECT_EQ(table("t").generatedCode.get(), made);
      execute("ALTER TABLE t ADD COLUMN c integer");
      const TableCode* added = table("t").generatedCode.get();
      EXPECT_NE(added, made);
      EXPECT_TRUE(machineCode());
      // Back to the columns the insert of this fixture writes, by a third definition.
      execute("ALTER TABLE t DROP COLUMN c");
      EXPECT_NE(table("t").generatedCode.get(), added);
      EXPECT_TRUE(machineCode());
      EXPECT_EQ(insert("t", 4, 4), 4u);
      commit();
      for (uint64_t number = 0; number < 5; ++number)
         EXPECT_EQ(row("t", 0, number), std::make_pair(static_cast<int64_t>(number),
            number == 3 ? std::optional<int32_t>{} : std::optional<int32_t>{static_cast<int32_t>(number)})) << number;
   });
}

TEST_P(TableLife, AReadOnlyDatabaseGetsTheFunctionsThatRead) {
   onVM([&] {
      create(1);
      createTable("t");
      const RelationCode& writable = *table("t").code;
      EXPECT_NE(writable.insertUnversioned, nullptr);
      EXPECT_NE(writable.removeUnversioned, nullptr);
      insert("t", 5, 6);
      commit();
      database->save();
      reopen(DatabaseAccessMode::ReadOnly);
      EXPECT_EQ(generated("t").insertFunction.id, codegen::ir::IRFunction::None);
      const RelationCode& readOnly = *table("t").code;
      for (auto written : {readOnly.insertUnversioned == nullptr, readOnly.removeUnversioned == nullptr,
              readOnly.undoRemoveVersioned == nullptr, readOnly.updateAttributes == nullptr, readOnly.prepareInsert == nullptr})
         EXPECT_TRUE(written);
      EXPECT_NE(readOnly.finalizeVersion, nullptr);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{5}, std::optional<int32_t>{6}));
   });
}

// Tables with keys whose code fails to be generated.
TEST_P(TableLife, ATableWhoseCodeCannotBeMadeLeavesTheCatalogAsItWas) {
   test::ScopedSetting<bool> indexes(indexCreationFeature, true);
   onVM([&] {
      create(1);
      SchemaObjectId ns = Schema::userNamespaceId;
      OId nextOid = catalog().acquireOid(OidType::Other, 0);
      catalog().releaseOid(nextOid);
      auto oidDirectory = [&] {
         std::vector<OidReference> entries;
         for (OId oid = 10000; oid < 10400; ++oid) entries.push_back(catalog().resolveOid(oid));
         return entries;
      };
      const std::vector<OidReference> directoryBefore = oidDirectory();
      const char* failing[] = {
         "CREATE TABLE bad (k bigint NOT NULL, v integer UNIQUE)",
         "CREATE TABLE bad (k bigint PRIMARY KEY, v integer, UNIQUE (v, k))",
      };
      for (const char* text : failing) {
         test::FillingTheLogWhileGenerating failingCode(
            [] { throw RuntimeException(makeSqlstate("0A000"), LocalizedString("test", "This code cannot be made.")); },
            test::FillingTheLogWhileGenerating::When::BeforeGenerating);
         test::Failure failure = test::failureOf([&] { execute(text); });
         EXPECT_EQ(failure.state, "0A000") << text;
         EXPECT_EQ(failure.message, "This code cannot be made.") << text;
         EXPECT_EQ(tableId("bad"), noSchemaObjectId) << text;
         for (const char* index : {"bad_v_key", "bad_v_k_key"})
            EXPECT_FALSE(catalog().getNamespaces()[ns].indexNames.lookup(index).found()) << text;
         // The table's OID and those of its indexes and constraints are free again.
         EXPECT_EQ(oidDirectory(), directoryBefore) << text;
      }
      // The next table gets the slot and the OIDs the failed ones had taken, and works.
      createTable("good");
      EXPECT_EQ(tableId("good"), 0u);
      EXPECT_EQ(table("good").oid, nextOid);
      EXPECT_EQ(insert("good", 1, 2), 0u);
   });
}

INSTANTIATE_TEST_SUITE_P(Layouts, TableLife, testing::Values(RelationType::ColumnDynamic, RelationType::Block),
                         [](const testing::TestParamInfo<RelationType>& info) {
                            return info.param == RelationType::Block ? "Block" : "ColumnDynamic";
                         });

}
}
