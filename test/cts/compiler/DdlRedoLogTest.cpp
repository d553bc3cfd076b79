// Tests of DDL records through a real redo log: executing a statement on a database that keeps
// one writes its record with a commit of its own, and opening a copy of that log on a database
// of the same identity replays the statement into its catalog.
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/SchemaStatements.hpp"

#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

}
}
