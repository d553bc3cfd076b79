// Tests of CREATE VIEW compiled from SQL text: the columns and the schema-qualified query text a view
// stores, the rules of OR REPLACE (target namespace only, ownership, kept columns, kept users), the
// feature gates, every refusal with its SQL state, the refusal of column changes of a table under a
// view, and the replay of the records.
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "cts/infra/SchemaSettings.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

class CreateViewCompiler : public test::DdlCompilerTest {
   protected:
   CreateViewCompiler() { execute("CREATE TABLE t (a integer NOT NULL, b text, c double precision)"); }

   SchemaObjectId view(const std::string& name, SchemaObjectId ns = Schema::userNamespaceId) {
      return tableId(catalog(), ns, name);
   }
   const LogicalView& stored(const std::string& name, SchemaObjectId ns = Schema::userNamespaceId) {
      SchemaObjectId id = view(name, ns);
      EXPECT_NE(id, noSchemaObjectId) << name;
      return catalog().getViews()[id];
   }
   CreateView& compileView(const std::string& text) { return dynamic_cast<CreateView&>(compile(text)); }

   test::ScopedSetting<bool> views{viewCreationFeature, true};
   test::ScopedSetting<bool> persistedViews{persistedViewCreationFeature, true};
};

TEST_F(CreateViewCompiler, TheViewStoresItsColumnsAndItsQueryWithSchemas) {
   execute("CREATE VIEW v (x) AS SELECT a, b AS named, c + 1 AS d FROM t WHERE a > 1");
   const LogicalView& v = stored("v");
   ASSERT_EQ(v.attributes.size(), 3u);
   EXPECT_EQ(v.attributes[0].name, "x");
   EXPECT_EQ(v.attributes[0].type, Type(TypeTag::Integer, false));
   EXPECT_EQ(v.attributes[1].name, "named");
   EXPECT_EQ(v.attributes[1].type.getTag(), TypeTag::Varchar);
   EXPECT_EQ(v.attributes[2].name, "d");
   // Names resolved along the search path get their schema; names written with one stay as written.
   EXPECT_EQ(v.query, "SELECT a, b AS named, c + 1 AS d FROM public.t WHERE a > 1");
   execute("CREATE VIEW w AS SELECT v.x FROM public.v, v AS again, (SELECT a FROM \"t\") AS s WHERE again.x = s.a");
   EXPECT_EQ(stored("w").query, "SELECT v.x FROM public.v, public.v AS again, (SELECT a FROM public.\"t\") AS s WHERE again.x = s.a");
   // WITH queries are no catalog objects.
   execute("CREATE VIEW cte AS WITH t AS (SELECT 1 AS one) SELECT one FROM t");
   EXPECT_EQ(stored("cte").query, "WITH t AS (SELECT 1 AS one) SELECT one FROM t");
   // What the query reads is what the view depends on.
   EXPECT_TRUE(stored("w").dependencies.contains({SchemaEntryKind::View, view("v")}));
   EXPECT_TRUE(stored("v").dependencies.contains({SchemaEntryKind::Table, view("t")}));
}

TEST_F(CreateViewCompiler, ColumnListsAndExistingNamesAreRefused) {
   execute("CREATE VIEW v AS SELECT 1 AS a");
   expectCompileRefusals({
      {"CREATE VIEW x WITH (a = 1) AS SELECT 1", "0A000", "CREATE VIEW ... WITH not implemented yet"},
      {"CREATE VIEW nosuch.x AS SELECT 1 WITH CHECK OPTION", "0A000", "CREATE VIEW ... CHECK not implemented yet"},
      {"CREATE RECURSIVE VIEW x (a) AS SELECT 1", "0A000", "recursive views not implemented yet"},
      {"CREATE CONTINUOUS VIEW x AS SELECT 1", "0A000", "Continuous views are disabled."},
      {"CREATE VIEW x (a, b) AS SELECT 1", "42601", "too many column names were specified"},
      {"CREATE VIEW x AS SELECT 1 AS a, 2 AS a", "42701", "column 'a' specified more than once"},
      {"CREATE VIEW x (b, b) AS SELECT 1 AS a, 2 AS c", "42701", "column 'b' specified more than once"},
      {"CREATE VIEW x AS SELECT * FROM nosuch", "42P01", "table \"nosuch\" does not exist"},
      {"CREATE VIEW x AS SELECT $1::integer", "0A000", "Parameterized queries not allowed here in this context."},
      {"CREATE VIEW v AS SELECT 1 AS a", "42P07", "view 'v' already exists"},
      {"CREATE VIEW t AS SELECT 1 AS a", "42P07", "table 't' already exists"},
      {"CREATE OR REPLACE VIEW t AS SELECT 1 AS a", "42P07", "table 't' already exists"},
      {"CREATE OR REPLACE VIEW v AS SELECT 'x'::text AS a", "42P16", "cannot change data type of view column a from integer to text"},
      {"CREATE OR REPLACE VIEW v AS SELECT 1 AS b", "42P16", "cannot change name of view column a to b"},
      {"CREATE OR REPLACE VIEW v AS SELECT 1 AS b, 2 AS a", "42P16", "cannot change name of view column a to b"},
      {"CREATE OR REPLACE VIEW v AS SELECT a FROM v", "42P17", "infinite recursion detected in view 'v'"},
   });
   // Renaming a duplicate through the list, case-distinct names and a wider replacement are fine.
   execute("CREATE VIEW y (a, b) AS SELECT 1 AS a, 2 AS a");
   execute("CREATE VIEW z (a, \"A\") AS SELECT 1, 2");
   execute("CREATE OR REPLACE VIEW v AS SELECT a, b FROM t");
   EXPECT_EQ(stored("v").attributes.size(), 2u);
   execute("CREATE OR REPLACE VIEW v AS SELECT 1 + a AS a, b FROM t");
   EXPECT_EQ(stored("v").query, "SELECT 1 + a AS a, b FROM public.t");
   expectCompileRefusals({{"CREATE OR REPLACE VIEW v AS SELECT a FROM t", "42P16", "cannot drop columns from view"}});
}

TEST_F(CreateViewCompiler, ReplacingKeepsTheUsersOfTheView) {
   execute("CREATE VIEW v AS SELECT a FROM t");
   SchemaObjectId old = view("v");
   execute("CREATE VIEW w AS SELECT a FROM v");
   CreateView& replacing = compileView("CREATE OR REPLACE VIEW v AS SELECT a, b FROM t");
   EXPECT_EQ(replacing.existingViewId, old);
   EXPECT_EQ(replacing.reverseDependencies, (std::vector<SchemaDependency>{{SchemaEntryKind::View, view("w")}}));
   // The view it replaces is no dependency of the new one.
   EXPECT_FALSE(replacing.dependencies.contains({SchemaEntryKind::View, old}));
   run(replacing);
   SchemaObjectId replaced = view("v");
   EXPECT_TRUE(stored("w").dependencies.contains({SchemaEntryKind::View, replaced}));
   EXPECT_EQ(catalog().getViews()[replaced].getReverseDependencies(),
      (std::vector<SchemaDependency>{{SchemaEntryKind::View, view("w")}}));
   EXPECT_EQ(failureOfExecuting("DROP VIEW v").state, "2BP01");
   execute("DROP VIEW w");
   execute("DROP VIEW v");
   EXPECT_EQ(view("v"), noSchemaObjectId);
}

TEST_F(CreateViewCompiler, UsersThatChangedSinceCompilationRefuseTheReplacement) {
   execute("CREATE VIEW v AS SELECT a FROM t");
   CreateView& replacing = compileView("CREATE OR REPLACE VIEW v AS SELECT a FROM t");
   std::unique_ptr<Statement> keep = std::move(compiled);
   execute("CREATE VIEW w AS SELECT a FROM v");
   test::Failure failure = test::failureOf([&] { run(replacing); });
   EXPECT_EQ(failure.state, "40001");
   EXPECT_EQ(stored("v").query, "SELECT a FROM public.t");
}

TEST_F(CreateViewCompiler, OrReplaceLooksInTheTargetNamespaceOnly) {
   run(*createSchema("a"));
   run(*createSchema("b"));
   SchemaObjectId a = namespaceId(catalog(), "a");
   SchemaObjectId b = namespaceId(catalog(), "b");
   execute("CREATE VIEW b.v AS SELECT 1 AS one");
   session.setParameter("search_path", {"a", "b"});
   // Found along the path in b, but a receives the new view and b.v stays.
   execute("CREATE OR REPLACE VIEW v AS SELECT 'x'::text AS other");
   EXPECT_EQ(stored("v", a).attributes[0].name, "other");
   EXPECT_EQ(stored("v", b).attributes[0].name, "one");
   execute("CREATE VIEW w AS SELECT one FROM b.v");
   EXPECT_EQ(stored("w", a).query, "SELECT one FROM b.v");
   execute("CREATE VIEW u AS SELECT other FROM v");
   EXPECT_EQ(stored("u", a).query, "SELECT other FROM a.v");
}

TEST_F(CreateViewCompiler, ReplacingAnotherRolesViewNeedsItsOwnership) {
   DatabaseAttachment& attached = *session.findAttachmentByAlias("db");
   int32_t administrator = attached.currentRoleId;
   actAsNewRole("u");
   int32_t user = attached.currentRoleId;
   attached.currentRoleId = administrator;
   // u owns schema s, so it may create views there, but not replace one it does not own.
   std::unique_ptr<CreateSchema> schema = createSchema("s");
   schema->currentUser = static_cast<uint32_t>(user);
   run(*schema);
   execute("CREATE VIEW s.v AS SELECT 1 AS a");
   attached.currentRoleId = user;
   attached.roleMemberships.clear();
   expectCompileRefusals({{"CREATE OR REPLACE VIEW s.v AS SELECT 2 AS a", "42501", "permission denied to replace view \"s\".\"v\""}});
   execute("CREATE VIEW s.mine AS SELECT 1 AS a");
   execute("CREATE OR REPLACE VIEW s.mine AS SELECT 2 AS a");
}

TEST_F(CreateViewCompiler, TheGatesDecideAtExecution) {
   {
      test::ScopedSetting<bool> off(viewCreationFeature, false);
      test::Failure failure = failureOfExecuting("CREATE VIEW v AS SELECT 1");
      EXPECT_EQ(failure.state, "0A000");
      EXPECT_EQ(failure.message, "Views are disabled.");
   }
   {
      // Each setting returns to its default, off, at the end of its scope.
      test::ScopedSetting<bool> on(viewCreationFeature, true);
      test::ScopedSetting<bool> off(persistedViewCreationFeature, false);
      test::Failure failure = failureOfExecuting("CREATE VIEW v AS SELECT 1");
      EXPECT_EQ(failure.state, "0A000");
      EXPECT_EQ(failure.message, "Persisted views are disabled.");
   }
   EXPECT_EQ(view("v"), noSchemaObjectId);
   EXPECT_TRUE(records.size() == 1u) << "only CREATE TABLE wrote a record";
}

TEST_F(CreateViewCompiler, ColumnChangesOfATableUnderAViewAreRefused) {
   execute("CREATE VIEW v AS SELECT * FROM t");
   for (const char* text : {"ALTER TABLE t ADD COLUMN d integer", "ALTER TABLE t DROP COLUMN c"}) {
      test::Failure failure = failureOfExecuting(text);
      EXPECT_EQ(failure.state, "2BP01") << text;
      EXPECT_EQ(failure.message, "cannot add or drop columns of table 't' because views depend on it") << text;
   }
   EXPECT_EQ(catalog().getRelations()[view("t")].attributes.size(), 3u);
   execute("DROP VIEW v");
   execute("ALTER TABLE t ADD COLUMN d integer");
   EXPECT_EQ(catalog().getRelations()[view("t")].attributes.size(), 4u);
}

TEST_F(CreateViewCompiler, TheRecordsReplayIntoTheSameViews) {
   execute("CREATE VIEW v (x) AS SELECT a, b FROM t");
   execute("CREATE VIEW w AS SELECT x FROM v");
   execute("CREATE OR REPLACE VIEW v (x) AS SELECT a, b, c FROM t");
   for (const std::string& record : records) replay(record);
   Schema& replica = replicaCatalog();
   NamespaceEntryRef v = replica.getNamespaces()[Schema::userNamespaceId].lookup("v", NameClass::Relation);
   NamespaceEntryRef w = replica.getNamespaces()[Schema::userNamespaceId].lookup("w", NameClass::Relation);
   ASSERT_TRUE(v.found());
   ASSERT_TRUE(w.found());
   const LogicalView& replayed = replica.getViews()[static_cast<SchemaObjectId>(v.id)];
   EXPECT_EQ(replayed.query, stored("v").query);
   EXPECT_EQ(replayed.attributes, stored("v").attributes);
   EXPECT_EQ(replayed.getReverseDependencies(), (std::vector<SchemaDependency>{{SchemaEntryKind::View, static_cast<SchemaObjectId>(w.id)}}));
}

}
}
