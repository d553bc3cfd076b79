// Tests of a table's generated code through its life: CREATE TABLE generates and compiles it and creates the
// table's partition objects, rows inserted through the generated insert are saved with the database and read
// back after it is reopened or replayed from the redo log of an unsaved database, a rollback undoes them
// through the table's version functions, DROP TABLE frees the partitions and the code, a read-only database
// gets the functions that read, and a table whose code cannot be made leaves the catalog as it was; for the
// tables of both layouts.
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/infra/Schema.hpp"
#include "ir/IRCodegen.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/runtime/BlockPartition.hpp"
#include "rts/runtime/DataPartition.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/cts/codegen/partition/ColumnTableTestSupport.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

// The tables are made in the layout the parameter names.
class TableLife : public testing::TestWithParam<RelationType> {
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

   CanonicalStoragePath path() {
      return providers.getCanonicalPath(StorageTarget{StorageTarget::Kind::Default, {(root / "life.db").string(), {}}});
   }
   // A new database file of the given partitions, attached to the session.
   void create(uint32_t partitions, bool withRedoLog = false) {
      database = std::make_unique<Database>(environment.tracker, "alice", DatabaseAccessMode::ReadWrite, !withRedoLog,
         partitions);
      database->bindToStorageResource(path().create(true, false, 0), path().getRedoLogPath(), EncryptionParameter());
      attach();
   }
   // The saved file opened again.
   void reopen(DatabaseAccessMode access = DatabaseAccessMode::ReadWrite, bool withRedoLog = false) {
      close();
      database = std::make_unique<Database>(environment.tracker, "alice", access, !withRedoLog, 1);
      database->load(path().open(access == DatabaseAccessMode::ReadOnly ? AccessMode::ReadOnly : AccessMode::ReadWrite, false),
         path().getRedoLogPath(), SecureCharVector());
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
   void* partitionOf(const std::string& name, uint32_t partition) {
      return database->findPartition(partition, tableId(name));
   }
   bool isBlock() const { return GetParam() == RelationType::Block; }
   uint64_t size(const std::string& name, uint32_t partition) {
      void* stored = partitionOf(name, partition);
      return isBlock() ? static_cast<BlockPartition*>(stored)->size : static_cast<DataPartition*>(stored)->size;
   }
   // Inserts through the table's generated insert; the tuple id.
   uint64_t insert(const std::string& name, int64_t key, std::optional<int32_t> value) {
      std::vector<uint8_t> tuple = codegen::test::intTuple(key, value);
      uint32_t id = tableId(name);
      transaction->prepareUndoLogging(*database, id);
      // The insert's caller writes the tuple for the redo log.
      if (std::byte* logged = transaction->prepareInsert(tuple.size(), *database, id)) std::memcpy(logged, tuple.data(), tuple.size());
      return codegen::test::runGenerated<uint64_t>(generated(name).insertFunction, database.get(), tuple.data(), &*transaction);
   }
   // The key and value of a row as the transaction sees it, read by the layout's run time; none when it does
   // not see the row.
   std::optional<std::pair<int64_t, std::optional<int32_t>>> row(const std::string& name, uint32_t partition, uint64_t number) {
      void* stored = partitionOf(name, partition);
      if (!stored || number >= size(name, partition)) return std::nullopt;
      CommitInfo snapshot = transaction->getCommitInfoByDatabase(*database);
      const DataPartition::Description* header;
      const DataPartition::AttributeEntry* attributes;
      std::vector<uint8_t> out;
      bool found;
      if (isBlock()) {
         auto* block = static_cast<BlockPartition*>(stored);
         header = &block->description->base;
         attributes = block->description->attributes();
         out.resize(header->materializedSize);
         found = block->retrieveVersion(number, out.data(), snapshot);
      } else {
         auto* data = static_cast<DataPartition*>(stored);
         header = data->description;
         attributes = data->description->attributes();
         out.resize(header->materializedSize);
         found = data->retrieveVersion(number, out.data(), snapshot);
      }
      if (!found) return std::nullopt;
      int64_t key;
      std::memcpy(&key, out.data() + attributes[0].materializedOffset, 8);
      const auto& valueAttribute = attributes[1];
      std::optional<int32_t> value;
      if (!(out[header->materializedNullOffset + valueAttribute.nullByte] & valueAttribute.nullMask)) {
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
   test::ScopedSetting<RelationType> layout{defaultRelationLayout, GetParam()};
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

TEST_P(TableLife, RowsInsertedThroughTheGeneratedInsertAreSavedAndReadBackAfterReopening) {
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
      database->save(0);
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
      database->save(0);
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

TEST_P(TableLife, DropTableFreesThePartitionsAndTheCode) {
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

TEST_P(TableLife, AReadOnlyDatabaseGetsTheFunctionsThatRead) {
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

// Neither layout can keep indexes yet, so tables with keys fail while their code is generated.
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
         test::Failure failure = test::failureOf([&] { execute(text); });
         EXPECT_EQ(failure.state, "0A000") << text;
         EXPECT_EQ(failure.message, std::string("Tables with indexes are not supported by the `") + (isBlock() ? "block" : "column") +
                                       "` layout yet.")
            << text;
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
