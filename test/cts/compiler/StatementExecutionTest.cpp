// Tests of DDL statements run the one way the server runs them: the DDL section around the
// statement, the database latches, the catalog-entry latches with the conflict check, and the
// refusal of statements that would write to a database opened read-only.
#include "cts/compiler/DropStatement.hpp"
#include "cts/compiler/TableStatements.hpp"
#include "infra/util/SharedMutex.hpp"
#include "rts/database/Database.hpp"
#include "rts/statement/Statement.hpp"

#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

// What a probing statement saw of its latches while it was applied.
struct Observed {
   // Stays false when apply is not reached, in which case the other flags hold only their defaults
   // and say nothing about latches.
   bool ran = false;
   bool namespaceLatched = false;
   // True only when an exclusive try_lock succeeded during apply. Either mode of the statement's
   // own hold makes it fail, so false is expected under both settings.
   bool databaseFreeForWriters = false;
   // True when a shared try_lock succeeded during apply. This is the flag that tells the modes
   // apart: a Shared hold lets another reader in, an Exclusive one does not.
   bool databaseFreeForReaders = false;
   bool currentTransaction = false;
};

// The catalog whose namespace the probe latches and whose database it checks; set by the test.
Schema* probedCatalog = nullptr;
// Must be set together with probedCatalog before a LatchProbe runs, since apply dereferences it
// without a check.
Database* probedDatabase = nullptr;
// Shared by all probes, so a test that runs several has to reset it between runs or it reads the
// previous run's flags.
Observed observed;

// A CREATE SCHEMA that changes nothing and records what it holds while applied.
class LatchProbe final : public DdlStatementOf<LatchProbe> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateSchema; }
   void io(json::IO&) override {}
   void apply(Transaction& transaction) override {
      observed.ran = true;
      observed.currentTransaction = Transaction::getCurrentTransaction() == &transaction;
      // Asks for the same entry that addLatchRequests names, so true shows that the request was
      // granted before apply was called. The two keys have to be changed together.
      observed.namespaceLatched = Schema::hasLockedSchemaEntry(transaction,
         {SchemaEntryKind::Namespace, Schema::userNamespaceId, probedCatalog});
      shared_timed_mutex& latch = probedDatabase->getLatch();
      // Both attempts only try and never wait, because the running statement itself holds the
      // latch and a blocking lock would hang here. What was obtained is released at once, so the
      // probe leaves the latch as it found it.
      if ((observed.databaseFreeForWriters = latch.try_lock())) latch.unlock();
      if ((observed.databaseFreeForReaders = latch.try_lock_shared())) latch.unlock_shared();
   }
   const Schema* getTargetCatalog() const override { return probedCatalog; }
   // Requests the user namespace in Shared mode. The logging test expects exactly this one object
   // and mode in its record, so a further request here changes its counts as well.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override {
      requests.push_back({{SchemaEntryKind::Namespace, Schema::userNamespaceId, probedCatalog}, norda::LatchMode::Shared, 0});
   }
};

class StatementExecution : public test::DdlCompilerTest {
   protected:
   // Compiles and runs the text through the statement's one way of running.
   test::ExplainedFailure run(const std::string& text) {
      // Compiling and running happen inside one guarded call, so an error from either step ends up
      // in the same result. An empty state means that neither failed. The statement is destroyed
      // before the result is returned.
      return test::explainedFailureOf([&] {
         std::unique_ptr<Statement> statement = test::compileDdl(transaction, text);
         statement->acquireLatches(transaction, input);
      });
   }
   // Looks only in the user namespace of the fixture's catalog. A table in another schema, such as
   // sales, needs its own lookup with that schema's id.
   bool hasTable(const std::string& name) { return tableId(catalog(), Schema::userNamespaceId, name) != noSchemaObjectId; }
};

TEST_F(StatementExecution, CreateAndDropRunWithTheirErrors) {
   struct Step {
      const char* text;
      const char* state;
      bool tableAfter;
   };
   // The steps build on each other and must keep their order: the second and third need the table
   // of the first, and the last two need it gone. For example, DROP gives an empty state the first
   // time and 42P01 the second, while IF EXISTS turns the same absence into success.
   const Step steps[] = {
      {"CREATE TABLE db.public.t (a integer)", "", true},
      {"CREATE TABLE db.public.t (b text)", "42P07", true},
      {"CREATE TABLE IF NOT EXISTS db.public.t (b text)", "", true},
      {"DROP TABLE db.public.t", "", false},
      {"DROP TABLE db.public.t", "42P01", false},
      {"DROP TABLE IF EXISTS db.public.t", "", false},
   };
   for (const Step& step : steps) {
      test::ExplainedFailure failure = run(step.text);
      EXPECT_EQ(failure.state, step.state) << step.text << ": " << failure.message;
      EXPECT_EQ(hasTable("t"), step.tableAfter) << step.text;
      // Everything the execution took is given back on either path.
      EXPECT_EQ(transaction.latched, nullptr) << step.text;
      EXPECT_EQ(TransactionBase::getCurrentTransaction(), nullptr) << step.text;
      // An exclusive try_lock succeeds only when nobody holds the latch in either mode, so this
      // also catches a shared hold left behind by a failed statement.
      shared_timed_mutex& latch = database->getLatch();
      EXPECT_TRUE(latch.try_lock()) << step.text;
      latch.unlock();
   }
   // The failed CREATE kept the first definition.
   ASSERT_EQ(run("CREATE TABLE db.public.t (a integer)").state, "");
   // The second definition uses another column name on purpose: if the refused CREATE had replaced
   // the table, the first attribute would now be b instead of a.
   EXPECT_EQ(run("CREATE TABLE db.public.t (b text)").state, "42P07");
   EXPECT_EQ(catalog().getRelations()[tableId(catalog(), Schema::userNamespaceId, "t")].attributes[0].name, "a");
}

TEST_F(StatementExecution, TheDatabaseLatchModeFollowsTheConcurrencySetting) {
   probedCatalog = &catalog();
   probedDatabase = database.get();
   for (bool concurrent : {true, false}) {
      test::ScopedSetting<bool> setting(concurrentAdditiveSchemaChanges, concurrent);
      // Without this reset the second round could pass on what the first round recorded, even if
      // its apply never ran.
      observed = {};
      LatchProbe probe;
      probe.acquireLatches(transaction, input);
      ASSERT_TRUE(observed.ran) << concurrent;
      EXPECT_TRUE(observed.currentTransaction) << concurrent;
      EXPECT_TRUE(observed.namespaceLatched) << concurrent;
      EXPECT_FALSE(observed.databaseFreeForWriters) << concurrent;
      // With the setting on, the database is latched Shared and a second reader gets in. With it
      // off, the latch is Exclusive and the reader is turned away, so the flag equals the setting.
      EXPECT_EQ(observed.databaseFreeForReaders, concurrent);
      EXPECT_EQ(transaction.latched, nullptr);
   }
}

TEST_F(StatementExecution, LatchLoggingNamesEveryLatchOfTheStatement) {
   probedCatalog = &catalog();
   probedDatabase = database.get();
   test::ScopedSetting<bool> logging(logStatementLatches, true);
   LatchProbe probe;
   // IF EXISTS found no table: nothing to latch.
   DropTable nothing;
   // The statement is held by reference, so the probe and the empty drop must outlive the cases.
   // The field holds is the number of acquisition records and also of hold-time records expected,
   // one per latched object.
   struct Case {
      DdlStatement& statement;
      const char* databaseMode;
      size_t holds;
      std::string objects;
   };
   // The empty drop still writes one database record, with mode Unlatched, and one objects record
   // with an empty list. Only the per-object records disappear, which is why holds is 0 there.
   const Case cases[] = {
      {probe, "Shared", 1, "[{\"schema-object-id\": " + std::to_string(Schema::userNamespaceId) + ", \"latch-mode\": \"Shared\"}]"},
      {nothing, "Unlatched", 0, "[]"},
   };
   for (const Case& c : cases) {
      test::LogCapture capture;
      c.statement.acquireLatches(transaction, input);
      // Keeps only the records that carry this statement's id, so that latch records of other
      // statements in the capture do not disturb the counts.
      auto ofStatement = [&](const char* event) {
         std::vector<std::unique_ptr<JSONNode>> found;
         for (auto& record : capture.records(event))
            if (record->findChild("v").findChild("statement-id").readInt() == static_cast<int64_t>(c.statement.getId()))
               found.push_back(std::move(record));
         return found;
      };
      auto databases = ofStatement("latch-statement-database");
      ASSERT_EQ(databases.size(), 1u) << c.databaseMode;
      EXPECT_EQ(databases[0]->findChild("v").findChild("latch-mode-db").readString(), c.databaseMode);
      EXPECT_EQ(ofStatement("latch-statement-acquisition").size(), c.holds) << c.databaseMode;
      EXPECT_EQ(ofStatement("latch-statement-hold-time").size(), c.holds) << c.databaseMode;
      auto objects = ofStatement("latch-statement-objects");
      ASSERT_EQ(objects.size(), 1u) << c.databaseMode;
      EXPECT_EQ(objects[0]->findChild("v").findChild("latched-objects").print(), c.objects) << c.databaseMode;
   }
}

TEST_F(StatementExecution, ADropRefusedForOneObjectDropsNoneOfThem) {
   auto dependingOn = [](SchemaEntryKind kind, SchemaObjectId id) {
      Dependencies dependencies;
      dependencies.insert({kind, id});
      return dependencies;
   };
   // In both lists the object free to go comes before the one in use. A drop that checked and
   // removed one object at a time would already have removed the first when it met the second, and
   // the name check at the end would show it.
   SchemaObjectId keptTable = addTable(transaction, "kepttable");
   SchemaObjectId usedTable = addTable(transaction, "usedtable");
   SchemaObjectId keptView = addView(transaction, "keptview");
   SchemaObjectId usedView = addView(transaction, "usedview");
   addView(transaction, "ontable", dependingOn(SchemaEntryKind::Table, usedTable));
   addView(transaction, "onview", dependingOn(SchemaEntryKind::View, usedView));
   // Read after all the tables and views are made, and handed to both statements, which are filled
   // in by hand here instead of being compiled from text.
   uint64_t visibility = transaction.getVisibilityBySchema(catalog());
   DropTable tables;
   tables.tables = {{&catalog(), keptTable}, {&catalog(), usedTable}};
   tables.accessVisibilityMap.emplace(&catalog(), visibility);
   DropView views;
   views.objects = {{&catalog(), keptView}, {&catalog(), usedView}};
   views.accessVisibilityMap.emplace(&catalog(), visibility);
   struct Case {
      DdlStatement& statement;
      std::vector<std::string> names;
   };
   const Case cases[] = {{tables, {"kepttable", "usedtable"}}, {views, {"keptview", "usedview"}}};
   for (const Case& c : cases) {
      test::Failure failure = test::failureOf([&] { c.statement.acquireLatches(transaction, input); });
      EXPECT_EQ(failure.state, "2BP01") << c.names[0];
      for (const std::string& name : c.names) EXPECT_TRUE(hasTable(name)) << name;
   }
}

TEST_F(StatementExecution, DropSchemaLatchesTheDatabaseExclusivelyAndDropsItsTablesOnlyWithCascade) {
   DdlStatementTest::run(*createSchema("sales"));
   SchemaObjectId sales = namespaceId(catalog(), "sales");
   ASSERT_EQ(run("CREATE TABLE db.sales.t (a integer)").state, "");
   auto inSales = [&] { return tableId(catalog(), sales, "t") != noSchemaObjectId; };
   {
      // Compiled only to read its latch mode and never run, so the schema is still there for the
      // steps below.
      std::unique_ptr<Statement> drop = test::compileDdl(transaction, "DROP SCHEMA db.sales");
      EXPECT_EQ(drop->getLatchRequirements().mode, Statement::LatchMode::Exclusive);
   }
   struct Step {
      const char* text;
      const char* state;
      bool schemaAfter;
      // The refusal names each object of the schema and tells how to drop them with it.
      const char* detail;
      const char* hint;
   };
   const Step steps[] = {
      {"DROP SCHEMA db.sales", "2BP01", true, "table sales.t depends on schema sales",
         "Use DROP ... CASCADE to drop the dependent objects too."},
      {"DROP SCHEMA db.sales CASCADE", "", false, "", ""},
      {"DROP SCHEMA IF EXISTS db.sales", "", false, "", ""},
   };
   for (const Step& step : steps) {
      test::ExplainedFailure failure = run(step.text);
      EXPECT_EQ(failure.state, step.state) << step.text;
      EXPECT_EQ(failure.detail, step.detail) << step.text;
      EXPECT_EQ(failure.hint, step.hint) << step.text;
      EXPECT_EQ(namespaceId(catalog(), "sales") != noSchemaObjectId, step.schemaAfter) << step.text;
      // The table is looked up only while the schema should exist, because sales holds an id that
      // no longer names a schema after the CASCADE. For those steps both sides are false.
      EXPECT_EQ(step.schemaAfter && inSales(), step.schemaAfter) << step.text;
   }
}

TEST_F(StatementExecution, DropTableOfATableAnotherTransactionChangedIsAConflict) {
   SchemaObjectId table = addTable(transaction, "busy");
   Session otherSession{globals, SessionId{8}};
   otherSession.setAuthenticatedUser({"alice", 0, true});
   otherSession.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
   // Optional so that the writer can be ended in the middle of the test, between the refused drop
   // and the one that succeeds.
   std::optional<Transaction> writer;
   writer.emplace(otherSession);
   // Announcing the undo log for the table is enough to count as a change: no row is written, yet
   // the drop below fails with 40001 until this transaction is gone.
   writer->prepareUndoLogging(*database, table);
   test::ExplainedFailure failure = run("DROP TABLE db.public.busy");
   EXPECT_EQ(failure.state, "40001");
   // A rfind that starts at position 0 returns 0 only when the message begins with this text. The
   // rest of the message, after the words about the active transaction, is left unchecked.
   EXPECT_EQ(failure.message.rfind("Cannot execute DDL statement: Cannot modify table " + std::to_string(table) +
                " 'busy' while the active transaction ",
                0),
      0u)
      << failure.message;
   EXPECT_TRUE(hasTable("busy"));
   writer.reset();
   EXPECT_EQ(run("DROP TABLE db.public.busy").state, "");
   EXPECT_FALSE(hasTable("busy"));
}

TEST_F(StatementExecution, TwoSessionsCreatingOneTableGetOneTableAndOneClash) {
   Session otherSession{globals, SessionId{8}};
   otherSession.setAuthenticatedUser({"alice", 0, true});
   otherSession.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
   std::promise<void> start;
   // Both threads wait on copies of one shared future, so neither starts compiling before
   // set_value and their statements have a chance to overlap.
   std::shared_future<void> started = start.get_future().share();
   auto create = [&](Session& session) {
      return std::async(std::launch::async, [&session, started] {
         started.wait();
         // Each thread makes its own transaction and input after the start signal. Only the
         // database and its catalog are shared between the two creators.
         Transaction own(session);
         ExecutionInputInfo ownInput;
         return test::failureOf([&] {
                   std::unique_ptr<Statement> statement = test::compileDdl(own, "CREATE TABLE db.public.raced (a integer)");
                   statement->acquireLatches(own, ownInput);
                }).state;
      });
   };
   std::future<std::string> first = create(session);
   std::future<std::string> second = create(otherSession);
   start.set_value();
   ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
   ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
   std::vector<std::string> states{first.get(), second.get()};
   // Either thread may win, so the order of the results is not fixed. Sorting puts the empty state
   // of the winner before 42P07.
   std::sort(states.begin(), states.end());
   EXPECT_EQ(states, (std::vector<std::string>{"", "42P07"}));
   EXPECT_TRUE(hasTable("raced"));
}

TEST_F(StatementExecution, CreateRoleLatchesExclusivelyAndCreateSchemaByTheAdditiveSetting) {
   std::unique_ptr<CreateRole> role = createRole("clerk");
   std::unique_ptr<CreateSchema> schema = createSchema("sales");
   struct Case {
      DdlStatement& statement;
      bool concurrent;
      Statement::LatchMode mode;
   };
   // The same two statement objects serve both settings, so the mode has to be worked out when it
   // is asked for and not when the statement is made. The role stays Exclusive either way, while
   // the schema is Shared only when concurrent additive changes are on.
   const Case cases[] = {
      {*role, true, Statement::LatchMode::Exclusive},
      {*role, false, Statement::LatchMode::Exclusive},
      {*schema, true, Statement::LatchMode::Shared},
      {*schema, false, Statement::LatchMode::Exclusive},
   };
   for (const Case& c : cases) {
      test::ScopedSetting<bool> setting(concurrentAdditiveSchemaChanges, c.concurrent);
      EXPECT_EQ(c.statement.getLatchRequirements().mode, c.mode) << static_cast<int>(c.statement.getKindCode()) << " " << c.concurrent;
   }
   role->acquireLatches(transaction, input);
   schema->acquireLatches(transaction, input);
   EXPECT_NE(roleId(catalog(), "clerk"), noSchemaObjectId);
   EXPECT_NE(namespaceId(catalog(), "sales"), noSchemaObjectId);
   std::unique_ptr<CreateSchema> again = createSchema("sales");
   EXPECT_EQ(test::failureOf([&] { again->acquireLatches(transaction, input); }).state, "42P06");
   // The statement that was just refused is run again with only this flag changed, so the flag
   // alone accounts for the different outcome.
   again->ifNotExists = true;
   EXPECT_EQ(test::failureOf([&] { again->acquireLatches(transaction, input); }).state, "");
}

TEST_F(StatementExecution, DdlOnADatabaseOpenedReadOnlyIsRefusedBeforeItRuns) {
   Database readOnly(environment.tracker, "alice", DatabaseAccessMode::ReadOnly, true, 1);
   // Attached beside the writable db, so one session holds databases of both kinds and the refusal
   // has to depend on the statement's target and not on the session.
   session.attachDatabase(DatabaseAttachment("ro", readOnly, readOnly.getCatalog()));
   // The catalog's own statements look at the same rule.
   CreateSchema schema;
   schema.database = {&static_cast<Schema&>(readOnly.getCatalog()), 0};
   EXPECT_FALSE(schema.canRunInSession(session));
   schema.database = {&catalog(), 0};
   EXPECT_TRUE(schema.canRunInSession(session));
   Transaction own(session);
   // Only compiles and never calls acquireLatches, so the 25006 must come from the compile step,
   // before any latch is requested.
   test::Failure failure = test::failureOf([&] { test::compileDdl(own, "CREATE TABLE ro.public.t (a integer)"); });
   EXPECT_EQ(failure.state, "25006");
   EXPECT_EQ(failure.message, "cannot execute this statement in a read-only connection");
   EXPECT_EQ(static_cast<Schema&>(readOnly.getCatalog()).getNamespaces()[Schema::userNamespaceId]
                .lookup("t", NameClass::Relation)
                .found(),
      false);
   // The transaction is ended before the manager's transactions are cleared, and both happen while
   // the read-only database, a local of this test, still exists.
   own.rollback();
   readOnly.getTransactionManager().clearTransactions();
}

}
}
