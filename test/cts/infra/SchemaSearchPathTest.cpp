// Tests of a session's search path: the databases and namespaces its two parameters select, the
// creation namespace, the default database, and the lookups of namespaces, roles and names.
#include "cts/infra/SchemaSearchPath.hpp"

#include "cts/infra/Schema.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::failureOf;
using Kind = SchemaEntryKind;
using Names = std::vector<std::string>;

// Builds search paths from a session and checks which databases and namespaces they hold, in which
// order, and where lookups along them end. The parameter schema_search_path selects attached
// databases by alias, and search_path then selects namespaces by name. The fixture extends a
// session that has "db" attached with a second database and one transaction, through which tables
// and namespaces are added as DDL. A test changes the parameters, attachments or catalogs first
// and builds the path afterwards, so that the path reflects the change. Results are compared by
// catalog pointer as well as by name or id, because different catalogs use the same ids.
class SearchPath : public test::SchemaTest {
   protected:
   // The cast is unchecked. It holds because the base fixture installs Schema as the catalog type
   // before it makes its database and session.
   Schema& temporary() { return static_cast<Schema&>(session.getSessionDatabase().getCatalog()); }
   Schema& other() { return static_cast<Schema&>(otherDatabase->getCatalog()); }
   // Not part of the setup, so the tests of the defaults run with "db" as the one attached
   // database. Call it before building a path that should know "db2".
   void attachOther() { session.attachDatabase(DatabaseAttachment("db2", *otherDatabase, otherDatabase->getCatalog())); }
   SchemaObjectId addNamespace(Schema& schema, const std::string& name) {
      return ddl(transaction, [&] { return schema.addNamespace(transaction, name, 1, false).id; });
   }
   void addTableTo(Schema& schema, SchemaObjectId ns, const std::string& name) {
      RelationOptions options;
      Relation::ConstraintSet constraints;
      Dependencies deps;
      ddl(transaction, [&] { return schema.addRelation(transaction, ns, name, 1, {}, constraints, false, options, deps); });
   }
   // The namespace order as catalog and namespace name.
   std::vector<std::pair<const DatabaseCatalog*, std::string>> order(const SchemaSearchPath& path) {
      // The catalog pointer is kept beside the name, since "public" in "db" and "public" in "db2"
      // would otherwise compare equal.
      std::vector<std::pair<const DatabaseCatalog*, std::string>> names;
      for (const QualifiedNamespaceId& ns : path.getNamespaceOrder())
         names.emplace_back(ns.catalog, static_cast<const Schema*>(ns.catalog)->getNamespaces()[ns.id].name);
      return names;
   }

   std::unique_ptr<Database> otherDatabase = environment.makeDatabase();
   // Members of the derived fixture are destroyed before the base's, so the transaction ends
   // before the base destructor clears the transactions and before its session goes.
   Transaction transaction{session};
};

TEST_F(SearchPath, DefaultsSearchTempThenPgCatalogThenTheUsersNamespaceThenPublic) {
   const Schema* db = &catalog();
   const Schema* temp = &temporary();
   {
      SchemaSearchPath path(session);
      EXPECT_EQ(path.getDefaultDatabase(), session.findAttachmentByAlias("db"));
      // No namespace is called "alice" yet, so "$user" contributes nothing and leaves no gap:
      // three entries remain.
      EXPECT_EQ(order(path), (std::vector<std::pair<const DatabaseCatalog*, std::string>>{
                                {temp, "pg_temp"}, {db, "pg_catalog"}, {db, "public"}}));
      // The creation namespace is not simply the front of the order: pg_temp and pg_catalog come
      // first here, yet new objects go to "public".
      EXPECT_EQ(path.getCreationNamespace(), (QualifiedNamespaceId{db, Schema::userNamespaceId}));
      // Both catalogs keep their user namespace at the same id, so only the catalog pointer
      // separates "pg_temp" from "public".
      EXPECT_EQ(path.getTemporaryNamespace(), (QualifiedNamespaceId{temp, Schema::userNamespaceId}));
   }
   // "$user" is the session's role in the default database.
   SchemaObjectId own = addNamespace(catalog(), "alice");
   SchemaSearchPath path(session);
   EXPECT_EQ(order(path), (std::vector<std::pair<const DatabaseCatalog*, std::string>>{
                             {temp, "pg_temp"}, {db, "pg_catalog"}, {db, "alice"}, {db, "public"}}));
   // "$user" stands before "public", so creating the namespace "alice" moves the creation target
   // away from "public".
   EXPECT_EQ(path.getCreationNamespace(), (QualifiedNamespaceId{db, own}));
}

TEST_F(SearchPath, SearchPathValuesOrderTheNamespaces) {
   const Schema* db = &catalog();
   const Schema* temp = &temporary();
   const Schema* system = &Schema::getBuiltinSystemSchema();
   addNamespace(catalog(), "sales");
   using Order = std::vector<std::pair<const DatabaseCatalog*, std::string>>;
   // The rows show the placement rules. pg_catalog is put ahead of the listed namespaces unless
   // the list names it, in which case it keeps its listed place. pg_temp leads even when it is
   // listed again. Unknown names drop out, while duplicates stay, so "missing, sales, sales" gives
   // "sales" twice after the two implied entries.
   struct Case {
      Names searchPath;
      Order expected;
      std::string creation;
   } cases[] = {
      {{"public", "pg_catalog"}, {{temp, "pg_temp"}, {db, "public"}, {db, "pg_catalog"}}, "public"},
      {{"missing", "sales", "sales"}, {{temp, "pg_temp"}, {db, "pg_catalog"}, {db, "sales"}, {db, "sales"}}, "sales"},
      {{"pg_temp", "korvane"}, {{temp, "pg_temp"}, {db, "pg_catalog"}, {temp, "pg_temp"}, {db, "korvane"}}, "pg_temp"},
      {{}, {{temp, "pg_temp"}, {db, "pg_catalog"}}, ""},
   };
   for (const Case& c : cases) {
      session.setParameter("search_path", c.searchPath);
      SchemaSearchPath path(session);
      EXPECT_EQ(order(path), c.expected) << testing::PrintToString(c.searchPath);
      // An empty search_path leaves no creation namespace although pg_temp and pg_catalog are
      // still searched. The null catalog signals this and must be tested before the id is used.
      QualifiedNamespaceId creation = path.getCreationNamespace();
      std::string creationName = creation.catalog
         ? static_cast<const Schema*>(creation.catalog)->getNamespaces()[creation.id].name : "";
      EXPECT_EQ(creationName, c.creation);
   }
   // Without databases only the built-in system catalog's namespaces are found.
   session.setParameter("schema_search_path", {"nowhere"});
   session.setParameter("search_path", {"$user", "public", "pg_catalog"});
   SchemaSearchPath path(session);
   EXPECT_EQ(path.getDefaultDatabase(), nullptr);
   // pg_temp comes from the session's own database and so survives the loss of the others. "$user"
   // and "public" find nothing, as the system catalog has no user namespaces.
   EXPECT_EQ(order(path), (Order{{temp, "pg_temp"}, {system, "pg_catalog"}}));
   // The listed pg_catalog is found in the system catalog but does not become the creation target.
   EXPECT_EQ(path.getCreationNamespace(), noQualifiedNamespace);
}

TEST_F(SearchPath, SchemaSearchPathPicksDatabasesByAlias) {
   attachOther();
   const Schema* db2 = &other();
   // "$single" selects nothing here, where both "db" and "db2" are attached. An unknown alias is
   // skipped and a repeated one is kept.
   struct Case {
      Names schemaSearchPath;
      std::vector<std::string> expected;
   } cases[] = {
      {{"$single"}, {}},
      {{"db2", "db"}, {"db2", "db"}},
      {{"gone", "db", "db"}, {"db", "db"}},
   };
   for (const Case& c : cases) {
      session.setParameter("schema_search_path", c.schemaSearchPath);
      SchemaSearchPath path(session);
      std::vector<std::string> aliases;
      for (const DatabaseAttachment* attachment : path.getDatabaseOrder()) aliases.push_back(attachment->alias);
      EXPECT_EQ(aliases, c.expected);
      // The default database is the first of the order. The empty case is split off because
      // front() on an empty vector is undefined.
      EXPECT_EQ(path.getDefaultDatabase(), c.expected.empty() ? nullptr : path.getDatabaseOrder().front());
   }
   session.setParameter("schema_search_path", {"db2", "db"});
   SchemaSearchPath path(session);
   // Both databases have a "public"; the one listed first wins.
   EXPECT_EQ(path.resolveUnqualifiedNamespace("public"), (QualifiedNamespaceId{db2, Schema::userNamespaceId}));
   EXPECT_EQ(path.getCreationNamespace(), (QualifiedNamespaceId{db2, Schema::userNamespaceId}));

   // An unloaded database is skipped while building and refused when named.
   session.findAttachmentByAlias("db2")->unloaded = true;
   SchemaSearchPath skipping(session);
   ASSERT_EQ(skipping.getDatabaseOrder().size(), 1u);
   EXPECT_EQ(skipping.getDatabaseOrder().front()->alias, "db");
   // An alias that was never attached gives an empty result, whereas the calls below, naming an
   // unloaded database, throw.
   EXPECT_EQ(skipping.resolveNamespace("nowhere", "public"), noQualifiedNamespace);
   // Wrapping each lambda in std::function gives the three a common type, which the braced list
   // needs.
   for (auto refused : {std::function<void()>([&] { skipping.resolveNamespace("db2", "public"); }),
           std::function<void()>([&] { skipping.lookupDatabase("db2"); }),
           std::function<void()>([&] { skipping.resolveRole("db2", "alice"); })}) {
      test::Failure failure = failureOf(refused);
      EXPECT_EQ(failure.state, "55000");
      EXPECT_EQ(failure.message, "The database \"db2\" has been unloaded.");
   }
}

TEST_F(SearchPath, AnExplicitDatabaseIsTheOnlyOneSearched) {
   attachOther();
   // The attachment passed in replaces the databases the parameter would select, so "db" is left
   // out of unqualified searches.
   SchemaSearchPath path(session, session.findAttachmentByAlias("db2"));
   EXPECT_EQ(path.getDefaultDatabase(), session.findAttachmentByAlias("db2"));
   EXPECT_EQ(path.resolveNamespace("", "public"), (QualifiedNamespaceId{&other(), Schema::userNamespaceId}));
   // A database named by its alias is still reached, even though it is not on the path.
   EXPECT_EQ(path.resolveNamespace("db", "public"), (QualifiedNamespaceId{&catalog(), Schema::userNamespaceId}));
   // A known database with an unknown namespace keeps its catalog and gets noSchemaObjectId, so a
   // caller can tell which half failed.
   EXPECT_EQ(path.resolveNamespace("db", "absent"), (QualifiedNamespaceId{&catalog(), noSchemaObjectId}));
   EXPECT_EQ(path.resolveNamespace("", ""), noQualifiedNamespace);
   // An empty alias is not a way to ask for the default database.
   EXPECT_EQ(path.lookupDatabase(""), nullptr);
}

TEST_F(SearchPath, RolesResolveInTheDefaultDatabaseWherePublicIsRoleZero) {
   attachOther();
   session.setParameter("schema_search_path", {"db"});
   SchemaSearchPath path(session);
   // "public" means role 0 only without an alias: with "db2" it is looked up like an ordinary role
   // name and missed. A missed role keeps its schema, while an empty role name or an unknown alias
   // leaves the schema null.
   struct Case {
      std::string alias, role;
      const Schema* schema;
      SchemaObjectId id;
   } cases[] = {
      {"", "public", &catalog(), 0},
      {"", "alice", &catalog(), 1},
      {"", "ghost", &catalog(), noSchemaObjectId},
      {"", "", nullptr, noSchemaObjectId},
      {"db2", "public", &other(), noSchemaObjectId},
      {"db2", "alice", &other(), 1},
      {"nowhere", "alice", nullptr, noSchemaObjectId},
   };
   for (const Case& c : cases) {
      QualifiedRoleId role = path.resolveRole(c.alias, c.role);
      EXPECT_EQ(role.schema, c.schema) << c.alias << "." << c.role;
      EXPECT_EQ(role.id, c.id) << c.alias << "." << c.role;
   }
   session.setParameter("schema_search_path", {});
   // Without a default database even "public" has no schema to belong to.
   EXPECT_EQ(SchemaSearchPath(session).resolveRole("", "public").schema, nullptr);
}

TEST_F(SearchPath, LookupsFindTemporaryObjectsFirst) {
   addTableTo(catalog(), Schema::userNamespaceId, "orders");
   addTableTo(catalog(), Schema::userNamespaceId, "order_lines");
   SchemaSearchPath before(session);
   SchemaLookupResult permanent = before.lookupAlongPath("orders", NameClass::Relation);
   EXPECT_EQ(permanent.entry, (NamespaceEntryRef{Kind::Table, 0}));
   EXPECT_EQ(permanent.ns, (QualifiedNamespaceId{&catalog(), Schema::userNamespaceId}));

   addTableTo(temporary(), Schema::userNamespaceId, "orders");
   SchemaSearchPath path(session);
   SchemaLookupResult found = path.lookupAlongPath("orders", NameClass::Relation);
   // Both tables are called "orders", so the namespace is what proves that the temporary one was
   // found.
   EXPECT_EQ(found.ns, path.getTemporaryNamespace());
   EXPECT_EQ(found.entry.kind, Kind::Table);

   EXPECT_EQ(path.lookupAlongPath("pg_stat_activity", NameClass::Relation).entry.kind, Kind::VirtualTable);
   EXPECT_EQ(path.lookupAlongPath("integer", NameClass::Type).entry.kind, Kind::BuiltinType);
   SchemaLookupResult missing = path.lookupAlongPath("nothing", NameClass::Relation);
   EXPECT_FALSE(missing.found());
   // A miss along the path belongs to no namespace, unlike the explicit miss below, which reports
   // the namespace it was asked to search.
   EXPECT_EQ(missing.ns, noQualifiedNamespace);

   // An explicit namespace is the only one searched, found or not.
   QualifiedNamespaceId pgCatalog = path.resolveNamespace("", "pg_catalog");
   SchemaLookupResult explicitMiss = path.lookup(pgCatalog, "orders", NameClass::Relation);
   EXPECT_FALSE(explicitMiss.found());
   EXPECT_EQ(explicitMiss.ns, pgCatalog);
   QualifiedNamespaceId user = path.resolveNamespace("db", "public");
   // Naming the namespace gets past the temporary table that hides this one on the path.
   EXPECT_EQ(path.lookup(user, "orders", NameClass::Relation).ns, user);

   std::unordered_set<std::string> completions = path.collectNamesWithPrefix("order");
   // "orders" exists in pg_temp and in "public" but is returned once, as the result is a set.
   EXPECT_EQ(completions, (std::unordered_set<std::string>{"orders", "order_lines"}));
   std::unordered_set<std::string> everything = path.collectNamesWithPrefix("");
   EXPECT_TRUE(everything.contains("pg_stat_activity"));
   EXPECT_TRUE(everything.contains("orders"));
   // The empty prefix matches every name, so "integer" is absent because type names are not
   // collected, not because it fails to match.
   EXPECT_FALSE(everything.contains("integer"));
}

TEST_F(SearchPath, AMovedPathLeavesItsSourceEmpty) {
   SchemaSearchPath source(session);
   QualifiedNamespaceId creation = source.getCreationNamespace();
   SchemaSearchPath moved(std::move(source));
   EXPECT_EQ(moved.getCreationNamespace(), creation);
   // The three are pg_temp, pg_catalog and "public"; this session has no namespace named after its
   // user.
   EXPECT_EQ(moved.getNamespaceOrder().size(), 3u);
   // Reading the source after the move is intended: it must be empty and report no database, not
   // merely be in some valid state.
   EXPECT_TRUE(source.getNamespaceOrder().empty());
   EXPECT_EQ(source.getDefaultDatabase(), nullptr);
   EXPECT_EQ(source.getCreationNamespace(), noQualifiedNamespace);
}

}
}
