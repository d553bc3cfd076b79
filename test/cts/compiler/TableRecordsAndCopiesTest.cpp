// Tests of the redo records of table DDL and of copies of tables into a database file of another format:
// a CREATE TABLE or DROP TABLE whose record cannot be written leaves the catalog and the log as they were,
// and a copy across file-format versions gives the copied tables of both layouts their code, partitions
// and rows.
#include "cts/compiler/CatalogEntryLatching.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/TableRowCopying.hpp"
#include "rts/log/RedoLogFormat.hpp"
#include "test/cts/compiler/TableCodeTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace norda {
namespace {

class OtherFormatCopy;

// Tables of the column layout, or of the layout given.
class TableRecordsAndCopies : public test::TableCodeTest {
   friend class OtherFormatCopy;

   protected:
   explicit TableRecordsAndCopies(RelationType layout = RelationType::ColumnDynamic) : TableCodeTest(layout) {}
};

class TableCopies : public TableRecordsAndCopies, public testing::WithParamInterface<RelationType> {
   protected:
   TableCopies() : TableRecordsAndCopies(GetParam()) {}
};

// While a table's code is generated, other sessions fill the redo log until it refuses their commits. The
// statement's record, checked against the log before, then cannot be written: the table is taken out
// again before any session could see it, the log holds nothing of the statement, and the server goes on.
// The log replays what it holds: the first table and its rows.
TEST_F(TableRecordsAndCopies, ATableWhoseRecordCannotBeWrittenLeavesTheCatalogAndTheLogAsTheyWere) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::headerSize + 16384);
   test::ScopedFatalEnding fatal;
   DdlReplayInstallation replay(globals);
   onVM([&] {
      create(1, true);
      database->save();
      createTable("t");
      commit();
      const SchemaObjectId t = tableId("t");
      codegen::Relation& code = generated("t");
      Session other(globals, SessionId{8});
      other.setAuthenticatedUser({"alice", 0, true});
      other.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
      int64_t rows = 0;
      uint64_t filledSize = 0;
      // Commits of shrinking size until not even one row fits.
      auto fill = [&] {
         for (int64_t batch : {256, 16, 1}) {
            for (;;) {
               Transaction writer(other);
               for (int64_t i = 0; i < batch; ++i) insertInto(writer, t, code, rows + i, 0);
               test::Failure failure = test::failureOf([&] { writer.commit(); });
               if (!failure.state.empty()) {
                  EXPECT_EQ(failure.state, "53400") << failure.message;
                  break;
               }
               rows += batch;
            }
         }
         filledSize = boost::filesystem::file_size(path().getRedoLogPath());
      };
      {
         test::FillingTheLogWhileGenerating filling(fill);
         test::Failure failure = test::failureOf([&] { execute("CREATE TABLE never_logged (k bigint NOT NULL, v integer)"); });
         EXPECT_EQ(failure.state, "53400") << failure.message;
      }
      ASSERT_GT(rows, 0);
      EXPECT_EQ(tableId("never_logged"), noSchemaObjectId);
      EXPECT_EQ(boost::filesystem::file_size(path().getRedoLogPath()), filledSize);
      std::ifstream file(path().getRedoLogPath().string(), std::ios::binary);
      std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_EQ(logged.find("never_logged"), std::string::npos);
      // The slot is free again and the server goes on.
      commit();

      reopen(DatabaseAccessMode::ReadWrite, true);
      EXPECT_EQ(tableId("never_logged"), noSchemaObjectId);
      ASSERT_NE(tableId("t"), noSchemaObjectId);
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(size("t", 0), static_cast<uint64_t>(rows));
      EXPECT_EQ(row("t", 0, static_cast<uint64_t>(rows - 1)), std::make_pair(rows - 1, std::optional<int32_t>{0}));
   });
}

// A DROP TABLE whose record cannot be written drops nothing: the record is written after the checks and
// before the first table goes.
TEST_F(TableRecordsAndCopies, ADropTableWhoseRecordCannotBeWrittenKeepsTheTable) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::headerSize + 16384);
   test::ScopedFatalEnding fatal;
   onVM([&] {
      create(1, true);
      database->save();
      createTable("t");
      commit();
      std::unique_ptr<Statement> statement = test::compileDdl(*transaction, "DROP TABLE t");
      auto& drop = static_cast<DdlStatement&>(*statement);
      transaction->beginDdl();
      transaction->prepareDDLRecord(catalog(), drop.toDdlRecord(*transaction));
      // Another session's commits take the room the record was checked against.
      {
         Session other(globals, SessionId{8});
         other.setAuthenticatedUser({"alice", 0, true});
         other.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
         Transaction writer(other);
         const SchemaObjectId t = tableId("t");
         codegen::Relation& code = generated("t");
         for (int64_t key = 0; test::failureOf([&] { writer.commit(); }).state.empty(); ++key) insertInto(writer, t, code, key, 0);
      }
      uint64_t filledSize = boost::filesystem::file_size(path().getRedoLogPath());
      test::Failure failure = test::failureOf([&] { drop.apply(*transaction); });
      transaction->dropDDLRecord();
      transaction->endDdl();
      EXPECT_EQ(failure.state, "53400") << failure.message;
      EXPECT_EQ(boost::filesystem::file_size(path().getRedoLogPath()), filledSize);
      ASSERT_NE(tableId("t"), noSchemaObjectId);
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_NE(table("t").generatedCode, nullptr);
   });
}

// A new database file of the other file-format version, attached to the session beside the fixture's
// database for the scope; it is closed without a save when the scope ends.
class OtherFormatCopy {
   public:
   OtherFormatCopy(TableRecordsAndCopies& fixture, CanonicalStoragePath path, uint16_t sourceVersion)
      : fixture(fixture), database(fixture.environment.tracker, "alice", DatabaseAccessMode::ReadWrite, true, 1) {
      database.bindToStorageResource(path.create(true, false, sourceVersion == 0 ? 1 : 0), path.getRedoLogPath(), EncryptionParameter());
      fixture.session->attachDatabase(DatabaseAttachment("copy", database, database.getCatalog()));
      fixture.transaction.emplace(*fixture.session);
   }
   ~OtherFormatCopy() {
      fixture.transaction.reset();
      fixture.session.reset();
      database.getTransactionManager().clearTransactions();
      if (std::shared_ptr<StorageResource> resource = database.close()) resource->close();
      fixture.attach();
   }
   OtherFormatCopy(const OtherFormatCopy&) = delete;
   OtherFormatCopy& operator=(const OtherFormatCopy&) = delete;

   TableRecordsAndCopies& fixture;
   Database database;
};

// A copy into a file of another format clones the catalog; its tables get their code and partitions and
// their rows through compiled scans and inserts, so that the copy reads them at once and after it is opened.
TEST_P(TableCopies, ACopyIntoAFileOfAnotherFormatHasTheTablesWithTheirCodeAndRows) {
   TableRowCopyInstallation copying;
   onVM([&] {
      create(1);
      createTable("t");
      createTable("empty");
      insert("t", 11, 1);
      insert("t", 22, std::nullopt);
      commit();
      database->save();
      uint16_t copyVersion = 0;
      {
         OtherFormatCopy copy(*this, path("copy.db"), database->getVersion());
         copyVersion = copy.database.getVersion();
         ASSERT_NE(copyVersion, database->getVersion());
         copy.database.createFrom(*transaction, *database);
         commit();
         Schema& copied = static_cast<Schema&>(copy.database.getCatalog());
         NamespaceEntryRef entry = copied.getNamespaces()[Schema::userNamespaceId].lookup("t", NameClass::Relation);
         ASSERT_TRUE(entry.found());
         EXPECT_EQ(static_cast<SchemaObjectId>(entry.id), tableId("t"));
         const Relation& copiedTable = copied.getRelations()[static_cast<SchemaObjectId>(entry.id)];
         EXPECT_NE(copiedTable.generatedCode, nullptr);
         // The copy's inserts count the NULLs again, from zero.
         EXPECT_EQ(copiedTable.nullCounts, (std::vector<uint64_t>{0, 1}));
         EXPECT_NE(copy.database.findPartition(0, static_cast<uint32_t>(entry.id)), nullptr);
         copy.database.save();
      }
      reopen(DatabaseAccessMode::ReadWrite, false, "copy.db");
      EXPECT_EQ(database->getVersion(), copyVersion);
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(size("t", 0), 2u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{11}, std::optional<int32_t>{1}));
      EXPECT_EQ(row("t", 0, 1), std::make_pair(int64_t{22}, std::optional<int32_t>{}));
      EXPECT_EQ(table("t").nullCounts, (std::vector<uint64_t>{0, 1}));
      ASSERT_NE(partitionOf("empty", 0), nullptr);
      EXPECT_EQ(size("empty", 0), 0u);
      // The copy takes further rows after the copied ones.
      EXPECT_EQ(insert("t", 33, 3), 2u);
      commit();
      EXPECT_EQ(row("t", 0, 2), std::make_pair(int64_t{33}, std::optional<int32_t>{3}));
   });
}

// The statement that copies one table's rows names the source table and its rows and the target table as
// read, and the target's rows as written, and latches them in those modes itself when it runs.
TEST_F(TableRecordsAndCopies, TheCopyOfATablesRowsLatchesBothTablesItself) {
   TableRowCopyInstallation copying;
   onVM([&] {
      create(1);
      createTable("t");
      insert("t", 11, 1);
      commit();
      database->save();
      OtherFormatCopy copy(*this, path("copy.db"), database->getVersion());
      copy.database.createFrom(*transaction, *database);
      const SchemaObjectId t = tableId("t");
      Schema& source = catalog();
      Schema& target = static_cast<Schema&>(copy.database.getCatalog());
      std::unique_ptr<CompiledQueryStatement> statement = TableRowCopying::compileTableCopy(*transaction, source, target, t);
      EXPECT_EQ(statement->getKindCode(), StatementKind::Insert);
      const QueryLatchSets& sets = statement->getLatchSets();
      std::vector<RuntimeQualifiedSchemaObjectId> reads(sets.reads.begin(), sets.reads.end());
      std::vector<RuntimeQualifiedSchemaObjectId> writes(sets.writes.begin(), sets.writes.end());
      auto named = [](const std::vector<RuntimeQualifiedSchemaObjectId>& references) {
         std::vector<std::tuple<const Schema*, SchemaObjectId, SchemaEntryKind>> out;
         for (const RuntimeQualifiedSchemaObjectId& reference : references) out.emplace_back(reference.schema, reference.id, reference.kind);
         std::sort(out.begin(), out.end());
         return out;
      };
      using Named = std::vector<std::tuple<const Schema*, SchemaObjectId, SchemaEntryKind>>;
      Named expectedReads{{&source, t, SchemaEntryKind::Table}, {&source, t, SchemaEntryKind::TableData},
         {&target, t, SchemaEntryKind::Table}};
      std::sort(expectedReads.begin(), expectedReads.end());
      EXPECT_EQ(named(reads), expectedReads);
      EXPECT_EQ(named(writes), (Named{{&target, t, SchemaEntryKind::TableData}}));
      std::vector<std::tuple<const Schema*, SchemaEntryKind, LatchMode>> modes;
      for (const LatchRequest& request : mergeLatchRequests(sets.collectLatchRequests(*transaction)))
         modes.emplace_back(request.reference.getSchema(), request.reference.getKind(), request.mode);
      std::sort(modes.begin(), modes.end());
      std::vector<std::tuple<const Schema*, SchemaEntryKind, LatchMode>> expectedModes{
         {&source, SchemaEntryKind::Table, LatchMode::Shared}, {&source, SchemaEntryKind::TableData, LatchMode::Shared},
         {&target, SchemaEntryKind::Table, LatchMode::Shared}, {&target, SchemaEntryKind::TableData, LatchMode::Exclusive}};
      std::sort(expectedModes.begin(), expectedModes.end());
      EXPECT_EQ(modes, expectedModes);
      // Run once more, it copies the row again and leaves both catalogs' entries unlatched.
      ExecutionInputInfo none;
      statement->acquireLatches(*transaction, none);
      EXPECT_EQ(transaction->latched, nullptr);
      Relation& copied = target.getRelations()[t];
      for (shared_timed_mutex* latch : {&table("t").latch, &table("t").data.latch, &copied.latch, &copied.data.latch}) {
         EXPECT_TRUE(latch->try_lock());
         latch->unlock();
      }
      // The fixture's tables have the column layout.
      void* rows = copy.database.findPartition(0, t);
      ASSERT_NE(rows, nullptr);
      EXPECT_EQ(static_cast<DataPartition*>(rows)->size, 2u);
   });
}

// Copies no rows, but records whether the source's namespace list is locked meanwhile, and fails when told.
class ObservingRowCopy final : public TableRowCopy {
   public:
   explicit ObservingRowCopy(bool fails) : fails(fails), previous(TableRowCopy::install(this)) {}
   ~ObservingRowCopy() override { TableRowCopy::install(previous); }
   ObservingRowCopy(const ObservingRowCopy&) = delete;
   ObservingRowCopy& operator=(const ObservingRowCopy&) = delete;

   void copyRows(TransactionBase&, Database& source, Database&) override {
      Spinlock* lock = source.getCatalog().findNamespaceListLock();
      ASSERT_NE(lock, nullptr);
      lockedDuringCopy = !lock->try_lock();
      if (!lockedDuringCopy) lock->unlock();
      if (fails) throw RuntimeException(makeSqlstate("57014"), LocalizedString("test", "the copy was cancelled"));
   }

   const bool fails;
   std::optional<bool> lockedDuringCopy;

   private:
   TableRowCopy* previous;
};

// The source's list of namespaces stays locked while the rows are copied, and is free again after the copy,
// whether it succeeds or fails.
TEST_F(TableRecordsAndCopies, TheSourceNamespaceListIsLockedForTheWholeCopyOfRows) {
   onVM([&] {
      create(1);
      createTable("t");
      commit();
      database->save();
      for (bool fails : {false, true}) {
         SCOPED_TRACE(fails ? "failing copy" : "succeeding copy");
         ObservingRowCopy rows(fails);
         OtherFormatCopy copy(*this, path(fails ? "failed.db" : "copy.db"), database->getVersion());
         test::Failure failure = test::failureOf([&] { copy.database.createFrom(*transaction, *database); });
         EXPECT_EQ(failure.state, fails ? "57014" : "") << failure.message;
         EXPECT_EQ(rows.lockedDuringCopy, std::optional<bool>{true});
         Spinlock* lock = database->getCatalog().findNamespaceListLock();
         ASSERT_NE(lock, nullptr);
         EXPECT_TRUE(lock->try_lock());
         lock->unlock();
      }
   });
}

INSTANTIATE_TEST_SUITE_P(Layouts, TableCopies, testing::Values(RelationType::ColumnDynamic, RelationType::Block),
                         [](const testing::TestParamInfo<RelationType>& info) {
                            return info.param == RelationType::Block ? "Block" : "ColumnDynamic";
                         });

}
}
