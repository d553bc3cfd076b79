// Tests of the keys that the code of column-layout tables checks: a primary key's index holds after a save,
// after the redo log is replayed and across an index added and dropped; a foreign key's row is taken when the referenced table's primary key holds a
// row it sees with the key, refused with 23503 otherwise, an assumed key is not looked up, and the referencing
// code is made anew when the referenced table's code is.
#include "cts/codegen/partition/Partition.hpp"
#include "cts/compiler/DdlReplay.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/index/HashIndex.hpp"
#include "rts/runtime/DataPartition.hpp"
#include "test/cts/compiler/TableCodeTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

class TableKeys : public test::TableCodeTest {
   protected:
   TableKeys() : TableCodeTest(RelationType::ColumnDynamic) {}

   // The referenced table p with a hash primary key on k, and c whose column k references it through a key
   // added to its definition (SQL does not declare foreign keys yet), its code made anew.
   void createTables(bool assumed) {
      create(1);
      execute("CREATE TABLE p (k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash)");
      createTable("c");
      Relation::ForeignKey key;
      key.oid = catalog().acquireOid(OidType::Other, 0);
      key.assumed = assumed;
      key.attributes = {0};
      key.references = tableId("p");
      table("c").foreignKeys.push_back(key);
      table("p").addReverseDependency({SchemaEntryKind::Table, static_cast<uint32_t>(tableId("c"))});
      codegen::SchemaChangeInfo change;
      ddl([&] { Schema::generateCompileCodeAndMigrate(*transaction, table("c"), *database, &change); });
   }
   // The insert into c in a transaction of its own is refused with the foreign-key violation.
   void expectRefused(int64_t key) {
      Transaction other(*session);
      try {
         insertInto(other, tableId("c"), generated("c"), key, 1);
         ADD_FAILURE() << key;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("23503"));
         EXPECT_STREQ(error.message.original(), "foreign key constraint violation");
      }
   }

   void expectKeyHeldAfterReopening(bool saved);

   test::ScopedSetting<bool> storageOptions{storageOptionsFeature, true};
   test::ScopedSetting<bool> indexes{indexCreationFeature, true};
};

// The primary key's index is rebuilt when the saved partition is read (saved), or filled by the inserts that
// the redo log replays.
void TableKeys::expectKeyHeldAfterReopening(bool saved) {
   DdlReplayInstallation replay(globals);
   onVM([&] {
      create(1, !saved);
      if (!saved) database->save(0);
      execute("CREATE TABLE p (k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash)");
      insert("p", 1, 1);
      insert("p", 2, std::nullopt);
      commit();
      if (saved) database->save(0);
      reopen(DatabaseAccessMode::ReadWrite, !saved);
      {
         Transaction other(*session);
         try {
            insertInto(other, tableId("p"), generated("p"), 2, 5);
            ADD_FAILURE();
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("23505"));
         }
      }
      insert("p", 3, 3);
      commit();
      EXPECT_EQ(size("p", 0), 3u);
   });
}

TEST_F(TableKeys, APrimaryKeyHoldsAfterASave) {
   expectKeyHeldAfterReopening(true);
}

TEST_F(TableKeys, APrimaryKeyHoldsAfterTheRedoLogIsReplayed) {
   expectKeyHeldAfterReopening(false);
}

// An index added to an indexed table is filled from its rows and the primary key's entries move over; when it
// is dropped again the primary key's index stays with them.
TEST_F(TableKeys, AddedAndDroppedIndexesKeepThePrimaryKeysEntries) {
   onVM([&] {
      create(1);
      execute("CREATE TABLE p (k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash)");
      insert("p", 1, 1);
      insert("p", 2, 1);
      insert("p", 3, std::nullopt);
      commit();
      SchemaObjectId id = tableId("p");
      auto entries = [&](uint32_t index) {
         auto* partition = static_cast<DataPartition*>(partitionOf("p", 0));
         return reinterpret_cast<norda::HashIndex*>(partition->indexStructure(index))->getEntryCount();
      };
      auto expectDuplicateRefused = [&] {
         Transaction other(*session);
         try {
            insertInto(other, id, generated("p"), 2, 5);
            ADD_FAILURE();
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("23505"));
         }
      };
      ddl([&] { catalog().addIndex(*transaction, id, "p_v", {"v"}, {{"indextype", "hash"}}, false); });
      commit();
      EXPECT_EQ(entries(0), 3u);
      EXPECT_EQ(entries(1), 3u);
      expectDuplicateRefused();
      ddl([&] { catalog().dropIndex(*transaction, id, "p_v"); });
      commit();
      EXPECT_EQ(entries(0), 3u);
      expectDuplicateRefused();
      insert("p", 4, 1);
      commit();
      EXPECT_EQ(entries(0), 4u);
   });
}

// A unique constraint added over rows that hold its key twice is refused; the rows and the table stay as they were.
TEST_F(TableKeys, AUniqueIndexOverDuplicateRowsIsRefusedAndTheRowsStay) {
   onVM([&] {
      create(1);
      execute("CREATE TABLE p (k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash)");
      insert("p", 1, 7);
      insert("p", 2, 7);
      commit();
      size_t indexes = table("p").secondaryIndexes.size();
      size_t uniques = table("p").constraints.size();
      try {
         execute("ALTER TABLE p ADD UNIQUE (v)");
         ADD_FAILURE();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("23505")) << error.message.original();
      }
      EXPECT_EQ(table("p").secondaryIndexes.size(), indexes);
      EXPECT_EQ(table("p").constraints.size(), uniques);
      EXPECT_EQ(size("p", 0), 2u);
      EXPECT_EQ(row("p", 0, 0), std::make_optional(std::make_pair(int64_t{1}, std::optional<int32_t>(7))));
      EXPECT_EQ(row("p", 0, 1), std::make_optional(std::make_pair(int64_t{2}, std::optional<int32_t>(7))));
      insert("p", 3, 7);
      commit();
      EXPECT_EQ(size("p", 0), 3u);
   });
}

TEST_F(TableKeys, RowsAreTakenOnlyWhenTheReferencedKeyIsThere) {
   onVM([&] {
      test::LogCapture capture;
      test::ScopedSetting<bool> logged(codegen::logConstraintCheck, true);
      createTables(false);
      std::vector<std::string> validations;
      for (const auto& record : capture.records("fk-check")) {
         const JSONNode& value = record->findChild("v");
         EXPECT_EQ(value.findChild("fk-name").readString(), "c_fkey_");
         validations.push_back(value.findChild("validation").readString());
      }
      EXPECT_EQ(validations, std::vector<std::string>{"checked"});
      insert("p", 1, 1);
      insert("p", 2, std::nullopt);
      commit();
      insert("c", 1, 10);
      insert("c", 2, 20);
      insert("c", 1, 30);
      commit();
      expectRefused(3);
      // A key the transaction itself inserted is seen; one of another, uncommitted transaction is not.
      insert("p", 4, 4);
      insert("c", 4, 40);
      expectRefused(4);
      commit();
      EXPECT_EQ(size("c", 0), 4u);
   });
}

TEST_F(TableKeys, TheReferencingCodeFollowsTheReferencedTablesCode) {
   onVM([&] {
      createTables(false);
      insert("p", 1, 1);
      commit();
      const TableCode* before = table("c").generatedCode.get();
      execute("ALTER TABLE p ADD COLUMN w integer DEFAULT 3");
      commit();
      EXPECT_NE(table("c").generatedCode.get(), before);
      insert("c", 1, 10);
      commit();
      expectRefused(2);
      // The referenced table stays while a table references it.
      test::Failure dropped = test::failureOf([&] { execute("DROP TABLE p"); });
      EXPECT_EQ(dropped.state, "2BP01") << dropped.message;
      EXPECT_NE(tableId("p"), noSchemaObjectId);
   });
}

TEST_F(TableKeys, AnAssumedKeyIsNotLookedUp) {
   onVM([&] {
      test::LogCapture capture;
      test::ScopedSetting<bool> logged(codegen::logConstraintCheck, true);
      createTables(true);
      auto records = capture.records("fk-check");
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0]->findChild("v").findChild("validation").readString(), "unchecked");
      insert("c", 7, 7);
      commit();
      EXPECT_EQ(size("c", 0), 1u);
   });
}

}
}
