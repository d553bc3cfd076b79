// Tests of running SQL texts inside the server and of saving and loading sessions through the
// procedures save_session_db and load_session_db: their compilation, their refusals with SQL states,
// the step records, files without the state table, the binary-compatibility refusal and the round trip.
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/SqlTextRunner.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/TableCode.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/Encryption.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/FlushStatement.hpp"
#include "rts/statement/SessionDbStatements.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda {

namespace {

using test::Failure;
using test::failureOf;

// A session of the server's own infrastructure, whose session databases live in real transient
// storage, with the compiler's session SQL runner installed and the procedures enabled.
class SessionPersistenceTest : public testing::Test {
   protected:
   // The members are complete when this body runs, so previousGenerator already holds the old
   // generator before a new one is installed. The path in "folder" is only a name until the
   // directory is created here. The user is a superuser, which saving and loading require.
   SessionPersistenceTest() {
      Thread::markStackBase();
      codegen::installTableCodeGenerator();
      session.setAuthenticatedUser({"alice", 0, true});
      boost::filesystem::create_directories(folder);
   }
   // The body runs before the members are destroyed, so the session still exists when the folder
   // goes. Passing an error code keeps remove_all from throwing out of the destructor.
   ~SessionPersistenceTest() override {
      TableCode::installGenerator(previousGenerator);
      boost::system::error_code ignored;
      boost::filesystem::remove_all(folder, ignored);
   }

   std::string file(const std::string& name) const { return (folder / name).string(); }
   // The procedure call's text with the path as a string literal.
   static std::string save(const std::string& path) { return "CALL save_session_db('" + path + "')"; }
   // The path goes into the literal unescaped, so it must not contain a single quote.
   static std::string load(const std::string& path, bool copy) {
      return "CALL load_session_db('" + path + "', " + (copy ? "true" : "false") + ")";
   }
   // Runs the text in a transaction of the session.
   Failure run(const std::string& text) {
      // Each call has a transaction of its own that ends on return, so later calls see only what
      // the session itself keeps.
      Transaction transaction(session);
      // The null argument means that there is no consumer for result rows, which suits SET, CALL
      // and DDL texts. A Failure with an empty state means success.
      return failureOf([&] { executeSqlText(text, transaction, nullptr); });
   }
   // A saved database file of the file-format version holding no state table; its catalog knows "alice".
   void createPlainDatabaseFile(const std::string& path, uint16_t version) {
      // The path goes through the registry of the same infrastructure that the loading sessions
      // use.
      CanonicalStoragePath target =
         environment.infrastructure.getDatabaseRegistry().resolveMappedStoragePath(DatabaseId(path, std::nullopt));
      Database database(environment.infrastructure.getRootMemoryTracker(), "alice", DatabaseAccessMode::ReadWrite, true, 1);
      // The version is written when the file is created, which lets a test make a file of a
      // version other than the current one.
      database.bindToStorageResource(target.create(true, false, version), target.getRedoLogPath(), EncryptionParameter());
      // The file has to be written out and closed here, because the tests open it through another
      // session straight afterwards.
      database.saveAndClose();
   }

   // Members are initialised in the order of declaration and destroyed in reverse. This one only
   // has to be read before the constructor's body replaces the generator.
   TableCode::Generator previousGenerator = TableCode::getGenerator();
   test::LogCapture capture;
   test::TransactionEnvironment environment;
   // The value is always true. The comma expression is there to run the installation at this point
   // in the order, after the environment and before the session is constructed.
   bool installed = (Schema::installAsDatabaseCatalog(), true);
   SessionSqlRunnerInstallation runner;
   // While this is off, the two procedures count as unknown names.
   test::ScopedSetting<bool> enabled{enableManualSessionDbPersisting, true};
   // Declared after the environment whose infrastructure it uses, so it is destroyed first.
   Session session{environment.infrastructure, SessionId{41}};
   // unique_path gives a random name, so test processes running at the same time do not share
   // files.
   boost::filesystem::path folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path();
};

// The statement the text compiles to in a transaction of the session; errors propagate.
std::unique_ptr<Statement> compileCall(Session& session, const std::string& text) {
   // Ends on return, as does the arena, so callers may only look at the statement and must not
   // expect a running transaction behind it.
   Transaction transaction(session);
   sqlparser::ParserArena arena;
   Compiler::parse(text, arena);
   Compiler compiler(&transaction, arena.getParseResult());
   CompilationOptions options(nullptr, 0);
   return compiler.compile(options);
}

TEST_F(SessionPersistenceTest, ProcedureCallsCompileToTheirStatements) {
   auto flush = compileCall(session, "CALL flush()");
   // dynamic_cast gives null for any other statement class, so this checks which class the call
   // compiled to.
   EXPECT_NE(dynamic_cast<FlushStatement*>(flush.get()), nullptr);
   // The path does not have to exist, as compiling only stores it. Resolving it is left to the
   // run.
   auto saved = compileCall(session, "CALL save_session_db('/some/where.db')");
   auto* saveStatement = dynamic_cast<SaveSessionDbStatement*>(saved.get());
   ASSERT_NE(saveStatement, nullptr);
   EXPECT_EQ(saveStatement->getPath(), "/some/where.db");
   EXPECT_EQ(saveStatement->getKindCode(), StatementKind::Call);
   EXPECT_EQ(saveStatement->getLatchRequirements().mode, Statement::LatchMode::Unlatched);
   // Both values are tried, so a flag that is ignored or fixed would fail in one of the two
   // passes.
   for (bool copy : {true, false}) {
      auto loaded = compileCall(session, load("/x.db", copy));
      auto* loadStatement = dynamic_cast<LoadSessionDbStatement*>(loaded.get());
      ASSERT_NE(loadStatement, nullptr);
      EXPECT_EQ(loadStatement->getPath(), "/x.db");
      EXPECT_EQ(loadStatement->getCopy(), copy);
   }
   // The copy flag converts to boolean from text too.
   auto fromText = compileCall(session, "CALL load_session_db('/x.db', 'yes')");
   // The text 'yes' has to arrive as true, so the argument is converted and not merely checked for
   // its type.
   EXPECT_TRUE(static_cast<LoadSessionDbStatement&>(*fromText).getCopy());
}

TEST_F(SessionPersistenceTest, ProcedureCallRefusals) {
   struct Case {
      const char* text;
      bool enabled;
      const char* state;
      const char* message;
   };
   // With the setting off, a call gives exactly the state and message of a name that does not
   // exist, here vacuum_everything. A known name with the wrong number of arguments gives 42601
   // and the expected syntax instead.
   const Case cases[] = {
      {"CALL flush(1)", true, "42601", "procedure 'flush' expects 0 argument(s) but got 1. Expected syntax: FLUSH()"},
      {"CALL save_session_db('x')", false, "42704", "unknown procedure name 'save_session_db'"},
      {"CALL load_session_db('x', true)", false, "42704", "unknown procedure name 'load_session_db'"},
      {"CALL vacuum_everything()", true, "42704", "unknown procedure name 'vacuum_everything'"},
      {"CALL load_session_db('x')", true, "42601",
         "procedure 'load_session_db' expects 2 argument(s) but got 1. Expected syntax: LOAD_SESSION_DB(<load path>, "
         "<boolean: copy>)"},
      {"CALL save_session_db()", true, "42601",
         "procedure 'save_session_db' expects 1 argument(s) but got 0. Expected syntax: SAVE_SESSION_DB(<save path>)"},
   };
   for (const Case& c : cases) {
      // Covers the fixture's own value of true for this case only.
      test::ScopedSetting<bool> setting(enableManualSessionDbPersisting, c.enabled);
      // The calls are only compiled, so each refusal here comes before anything is run.
      Failure failure = failureOf([&] { compileCall(session, c.text); });
      EXPECT_EQ(failure.state, c.state) << c.text << ": " << failure.message;
      EXPECT_EQ(failure.message, c.message) << c.text;
   }
}

TEST_F(SessionPersistenceTest, TextsRunStatementByStatementAndStopAtTheFirstError) {
   // The empty statement between the semicolons and the semicolon at the end are skipped without
   // an error.
   EXPECT_EQ(run("SET application_name = 'first'; ; SET application_name = 'second';").state, "");
   EXPECT_EQ(session.getApplicationName(), "second");
   Failure failure = run("SET application_name = 'third'; SET no_such_parameter = 1; SET application_name = 'fourth'");
   EXPECT_EQ(failure.state, "42601") << failure.message;
   // "third" was set before the error and stays, "fourth" was never reached. A failing text does
   // not undo the statements before it.
   EXPECT_EQ(session.getApplicationName(), "third");
   EXPECT_EQ(run("SET application_name = 'fifth'; SELEC 1").state, "42601");
   // The syntax error stands in the second statement, yet the first has run. The text is therefore
   // not parsed as a whole before it starts.
   EXPECT_EQ(session.getApplicationName(), "fifth");
}

TEST_F(SessionPersistenceTest, OnlyTheFirstStatementOfATextGetsTheConsumer) {
   Transaction transaction(session);
   std::vector<std::string> values;
   // The callback holds "values" by reference, so the vector has to outlive the run of the text.
   auto consumer = std::make_unique<CallbackConsumer>([&values](std::vector<SqlValue> row) {
      for (const SqlValue& value : row) values.push_back(value.getPayload());
   });
   // Ownership of the consumer passes to the runner. The first SELECT uses it up, and the second,
   // left without one, fails with 0A000.
   Failure failure = failureOf([&] { executeSqlText("SELECT 'one'; SELECT 'two'", transaction, std::move(consumer)); });
   EXPECT_EQ(values, std::vector<std::string>{"one"});
   EXPECT_EQ(failure.state, "0A000") << failure.message;
}

TEST_F(SessionPersistenceTest, OnlyASuperuserSavesOrLoadsASession) {
   // Same user as in the fixture, but no longer a superuser.
   session.setAuthenticatedUser({"alice", 0, false});
   // Neither file exists, yet the load too reports the missing right and says nothing about the
   // file.
   const std::pair<std::string, const char*> cases[] = {
      {save(file("denied.db")), "permission denied to save the session database"},
      {load(file("denied.db"), false), "permission denied to load a session database"},
   };
   for (const auto& [text, message] : cases) {
      Failure failure = run(text);
      EXPECT_EQ(failure.state, "42501") << text;
      EXPECT_EQ(failure.message, message) << text;
   }
   // The refused save must not have left a file behind.
   EXPECT_FALSE(boost::filesystem::exists(file("denied.db")));
}

TEST_F(SessionPersistenceTest, AnUnresolvablePathIsReportedBeforeTheDirtyCheck) {
   // The folder exists but "missing/dir" in it does not, so the path cannot be resolved for saving
   // or for loading.
   for (const std::string& text : {save(file("missing/dir/s.db")), load(file("missing/dir/s.db"), true)}) {
      Failure failure = run(text);
      EXPECT_EQ(failure.state, "58S01") << text << ": " << failure.message;
      // Only this part of the message is compared, so the rest of it may vary.
      EXPECT_NE(failure.message.find("Norda was unable to resolve the database file path"), std::string::npos)
         << failure.message;
   }
}

TEST_F(SessionPersistenceTest, AnOpenCursorKeepsTheStateFromBeingSerializedAndTheStepsAreLogged) {
   // The pass with the setting off comes first. The counts after the loop cover both passes
   // together.
   for (bool logSteps : {false, true}) {
      test::ScopedSetting<bool> steps(logSessionMigrationSteps, logSteps);
      // An open cursor cannot be serialized, so the save fails while it builds the state and
      // before it creates the state table.
      session.openCursor("c", nullptr, {}, false, false);
      Failure failure = run(save(file("cursor.db")));
      EXPECT_EQ(failure.state, "55000");
      EXPECT_EQ(failure.message,
         "Cannot serialize the session state: Serialization and deserialization of session state that contains cursors "
         "is not supported.");
      // Lets the second pass begin without a cursor and open "c" anew.
      session.closeCursors(false);
   }
   // Only the run with the setting on wrote the steps up to the failing one.
   EXPECT_EQ(capture.records("persists-session-ensure-db").size(), 1u);
   // The record for building the state is written even though this very step fails, and the step
   // after it has none.
   EXPECT_EQ(capture.records("persists-session-create-json").size(), 1u);
   EXPECT_TRUE(capture.records("persists-session-create-table").empty());
   // Written in both passes, so it does not depend on the setting. Its tag begins with "persist-"
   // and not with "persists-" like those of the steps.
   EXPECT_EQ(capture.records("persist-session-start").size(), 2u);
}

TEST_F(SessionPersistenceTest, AFileWithoutTheStateTableLoadsOnlyWithTheFallback) {
   // The file has the current version, so the only thing wrong with it is the missing state table.
   createPlainDatabaseFile(file("plain.db"), DatabaseInfo::getVersionForNewDatabases());
   for (bool copy : {false, true}) {
      // A session that uses the file directly holds it until it ends.
      Session loader{environment.infrastructure, SessionId{copy ? 51u : 52u}};
      loader.setAuthenticatedUser({"alice", 0, true});
      {
         // The block ends this transaction before the second attempt starts a new one on the same
         // session.
         Transaction transaction(loader);
         ExecutionInputInfo input;
         // The statement is built and executed directly, without SQL text, so that the test can
         // look at the transaction afterwards.
         LoadSessionDbStatement refused(file("plain.db"), copy);
         Failure failure = failureOf([&] { refused.execute(transaction, input); });
         EXPECT_EQ(failure.state, "0AS01") << failure.message;
         EXPECT_EQ(failure.message,
            "Loading a session database without the session state table is not allowed (see "
            "allow_migration_without_state).");
         // The loaded database went again, and the previous one was detached by the statement.
         EXPECT_EQ(transaction.getDatabaseCount(), 0u);
      }
      // Set for the rest of this pass only, so the next pass again starts with the refusal.
      test::ScopedSetting<bool> fallback(allowMigrationWithoutState, true);
      Transaction transaction(loader);
      ExecutionInputInfo input;
      // The same session that was just refused may try again, so the refusal must leave neither
      // the session nor the file unusable.
      LoadSessionDbStatement(file("plain.db"), copy).execute(transaction, input);
      // Has to stop the test on another count, because the database at index 0 is read below.
      ASSERT_EQ(transaction.getDatabaseCount(), 1u);
      Database& loaded = loader.getSessionDatabase();
      EXPECT_EQ(&transaction.getDatabase(0), &loaded);
      // Used directly, the file is the session database's storage; copied, a transient file is.
      EXPECT_EQ(loaded.getStorageIdentifier().path == file("plain.db"), !copy) << loaded.getStorageIdentifier().path;
      // The load left the database attached to this transaction. It is taken out by hand before
      // the transaction and then the loader end.
      transaction.detach(loaded);
   }
   auto ends = capture.records("load-session-end");
   // Two passes with two attempts each make four. The refused loads are thus logged with an end
   // record as well.
   ASSERT_EQ(ends.size(), 4u);
   for (const auto& end : ends) {
      const JSONNode* found = end->findChild("v").tryFindChild("json-table-found");
      // Has to stop the test on null, as the next check reads through the pointer.
      ASSERT_NE(found, nullptr);
      EXPECT_FALSE(found->readBool());
   }
}

TEST_F(SessionPersistenceTest, CopyingAFileOfAnotherVersionIsRefusedAndKeepsTheSessionDatabase) {
   // Gives a version that surely differs: 1 if the current one is 0, otherwise 0.
   uint16_t other = DatabaseInfo::getVersionForNewDatabases() == 0 ? 1 : 0;
   createPlainDatabaseFile(file("other.db"), other);
   // Only the address is compared later, which shows whether the session still holds the same
   // database object.
   Database& before = session.getSessionDatabase();
   Transaction transaction(session);
   ExecutionInputInfo input;
   LoadSessionDbStatement statement(file("other.db"), true);
   Failure failure = failureOf([&] { statement.execute(transaction, input); });
   EXPECT_EQ(failure.state, "0AS01");
   EXPECT_EQ(failure.message, "Requested temp database is not binary compatible.");
   // The version must be checked before the session gives up its old database, or a refused load
   // would leave it without one.
   EXPECT_EQ(&session.getSessionDatabase(), &before);
}

TEST_F(SessionPersistenceTest, ASavedSessionLoadsBackWithItsTablesAndSettings) {
   // Puts one thing into the database, the table, and one into the session's state, the name, so
   // that the load below has to bring back both.
   EXPECT_EQ(run("CREATE TEMPORARY TABLE kept (a integer); SET application_name = 'moved'").state, "");
   // Runs in a new transaction, after the one that created the table has ended.
   Failure saved = run(save(file("session.db")));
   EXPECT_EQ(saved.state, "") << saved.message;
   ASSERT_TRUE(boost::filesystem::exists(file("session.db")));
   // After the save the session's table lives only in the file.
   EXPECT_EQ(run("DROP TABLE kept").state, "42P01");
   // A different session of the same user, so nothing checked below can be left over from the
   // first one.
   Session other{environment.infrastructure, SessionId{42}};
   other.setAuthenticatedUser({"alice", 0, true});
   {
      Transaction transaction(other);
      // Loads a copy, so the new session works on a transient file and not on the saved one.
      EXPECT_EQ(failureOf([&] { executeSqlText(load(file("session.db"), true), transaction, nullptr); }).state, "");
   }
   EXPECT_EQ(other.getApplicationName(), "moved");
   // The cast holds because the fixture installed Schema as the catalog of databases.
   Schema& catalog = static_cast<Schema&>(other.getSessionDatabase().getCatalog());
   SessionSqlRunnerInstallation& sql = runner;
   EXPECT_TRUE(sql.hasTable(catalog, "kept"));
   // The state table only carries the settings across. After the load it is gone, and the user's
   // own table remains.
   EXPECT_FALSE(sql.hasTable(catalog, Session::stateTableName));
   // A session that never used its temporary database saves one holding only the state table.
   Session fresh{environment.infrastructure, SessionId{43}};
   fresh.setAuthenticatedUser({"alice", 0, true});
   // Declared after the session, so it ends first when the test returns.
   Transaction transaction(fresh);
   EXPECT_EQ(failureOf([&] { executeSqlText(save(file("fresh.db")), transaction, nullptr); }).state, "");
   EXPECT_TRUE(boost::filesystem::exists(file("fresh.db")));
}

}
}
