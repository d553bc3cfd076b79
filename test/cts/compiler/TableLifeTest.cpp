// Tests of a table's generated code through its life: CREATE TABLE generates and compiles it and creates the
// table's partition objects, rows inserted through the generated insert are saved with the database and read
// back after it is reopened or replayed from the redo log of an unsaved database, a rollback undoes them
// through the table's version functions, DROP TABLE frees the partitions and the code, a read-only database
// gets the functions that read, and a table whose code cannot be made, or whose statement cannot be written
// to the redo log, leaves the catalog as it was.
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/TableRowCopying.hpp"
#include "cts/infra/Schema.hpp"
#include "ir/IRCodegen.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/runtime/DataPartition.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/cts/codegen/partition/ColumnTableTestSupport.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

class OtherFormatCopy;

class TableLife : public testing::Test {
   friend class OtherFormatCopy;

   protected:
   TableLife() { codegen::installTableCodeGenerator(); }
   ~TableLife() override {
      onVM([&] { close(); });
      TableCode::installGenerator(previousGenerator);
   }

   // The compiled functions are interpreted: they run on a thread with a worker's stack. An error is
   // reported with its state and message.
   static void onVM(const std::function<void()>& body) {
      codegen::test::runOnVMThread([&] {
         test::Failure failure = test::failureOf(body);
         EXPECT_EQ(failure.state, "") << failure.message;
      });
   }

   CanonicalStoragePath path(const std::string& file = "life.db") {
      return providers.getCanonicalPath(StorageTarget{StorageTarget::Kind::Default, {(root / file).string(), {}}});
   }
   // A new database file of the given partitions, attached to the session.
   void create(uint32_t partitions, bool withRedoLog = false) {
      database = std::make_unique<Database>(environment.tracker, "alice", DatabaseAccessMode::ReadWrite, !withRedoLog,
         partitions);
      database->bindToStorageResource(path().create(true, false, 0), path().getRedoLogPath(), EncryptionParameter());
      attach();
   }
   // The saved file, or another one, opened again.
   void reopen(DatabaseAccessMode access = DatabaseAccessMode::ReadWrite, bool withRedoLog = false, const std::string& file = "life.db") {
      close();
      database = std::make_unique<Database>(environment.tracker, "alice", access, !withRedoLog, 1);
      database->load(path(file).open(access == DatabaseAccessMode::ReadOnly ? AccessMode::ReadOnly : AccessMode::ReadWrite, false),
         path(file).getRedoLogPath(), SecureCharVector());
      attach();
   }
   // Without saving: what is not in the file lives only in the redo log.
   void close() {
      if (!database) return;
      transaction.reset();
      session.reset();
      database->getTransactionManager().clearTransactions();
      if (std::shared_ptr<StorageResource> resource = database->close()) resource->close();
      database.reset();
   }
   void attach() {
      session.emplace(globals, SessionId{7});
      session->setAuthenticatedUser({"alice", 0, true});
      session->attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
      transaction.emplace(*session);
   }

   Schema& catalog() { return static_cast<Schema&>(database->getCatalog()); }
   void execute(const std::string& text) {
      std::unique_ptr<Statement> statement = test::compileDdl(*transaction, text);
      transaction->beginDdl();
      struct End {
         Transaction& transaction;
         ~End() { transaction.endDdl(); }
      } end{*transaction};
      static_cast<DdlStatement&>(*statement).execute(*transaction, input);
   }
   SchemaObjectId tableId(const std::string& name) {
      NamespaceEntryRef entry = catalog().getNamespaces()[Schema::userNamespaceId].lookup(name, NameClass::Relation);
      return entry.found() ? static_cast<SchemaObjectId>(entry.id) : noSchemaObjectId;
   }
   Relation& table(const std::string& name) {
      SchemaObjectId id = tableId(name);
      EXPECT_NE(id, noSchemaObjectId) << name;
      return catalog().getRelations()[id];
   }
   codegen::Relation& generated(const std::string& name) {
      auto* code = dynamic_cast<codegen::CompiledTableCode*>(table(name).generatedCode.get());
      if (!code) throw std::logic_error("no generated code: " + name);
      return code->getRelation();
   }
   DataPartition* partitionOf(const std::string& name, uint32_t partition) {
      return reinterpret_cast<DataPartition*>(database->findPartition(partition, tableId(name)));
   }
   // Inserts through the table's generated insert; the tuple id.
   uint64_t insert(const std::string& name, int64_t key, std::optional<int32_t> value) {
      return insertInto(*transaction, tableId(name), generated(name), key, value);
   }
   uint64_t insertInto(Transaction& into, SchemaObjectId id, codegen::Relation& code, int64_t key, std::optional<int32_t> value) {
      std::vector<uint8_t> tuple = codegen::test::intTuple(key, value);
      into.prepareUndoLogging(*database, id);
      // The insert's caller writes the tuple for the redo log.
      if (std::byte* logged = into.prepareInsert(tuple.size(), *database, id)) std::memcpy(logged, tuple.data(), tuple.size());
      return codegen::test::runGenerated<uint64_t>(code.insertFunction, database.get(), tuple.data(), &into);
   }
   // The key and value of a row as the transaction sees it; none when it does not see the row.
   std::optional<std::pair<int64_t, std::optional<int32_t>>> row(const std::string& name, uint32_t partition, uint64_t number) {
      DataPartition* stored = partitionOf(name, partition);
      if (!stored || number >= stored->size) return std::nullopt;
      std::vector<uint8_t> out(stored->description->materializedSize);
      if (!stored->retrieveVersion(number, out.data(), transaction->getCommitInfoByDatabase(*database))) return std::nullopt;
      int64_t key;
      std::memcpy(&key, out.data() + stored->description->attribute(0).materializedOffset, 8);
      const auto& valueAttribute = stored->description->attribute(1);
      std::optional<int32_t> value;
      if (!(out[stored->description->materializedNullOffset + valueAttribute.nullByte] & valueAttribute.nullMask)) {
         int32_t v;
         std::memcpy(&v, out.data() + valueAttribute.materializedOffset, 4);
         value = v;
      }
      return std::make_pair(key, value);
   }
   void createTable(const std::string& name) {
      execute("CREATE TABLE " + name + " (k bigint NOT NULL, v integer)");
   }
   void commit() {
      transaction->commit();
      transaction.emplace(*session);
   }

   TableCode::Generator previousGenerator = TableCode::getGenerator();
   test::ScopedSetting<bool> columnDynamic{layoutColumnDynamicFeature, true};
   test::ScopedSetting<RelationType> layout{defaultRelationLayout, RelationType::ColumnDynamic};
   test::ProviderEnvironment env;
   boost::filesystem::path root = boost::filesystem::canonical(env.directory.path);
   StorageProviders providers{[this] {
                                 StorageProvidersConfig config;
                                 config.providers.emplace("file", test::singleFileConfig(root));
                                 config.defaultProvider = "file";
                                 return config;
                              }(),
      env.manager, env.multiplexer};
   test::TransactionEnvironment environment;
   bool installed = (Schema::installAsDatabaseCatalog(), true);
   test::TestGlobals globals{environment};
   std::unique_ptr<Database> database;
   std::optional<Session> session;
   std::optional<Transaction> transaction;
   ExecutionInputInfo input;
};

TEST_F(TableLife, RowsInsertedThroughTheGeneratedInsertAreSavedAndReadBackAfterReopening) {
   onVM([&] {
      create(1);
      createTable("t");
      ASSERT_NE(table("t").code, nullptr);
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(insert("t", 11, 1), 0u);
      EXPECT_EQ(insert("t", 22, std::nullopt), 1u);
      commit();
      database->save(0);
      reopen();
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(partitionOf("t", 0)->size, 2u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{11}, std::optional<int32_t>{1}));
      EXPECT_EQ(row("t", 0, 1), std::make_pair(int64_t{22}, std::optional<int32_t>{}));
      // The reopened table takes further rows after the stored ones.
      EXPECT_EQ(insert("t", 33, 3), 2u);
      commit();
      EXPECT_EQ(row("t", 0, 2), std::make_pair(int64_t{33}, std::optional<int32_t>{3}));
   });
}

// A rollback undoes the insert through the table's version functions, which the catalog took from its code.
TEST_F(TableLife, ARolledBackInsertIsRemovedThroughTheTablesVersionFunctions) {
   onVM([&] {
      create(1);
      createTable("t");
      insert("t", 1, 1);
      commit();
      EXPECT_EQ(insert("t", 2, 2), 1u);
      transaction->rollback();
      transaction.emplace(*session);
      // Undoing the insert removed the last row: the partition ends after the committed one.
      EXPECT_EQ(partitionOf("t", 0)->size, 1u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{1}, std::optional<int32_t>{1}));
      database->save(0);
      reopen();
      EXPECT_EQ(partitionOf("t", 0)->size, 1u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{1}, std::optional<int32_t>{1}));
   });
}

// A database that was not saved after its changes gets them back from its redo log: the replayed CREATE TABLE
// generates the table's code and partition objects, and the replayed insert writes the row through them.
TEST_F(TableLife, TheRedoLogReplaysTheTableAndItsRowsIntoTheGeneratedCode) {
   DdlReplayInstallation replay(globals);
   onVM([&] {
      create(1, true);
      database->save(0);
      createTable("t");
      insert("t", 8, 9);
      commit();
      reopen(DatabaseAccessMode::ReadWrite, true);
      ASSERT_NE(tableId("t"), noSchemaObjectId);
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(partitionOf("t", 0)->size, 1u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{8}, std::optional<int32_t>{9}));
   });
}

// A table without partition key lives in its home partition, its id modulo the partition count; tuple ids
// carry that partition in their top bits (3 of them for 4 partitions).
TEST_F(TableLife, EachTableOfSeveralPartitionsHasItsObjectInItsHomePartition) {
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
      database->save(0);
      reopen();
      EXPECT_EQ(database->getPartitionCount(), 4u);
      for (const char* name : names) {
         uint32_t home = tableId(name) % 4;
         for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(partitionOf(name, p) != nullptr, p == home) << name << " in " << p;
         EXPECT_EQ(row(name, home, 0), std::make_pair(int64_t{home}, std::optional<int32_t>{7})) << name;
      }
   });
}

TEST_F(TableLife, DropTableFreesThePartitionsAndTheCode) {
   onVM([&] {
      create(1);
      createTable("gone");
      createTable("kept");
      SchemaObjectId gone = tableId("gone");
      insert("gone", 1, 1);
      insert("kept", 2, 2);
      commit();
      database->save(0);
      execute("DROP TABLE gone");
      EXPECT_EQ(database->findPartition(0, gone), nullptr);
      EXPECT_EQ(catalog().findRelationCode(gone), nullptr);
      EXPECT_EQ(catalog().getRelations()[gone].generatedCode, nullptr);
      database->save(0);
      reopen();
      EXPECT_EQ(tableId("gone"), noSchemaObjectId);
      EXPECT_EQ(database->findPartition(0, gone), nullptr);
      EXPECT_EQ(row("kept", 0, 0), std::make_pair(int64_t{2}, std::optional<int32_t>{2}));
   });
}

TEST_F(TableLife, AReadOnlyDatabaseGetsTheFunctionsThatRead) {
   onVM([&] {
      create(1);
      createTable("t");
      const RelationCode& writable = *table("t").code;
      EXPECT_NE(writable.insertUnversioned, nullptr);
      EXPECT_NE(writable.removeUnversioned, nullptr);
      insert("t", 5, 6);
      commit();
      database->save(0);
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

// The column layout cannot keep indexes yet, so its tables with keys fail while their code is generated.
TEST_F(TableLife, ATableWhoseCodeCannotBeMadeLeavesTheCatalogAsItWas) {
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
         test::Failure failure = test::failureOf([&] { execute(text); });
         EXPECT_EQ(failure.state, "0A000") << text;
         EXPECT_EQ(failure.message, "Tables with indexes are not supported by the `column` layout yet.") << text;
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

// While a table's code is generated, other sessions fill the redo log until it refuses their commits. The
// statement's record, checked against the log before, then cannot be written: the table is taken out
// again before any session could see it, the log holds nothing of the statement, and the server goes on.
// The log replays what it holds: the first table and its rows.
// Runs fill after each table's code is generated, for the scope; the generator is a plain function.
class FillingTheLogWhileGenerating {
   public:
   explicit FillingTheLogWhileGenerating(std::function<void()> fill) {
      filling = std::move(fill);
      realGenerator = TableCode::installGenerator(&generate);
   }
   ~FillingTheLogWhileGenerating() {
      TableCode::installGenerator(realGenerator);
      filling = nullptr;
   }
   FillingTheLogWhileGenerating(const FillingTheLogWhileGenerating&) = delete;
   FillingTheLogWhileGenerating& operator=(const FillingTheLogWhileGenerating&) = delete;

   private:
   static std::unique_ptr<TableCode> generate(Transaction& transaction, const Relation& table, Database& database) {
      std::unique_ptr<TableCode> code = realGenerator(transaction, table, database);
      filling();
      return code;
   }
   static inline TableCode::Generator realGenerator = nullptr;
   static inline std::function<void()> filling;
};

TEST_F(TableLife, ATableWhoseRecordCannotBeWrittenLeavesTheCatalogAndTheLogAsTheyWere) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::headerSize + 16384);
   test::ScopedFatalEnding fatal;
   DdlReplayInstallation replay(globals);
   onVM([&] {
      create(1, true);
      database->save(0);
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
         FillingTheLogWhileGenerating filling(fill);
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
      EXPECT_EQ(partitionOf("t", 0)->size, static_cast<uint64_t>(rows));
      EXPECT_EQ(row("t", 0, static_cast<uint64_t>(rows - 1)), std::make_pair(rows - 1, std::optional<int32_t>{0}));
   });
}

// A DROP TABLE whose record cannot be written drops nothing: the record is written after the checks and
// before the first table goes.
TEST_F(TableLife, ADropTableWhoseRecordCannotBeWrittenKeepsTheTable) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::headerSize + 16384);
   test::ScopedFatalEnding fatal;
   onVM([&] {
      create(1, true);
      database->save(0);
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
   OtherFormatCopy(TableLife& fixture, CanonicalStoragePath path, uint16_t sourceVersion)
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

   TableLife& fixture;
   Database database;
};

// A copy into a file of another format clones the catalog; its tables get their code and partitions and
// their rows through compiled scans and inserts, so that the copy reads them at once and after it is opened.
TEST_F(TableLife, ACopyIntoAFileOfAnotherFormatHasTheTablesWithTheirCodeAndRows) {
   TableRowCopyInstallation copying;
   onVM([&] {
      create(1);
      createTable("t");
      createTable("empty");
      insert("t", 11, 1);
      insert("t", 22, std::nullopt);
      commit();
      database->save(0);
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
         auto* partition = reinterpret_cast<DataPartition*>(copy.database.findPartition(0, static_cast<uint32_t>(entry.id)));
         ASSERT_NE(partition, nullptr);
         EXPECT_EQ(partition->size, 2u);
         copy.database.save(0);
      }
      reopen(DatabaseAccessMode::ReadWrite, false, "copy.db");
      EXPECT_EQ(database->getVersion(), copyVersion);
      ASSERT_NE(partitionOf("t", 0), nullptr);
      EXPECT_EQ(partitionOf("t", 0)->size, 2u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{11}, std::optional<int32_t>{1}));
      EXPECT_EQ(row("t", 0, 1), std::make_pair(int64_t{22}, std::optional<int32_t>{}));
      EXPECT_EQ(table("t").nullCounts, (std::vector<uint64_t>{0, 1}));
      ASSERT_NE(partitionOf("empty", 0), nullptr);
      EXPECT_EQ(partitionOf("empty", 0)->size, 0u);
      // The copy takes further rows after the copied ones.
      EXPECT_EQ(insert("t", 33, 3), 2u);
      commit();
      EXPECT_EQ(row("t", 0, 2), std::make_pair(int64_t{33}, std::optional<int32_t>{3}));
   });
}

// Tables of the block layout have no code to insert their rows through yet.
TEST_F(TableLife, ACopyOfABlockLayoutTableIntoAFileOfAnotherFormatIsRefused) {
   TableRowCopyInstallation copying;
   test::ScopedSetting<RelationType> blocks{defaultRelationLayout, RelationType::Block};
   onVM([&] {
      create(1);
      execute("CREATE TABLE b (k bigint NOT NULL)");
      commit();
      database->save(0);
      OtherFormatCopy copy(*this, path("copy.db"), database->getVersion());
      test::Failure failure = test::failureOf([&] { copy.database.createFrom(*transaction, *database); });
      EXPECT_EQ(failure.state, "0A000") << failure.message;
      EXPECT_EQ(failure.message, "Inserts into a table without generated code are not supported.");
   });
}

}
}
