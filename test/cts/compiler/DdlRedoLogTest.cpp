// Tests of DDL records through a real redo log: executing a statement on a database that keeps
// one writes its record with a commit of its own, and opening a copy of that log on a database
// of the same identity replays the statement into its catalog; a create whose record cannot be
// written leaves the catalog and the log as they were.
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/RoleStatements.hpp"
#include "cts/compiler/SchemaStatements.hpp"

#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norda {
namespace {

class DdlRedoLogTest : public test::SchemaTest {
   protected:
   DdlRedoLogTest() {
      logged.open(uuid);
      session.attachDatabase(DatabaseAttachment("logged", *logged.database, logged.database->getCatalog()));
   }
   Schema& catalogOf(test::RedoLogDatabase& db) { return static_cast<Schema&>(db.database->getCatalog()); }
   // Whether the catalog holds the object: a schema or role by its name, anything else in public.
   static bool holds(Schema& catalog, std::optional<NameClass> nameClass, const std::string& name) {
      if (!nameClass)
         return catalog.getNamespaceIds().get(name) != noSchemaObjectId || catalog.getRoleIds().get(name) != noSchemaObjectId;
      return catalog.getNamespaces()[Schema::userNamespaceId].lookup(name, *nameClass).found();
   }

   UUID uuid = test::makeUUID(5);
   test::ScopedFatalEnding fatalEnding;
   test::RedoLogDatabase logged{environment};
   DdlReplayInstallation replayInstalled{globals};
};

TEST_F(DdlRedoLogTest, AnExecutedStatementIsLoggedWithItsCommitAndReplaysOnOpen) {
   CreateSchema statement;
   statement.database = {&catalogOf(logged), 0};
   statement.currentUser = 1;
   statement.name = "sales";
   std::string record;
   {
      Transaction transaction(session);
      record = statement.toDdlRecord(transaction);
      ExecutionInputInfo input;
      ddl(transaction, [&] { statement.execute(transaction, input); });
   }
   EXPECT_NE(catalogOf(logged).getNamespaceIds().get("sales"), noSchemaObjectId);
   test::Bytes expected = test::concat(test::header(uuid, 1), test::Entries().ddl(record).commit().bytes);
   EXPECT_EQ(test::readFile(logged.logPath()), expected);

   test::RedoLogDatabase replica{environment};
   test::writeFile(replica.logPath(), expected);
   replica.open(uuid);
   EXPECT_NE(catalogOf(replica).getNamespaceIds().get("sales"), noSchemaObjectId);
   EXPECT_EQ(replica.saves, 1);
}

TEST_F(DdlRedoLogTest, CompiledTableStatementsAreLoggedAndReplayedWhenTheDatabaseOpens) {
   std::vector<std::string> texts = {"CREATE TABLE logged.public.kept (a integer NOT NULL, b text DEFAULT 'x', ASSUMED PRIMARY KEY (a))",
      "CREATE TABLE logged.public.gone (a integer)", "DROP TABLE logged.public.gone"};
   for (const std::string& text : texts) {
      Transaction transaction(session);
      std::unique_ptr<Statement> statement = test::compileDdl(transaction, text);
      ExecutionInputInfo input;
      ddl(transaction, [&] { statement->execute(transaction, input); });
   }
   test::RedoLogDatabase replica{environment};
   test::writeFile(replica.logPath(), test::readFile(logged.logPath()));
   replica.open(uuid);
   Namespace& ns = catalogOf(replica).getNamespaces()[Schema::userNamespaceId];
   NamespaceEntryRef kept = ns.lookup("kept", NameClass::Relation);
   ASSERT_TRUE(kept.found());
   EXPECT_FALSE(ns.lookup("gone", NameClass::Relation).found());
   const Relation& original = catalogOf(logged).getRelations()[catalogOf(logged).getNamespaces()[Schema::userNamespaceId]
      .lookup("kept", NameClass::Relation).id];
   const Relation& replayed = catalogOf(replica).getRelations()[kept.id];
   EXPECT_EQ(replayed.attributes, original.attributes);
   EXPECT_EQ(replayed.attributes[1].defaultValue, "'x'");
}

TEST_F(DdlRedoLogTest, AStatementWhoseRecordWouldNotFitTheLogChangesNothing) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::headerSize + 16);
   test::RedoLogDatabase small{environment};
   small.open(uuid);
   session.attachDatabase(DatabaseAttachment("small", *small.database, small.database->getCatalog()));
   CreateSchema statement;
   statement.database = {&catalogOf(small), 0};
   statement.currentUser = 1;
   statement.name = "sales";
   Transaction transaction(session);
   ExecutionInputInfo input;
   auto failure = test::failureOf([&] { ddl(transaction, [&] { statement.execute(transaction, input); }); });
   EXPECT_EQ(failure.state, "53400");
   EXPECT_EQ(catalogOf(small).getNamespaceIds().get("sales"), noSchemaObjectId);
   EXPECT_EQ(test::readFile(small.logPath()), test::header(uuid, 1));
}

// A create of each kind on the catalog, with what it needs created before it, and the name it makes
// (which a replacing create finds before it).
struct CreateCase {
   using Make = std::function<std::unique_ptr<DdlStatement>(Schema&)>;
   std::string kind;
   std::vector<Make> before;
   Make create;
   std::optional<NameClass> nameClass;
   std::string name;
   bool replaces = false;
};

const Type integer(TypeTag::Integer, false);

std::unique_ptr<DdlStatement> makeView(Schema& catalog, const std::string& query) {
   auto view = std::make_unique<CreateView>();
   view->currentUser = 1;
   view->schema = {&catalog, Schema::userNamespaceId};
   view->name = "v";
   view->query = query;
   view->attributes = {Column("one", integer)};
   NamespaceEntryRef existing = catalog.getNamespaces()[Schema::userNamespaceId].lookup("v", NameClass::Relation);
   if (existing.found()) {
      view->replace = true;
      view->existingViewId = static_cast<uint32_t>(existing.id);
   }
   return view;
}

const std::vector<CreateCase>& createCases() {
   static const std::vector<CreateCase> cases = {
      {"schema", {}, [](Schema& catalog) {
          auto schema = std::make_unique<CreateSchema>();
          schema->database = {&catalog, 0};
          schema->currentUser = 1;
          schema->name = "sales";
          return schema;
       }, std::nullopt, "sales"},
      {"role", {}, [](Schema& catalog) {
          auto role = std::make_unique<CreateRole>();
          role->database = {&catalog, 0};
          role->currentUser = 1;
          role->name = "bob";
          role->info.login = true;
          return role;
       }, std::nullopt, "bob"},
      {"view", {}, [](Schema& catalog) { return makeView(catalog, "SELECT 1"); }, NameClass::Relation, "v"},
      {"replacing view", {[](Schema& catalog) { return makeView(catalog, "SELECT 1"); }},
       [](Schema& catalog) { return makeView(catalog, "SELECT 2"); }, NameClass::Relation, "v", true},
      {"sequence", {}, [](Schema& catalog) {
          auto sequence = std::make_unique<CreateSequence>();
          sequence->currentUser = 1;
          sequence->schema = {&catalog, Schema::userNamespaceId};
          sequence->name = "q";
          return sequence;
       }, NameClass::Relation, "q"},
      {"type", {}, [](Schema& catalog) {
          auto type = std::make_unique<CreateType>();
          type->currentUser = 1;
          type->schema = {&catalog, Schema::userNamespaceId};
          type->name = "colour";
          type->entries = {Column("red", integer), Column("green", integer)};
          return type;
       }, NameClass::Type, "colour"},
      {"function", {}, [](Schema& catalog) {
          auto function = std::make_unique<CreateFunction>();
          function->currentUser = 1;
          function->schema = {&catalog, Schema::userNamespaceId};
          function->name = "twice";
          function->interface.functionName = "twice";
          function->interface.resultType.type = integer;
          function->interface.arguments = {UDFParameter{"x", integer, "1", {}}};
          function->interface.behavior = FunctionBehavior::Immutable;
          function->body = {"select 2 * x"};
          function->language = "sql";
          return function;
       }, NameClass::Function, "twice"},
   };
   return cases;
}

// Another session's commit takes the room the record was checked against, so that its write fails
// just before the object would be published: the statement fails with 53400, the object is taken
// out again (a replaced one is kept) and the log holds the other commit alone; the session goes on.
TEST_F(DdlRedoLogTest, ACreateWhoseRecordCannotBeWrittenLeavesTheCatalogAndTheLogAsTheyWere) {
   constexpr uint64_t limitSize = RedoLogFormat::headerSize + 65536;
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, limitSize);
   for (const CreateCase& create : createCases()) {
      SCOPED_TRACE(create.kind);
      test::RedoLogDatabase small{environment};
      small.open(uuid);
      Schema& catalog = catalogOf(small);
      Session own{globals, SessionId{9}};
      own.setAuthenticatedUser({"alice", 0, true});
      own.attachDatabase(DatabaseAttachment("small", *small.database, catalog));
      for (const CreateCase::Make& make : create.before) {
         Transaction transaction(own);
         ExecutionInputInfo input;
         ddl(transaction, [&] { make(catalog)->execute(transaction, input); });
      }
      Transaction transaction(own);
      std::unique_ptr<DdlStatement> statement = create.create(catalog);
      std::string record = statement->toDdlRecord(transaction);
      test::Failure failure;
      test::Bytes filled;
      ddl(transaction, [&] {
         transaction.prepareDDLRecord(catalog, record);
         struct Unwritten {
            Transaction& transaction;
            ~Unwritten() { transaction.dropDDLRecord(); }
         } unwritten{transaction};
         // Leaves one byte less than the record's run.
         const uint64_t room = limitSize - test::readFile(small.logPath()).size();
         const uint64_t run = RedoLogFormat::ddlHeaderSize + record.size() + RedoLogFormat::commitSize;
         const uint64_t fillerRun = room - run + 1;
         {
            Session other{globals, SessionId{8}};
            other.setAuthenticatedUser({"alice", 0, true});
            other.attachDatabase(DatabaseAttachment("small", *small.database, catalog));
            Transaction writer(other);
            writer.prepareDDLRecord(catalog, std::string(fillerRun - RedoLogFormat::ddlHeaderSize - RedoLogFormat::commitSize, ' '));
            writer.publishDDLRecord(catalog);
         }
         filled = test::readFile(small.logPath());
         failure = test::failureOf([&] { statement->apply(transaction); });
      });
      EXPECT_EQ(failure.state, "53400") << failure.message;
      EXPECT_EQ(test::readFile(small.logPath()), filled);
      EXPECT_EQ(holds(catalog, create.nameClass, create.name), create.replaces);
      if (create.replaces) {
         NamespaceEntryRef kept = catalog.getNamespaces()[Schema::userNamespaceId].lookup(create.name, NameClass::Relation);
         EXPECT_EQ(catalog.getViews()[static_cast<SchemaObjectId>(kept.id)].query, "SELECT 1");
      }
      transaction.commit();
   }
}

// One create of each kind, executed on the logged database, is there again when a copy of its log is
// opened.
TEST_F(DdlRedoLogTest, CreatesOfEveryKindAreReplayedWhenTheDatabaseOpens) {
   for (const CreateCase& create : createCases()) {
      if (create.replaces) continue;
      Transaction transaction(session);
      ExecutionInputInfo input;
      ddl(transaction, [&] { create.create(catalogOf(logged))->execute(transaction, input); });
   }
   test::RedoLogDatabase replica{environment};
   test::writeFile(replica.logPath(), test::readFile(logged.logPath()));
   replica.open(uuid);
   for (const CreateCase& create : createCases())
      EXPECT_TRUE(holds(catalogOf(replica), create.nameClass, create.name)) << create.kind;
}

}
}
