// Tests of DROP compiled from SQL text: names resolved once each in id order, IF EXISTS,
// CASCADE and RESTRICT as the statements execute them, ownership, the refused object kinds and
// the replay of the records.
#include "cts/compiler/DropStatement.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/SchemaStatements.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "rts/runtime/session/Session.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Checks DROP statements from SQL text through compilation to their effect on the catalog.
// Compilation resolves names, kinds and ownership and collects the dependants of each object;
// execution then refuses or cascades on the strength of them. Tests of compiled fields and
// refusals therefore stop after compiling, while those about dependants also run the statement.
// Objects are set up either by SQL or by catalog helpers, which let a view's dependencies be
// stated directly.
class DropCompiler : public test::DdlCompilerTest {
   protected:
   SchemaObjectId table(const std::string& name) { return tableId(catalog(), Schema::userNamespaceId, name); }
   template <typename T>
   T& compileAs(const std::string& text) {
      auto* statement = dynamic_cast<T*>(&compile(text));
      if (!statement) throw std::logic_error("unexpected statement for " + text);
      return *statement;
   }
};

TEST_F(DropCompiler, EveryTableOnceInIdOrderWithItsDependencies) {
   SchemaObjectId b = addTable(transaction, "b");
   SchemaObjectId a = addTable(transaction, "a");
   // Four spellings of the same table, unqualified, by schema and by database, collapse into one
   // entry.
   auto& once = compileAs<DropTable>("DROP TABLE b, b, public.b, db.public.b");
   ASSERT_EQ(once.tables.size(), 1u);
   EXPECT_EQ(once.tables[0].id, b);
   auto& both = compileAs<DropTable>("DROP TABLE a, b");
   ASSERT_EQ(both.tables.size(), 2u);
   // The tables come sorted by id and not as written. Taking min and max keeps the test
   // independent of which table was given the lower id.
   EXPECT_EQ(both.tables[0].id, std::min(a, b));
   EXPECT_EQ(both.tables[1].id, std::max(a, b));
   EXPECT_EQ(both.dependencies.size(), 2u);
   // There is one set of dependants per table, at the same position as the table, even though
   // nothing depends on these two.
   EXPECT_EQ(both.reverseDependencies.size(), 2u);
   EXPECT_FALSE(both.cascade);
   // Two tables of one schema share a single entry; a drop that finds no table has none, as the
   // next test shows.
   EXPECT_EQ(both.accessVisibilityMap.size(), 1u);
   run(both);
   EXPECT_EQ(table("a"), noSchemaObjectId);
   EXPECT_EQ(table("b"), noSchemaObjectId);
}

TEST_F(DropCompiler, IfExistsSkipsMissingObjectsAndMissingSchemas) {
   // Three ways to be missing: the table, its schema and its database.
   auto& none = compileAs<DropTable>("DROP TABLE IF EXISTS x, nosuch.t, nodb.public.t");
   EXPECT_TRUE(none.tables.empty());
   EXPECT_TRUE(none.accessVisibilityMap.empty());
   EXPECT_TRUE(none.ifExists);
   // A drop left with no objects must still execute without an error.
   run(none);
   for (const char* text : {"DROP VIEW IF EXISTS v", "DROP TYPE IF EXISTS ty", "DROP SEQUENCE IF EXISTS s",
           "DROP EXTERNAL TABLE IF EXISTS e", "DROP INDEX IF EXISTS i", "DROP SCHEMA IF EXISTS nosuch",
           "DROP FUNCTION IF EXISTS f(integer)"}) {
      SCOPED_TRACE(text);
      run(compile(text));
   }
   // A function that was not found leaves a null catalog pointer in the statement, while the
   // CASCADE option is still recorded.
   auto& function = dynamic_cast<DropFunction&>(compile("DROP FUNCTION IF EXISTS g() CASCADE"));
   EXPECT_EQ(function.function.catalog, nullptr);
   EXPECT_TRUE(function.cascade);
}

TEST_F(DropCompiler, RestrictLeavesATableWithDependantsAndCascadeDropsThemFirst) {
   SchemaObjectId t = addTable(transaction, "t");
   // The view's dependency on t is given explicitly, and it is what the drop later finds as t's
   // dependant.
   Dependencies onTable;
   onTable.insert({SchemaEntryKind::Table, t});
   addView(transaction, "v", onTable);
   for (const char* text : {"DROP TABLE t", "DROP TABLE t RESTRICT"}) {
      SCOPED_TRACE(text);
      auto& drop = compileAs<DropTable>(text);
      EXPECT_FALSE(drop.cascade);
      ASSERT_EQ(drop.reverseDependencies.size(), 1u);
      EXPECT_EQ(drop.reverseDependencies[0].size(), 1u);
      // Compilation has succeeded and only collected the dependants; the refusal comes from
      // execution. RESTRICT and no keyword behave alike.
      test::ExplainedFailure failure = test::explainedFailureOf([&] { run(drop); });
      EXPECT_EQ(failure.state, "2BP01") << failure.message;
      EXPECT_EQ(failure.detail, "view v depends on table t");
      EXPECT_EQ(failure.hint, "Use DROP ... CASCADE to drop the dependent objects too.");
   }
   // The refused drops left the table in place, so the CASCADE below has both t and v to remove.
   EXPECT_NE(table("t"), noSchemaObjectId);
   execute("DROP TABLE t CASCADE");
   EXPECT_EQ(table("t"), noSchemaObjectId);
   EXPECT_FALSE(catalog().getNamespaces()[Schema::userNamespaceId].lookup("v", NameClass::Relation).found());
}

TEST_F(DropCompiler, ARefusedDropNamesEachDependantAfterWhatItDependsOn) {
   SchemaObjectId t = addTable(transaction, "t");
   // Builds the chain t, v, w, in which each view depends on the entry before it. The id returned
   // for v becomes the dependency of w.
   Dependencies onTable, onView;
   onTable.insert({SchemaEntryKind::Table, t});
   onView.insert({SchemaEntryKind::View, addView(transaction, "v", onTable)});
   addView(transaction, "w", onView);
   struct Case {
      const char* text;
      const char* message;
      const char* detail;
   };
   // Indirect dependants are listed too: dropping t names v and then w, one per line, while
   // dropping v names only w.
   const Case cases[] = {
      {"DROP TABLE t", "cannot drop table 't' because other objects depend on it",
         "view v depends on table t\nview w depends on view v"},
      {"DROP VIEW v", "cannot drop 'v' because other objects depend on it", "view w depends on view v"},
   };
   for (const Case& c : cases) {
      test::ExplainedFailure failure = test::explainedFailureOf([&] { execute(c.text); });
      EXPECT_EQ(failure.state, "2BP01") << c.text;
      EXPECT_EQ(failure.message, c.message) << c.text;
      EXPECT_EQ(failure.detail, c.detail) << c.text;
      EXPECT_EQ(failure.hint, "Use DROP ... CASCADE to drop the dependent objects too.") << c.text;
   }
   EXPECT_NE(table("t"), noSchemaObjectId);
}

TEST_F(DropCompiler, ViewsAndSchemasAreDropped) {
   addView(transaction, "v");
   execute("DROP VIEW v");
   EXPECT_FALSE(catalog().getNamespaces()[Schema::userNamespaceId].lookup("v", NameClass::Relation).found());

   run(*createSchema("sales"));
   SchemaObjectId sales = namespaceId(catalog(), "sales");
   // This table is the schema's one dependant, counted below, and the reason the drop needs
   // CASCADE.
   execute("CREATE TABLE sales.orders (id int)");
   // The plain and the database-qualified name mean the same schema, so one entry remains.
   auto& schema = compileAs<DropSchema>("DROP SCHEMA sales, db.sales CASCADE");
   ASSERT_EQ(schema.schemata.size(), 1u);
   EXPECT_EQ(schema.schemata[0].id, sales);
   ASSERT_EQ(schema.reverseDependencies.size(), 1u);
   EXPECT_EQ(schema.reverseDependencies[0].size(), 1u);
   run(schema);
   EXPECT_EQ(namespaceId(catalog(), "sales"), noSchemaObjectId);
}

TEST_F(DropCompiler, UnknownWronglyKindedAndUnsupportedObjectsAreRefused) {
   addTable(transaction, "t");
   addView(transaction, "v");
   // IF EXISTS excuses absence only: v exists but is a view, so it is still the wrong kind, and
   // pg_catalog is refused either way. One missing name fails the whole list, as in t, x.
   // CONCURRENTLY is refused before t is found to be no index, whereas a domain name with too many
   // dots is reported before the missing domain support.
   const std::vector<test::Refusal> refusals = {
      {"DROP TABLE x", "42P01", "table \"x\" does not exist"},
      {"DROP TABLE nosuch.x", "42P01", "table \"nosuch\".\"x\" does not exist"},
      {"DROP TABLE t, x", "42P01", "table \"x\" does not exist"},
      {"DROP VIEW t", "42804", "\"t\" is not a view"},
      {"DROP TABLE IF EXISTS v", "42804", "\"v\" is not a table"},
      {"DROP SEQUENCE t", "42804", "\"t\" is not a sequence"},
      {"DROP EXTERNAL TABLE x", "42P01", "external table \"x\" does not exist"},
      {"DROP SEQUENCE s", "42704", "sequence \"s\" does not exist"},
      {"DROP TYPE ty", "42704", "type \"ty\" does not exist"},
      {"DROP INDEX i", "42704", "index \"i\" does not exist"},
      {"DROP FUNCTION f(integer)", "42601", "function \"f\" does not exist"},
      {"DROP SCHEMA nosuch", "42601", "unknown schema \"nosuch\""},
      {"DROP SCHEMA pg_catalog", "42939", "unacceptable schema name \"pg_catalog\""},
      {"DROP SCHEMA IF EXISTS pg_catalog", "42939", "unacceptable schema name \"pg_catalog\""},
      {"DROP INDEX CONCURRENTLY t", "0A000", "concurrent index operations not implemented yet"},
      {"DROP DOMAIN t", "0A000", "domain support not implemented yet"},
      {"DROP DOMAIN a.b.c.d", "42601", "invalid qualified name, too many dots after \"a\".\"b\".\"c\""},
      {"DROP MATERIALIZED VIEW m", "0A000", "materialized view support not implemented yet"},
      {"DROP CONTINUOUS VIEW m", "0A000", "continuous view support not implemented yet"},
      {"DROP FOREIGN TABLE m", "0A000", "foreign table support not implemented yet"},
      {"DROP EXTENSION m", "0A000", "extension support not implemented yet"},
      {"DROP EXTERNAL STREAM m", "42704", "external stream \"m\" does not exist"},
      {"DROP EXTERNAL STREAM t", "42804", "\"t\" is not an external stream"},
   };
   expectCompileRefusals(refusals);
}

TEST_F(DropCompiler, ANameOfAnotherKindHintsAtTheStatementThatDropsIt) {
   addTable(transaction, "t");
   addView(transaction, "v");
   struct Case {
      const char* text;
      const char* hint;
   };
   // The hint follows the kind of the object found, not the kind the statement asked for. In the
   // last row t is acceptable and v alone causes the refusal.
   const Case cases[] = {
      {"DROP VIEW t", "Use DROP TABLE to remove a table."},
      {"DROP SEQUENCE IF EXISTS t", "Use DROP TABLE to remove a table."},
      {"DROP EXTERNAL STREAM t", "Use DROP TABLE to remove a table."},
      {"DROP INDEX t", "Use DROP TABLE to remove a table."},
      {"DROP TABLE v", "Use DROP VIEW to remove a view."},
      {"DROP TABLE t, v", "Use DROP VIEW to remove a view."},
   };
   for (const Case& c : cases) {
      test::ExplainedFailure failure = test::explainedFailureOf([&] { compile(c.text); });
      EXPECT_EQ(failure.state, "42804") << c.text << ": " << failure.message;
      EXPECT_EQ(failure.hint, c.hint) << c.text;
   }
}

TEST_F(DropCompiler, ARoleThatOwnsNothingDropsNothing) {
   addTable(transaction, "t");
   // Switches roles after t is made, so that t belongs to someone else.
   actAsNewRole("bob");
   const std::vector<test::Refusal> refusals = {
      {"DROP TABLE t", "42501", "permission denied to drop \"t\""},
      // Ownership is asked before the kind.
      {"DROP VIEW t", "42501", "permission denied to drop \"t\""},
   };
   expectCompileRefusals(refusals);
}

TEST_F(DropCompiler, TheRecordsReplayIntoTheSameCatalog) {
   execute("CREATE TABLE t (a int)");
   execute("CREATE TABLE u (a int)");
   execute("DROP TABLE t");
   for (const std::string& record : records) replay(record);
   EXPECT_EQ(tableId(replicaCatalog(), Schema::userNamespaceId, "t"), noSchemaObjectId);
   // Table u shows that the replay did create tables; t missing from the replica would prove
   // nothing by itself.
   EXPECT_NE(tableId(replicaCatalog(), Schema::userNamespaceId, "u"), noSchemaObjectId);
}

}
}
