// The fixture of the tests of tables' generated code: a database file with the table code generator
// installed and tables of a chosen layout, a session and transaction on it, DDL through the statement compiler, inserts through a table's
// generated insert and its rows read back from its partition objects.
#pragma once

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
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/cts/codegen/partition/ColumnTableTestSupport.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::test {

// Runs fill while each table's code is generated, for the scope: after the generator made the code, or
// before it starts (a migration of rows then runs after the fill). The generator is a plain function.
class FillingTheLogWhileGenerating {
   public:
   enum class When { AfterGenerating, BeforeGenerating };
   explicit FillingTheLogWhileGenerating(std::function<void()> fill, When when = When::AfterGenerating) {
      filling = std::move(fill);
      fillFirst = when == When::BeforeGenerating;
      realGenerator = TableCode::installGenerator(&generate);
   }
   ~FillingTheLogWhileGenerating() {
      TableCode::installGenerator(realGenerator);
      filling = nullptr;
   }
   FillingTheLogWhileGenerating(const FillingTheLogWhileGenerating&) = delete;
   FillingTheLogWhileGenerating& operator=(const FillingTheLogWhileGenerating&) = delete;

   private:
   static std::unique_ptr<TableCode> generate(Transaction& transaction, const Relation& table, Database& database,
      codegen::SchemaChangeInfo* change, TableCode* previous) {
      if (fillFirst) filling();
      std::unique_ptr<TableCode> code = realGenerator(transaction, table, database, change, previous);
      if (!fillFirst) filling();
      return code;
   }
   static inline TableCode::Generator realGenerator = nullptr;
   static inline std::function<void()> filling;
   static inline bool fillFirst = false;
};

// The tables are made in the layout the fixture is given.
class TableCodeTest : public testing::Test {
   protected:
   explicit TableCodeTest(RelationType layoutUnderTest = RelationType::ColumnDynamic)
      : layoutUnderTest(layoutUnderTest), layout{defaultRelationLayout, layoutUnderTest} {
      codegen::installTableCodeGenerator();
   }
   ~TableCodeTest() override {
      onVM([&] { close(); });
      TableCode::installGenerator(previousGenerator);
   }

   // The compiled functions run on a thread with a worker's stack. An error is reported with its state and
   // message.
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
      ddl([&] { static_cast<DdlStatement&>(*statement).execute(*transaction, input); });
   }
   // A catalog change of the table inside the transaction's DDL section.
   template <typename Change>
   void ddl(Change&& change) {
      transaction->beginDdl();
      struct End {
         Transaction& transaction;
         ~End() { transaction.endDdl(); }
      } end{*transaction};
      change();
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
   bool isBlock() const { return layoutUnderTest == RelationType::Block; }
   uint64_t size(const std::string& name, uint32_t partition) {
      void* stored = partitionOf(name, partition);
      return isBlock() ? static_cast<BlockPartition*>(stored)->size : static_cast<DataPartition*>(stored)->size;
   }
   // Inserts through the table's generated insert; the tuple id.
   uint64_t insert(const std::string& name, int64_t key, std::optional<int32_t> value) {
      return insertInto(*transaction, tableId(name), generated(name), key, value);
   }
   // Commits of shrinking size from the other session into the table filler until not even one row fits
   // into the redo log; rows counts the filler's rows, the next key.
   void fillLog(Session& other, const std::string& filler, int64_t& rows) {
      for (int64_t batch : {256, 16, 1}) {
         for (;;) {
            Transaction writer(other);
            for (int64_t i = 0; i < batch; ++i) insertInto(writer, tableId(filler), generated(filler), rows + i, 0);
            test::Failure failure = test::failureOf([&] { writer.commit(); });
            if (!failure.state.empty()) break;
            rows += batch;
         }
      }
   }
   uint64_t insertInto(Transaction& into, SchemaObjectId id, codegen::Relation& code, int64_t key, std::optional<int32_t> value) {
      std::vector<uint8_t> tuple = codegen::test::intTuple(key, value);
      into.prepareUndoLogging(*database, id);
      // The insert's caller writes the tuple for the redo log.
      if (std::byte* logged = into.prepareInsert(tuple.size(), *database, id)) std::memcpy(logged, tuple.data(), tuple.size());
      return codegen::test::runGenerated<uint64_t>(code.insertFunction, database.get(), tuple.data(), &into);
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

   const RelationType layoutUnderTest;
   TableCode::Generator previousGenerator = TableCode::getGenerator();
   test::ScopedSetting<bool> columnDynamic{layoutColumnDynamicFeature, true};
   test::ScopedSetting<RelationType> layout;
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

}
