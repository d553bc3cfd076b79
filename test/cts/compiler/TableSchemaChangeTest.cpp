// Tests of a table's code made anew when its definition changes, in both layouts: ALTER TABLE ADD and DROP
// COLUMN migrate the stored rows (added columns at their defaults, long strings, tracked null counts, kept
// through a save and through the redo log), added constraints and added or dropped indexes keep them, and a
// change whose code cannot be made, whose rows cannot be migrated or whose redo record cannot be written
// leaves the catalog, the code and the rows as they were; a dropped index makes the code of the tables
// referencing the table anew.
#include "cts/algebra/SqlValue.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "rts/log/RedoLogFormat.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/compiler/TableCodeTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using Values = std::vector<std::optional<int64_t>>;

class TableSchemaChange : public test::TableCodeTest, public testing::WithParamInterface<RelationType> {
   protected:
   TableSchemaChange() : TableCodeTest(GetParam()) {}

   test::ScopedSetting<bool> storageOptions{storageOptionsFeature, true};

   // What the rows of a table are read through, in either layout.
   struct Stored {
      const DataPartition::Description* header = nullptr;
      const DataPartition::AttributeEntry* attributes = nullptr;
      uint64_t size = 0;
      std::function<bool(uint64_t, uint8_t*)> retrieve;
   };
   Stored stored(const std::string& name) {
      Stored result;
      void* object = partitionOf(name, tableId(name) % database->getPartitionCount());
      if (!object) return result;
      CommitInfo snapshot = transaction->getCommitInfoByDatabase(*database);
      if (isBlock()) {
         auto* block = static_cast<BlockPartition*>(object);
         result = {&block->description->base, block->description->attributes(), block->size,
                   [block, snapshot](uint64_t t, uint8_t* out) { return block->retrieveVersion(t, out, snapshot); }};
      } else {
         auto* data = static_cast<DataPartition*>(object);
         result = {data->description, data->description->attributes(), data->size,
                   [data, snapshot](uint64_t t, uint8_t* out) { return data->retrieveVersion(t, out, snapshot); }};
      }
      return result;
   }
   static bool isNull(const Stored& s, const std::vector<uint8_t>& out, uint32_t c) {
      const DataPartition::AttributeEntry& a = s.attributes[c];
      return a.nullMask && (out[s.header->materializedNullOffset + a.nullByte] & a.nullMask);
   }

   // The integer columns of every row the transaction sees, in row order.
   std::vector<Values> rows(const std::string& name) {
      std::vector<Values> result;
      Stored s = stored(name);
      if (!s.header) return result;
      std::vector<uint8_t> out(s.header->materializedSize);
      for (uint64_t t = 0; t < s.size; ++t) {
         if (!s.retrieve(t, out.data())) continue;
         Values values;
         for (uint32_t c = 0; c < s.header->attributeCount; ++c) {
            const DataPartition::AttributeEntry& a = s.attributes[c];
            if (isNull(s, out, c)) {
               values.push_back(std::nullopt);
               continue;
            }
            if (a.width == 8) {
               int64_t v;
               std::memcpy(&v, out.data() + a.materializedOffset, 8);
               values.push_back(v);
            } else {
               int32_t v;
               std::memcpy(&v, out.data() + a.materializedOffset, 4);
               values.push_back(v);
            }
         }
         result.push_back(values);
      }
      return result;
   }
   // The text column of every row the transaction sees, in row order.
   std::vector<std::optional<std::string>> texts(const std::string& name, uint32_t column) {
      std::vector<std::optional<std::string>> result;
      Stored s = stored(name);
      if (!s.header) return result;
      std::vector<uint8_t> out(s.header->materializedSize);
      for (uint64_t t = 0; t < s.size; ++t) {
         if (!s.retrieve(t, out.data())) continue;
         if (isNull(s, out, column)) {
            result.push_back(std::nullopt);
            continue;
         }
         RuntimeString string;
         std::memcpy(&string, out.data() + s.attributes[column].materializedOffset, sizeof(RuntimeString));
         result.emplace_back(std::string(string.data(), string.length()));
      }
      return result;
   }
   // Inserts a row of a not-null bigint and a nullable text through the table's generated insert.
   void insertText(const std::string& name, int64_t key, std::optional<std::string> text) {
      Type textType(TypeTag::Varchar, true);
      std::vector<SqlValue> values{SqlValue::fromInteger(key, Type(TypeTag::BigInt, false)),
                                   text ? SqlValue::fromStringCopy(*text, textType) : SqlValue::makeDefault(textType)};
      std::vector<uint8_t> tuple(SqlValue::getCompactSizeSeparateStrings(values));
      SqlValue::storeCompactSeparateStrings(reinterpret_cast<char*>(tuple.data()), values);
      uint32_t id = tableId(name);
      transaction->prepareUndoLogging(*database, id);
      if (std::byte* logged = transaction->prepareInsert(tuple.size(), *database, id)) std::memcpy(logged, tuple.data(), tuple.size());
      codegen::test::runGenerated<uint64_t>(generated(name).insertFunction, database.get(), tuple.data(), &*transaction);
   }
   // (1, 1), (2, NULL) committed, and a third row deleted again.
   void fillTable(const std::string& name) {
      insert(name, 1, 1);
      insert(name, 2, std::nullopt);
      commit();
   }
   std::vector<std::string> columnNames(const std::string& name) {
      std::vector<std::string> names;
      for (const Column& column : table(name).attributes) names.push_back(column.name);
      return names;
   }
   // CREATE INDEX name ON table (columns) of an index without structure, and DROP INDEX name of the table.
   std::unique_ptr<DdlStatement> createIndex(const std::string& tableName, const std::string& name, std::vector<std::string> columns) {
      auto made = std::make_unique<CreateIndex>();
      made->name = name;
      made->table = {&catalog(), tableId(tableName)};
      made->attributes = std::move(columns);
      made->options = {{"indextype", "none"}};
      return made;
   }
   std::unique_ptr<DdlStatement> dropIndex(const std::string& tableName, const std::string& name) {
      auto made = std::make_unique<DropIndex>();
      made->indexes = {{{&catalog(), tableId(tableName)}, name}};
      return made;
   }
   // Executes the statement as one DDL statement of the transaction.
   void run(DdlStatement& statement) {
      ddl([&] { statement.execute(*transaction, input); });
   }
};

TEST_P(TableSchemaChange, AddedColumnsHoldTheirDefaultsAndDroppedColumnsVanish) {
   onVM([&] {
      create(1);
      createTable("t");
      fillTable("t");
      execute("ALTER TABLE t ADD COLUMN c integer DEFAULT 7, ADD COLUMN n bigint");
      EXPECT_EQ(columnNames("t"), (std::vector<std::string>{"k", "v", "c", "n"}));
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1, 7, std::nullopt}, {2, std::nullopt, 7, std::nullopt}}));
      execute("ALTER TABLE t DROP COLUMN v, DROP COLUMN n");
      EXPECT_EQ(columnNames("t"), (std::vector<std::string>{"k", "c"}));
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 7}, {2, 7}}));
      commit();
      // The new code inserts rows of the new columns.
      insert("t", 3, 9);
      commit();
      database->save();
      reopen();
      EXPECT_EQ(columnNames("t"), (std::vector<std::string>{"k", "c"}));
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 7}, {2, 7}, {3, 9}}));
   });
}

// Deleted rows are not carried over; the tracked null count of a column added with a NULL default is the
// number of rows, with any other default 0.
TEST_P(TableSchemaChange, TheMigrationCountsTheRowsForTheNullCountsOfTheAddedColumns) {
   onVM([&] {
      create(1);
      execute("CREATE TABLE t (k bigint NOT NULL, v integer) WITH (countnulls = true)");
      fillTable("t");
      insert("t", 3, 3);
      transaction->rollback();
      transaction.emplace(*session);
      execute("ALTER TABLE t ADD COLUMN a integer, ADD COLUMN b integer DEFAULT 5");
      const Relation& altered = table("t");
      ASSERT_EQ(altered.nullCounts.size(), 4u);
      EXPECT_EQ(altered.nullCounts[2], 2u);
      EXPECT_EQ(altered.nullCounts[3], 0u);
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1, std::nullopt, 5}, {2, std::nullopt, std::nullopt, 5}}));
   });
}

// Strings longer than a row's inline room lie outside it: kept ones move into the new rows, a text default
// is stored in each, a NULL default leaves the column NULL, and a deleted row is not carried over.
TEST_P(TableSchemaChange, LongStringsAndTextDefaultsLiveInTheMigratedRowsAndAfterASave) {
   const std::string kept = "a string well beyond the inline room of a row";
   const std::string byDefault = "a default that is long enough to be stored apart";
   onVM([&] {
      create(1);
      execute("CREATE TABLE s (k bigint NOT NULL, b text)");
      insertText("s", 1, kept);
      insertText("s", 2, std::nullopt);
      insertText("s", 3, "short");
      commit();
      insertText("s", 4, "rolled back");
      transaction->rollback();
      transaction.emplace(*session);
      execute("ALTER TABLE s ADD COLUMN d text DEFAULT '" + byDefault + "', ADD COLUMN e text");
      using Texts = std::vector<std::optional<std::string>>;
      EXPECT_EQ(texts("s", 1), (Texts{kept, std::nullopt, "short"}));
      EXPECT_EQ(texts("s", 2), (Texts{byDefault, byDefault, byDefault}));
      EXPECT_EQ(texts("s", 3), (Texts{std::nullopt, std::nullopt, std::nullopt}));
      execute("ALTER TABLE s DROP COLUMN k");
      commit();
      EXPECT_EQ(columnNames("s"), (std::vector<std::string>{"b", "d", "e"}));
      EXPECT_EQ(texts("s", 0), (Texts{kept, std::nullopt, "short"}));
      database->save();
      reopen();
      EXPECT_EQ(texts("s", 0), (Texts{kept, std::nullopt, "short"}));
      EXPECT_EQ(texts("s", 1), (Texts{byDefault, byDefault, byDefault}));
      EXPECT_EQ(texts("s", 2), (Texts{std::nullopt, std::nullopt, std::nullopt}));
   });
}

TEST_P(TableSchemaChange, TheRedoLogReplaysTheChangesOfTheTableOverTheReplayedRows) {
   DdlReplayInstallation replay(globals);
   onVM([&] {
      create(1, true);
      database->save();
      createTable("t");
      fillTable("t");
      execute("ALTER TABLE t ADD COLUMN c integer DEFAULT 7");
      commit();
      execute("ALTER TABLE t DROP COLUMN v");
      commit();
      execute("ALTER TABLE t ADD ASSUMED PRIMARY KEY (k)");
      commit();
      run(*createIndex("t", "t_c", {"c"}));
      run(*createIndex("t", "t_kc", {"k", "c"}));
      run(*dropIndex("t", "t_kc"));
      commit();
      reopen(DatabaseAccessMode::ReadWrite, true);
      EXPECT_EQ(columnNames("t"), (std::vector<std::string>{"k", "c"}));
      EXPECT_TRUE(table("t").hasPrimaryKey());
      ASSERT_EQ(table("t").secondaryIndexes.size(), 1u);
      EXPECT_EQ(table("t").secondaryIndexes[0].name, "t_c");
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 7}, {2, 7}}));
   });
}

// Added constraints, added and dropped indexes without structure give the table new code over the same rows.
TEST_P(TableSchemaChange, ConstraintsAndIndexesKeepTheRows) {
   onVM([&] {
      create(1);
      createTable("t");
      fillTable("t");
      const TableCode* before = table("t").generatedCode.get();
      execute("ALTER TABLE t ADD ASSUMED PRIMARY KEY (k)");
      EXPECT_TRUE(table("t").hasPrimaryKey());
      EXPECT_NE(table("t").generatedCode.get(), before);
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
      SchemaObjectId id = tableId("t");
      ddl([&] { catalog().addIndex(*transaction, id, "t_v", {"v"}, {{"indextype", "none"}}, false); });
      EXPECT_EQ(table("t").secondaryIndexes.size(), 1u);
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
      ddl([&] { catalog().dropIndex(*transaction, id, "t_v"); });
      EXPECT_TRUE(table("t").secondaryIndexes.empty());
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
      commit();
      insert("t", 3, 3);
      commit();
      EXPECT_EQ(rows("t").size(), 3u);
   });
}

// Dropping the constraints a table took gives back its catalog as it was before them, with new code over the
// same rows; the freed names can be taken again.
TEST_P(TableSchemaChange, DroppedConstraintsLeaveTheCatalogAsBeforeThemAndKeepTheRows) {
   onVM([&] {
      create(1);
      createTable("t");
      fillTable("t");
      const std::string catalogBefore = CatalogDocument::write(catalog());
      execute("ALTER TABLE t ADD ASSUMED UNIQUE (v), ADD ASSUMED PRIMARY KEY (k)");
      const TableCode* keyed = table("t").generatedCode.get();
      execute("ALTER TABLE t DROP CONSTRAINT t_pkey, DROP CONSTRAINT t_v_key");
      EXPECT_NE(table("t").generatedCode.get(), keyed);
      EXPECT_FALSE(table("t").hasPrimaryKey());
      EXPECT_TRUE(table("t").constraints.empty());
      EXPECT_TRUE(table("t").secondaryIndexes.empty());
      EXPECT_FALSE(catalog().getNamespaces()[Schema::userNamespaceId].indexNames.lookup("t_pkey").found());
      EXPECT_FALSE(catalog().getNamespaces()[Schema::userNamespaceId].indexNames.lookup("t_v_key").found());
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
      EXPECT_EQ(CatalogDocument::write(catalog()), catalogBefore);
      commit();
      // No key holds the rows any more.
      insert("t", 1, 1);
      commit();
      EXPECT_EQ(rows("t").size(), 3u);
      execute("ALTER TABLE t ADD ASSUMED UNIQUE (v)");
      EXPECT_EQ(table("t").secondaryIndexes.at(0).name, "t_v_key");
   });
}

// A dropped index has the code of the tables whose foreign keys reference the table made anew, their rows
// kept; a table that does not reference it keeps its code.
TEST_P(TableSchemaChange, ADroppedIndexRecompilesTheReferencingTablesWithTheirRows) {
   onVM([&] {
      create(1);
      createTable("p");
      createTable("c");
      createTable("other");
      fillTable("p");
      fillTable("c");
      SchemaObjectId id = tableId("p");
      Relation::ConstraintSet keys;
      Relation::ForeignKey key;
      key.assumed = true;
      key.attributes = {0};
      key.references = id;
      keys.foreignKeys.push_back(key);
      ddl([&] {
         auto locked = catalog().getLocked<Relation>(*transaction, tableId("c"));
         Relation::addConstraints(*transaction, table("c").parent, catalog(), tableId("c"), keys);
      });
      ddl([&] { catalog().addIndex(*transaction, id, "p_v", {"v"}, {{"indextype", "none"}}, false); });
      const TableCode* dependentBefore = table("c").generatedCode.get();
      const TableCode* otherBefore = table("other").generatedCode.get();
      ddl([&] { catalog().dropIndex(*transaction, id, "p_v"); });
      EXPECT_NE(table("c").generatedCode.get(), dependentBefore);
      EXPECT_EQ(table("other").generatedCode.get(), otherBefore);
      EXPECT_EQ(rows("c"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
      EXPECT_EQ(rows("p"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
      commit();
      insert("c", 3, 3);
      commit();
      EXPECT_EQ(rows("c").size(), 3u);
   });
}

// A change of no kind (recompilation) hands the rows to the new code as they are.
TEST_P(TableSchemaChange, RegeneratedCodeWithoutAChangeKeepsTheRows) {
   onVM([&] {
      create(1);
      createTable("t");
      fillTable("t");
      codegen::SchemaChangeInfo change;
      ddl([&] { Schema::generateCompileCodeAndMigrate(*transaction, table("t"), *database, &change); });
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
   });
}

// An index with a structure has no upkeep in either layout, and a column without default cannot hold the
// rows that are there: the change is refused with its code, its rows and its catalog entry as they were.
TEST_P(TableSchemaChange, AChangeThatCannotBeMigratedLeavesTableCodeAndRowsAsTheyWere) {
   onVM([&] {
      create(1);
      createTable("t");
      fillTable("t");
      SchemaObjectId id = tableId("t");
      const TableCode* before = table("t").generatedCode.get();
      test::Failure index = test::failureOf([&] {
         test::FillingTheLogWhileGenerating failingCode(
            [] { throw RuntimeException(makeSqlstate("0A000"), LocalizedString("test", "This code cannot be made.")); },
            test::FillingTheLogWhileGenerating::When::BeforeGenerating);
         ddl([&] { catalog().addIndex(*transaction, id, "t_v", {"v"}, {}, false); });
      });
      EXPECT_EQ(index.state, "0A000");
      EXPECT_TRUE(table("t").secondaryIndexes.empty());
      EXPECT_FALSE(catalog().getNamespaces()[Schema::userNamespaceId].indexNames.lookup("t_v").found());

      test::Failure column = test::failureOf([&] {
         ddl([&] { Relation::alterColumns(*transaction, Schema::userNamespaceId, catalog(), id, {Column("c", Type(TypeTag::Integer, false))}, {1}); });
      });
      EXPECT_EQ(column.state, "23502");
      EXPECT_EQ(column.message, "column 'c' contains null values");
      EXPECT_EQ(columnNames("t"), (std::vector<std::string>{"k", "v"}));
      EXPECT_EQ(table("t").generatedCode.get(), before);
      // Statements compiled afterwards reach the code that stayed.
      EXPECT_EQ(codegen::Relation::find(catalog(), id), &generated("t"));
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
      insert("t", 3, 3);
      commit();
      EXPECT_EQ(rows("t").size(), 3u);
   });
}

TEST_P(TableSchemaChange, RefusedAlterStatementsChangeNothing) {
   onVM([&] {
      create(1);
      createTable("t");
      fillTable("t");
      struct Case {
         const char* text;
         const char* state;
         const char* message;
      };
      const Case cases[] = {
         {"ALTER TABLE missing ADD COLUMN c int", "42P01", "table \"missing\" does not exist"},
         {"ALTER TABLE t DROP COLUMN ctid", "42701", "column name 'ctid' conflicts with a system column name"},
         {"ALTER TABLE t DROP COLUMN zz", "42703", "column 'zz' does not exist"},
         {"ALTER TABLE t DROP COLUMN v, DROP COLUMN v", "42703", "column 'v' does not exist"},
         {"ALTER TABLE t ADD COLUMN k int", "42701", "column 'k' specified more than once"},
         {"ALTER TABLE t ADD COLUMN c int NOT NULL", "23502", "column 'c' contains null values"},
         {"ALTER TABLE t ADD COLUMN c int, ADD ASSUMED UNIQUE (k)", "0A000",
            "ADD/DROP COLUMN is not supported in conjunction with adding constraints."},
         {"ALTER TABLE t DROP CONSTRAINT t_k_key", "42704", "constraint \"t_k_key\" of relation \"t\" does not exist"},
         // The unique key, added before the primary key is refused, goes again.
         {"ALTER TABLE t ADD ASSUMED UNIQUE (k), ADD ASSUMED PRIMARY KEY (v)", "23502", "primary key column 'v' has to be NOT NULL"},
      };
      const std::string catalogBefore = CatalogDocument::write(catalog());
      for (const Case& c : cases) {
         test::Failure failure = test::failureOf([&] { execute(c.text); });
         EXPECT_EQ(failure.state, c.state) << c.text;
         EXPECT_EQ(failure.message, c.message) << c.text;
         EXPECT_EQ(columnNames("t"), (std::vector<std::string>{"k", "v"})) << c.text;
         EXPECT_EQ(CatalogDocument::write(catalog()), catalogBefore) << c.text;
         EXPECT_FALSE(catalog().getNamespaces()[Schema::userNamespaceId].indexNames.lookup("t_k_key").found()) << c.text;
      }
      execute("ALTER TABLE IF EXISTS missing ADD COLUMN c int");
      execute("ALTER TABLE t DROP COLUMN zz IF EXISTS, ADD COLUMN IF NOT EXISTS v int");
      EXPECT_EQ(columnNames("t"), (std::vector<std::string>{"k", "v"}));
      EXPECT_EQ(rows("t"), (std::vector<Values>{{1, 1}, {2, std::nullopt}}));
   });
}

// Each change of a table with code and rows, whose record cannot be written at its migration's point of no
// return because another session's commits took the room the record was checked against while the new
// code was made: the statement
// fails with 53400, the catalog, the code and the rows are as they were, the log holds nothing of the
// statement, and the session goes on. Reopened, the log replays the table as it was.
TEST_P(TableSchemaChange, AChangeWhoseRecordCannotBeWrittenLeavesCatalogCodeRowsAndLogAsTheyWere) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::headerSize + 16384);
   test::ScopedFatalEnding fatal;
   DdlReplayInstallation replay(globals);
   onVM([&] {
      create(1, true);
      createTable("t");
      createTable("filler");
      fillTable("t");
      const SchemaObjectId id = tableId("t");
      auto compiled = [&](const std::string& text) {
         return [this, text] { return std::unique_ptr<DdlStatement>(static_cast<DdlStatement*>(test::compileDdl(*transaction, text).release())); };
      };
      struct Change {
         const char* kind;
         std::function<std::unique_ptr<DdlStatement>()> make;
      };
      // The index stays from the create that succeeds before its drop is tried.
      const Change changes[] = {{"add column", compiled("ALTER TABLE t ADD COLUMN c integer DEFAULT 7")},
                                {"drop column", compiled("ALTER TABLE t DROP COLUMN v")},
                                {"add key", compiled("ALTER TABLE t ADD ASSUMED PRIMARY KEY (k)")},
                                {"create index", [&] { return createIndex("t", "t_v", {"v"}); }},
                                {"drop index", [&] { return dropIndex("t", "t_v"); }}};
      Session other(globals, SessionId{8});
      other.setAuthenticatedUser({"alice", 0, true});
      other.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
      int64_t fillerRows = 0;
      std::vector<Values> expected{{1, 1}, {2, std::nullopt}};
      for (const Change& change : changes) {
         SCOPED_TRACE(change.kind);
         if (std::string(change.kind) == "drop index") {
            run(*createIndex("t", "t_v", {"v"}));
            commit();
         }
         // The save starts the log anew, so that the fill leaves no room for this statement's record.
         database->save();
         const std::string before = CatalogDocument::write(catalog());
         const uint64_t versionBefore = table("t").version.load();
         const TableCode* codeBefore = table("t").generatedCode.get();
         std::unique_ptr<DdlStatement> statement = change.make();
         DdlStatement& ddlStatement = *statement;
         test::Failure failure;
         std::vector<uint8_t> filled;
         ddl([&] {
            transaction->prepareDDLRecord(catalog(), ddlStatement.toDdlRecord(*transaction));
            struct Unwritten {
               Transaction& transaction;
               ~Unwritten() { transaction.dropDDLRecord(); }
            } unwritten{*transaction};
            // The room goes while the new code is made, before the rows are migrated to it.
            test::FillingTheLogWhileGenerating filling([&] {
               fillLog(other, "filler", fillerRows);
               filled = test::readFile(path().getRedoLogPath());
            }, test::FillingTheLogWhileGenerating::When::BeforeGenerating);
            failure = test::failureOf([&] { ddlStatement.apply(*transaction); });
            EXPECT_FALSE(filled.empty());
         });
         EXPECT_EQ(failure.state, "53400") << failure.message;
         EXPECT_EQ(test::readFile(path().getRedoLogPath()), filled);
         EXPECT_EQ(CatalogDocument::write(catalog()), before);
         EXPECT_EQ(table("t").version.load(), versionBefore);
         EXPECT_EQ(table("t").generatedCode.get(), codeBefore);
         EXPECT_EQ(codegen::Relation::find(catalog(), id), &generated("t"));
         EXPECT_EQ(rows("t"), expected);
         // The session goes on, through the code that stayed.
         commit();
         database->save();
         insert("t", 10 + static_cast<int64_t>(expected.size()), 3);
         commit();
         expected.push_back({10 + static_cast<int64_t>(expected.size()), 3});
         EXPECT_EQ(rows("t"), expected);
      }
      reopen(DatabaseAccessMode::ReadWrite, true);
      EXPECT_EQ(columnNames("t"), (std::vector<std::string>{"k", "v"}));
      EXPECT_FALSE(table("t").hasPrimaryKey());
      EXPECT_EQ(table("t").secondaryIndexes.size(), 1u);
      EXPECT_EQ(rows("t"), expected);
   });
}

INSTANTIATE_TEST_SUITE_P(Layouts, TableSchemaChange, testing::Values(RelationType::ColumnDynamic, RelationType::Block),
                         [](const testing::TestParamInfo<RelationType>& info) {
                            return info.param == RelationType::Block ? "Block" : "ColumnDynamic";
                         });

}
}
