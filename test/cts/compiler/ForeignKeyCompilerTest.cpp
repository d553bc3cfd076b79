// Tests of foreign keys compiled from CREATE TABLE and ALTER TABLE: the record of each key (its columns in
// the order of the referenced primary key, MATCH and the actions), every refusal with its SQL state and
// message (ON UPDATE CASCADE among them), the referenced table as a dependency of the new table, and the drops
// that dependency refuses.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "infra/util/ExperimentalFeature.hpp"
#include "rts/runtime/session/SessionFeatures.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

class ForeignKeyCompiler : public test::DdlCompilerTest {
   protected:
   // p has the two-column key (a, b), r the key (a, b) of two integers, q the key (k), n no key.
   void createReferencedTables() {
      execute("CREATE TABLE p (a integer, b text, c integer, ASSUMED PRIMARY KEY (a, b))");
      execute("CREATE TABLE r (a integer, b integer, ASSUMED PRIMARY KEY (a, b))");
      execute("CREATE TABLE q (k integer ASSUMED PRIMARY KEY, v text)");
      execute("CREATE TABLE n (a integer)");
   }
   SchemaObjectId id(const std::string& name) { return tableId(catalog(), Schema::userNamespaceId, name); }
   const Relation::ForeignKey& onlyKey(const std::string& text) {
      auto& created = dynamic_cast<CreateTable&>(compile(text));
      EXPECT_EQ(created.constraints.foreignKeys.size(), 1u) << text;
      return created.constraints.foreignKeys.at(0);
   }
};

TEST_F(ForeignKeyCompiler, KeysPairTheirColumnsWithThePrimaryKeyInItsOrder) {
   createReferencedTables();
   struct Case {
      const char* text;
      std::vector<uint32_t> attributes;
      const char* referenced;
   };
   const Case cases[] = {
      {"CREATE TABLE c (x integer, ASSUMED FOREIGN KEY (x, x) REFERENCES r)", {0, 0}, "r"},
      // The columns written where the key's columns are named pair with them.
      {"CREATE TABLE c (x text, y integer, ASSUMED FOREIGN KEY (x, y) REFERENCES p (b, a))", {1, 0}, "p"},
      {"CREATE TABLE c (x integer, y text, ASSUMED FOREIGN KEY (x, y) REFERENCES p)", {0, 1}, "p"},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q)", {0}, "q"},
      {"CREATE TABLE c (w text, x integer ASSUMED REFERENCES public.q (k))", {1}, "q"},
      // Types that differ but compare.
      {"CREATE TABLE c (x bigint ASSUMED REFERENCES q)", {0}, "q"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const Relation::ForeignKey& key = onlyKey(c.text);
      EXPECT_EQ(key.attributes, c.attributes);
      EXPECT_EQ(key.references, id(c.referenced));
      EXPECT_TRUE(key.assumed);
      EXPECT_EQ(key.match, Relation::Match::Simple);
      EXPECT_EQ(key.onUpdate, Relation::ReferentialAction::NoAction);
      EXPECT_EQ(key.onDelete, Relation::ReferentialAction::NoAction);
      // The new table depends on the one it references.
      auto& created = static_cast<CreateTable&>(*compiled);
      EXPECT_TRUE(created.dependencies.contains({SchemaEntryKind::Table, id(c.referenced)}));
   }
}

TEST_F(ForeignKeyCompiler, MatchAndActionsAreRecorded) {
   createReferencedTables();
   struct Case {
      const char* clauses;
      Relation::Match match;
   };
   const Case cases[] = {
      {"", Relation::Match::Simple},
      {"MATCH SIMPLE", Relation::Match::Simple},
      {"MATCH FULL", Relation::Match::Full},
      {"MATCH FULL ON DELETE NO ACTION ON UPDATE NO ACTION", Relation::Match::Full},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.clauses);
      const Relation::ForeignKey& key = onlyKey(std::string("CREATE TABLE c (x integer ASSUMED REFERENCES q ") + c.clauses + ")");
      EXPECT_EQ(key.match, c.match);
      EXPECT_EQ(key.onUpdate, Relation::ReferentialAction::NoAction);
      EXPECT_EQ(key.onDelete, Relation::ReferentialAction::NoAction);
   }
   // Past the index gate a checked key is recorded with its actions; SET NULL is refused.
   test::ScopedSetting<bool> indexes(indexCreationFeature, true);
   const Relation::ForeignKey& checked = onlyKey("CREATE TABLE c (x integer REFERENCES q ON DELETE CASCADE ON UPDATE RESTRICT)");
   EXPECT_FALSE(checked.assumed);
   EXPECT_EQ(checked.onDelete, Relation::ReferentialAction::Cascade);
   EXPECT_EQ(checked.onUpdate, Relation::ReferentialAction::Restrict);
   const Relation::ForeignKey& following = onlyKey("CREATE TABLE c (x integer REFERENCES q ON UPDATE CASCADE)");
   EXPECT_EQ(following.onUpdate, Relation::ReferentialAction::Cascade);
   EXPECT_EQ(following.onDelete, Relation::ReferentialAction::NoAction);
   test::Failure failure = failureOfCompiling("CREATE TABLE c (x integer REFERENCES q ON UPDATE SET NULL)");
   EXPECT_EQ(failure.state, "0A000");
   EXPECT_EQ(failure.message, "key action SET NULL not implemented yet");
}

// A key of a new table into itself is paired with the table's own primary key, also one declared after it; the
// table is named by the id it gets once it is added.
TEST_F(ForeignKeyCompiler, KeysIntoTheNewTableItselfPairWithItsKey) {
   struct Case {
      const char* text;
      std::vector<uint32_t> attributes;
   };
   const Case cases[] = {
      {"CREATE TABLE c (id integer ASSUMED PRIMARY KEY, up integer ASSUMED REFERENCES c)", {1}},
      {"CREATE TABLE c (up integer ASSUMED REFERENCES public.c, id integer ASSUMED PRIMARY KEY)", {0}},
      {"CREATE TABLE c (a integer, b text, x text, y integer, ASSUMED FOREIGN KEY (x, y) REFERENCES c (b, a), ASSUMED PRIMARY KEY (a, b))",
         {3, 2}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const Relation::ForeignKey& key = onlyKey(c.text);
      EXPECT_EQ(key.attributes, c.attributes);
      EXPECT_EQ(key.references, noSchemaObjectId);
      EXPECT_TRUE(static_cast<CreateTable&>(*compiled).dependencies.empty());
   }
}

TEST_F(ForeignKeyCompiler, KeysAreRefusedAtTheirFirstFault) {
   createReferencedTables();
   execute("CREATE TEMP TABLE tq (k integer ASSUMED PRIMARY KEY)");
   const std::vector<test::Refusal> refusals = {
      {"CREATE TABLE c (x integer ASSUMED REFERENCES nosuch)", "42601", "unknown table \"nosuch\""},
      {"CREATE TABLE c (x integer REFERENCES nosuch)", "42601", "unknown table \"nosuch\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES n)", "42601", "no primary key defined in referenced table \"n\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES n (a))", "42601", "no primary key defined in referenced table \"n\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q (v))", "42601", "referenced columns do not represent primary key in \"q\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q (k, k))", "42601", "referenced columns do not represent primary key in \"q\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES p (a))", "42601", "referenced columns do not represent primary key in \"p\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES p (a, c))", "42601", "referenced columns do not represent primary key in \"p\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q (z))", "42601", "unknown column 'z' referenced in \"q\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES p)", "42601",
         "wrong number of columns specified when referencing primary key of \"p\" (expected 2, got 1)"},
      {"CREATE TABLE c (x integer, ASSUMED FOREIGN KEY (x, x) REFERENCES q)", "42601",
         "wrong number of columns specified when referencing primary key of \"q\" (expected 1, got 2)"},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES p (b, a))", "42601",
         "wrong number of columns specified when referencing primary key of \"p\" (expected 2, got 1)"},
      {"CREATE TABLE c (x date ASSUMED REFERENCES q)", "42601", "type mismatch when referencing primary key columns of table \"q\""},
      {"CREATE TABLE c (x integer, y integer, ASSUMED FOREIGN KEY (x, y) REFERENCES p)", "42601",
         "type mismatch when referencing primary key columns of table \"p\""},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q MATCH PARTIAL)", "0A000", "match partial not implemented yet"},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q ON UPDATE CASCADE)", "0A000", "key actions not supported for ASSUMED foreign keys"},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q ON DELETE RESTRICT)", "0A000", "key actions not supported for ASSUMED foreign keys"},
      // Without index support the ordinary form stops at the gate, after the key's own checks.
      {"CREATE TABLE c (x integer REFERENCES q)", "0A000", "Index support is disabled."},
      {"CREATE TABLE c (x integer, FOREIGN KEY (x) REFERENCES q)", "0A000", "Index support is disabled."},
      {"CREATE TABLE c (x integer, ASSUMED FOREIGN KEY (z) REFERENCES q)", "42601", "unknown key column 'z'"},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES tq)", "42P16", "constraints on permanent tables may reference only permanent tables"},
      {"CREATE TEMP TABLE c (x integer ASSUMED REFERENCES public.q)", "42P16",
         "constraints on temporary tables may reference only temporary tables"},
   };
   expectCompileRefusals(refusals);

   test::ScopedSetting<bool> indexes(indexCreationFeature, true);
   const std::vector<test::Refusal> actionRefusals = {
      {"CREATE TABLE c (x integer REFERENCES q ON DELETE SET NULL)", "0A000", "key action SET NULL not implemented yet"},
      {"CREATE TABLE c (x integer REFERENCES q ON UPDATE SET DEFAULT)", "0A000", "key action SET DEFAULT not implemented yet"},
      // ON UPDATE is read first.
      {"CREATE TABLE c (x integer REFERENCES q ON DELETE SET NULL ON UPDATE SET DEFAULT)", "0A000", "key action SET DEFAULT not implemented yet"},
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q ON DELETE SET NULL ON UPDATE CASCADE)", "0A000",
         "key actions not supported for ASSUMED foreign keys"},
   };
   expectCompileRefusals(actionRefusals);
   // The temporary table may reference its like, and a table itself.
   execute("CREATE TEMP TABLE tc (x integer ASSUMED REFERENCES tq)");
   execute("ALTER TABLE q ADD ASSUMED FOREIGN KEY (k) REFERENCES q");
}

TEST_F(ForeignKeyCompiler, AReferenceNeedsTheReferencesPrivilege) {
   createReferencedTables();
   // bob may create in public; what it lacks is the right to reference q.
   run(*createRole("bob"));
   {
      test::ScopedSetting<bool> authorization{authorizationSupport, true};
      execute("GRANT CREATE ON SCHEMA public TO bob");
   }
   actAs("bob");
   test::Failure failure = failureOfCompiling("CREATE TABLE c (x integer ASSUMED REFERENCES q)");
   EXPECT_EQ(failure.state, "42501");
   EXPECT_EQ(failure.message, "permission denied to reference table \"q\"");
}

TEST_F(ForeignKeyCompiler, TheReferencedTableStaysWhileAKeyReferencesIt) {
   createReferencedTables();
   execute("CREATE TABLE c (x integer ASSUMED REFERENCES q)");
   execute("CREATE TABLE d (x integer, y text)");
   execute("ALTER TABLE d ADD ASSUMED FOREIGN KEY (x, y) REFERENCES p");
   EXPECT_TRUE(catalog().getRelations()[id("c")].dependencies.contains({SchemaEntryKind::Table, id("q")}));
   EXPECT_TRUE(catalog().getRelations()[id("d")].dependencies.contains({SchemaEntryKind::Table, id("p")}));
   for (const char* drop : {"DROP TABLE q", "DROP TABLE p"}) {
      test::Failure failure = failureOfExecuting(drop);
      EXPECT_EQ(failure.state, "2BP01") << drop << ": " << failure.message;
   }
   // CASCADE takes the referencing table's key, never the table with its rows.
   execute("DROP TABLE q CASCADE");
   EXPECT_EQ(id("q"), noSchemaObjectId);
   ASSERT_NE(id("c"), noSchemaObjectId);
   EXPECT_TRUE(catalog().getRelations()[id("c")].foreignKeys.empty());
   EXPECT_TRUE(catalog().getRelations()[id("c")].dependencies.empty());
   // Dropped together, the referencing table goes with CASCADE.
   execute("DROP TABLE p, d CASCADE");
   EXPECT_EQ(id("p"), noSchemaObjectId);
   EXPECT_EQ(id("d"), noSchemaObjectId);
   // The replayed drops find the same keys to take.
   for (const std::string& record : records) replay(record);
   SchemaObjectId replayed = tableId(replicaCatalog(), Schema::userNamespaceId, "c");
   ASSERT_EQ(replayed, id("c"));
   EXPECT_TRUE(replicaCatalog().getRelations()[replayed].foreignKeys.empty());
   EXPECT_EQ(tableId(replicaCatalog(), Schema::userNamespaceId, "q"), noSchemaObjectId);
   EXPECT_EQ(tableId(replicaCatalog(), Schema::userNamespaceId, "d"), noSchemaObjectId);
}

TEST_F(ForeignKeyCompiler, ASchemaTakesItsOwnTablesButOnlyTheKeysOfAnother) {
   createReferencedTables();
   run(*createSchema("s"));
   execute("CREATE TABLE s.p (k integer ASSUMED PRIMARY KEY)");
   execute("CREATE TABLE s.child (x integer ASSUMED REFERENCES s.p)");
   execute("CREATE TABLE other (x integer ASSUMED REFERENCES s.p, y integer ASSUMED REFERENCES q)");
   execute("DROP SCHEMA s CASCADE");
   EXPECT_EQ(namespaceId(catalog(), "s"), noSchemaObjectId);
   ASSERT_NE(id("other"), noSchemaObjectId);
   // The key into the table of the other schema stays.
   const Relation& other = catalog().getRelations()[id("other")];
   ASSERT_EQ(other.foreignKeys.size(), 1u);
   EXPECT_EQ(other.foreignKeys[0].references, id("q"));
   for (const std::string& record : records) replay(record);
   SchemaObjectId replayed = tableId(replicaCatalog(), Schema::userNamespaceId, "other");
   ASSERT_EQ(replayed, id("other"));
   EXPECT_EQ(replicaCatalog().getRelations()[replayed].foreignKeys, other.foreignKeys);
   EXPECT_EQ(namespaceId(replicaCatalog(), "s"), noSchemaObjectId);
}

}
}
