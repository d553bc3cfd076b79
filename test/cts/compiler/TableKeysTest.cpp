// Tests of the keys that the code of column-layout tables checks: a primary key's index holds after a save,
// after the redo log is replayed and across an index added and dropped, and stays with its rows when a key
// over repeated values is refused or a change's record cannot be written; a foreign key's row is taken when the referenced table's primary key holds a
// row it sees with the key, refused with 23503 otherwise, an assumed key is not looked up, and the referencing
// code is made anew when the referenced table's code is.
#include "cts/codegen/partition/Partition.hpp"
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/index/HashIndex.hpp"
#include "rts/log/RedoLogFormat.hpp"
#include "rts/partition/DataPartition.hpp"
#include "test/cts/compiler/TableCodeTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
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
   // Applies the statement with its record prepared while the other session's commits into the table filler take
   // the log's room as the new code is made; how it failed.
   test::Failure applyWhileTheLogFills(DdlStatement& statement, Session& other, int64_t& fillerRows) {
      test::Failure failure;
      ddl([&] {
         transaction->prepareDDLRecord(catalog(), statement.toDdlRecord(*transaction));
         struct Unwritten {
            Transaction& transaction;
            ~Unwritten() { transaction.dropDDLRecord(); }
         } unwritten{*transaction};
         test::FillingTheLogWhileGenerating filling([&] { fillLog(other, "filler", fillerRows); }, test::FillingTheLogWhileGenerating::When::BeforeGenerating);
         failure = test::failureOf([&] { statement.apply(*transaction); });
      });
      return failure;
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
      if (!saved) database->save();
      execute("CREATE TABLE p (k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash)");
      insert("p", 1, 1);
      insert("p", 2, std::nullopt);
      commit();
      if (saved) database->save();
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

// A unique constraint or a primary key added over rows that hold its key twice is refused (only assumed keys
// are added to a table that exists); the rows, the table and its keys stay as they were.
TEST_F(TableKeys, AUniqueIndexOverDuplicateRowsIsRefusedAndTheRowsStay) {
   onVM([&] {
      create(1);
      execute("CREATE TABLE p (k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash)");
      execute("CREATE TABLE q (k bigint NOT NULL, v integer) WITH (keyindextype = hash)");
      insert("p", 1, 7);
      insert("p", 2, 7);
      insert("q", 1, 7);
      insert("q", 1, 8);
      commit();
      struct Case {
         const char* table;
         const char* statement;
         std::pair<int64_t, std::optional<int32_t>> first, second;
      };
      for (const Case& c : {Case{"p", "ALTER TABLE p ADD UNIQUE (v)", {1, 7}, {2, 7}},
                            Case{"q", "ALTER TABLE q ADD PRIMARY KEY (k)", {1, 7}, {1, 8}}}) {
         SCOPED_TRACE(c.statement);
         size_t indexes = table(c.table).secondaryIndexes.size();
         size_t constraints = table(c.table).constraints.size();
         bool primary = table(c.table).hasPrimaryKey();
         try {
            execute(c.statement);
            ADD_FAILURE();
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("0A000")) << error.message.original();
         }
         EXPECT_EQ(table(c.table).secondaryIndexes.size(), indexes);
         EXPECT_EQ(table(c.table).constraints.size(), constraints);
         EXPECT_EQ(table(c.table).hasPrimaryKey(), primary);
         EXPECT_EQ(size(c.table, 0), 2u);
         EXPECT_EQ(row(c.table, 0, 0), std::make_optional(c.first));
         EXPECT_EQ(row(c.table, 0, 1), std::make_optional(c.second));
         insert(c.table, 3, 7);
         commit();
         EXPECT_EQ(size(c.table, 0), 3u);
      }
   });
}

// A constraint or an index added to the table with a hash primary key whose record cannot be written, because
// another session's commits took the log's room while the new code was made: the statement fails with 53400
// after the rows were handed over and the indexes filled, and the previous object gets them back, the
// primary key's entries with them.
TEST_F(TableKeys, AChangeWhoseRecordCannotBeWrittenGivesTheRowsAndIndexesBack) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::headerSize + 16384);
   test::ScopedFatalEnding fatal;
   onVM([&] {
      create(1, true);
      execute("CREATE TABLE p (k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash)");
      createTable("filler");
      insert("p", 1, 7);
      insert("p", 2, 7);
      insert("p", 3, std::nullopt);
      commit();
      const SchemaObjectId id = tableId("p");
      Session other(globals, SessionId{8});
      other.setAuthenticatedUser({"alice", 0, true});
      other.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
      int64_t fillerRows = 0;
      auto entries = [&] {
         auto* partition = static_cast<DataPartition*>(partitionOf("p", 0));
         return reinterpret_cast<norda::HashIndex*>(partition->indexStructure(0))->getEntryCount();
      };
      auto createIndex = [&] {
         auto made = std::make_unique<CreateIndex>();
         made->name = "p_v";
         made->table = {&catalog(), id};
         made->attributes = {"v"};
         made->options = {{"indextype", "hash"}};
         return std::unique_ptr<DdlStatement>(std::move(made));
      };
      auto addKey = [&] {
         return std::unique_ptr<DdlStatement>(static_cast<DdlStatement*>(test::compileDdl(*transaction, "ALTER TABLE p ADD ASSUMED UNIQUE (v)").release()));
      };
      struct Change {
         const char* kind;
         std::function<std::unique_ptr<DdlStatement>()> make;
      };
      int64_t next = 4;
      for (const Change& change : {Change{"add key", addKey}, Change{"create index", createIndex}}) {
         SCOPED_TRACE(change.kind);
         database->save();
         const std::string before = CatalogDocument::write(catalog());
         std::unique_ptr<DdlStatement> statement = change.make();
         test::Failure failure = applyWhileTheLogFills(*statement, other, fillerRows);
         EXPECT_EQ(failure.state, "53400") << failure.message;
         EXPECT_EQ(CatalogDocument::write(catalog()), before);
         EXPECT_EQ(codegen::Relation::find(catalog(), id), &generated("p"));
         EXPECT_EQ(size("p", 0), static_cast<uint64_t>(next - 1));
         EXPECT_EQ(row("p", 0, 1), std::make_optional(std::make_pair(int64_t{2}, std::optional<int32_t>(7))));
         EXPECT_EQ(entries(), static_cast<uint64_t>(next - 1));
         commit();
         database->save();
         {
            Transaction writer(*session);
            try {
               insertInto(writer, id, generated("p"), 2, 5);
               ADD_FAILURE();
            } catch (const RuntimeException& error) {
               EXPECT_EQ(error.state, makeSqlstate("23505"));
            }
         }
         insert("p", next, 7);
         commit();
         ++next;
         EXPECT_EQ(entries(), static_cast<uint64_t>(next - 1));
      }
   });
}

// The same for a table with a partition key in four partitions: the index's record fails after every partition
// handed its rows over, and every partition gets its rows and primary-key entries back, none keeps the new layout.
TEST_F(TableKeys, AChangeOfAPartitionedTableWhoseRecordCannotBeWrittenGivesEveryPartitionItsRowsBack) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::headerSize + 16384);
   test::ScopedSetting<bool> storage(storageOptionsFeature, true);
   test::ScopedSetting<bool> partitioned(tablePartitionedFeature, true);
   test::ScopedFatalEnding fatal;
   onVM([&] {
      create(4, true);
      execute("CREATE TABLE p (k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash, partitionkey = 'k')");
      createTable("filler");
      std::vector<uint64_t> rows(4, 0);
      for (int64_t key = 1; key <= 12; ++key) ++rows[insert("p", key, 7) >> 61];
      commit();
      ASSERT_GT(std::count_if(rows.begin(), rows.end(), [](uint64_t n) { return n > 0; }), 1);
      const SchemaObjectId id = tableId("p");
      Session other(globals, SessionId{8});
      other.setAuthenticatedUser({"alice", 0, true});
      other.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
      int64_t fillerRows = 0;
      auto entries = [&](uint32_t partition) {
         auto* object = static_cast<DataPartition*>(partitionOf("p", partition));
         return reinterpret_cast<norda::HashIndex*>(object->indexStructure(0))->getEntryCount();
      };
      database->save();
      const std::string before = CatalogDocument::write(catalog());
      auto made = std::make_unique<CreateIndex>();
      made->name = "p_v";
      made->table = {&catalog(), id};
      made->attributes = {"v"};
      made->options = {{"indextype", "hash"}};
      std::unique_ptr<DdlStatement> statement(std::move(made));
      test::Failure failure = applyWhileTheLogFills(*statement, other, fillerRows);
      EXPECT_EQ(failure.state, "53400") << failure.message;
      EXPECT_EQ(CatalogDocument::write(catalog()), before);
      EXPECT_EQ(codegen::Relation::find(catalog(), id), &generated("p"));
      for (uint32_t partition = 0; partition < 4; ++partition) {
         EXPECT_EQ(size("p", partition), rows[partition]) << partition;
         EXPECT_EQ(entries(partition), rows[partition]) << partition;
      }
      commit();
      // Every key is still found in its partition's primary key.
      for (int64_t key = 1; key <= 12; ++key) {
         Transaction writer(*session);
         EXPECT_EQ(test::failureOf([&] { insertInto(writer, id, generated("p"), key, 5); }).state, "23505") << key;
      }
   });
}

// Dropping a column before the key's column renumbers the key; the copied rows enter the new index and the key
// keeps refusing repeats.
TEST_F(TableKeys, AColumnDroppedBeforeTheKeyKeepsTheKey) {
   onVM([&] {
      create(1);
      execute("CREATE TABLE q (a integer, k bigint PRIMARY KEY, v integer) WITH (keyindextype = hash)");
      commit();
      execute("ALTER TABLE q DROP COLUMN a");
      commit();
      insert("q", 1, std::nullopt);
      commit();
      try {
         Transaction other(*session);
         insertInto(other, tableId("q"), generated("q"), 1, std::nullopt);
         ADD_FAILURE();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("23505"));
      }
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
