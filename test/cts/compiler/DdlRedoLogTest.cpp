// Tests of DDL records through a real redo log: executing a statement on a database that keeps
// one writes its record with a commit of its own, and opening a copy of that log on a database
// of the same identity replays the statement into its catalog; a statement of any kind whose record
// cannot be written leaves the catalog and the log as they were.
#include "cts/compiler/CommentStatement.hpp"
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/DropStatement.hpp"
#include "cts/compiler/GrantRevoke.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/RenameObject.hpp"
#include "cts/compiler/RoleStatements.hpp"
#include "cts/compiler/SchemaStatements.hpp"
#include "cts/compiler/TableStatements.hpp"
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/SchemaSettings.hpp"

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

// A DDL statement of each kind on the catalog, with the statements it needs run before it, and whether the
// catalog shows its change.
struct DdlCase {
   using Make = std::function<std::unique_ptr<DdlStatement>(Schema&)>;
   // Label for the failure trace of the tests that loop over the cases. No code branches on it.
   std::string kind;
   // Run in list order, each in a transaction of its own. A maker is called when its turn comes,
   // so it can look up ids of objects that an earlier entry created, as makeIndex does with the
   // table from makeTable.
   std::vector<Make> before;
   // Built on demand and not stored as a statement, because it holds ids of one catalog, which
   // exist there once the before list has run.
   Make statement;
   // Gets the catalog as an argument and finds objects by name, so the same check works on the
   // original and on a replica. It is also called before the statement has run, so it must not
   // depend on an object that the statement itself creates.
   std::function<bool(Schema&)> applied;
};

// Fixture with one open database that keeps a redo log, attached to the inherited session as
// "logged". Members are built in declaration order and destroyed in reverse: the feature settings
// are in force before the database exists, and stay so until it is gone.
class DdlRedoLogTest : public test::SchemaTest {
   protected:
   // Views pass the catalog's gates only while these are on.
   test::ScopedSetting<bool> views{viewCreationFeature, true};
   test::ScopedSetting<bool> persistedViews{persistedViewCreationFeature, true};
   // So do functions.
   test::ScopedSetting<bool> functions{udfCreationFeature, true};
   test::ScopedSetting<bool> persistedFunctions{persistedUdfCreationFeature, true};
   // And types and aggregates.
   test::ScopedSetting<bool> types{udtCreationFeature, true};
   test::ScopedSetting<bool> persistedTypes{persistedUdtCreationFeature, true};
   test::ScopedSetting<bool> aggregates{udaCreationFeature, true};
   test::ScopedSetting<bool> persistedAggregates{persistedUdaCreationFeature, true};
   DdlRedoLogTest() {
      // Opening comes first, because the attachment dereferences the database and takes its
      // catalog. The members declared below are complete by the time this body runs, so the replay
      // installation is in place for this open as well.
      logged.open(uuid);
      session.attachDatabase(DatabaseAttachment("logged", *logged.database, logged.database->getCatalog()));
   }
   // The cast is unchecked: it relies on the database's catalog being a Schema, whose namespaces,
   // roles and relations the tests read directly.
   Schema& catalogOf(test::RedoLogDatabase& db) { return static_cast<Schema&>(db.database->getCatalog()); }
   // Runs the statement make builds as one DDL statement of a transaction of its own.
   void execute(Session& on, Schema& catalog, const DdlCase::Make& make) {
      Transaction transaction(on);
      ExecutionInputInfo input;
      // The maker runs inside the DDL callback, so its name lookups see the catalog as this
      // statement finds it. The temporary pointer it returns lives to the end of the full
      // expression and so outlasts execute.
      ddl(transaction, [&] { make(catalog)->execute(transaction, input); });
   }
   // Compiles and runs each statement text in a transaction of its own.
   void executeTexts(const std::vector<std::string>& texts) {
      for (const std::string& text : texts) {
         // A new transaction for each text lets the next one compile against the catalog the
         // previous one changed. A DROP TABLE, for instance, finds the table that the text before
         // it created.
         Transaction transaction(session);
         std::unique_ptr<Statement> statement = test::compileDdl(transaction, text);
         ExecutionInputInfo input;
         ddl(transaction, [&] { statement->execute(transaction, input); });
      }
   }

   // The identity shared by all databases these tests open. It is part of the log's header, so a
   // replica that is given a copied log must be opened under the same value.
   UUID uuid = test::makeUUID(5);
   test::ScopedFatalEnding fatalEnding;
   test::RedoLogDatabase logged{environment};
   // Built after the logged database and so destroyed before it. The tests open their replicas
   // while this is alive, and the replay of their logs depends on it.
   DdlReplayInstallation replayInstalled{globals};
};

// Compares the log byte for byte, then uses those same bytes as the log of a second database.
TEST_F(DdlRedoLogTest, AnExecutedStatementIsLoggedWithItsCommitAndReplaysOnOpen) {
   CreateSchema statement;
   statement.database = {&catalogOf(logged), 0};
   statement.currentUser = 1;
   statement.name = "sales";
   std::string record;
   {
      Transaction transaction(session);
      // Taken before the execution and in the same transaction. The log must later hold exactly
      // this text, which shows that execute writes what toDdlRecord returns for the same
      // statement.
      record = statement.toDdlRecord(transaction);
      ExecutionInputInfo input;
      ddl(transaction, [&] { statement.execute(transaction, input); });
   }
   EXPECT_NE(catalogOf(logged).getNamespaceIds().get("sales"), noSchemaObjectId);
   // The expected file is the header followed by one frame that holds both the record and its
   // commit. Two frames, or any further entry, would fail the comparison.
   test::Bytes expected = test::concat(test::checkedHeader(uuid, 1), test::framed(test::Entries().ddl(record).commit().bytes));
   EXPECT_EQ(test::readFile(logged.logPath()), expected);

   test::RedoLogDatabase replica{environment};
   // The log has to be in place before open, since opening is what replays it. Nothing else tells
   // the replica about the schema.
   test::writeFile(replica.logPath(), expected);
   replica.open(uuid);
   EXPECT_NE(catalogOf(replica).getNamespaceIds().get("sales"), noSchemaObjectId);
   // Counts the saves of the replica: opening it with one statement to replay must save exactly
   // once.
   EXPECT_EQ(replica.saves, 1);
}

// Creating and dropping "gone" makes the order of replay matter: its drop can apply only after its
// create, and just "kept" may remain at the end.
TEST_F(DdlRedoLogTest, CompiledTableStatementsAreLoggedAndReplayedWhenTheDatabaseOpens) {
   std::vector<std::string> texts = {"CREATE TABLE logged.public.kept (a integer NOT NULL, b text DEFAULT 'x', ASSUMED PRIMARY KEY (a))",
      "CREATE TABLE logged.public.gone (a integer)", "DROP TABLE logged.public.gone"};
   executeTexts(texts);
   test::RedoLogDatabase replica{environment};
   test::writeFile(replica.logPath(), test::readFile(logged.logPath()));
   replica.open(uuid);
   Namespace& ns = catalogOf(replica).getNamespaces()[Schema::userNamespaceId];
   NamespaceEntryRef kept = ns.lookup("kept", NameClass::Relation);
   // An assertion and not an expectation, because the id of this entry is used below as an index
   // into the relations.
   ASSERT_TRUE(kept.found());
   EXPECT_FALSE(ns.lookup("gone", NameClass::Relation).found());
   const Relation& original = catalogOf(logged).getRelations()[catalogOf(logged).getNamespaces()[Schema::userNamespaceId]
      .lookup("kept", NameClass::Relation).id];
   // Uses the id found in the replica's own namespace, so the comparison does not assume that both
   // catalogs gave the table the same id.
   const Relation& replayed = catalogOf(replica).getRelations()[kept.id];
   EXPECT_EQ(replayed.attributes, original.attributes);
   // The default is kept as expression text, quotes included, so the expected string is 'x' with
   // its quotes and not the bare letter.
   EXPECT_EQ(replayed.attributes[1].defaultValue, "'x'");
}

// DROP FUNCTION ... CASCADE, and DROP SCHEMA ... CASCADE of the function's schema, replay with the defaults they
// took: the table keeps its other default and no longer depends on the function.
TEST_F(DdlRedoLogTest, DropsOfAFunctionThatDefaultsCallReplayWithoutThoseDefaults) {
   // The schema that holds the function, and the statement that drops the function directly or
   // along with that schema.
   struct Case {
      std::string schema;
      std::string drop;
   };
   const std::vector<Case> cases = {{"public", "DROP FUNCTION logged.public.six CASCADE"}, {"fs", "DROP SCHEMA logged.fs CASCADE"}};
   // Both rounds run on the same logged database, so one log collects them: three statements for
   // the first case and four for the second, which also creates its schema.
   for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].drop);
      // The index keeps the two tables apart, because both are in public: calls0 uses
      // logged.public.six() and calls1 uses logged.fs.six().
      const std::string table = "calls" + std::to_string(i), function = "logged." + cases[i].schema + ".six()";
      std::vector<std::string> texts = {
         "CREATE FUNCTION " + function + " RETURNS integer IMMUTABLE AS $$ SELECT 6 $$ LANGUAGE sql",
         "CREATE TABLE logged.public." + table + " (a integer DEFAULT " + function + ", b integer DEFAULT 2, c integer DEFAULT " +
            function + " + 1)",
         cases[i].drop};
      // Goes to the front, since the function created by the next text needs its schema to exist.
      // The public schema is there from the start.
      if (cases[i].schema != "public") texts.insert(texts.begin(), "CREATE SCHEMA logged." + cases[i].schema);
      executeTexts(texts);
   }
   test::RedoLogDatabase replica{environment};
   test::writeFile(replica.logPath(), test::readFile(logged.logPath()));
   replica.open(uuid);
   // The same checks run on both catalogs: on the original they show what the cascade did, on the
   // replica that the log alone gives the same result.
   for (Schema* catalog : {&catalogOf(logged), &catalogOf(replica)}) {
      Namespace& ns = catalog->getNamespaces()[Schema::userNamespaceId];
      // This looks in public, so it covers the first case. The function of the second case was in
      // fs, which the next check shows to be gone as a whole.
      EXPECT_FALSE(ns.lookup("six", NameClass::Function).found());
      EXPECT_EQ(catalog->getNamespaceIds().get("fs"), noSchemaObjectId);
      for (const std::string table : {"calls0", "calls1"}) {
         SCOPED_TRACE(table);
         NamespaceEntryRef calls = ns.lookup(table, NameClass::Relation);
         ASSERT_TRUE(calls.found());
         const Relation& relation = catalog->getRelations()[calls.id];
         // The cascade takes defaults and not columns: all three columns stay. Columns a and c,
         // whose defaults called the function, end with an empty default text, while b keeps its
         // 2.
         ASSERT_EQ(relation.attributes.size(), 3u);
         EXPECT_EQ(relation.attributes[0].defaultValue, "");
         EXPECT_EQ(relation.attributes[1].defaultValue, "2");
         EXPECT_EQ(relation.attributes[2].defaultValue, "");
         EXPECT_TRUE(relation.dependencies.empty());
      }
   }
}

TEST_F(DdlRedoLogTest, AStatementWhoseRecordWouldNotFitTheLogChangesNothing) {
   // Leaves 16 bytes after the header. The log can still be created, but the record of a CREATE
   // SCHEMA, whose text is far longer than that, cannot fit. The limit is set before the database
   // is opened and holds until the test ends.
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
   // The failure is caught outside the ddl call, so the exception passes through it as it would
   // for a real caller, and the catalog is examined after that unwinding.
   auto failure = test::failureOf([&] { ddl(transaction, [&] { statement.execute(transaction, input); }); });
   EXPECT_EQ(failure.state, "53400");
   EXPECT_EQ(catalogOf(small).getNamespaceIds().get("sales"), noSchemaObjectId);
   // The log must still be the bare header, without a partly written record.
   EXPECT_EQ(test::readFile(small.logPath()), test::checkedHeader(uuid, 1));
}

const Type integer(TypeTag::Integer, false);

// Whether the catalog holds the object: a schema or role by its name, anything else in public.
bool holds(Schema& catalog, std::optional<NameClass> nameClass, const std::string& name) {
   // Schemas and roles have separate name lists, and a hit in either counts. The cases therefore
   // use names that cannot be confused, such as "sales" for a schema and "bob" for a role.
   if (!nameClass)
      return catalog.getNamespaceIds().get(name) != noSchemaObjectId || catalog.getRoleIds().get(name) != noSchemaObjectId;
   return catalog.getNamespaces()[Schema::userNamespaceId].lookup(name, *nameClass).found();
}

// Does not test whether the name was found, so it may be called only where an earlier statement
// has created the object. Views, tables and sequences all share the Relation name class.
SchemaObjectId idOf(Schema& catalog, NameClass nameClass, const std::string& name) {
   return static_cast<SchemaObjectId>(catalog.getNamespaces()[Schema::userNamespaceId].lookup(name, nameClass).id);
}

SchemaObjectId roleOf(Schema& catalog, const std::string& name) { return catalog.getRoleIds().get(name); }

bool hasIndex(Schema& catalog, const std::string& name) {
   return catalog.getNamespaces()[Schema::userNamespaceId].lookup(name, NameClass::Index).found();
}

// Builds a plain create or a replacement, depending on the catalog it is given. On the first call
// there is no "v" and replace stays unset; on a second call the id of the existing view is filled
// in. The "replacing view" case relies on this by using the maker twice.
std::unique_ptr<DdlStatement> makeView(Schema& catalog, const std::string& query) {
   auto view = std::make_unique<CreateView>();
   view->currentUser = 1;
   view->schema = {&catalog, Schema::userNamespaceId};
   view->name = "v";
   view->query = query;
   // The statement is not compiled from text, so the result column of the query has to be given by
   // hand.
   view->attributes = {Column("one", integer)};
   NamespaceEntryRef existing = catalog.getNamespaces()[Schema::userNamespaceId].lookup("v", NameClass::Relation);
   if (existing.found()) {
      view->replace = true;
      view->existingViewId = static_cast<uint32_t>(existing.id);
   }
   return view;
}

std::unique_ptr<DdlStatement> makeSchema(Schema& catalog) {
   auto schema = std::make_unique<CreateSchema>();
   schema->database = {&catalog, 0};
   schema->currentUser = 1;
   schema->name = "sales";
   return schema;
}

std::unique_ptr<DdlStatement> makeRole(Schema& catalog, const std::string& name) {
   auto role = std::make_unique<CreateRole>();
   role->database = {&catalog, 0};
   role->currentUser = 1;
   role->name = name;
   role->info.login = true;
   return role;
}

std::unique_ptr<DdlStatement> makeSequence(Schema& catalog) {
   auto sequence = std::make_unique<CreateSequence>();
   sequence->currentUser = 1;
   sequence->schema = {&catalog, Schema::userNamespaceId};
   sequence->name = "q";
   return sequence;
}

std::unique_ptr<DdlStatement> makeFunction(Schema& catalog) {
   auto function = std::make_unique<CreateFunction>();
   function->currentUser = 1;
   function->schema = {&catalog, Schema::userNamespaceId};
   function->name = "twice";
   // The interface carries the function's name as well as the statement, so the two must be kept
   // equal here.
   function->interface.functionName = "twice";
   function->interface.resultType.type = integer;
   function->interface.arguments = {UDFParameter{"x", integer, "1", {}}};
   function->interface.behavior = FunctionBehavior::Immutable;
   function->body = {"select 2 * x"};
   function->language = "sql";
   return function;
}

// A table without code: the catalog has no code generator here.
std::unique_ptr<DdlStatement> makeTable(Schema& catalog) {
   auto table = std::make_unique<CreateTable>();
   table->currentUser = 1;
   table->schema = {&catalog, Schema::userNamespaceId};
   table->name = "t";
   // The cases refer to these columns by position: a is 0 and b is 1. Changing the order or the
   // number of columns would break the alter and rename cases.
   table->attributes = {Column("a", integer), Column("b", integer)};
   return table;
}

// Needs the table "t" and so must follow makeTable in a before list.
std::unique_ptr<DdlStatement> makeIndex(Schema& catalog) {
   auto index = std::make_unique<CreateIndex>();
   index->name = "i";
   index->table = {&catalog, idOf(catalog, NameClass::Relation, "t")};
   index->attributes = {"b"};
   return index;
}

// One statement class serves both directions, and the flag alone tells them apart. The sequence
// "q" and the role "bob" must exist already. The sequence is looked up as a relation name, but is
// passed on with its own entry kind.
std::unique_ptr<DdlStatement> makeGrant(Schema& catalog, bool revoke) {
   auto grant = std::make_unique<GrantRevoke>();
   grant->currentUser = 1;
   grant->privileges = 0x3;
   grant->revoke = revoke;
   grant->objects = {{&catalog, idOf(catalog, NameClass::Relation, "q"), SchemaEntryKind::Sequence}};
   grant->roles = {{&catalog, roleOf(catalog, "bob")}};
   return grant;
}

// An entry for the role does not prove a grant, because its permissions may be zero. After a
// revoke, both a missing entry and an empty one count as not granted.
bool granted(Schema& catalog) {
   for (const RolePermissions& grant : catalog.getSequences()[idOf(catalog, NameClass::Relation, "q")].permissions)
      if (grant.role == roleOf(catalog, "bob") && grant.permissions != 0) return true;
   return false;
}

// The targets are the roles being granted and the roles are those that receive them, so here "bob"
// becomes a member of "staff". Both roles must exist.
std::unique_ptr<DdlStatement> makeMembership(Schema& catalog, bool revoke) {
   auto grant = std::make_unique<GrantRevokeRole>();
   grant->currentUser = 1;
   grant->grantor = 1;
   grant->revoke = revoke;
   grant->targets = {{&catalog, roleOf(catalog, "staff")}};
   grant->roles = {{&catalog, roleOf(catalog, "bob")}};
   return grant;
}

bool isMember(Schema& catalog) { return catalog.getRoles()[roleOf(catalog, "bob")].memberOf.contains(roleOf(catalog, "staff")); }

// A column or an index is renamed through its table: the object is then the table and subObject
// the old name within it, as in "t", "a" and the new name "z". For all other modes subObject stays
// empty.
std::unique_ptr<DdlStatement> makeRename(Schema& catalog, RenameObject::Mode mode, RuntimeQualifiedSchemaObjectId object,
   const std::string& newName, const std::string& subObject = {}) {
   auto rename = std::make_unique<RenameObject>();
   rename->mode = mode;
   rename->currentUser = 1;
   rename->object = object;
   rename->namespaceId = {&catalog, Schema::userNamespaceId};
   rename->subObject = subObject;
   rename->newName = newName;
   return rename;
}

// For drops that keep their targets in a member called objects, here views and sequences. The
// parameter's type is taken from that member, so the drop class must be named in the call, and the
// caller may then pass the target as a braced list. Drops with other target members are written
// out in the table of cases.
template <typename Drop>
std::unique_ptr<DdlStatement> makeDrop(typename decltype(Drop::objects)::value_type object) {
   auto drop = std::make_unique<Drop>();
   drop->objects = {object};
   return drop;
}

// Both tests below loop over this one list. It is built on first use and holds no catalog or id:
// every function in it gets the catalog passed in, so a case can run on a new database each time.
const std::vector<DdlCase>& ddlCases() {
   using Mode = RenameObject::Mode;
   // The name is captured by value, because the returned maker is stored in the static list and
   // outlives the call that made it.
   auto role = [](const std::string& name) { return [name](Schema& catalog) { return makeRole(catalog, name); }; };
   static const std::vector<DdlCase> cases = {
      {"schema", {}, makeSchema, [](Schema& catalog) { return holds(catalog, std::nullopt, "sales"); }},
      {"role", {}, role("bob"), [](Schema& catalog) { return holds(catalog, std::nullopt, "bob"); }},
      {"view", {}, [](Schema& catalog) { return makeView(catalog, "SELECT 1"); },
       [](Schema& catalog) { return holds(catalog, NameClass::Relation, "v"); }},
      {"replacing view", {[](Schema& catalog) { return makeView(catalog, "SELECT 1"); }},
       [](Schema& catalog) { return makeView(catalog, "SELECT 2"); },
       [](Schema& catalog) { return catalog.getViews()[idOf(catalog, NameClass::Relation, "v")].query == "SELECT 2"; }},
      {"sequence", {}, makeSequence, [](Schema& catalog) { return holds(catalog, NameClass::Relation, "q"); }},
      {"type", {}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto type = std::make_unique<CreateType>();
          type->currentUser = 1;
          type->schema = {&catalog, Schema::userNamespaceId};
          type->name = "colour";
          type->entries = {Column("red", integer), Column("green", integer)};
          return type;
       }, [](Schema& catalog) { return holds(catalog, NameClass::Type, "colour"); }},
      {"function", {}, makeFunction, [](Schema& catalog) { return holds(catalog, NameClass::Function, "twice"); }},
      {"alter sequence", {makeSequence}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto alter = std::make_unique<AlterSequence>();
          // No option is changed, so the check asks just that "q" is still there. It is already
          // true before the statement runs, which is why the failure test compares with the
          // earlier result instead of expecting false.
          alter->sequence = {&catalog, idOf(catalog, NameClass::Relation, "q")};
          return alter;
       }, [](Schema& catalog) { return holds(catalog, NameClass::Relation, "q"); }},
      {"alter role", {role("bob")}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto alter = std::make_unique<AlterRole>();
          alter->currentUser = 1;
          alter->role = {&catalog, roleOf(catalog, "bob")};
          alter->createDb = {true, true};
          return alter;
       }, [](Schema& catalog) { return catalog.getRoles()[roleOf(catalog, "bob")].createdb; }},
      {"alter table", {makeTable}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto alter = std::make_unique<AlterTable>();
          alter->table = {&catalog, idOf(catalog, NameClass::Relation, "t")};
          alter->namespaceId = {&catalog, Schema::userNamespaceId};
          // The table starts with a and b, so the added column makes three attributes, which is
          // the number the check looks for.
          alter->addColumns = {Column("c", Type(TypeTag::Integer, true))};
          return alter;
       }, [](Schema& catalog) { return catalog.getRelations()[idOf(catalog, NameClass::Relation, "t")].attributes.size() == 3; }},
      {"alter column", {makeTable}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto alter = std::make_unique<AlterTable>();
          alter->table = {&catalog, idOf(catalog, NameClass::Relation, "t")};
          alter->namespaceId = {&catalog, Schema::userNamespaceId};
          // Flips the nullability instead of naming a value, so the change is a real one whatever
          // the type started with. The check wants both this and the new default.
          Column changed("b", integer.withNullable(!integer.isNullable()));
          changed.defaultValue = "7";
          // Position 1 is column b, the same index the check reads.
          alter->changeColumns = {{1, changed}};
          return alter;
       }, [](Schema& catalog) {
          const Column& column = catalog.getRelations()[idOf(catalog, NameClass::Relation, "t")].attributes[1];
          return column.defaultValue == "7" && column.type.isNullable() != integer.isNullable();
       }},
      {"alter table key", {makeTable}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto alter = std::make_unique<AlterTable>();
          alter->table = {&catalog, idOf(catalog, NameClass::Relation, "t")};
          alter->namespaceId = {&catalog, Schema::userNamespaceId};
          // The key is given by column position, so this is column a.
          alter->constraints.primaryKey.attributes = {0};
          alter->constraints.primaryKey.assumed = true;
          return alter;
       }, [](Schema& catalog) { return catalog.getRelations()[idOf(catalog, NameClass::Relation, "t")].hasPrimaryKey(); }},
      {"comment", {[](Schema& catalog) { return makeView(catalog, "SELECT 1"); }},
       [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto comment = std::make_unique<CommentStatement>();
          comment->object = {&catalog, idOf(catalog, NameClass::Relation, "v"), SchemaEntryKind::View};
          // Column 0 is the view's single column. The check reads the description there and not on
          // the view itself.
          comment->column = 0;
          comment->description = "one row";
          return comment;
       }, [](Schema& catalog) {
          return catalog.getViews()[idOf(catalog, NameClass::Relation, "v")].attributes[0].description == "one row";
       }},
      {"grant", {makeSequence, role("bob")}, [](Schema& catalog) { return makeGrant(catalog, false); }, granted},
      {"revoke", {makeSequence, role("bob"), [](Schema& catalog) { return makeGrant(catalog, false); }},
       [](Schema& catalog) { return makeGrant(catalog, true); }, [](Schema& catalog) { return !granted(catalog); }},
      {"grant role", {role("staff"), role("bob")}, [](Schema& catalog) { return makeMembership(catalog, false); }, isMember},
      {"revoke role", {role("staff"), role("bob"), [](Schema& catalog) { return makeMembership(catalog, false); }},
       [](Schema& catalog) { return makeMembership(catalog, true); }, [](Schema& catalog) { return !isMember(catalog); }},
      {"rename schema", {makeSchema}, [](Schema& catalog) {
          return makeRename(catalog, Mode::Namespace, {&catalog, catalog.getNamespaceIds().get("sales"), SchemaEntryKind::Namespace}, "shop");
       }, [](Schema& catalog) { return holds(catalog, std::nullopt, "shop"); }},
      {"rename role", {role("bob")}, [](Schema& catalog) {
          return makeRename(catalog, Mode::Role, {&catalog, roleOf(catalog, "bob"), SchemaEntryKind::Role}, "robert");
       }, [](Schema& catalog) { return holds(catalog, std::nullopt, "robert"); }},
      {"rename view", {[](Schema& catalog) { return makeView(catalog, "SELECT 1"); }}, [](Schema& catalog) {
          return makeRename(catalog, Mode::View, {&catalog, idOf(catalog, NameClass::Relation, "v"), SchemaEntryKind::View}, "w");
       }, [](Schema& catalog) { return holds(catalog, NameClass::Relation, "w"); }},
      {"rename function", {makeFunction}, [](Schema& catalog) {
          return makeRename(catalog, Mode::Function, {&catalog, idOf(catalog, NameClass::Function, "twice"), SchemaEntryKind::Function}, "double");
       }, [](Schema& catalog) { return holds(catalog, NameClass::Function, "double"); }},
      {"rename column", {makeTable}, [](Schema& catalog) {
          return makeRename(catalog, Mode::Column, {&catalog, idOf(catalog, NameClass::Relation, "t"), SchemaEntryKind::Table}, "z", "a");
       }, [](Schema& catalog) { return catalog.getRelations()[idOf(catalog, NameClass::Relation, "t")].attributes[0].name == "z"; }},
      {"rename index", {makeTable, makeIndex}, [](Schema& catalog) {
          // The index name stands in for subObject and the object is the table that owns it, while
          // the check looks for the new name in the namespace.
          return makeRename(catalog, Mode::Index, {&catalog, idOf(catalog, NameClass::Relation, "t"), SchemaEntryKind::Table}, "j", "i");
       }, [](Schema& catalog) { return hasIndex(catalog, "j"); }},
      {"create index", {makeTable}, makeIndex, [](Schema& catalog) { return hasIndex(catalog, "i"); }},
      {"drop index", {makeTable, makeIndex}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto drop = std::make_unique<DropIndex>();
          // An index is addressed by its table and its name together, without an id of its own.
          drop->indexes = {{{&catalog, idOf(catalog, NameClass::Relation, "t")}, "i"}};
          return drop;
       }, [](Schema& catalog) { return !hasIndex(catalog, "i"); }},
      {"drop schema", {makeSchema}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto drop = std::make_unique<DropSchema>();
          drop->schemata = {{&catalog, catalog.getNamespaceIds().get("sales")}};
          return drop;
       }, [](Schema& catalog) { return !holds(catalog, std::nullopt, "sales"); }},
      {"drop function", {makeFunction}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto drop = std::make_unique<DropFunction>();
          drop->function = {&catalog, idOf(catalog, NameClass::Function, "twice")};
          return drop;
       }, [](Schema& catalog) { return !holds(catalog, NameClass::Function, "twice"); }},
      {"drop view", {[](Schema& catalog) { return makeView(catalog, "SELECT 1"); }}, [](Schema& catalog) {
          return makeDrop<DropView>({&catalog, idOf(catalog, NameClass::Relation, "v")});
       }, [](Schema& catalog) { return !holds(catalog, NameClass::Relation, "v"); }},
      {"drop sequence", {makeSequence}, [](Schema& catalog) {
          return makeDrop<DropSequence>({&catalog, idOf(catalog, NameClass::Relation, "q")});
       }, [](Schema& catalog) { return !holds(catalog, NameClass::Relation, "q"); }},
      {"drop role", {role("bob")}, [](Schema& catalog) -> std::unique_ptr<DdlStatement> {
          auto drop = std::make_unique<DropRole>();
          drop->currentUser = 1;
          drop->roles = {{&catalog, roleOf(catalog, "bob")}};
          return drop;
       }, [](Schema& catalog) { return !holds(catalog, std::nullopt, "bob"); }},
   };
   return cases;
}

// The catalog as a document with the version of every entry: what a failed statement must leave as it was.
// Free slots are left out: a create taken out again leaves its slot free, at the end of its kind's list.
std::string fingerprint(Schema& catalog) {
   std::string text = CatalogDocument::write(catalog);
   // The form with the leading comma must go first, because the second form is part of it. With A,
   // {"dropped": true} the first pass leaves A; the other order would leave a stray comma. The
   // second form catches a free slot with no entry in front of it.
   for (const std::string freeSlot : {", {\"dropped\": true}", "{\"dropped\": true}"})
      for (size_t at = text.find(freeSlot); at != std::string::npos; at = text.find(freeSlot)) text.erase(at, freeSlot.size());
   auto versions = [&](auto& storage) {
      for (uint64_t i = 0; i < storage.size(); ++i) {
         // Versions are read next to the document text, so a change that was undone in content but
         // left a new version behind still shows.
         const auto& entry = storage[static_cast<SchemaObjectId>(i)];
         if (!entry.dropped.load()) text += " " + std::to_string(entry.version.load());
      }
      // Separates the kinds, so that versions cannot shift unseen from one list to the next: " 1
      // 2; 3;" differs from " 1; 2 3;".
      text += ";";
   };
   versions(catalog.getNamespaces());
   versions(catalog.getRoles());
   versions(catalog.getRelations());
   versions(catalog.getViews());
   versions(catalog.getFunctions());
   versions(catalog.getTypes());
   versions(catalog.getSequences());
   return text;
}

// Another session's commit takes the room the record was checked against, so that its write fails just
// before the change would be made visible: the statement fails with 53400, the catalog is as it was (a
// replaced view kept) and the log holds the other commit alone; the session goes on.
TEST_F(DdlRedoLogTest, AStatementWhoseRecordCannotBeWrittenLeavesTheCatalogAndTheLogAsTheyWere) {
   // Leaves 65536 bytes after the header, enough for the preparing statements and the record. The
   // filler written later uses up the rest.
   constexpr uint64_t limitSize = RedoLogFormat::headerSize + 65536;
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, limitSize);
   for (const DdlCase& statementCase : ddlCases()) {
      SCOPED_TRACE(statementCase.kind);
      // A new database for each case, so neither the catalog nor the fill of the log carries over
      // from the case before.
      test::RedoLogDatabase small{environment};
      small.open(uuid);
      Schema& catalog = catalogOf(small);
      Session own{globals, SessionId{9}};
      own.setAuthenticatedUser({"alice", 0, true});
      own.attachDatabase(DatabaseAttachment("small", *small.database, catalog));
      for (const DdlCase::Make& make : statementCase.before) execute(own, catalog, make);
      // Taken after the preparing statements, since they belong to the state that must survive the
      // failure.
      const std::string before = fingerprint(catalog);
      const bool appliedBefore = statementCase.applied(catalog);
      Transaction transaction(own);
      std::unique_ptr<DdlStatement> statement = statementCase.statement(catalog);
      // The test goes through the steps of an execution by hand, preparing the record and then
      // applying the statement, so that another commit can come in between.
      std::string record = statement->toDdlRecord(transaction);
      test::Failure failure;
      test::Bytes filled;
      ddl(transaction, [&] {
         // At this point the record still fits, so preparing succeeds. The failure has to come
         // later, from the write during apply.
         transaction.prepareDDLRecord(catalog, record);
         // Drops the prepared record when the callback is left, by an exception as well as
         // normally, so that the transaction does not carry it into the commit below.
         struct Unwritten {
            Transaction& transaction;
            ~Unwritten() { transaction.dropDDLRecord(); }
         } unwritten{transaction};
         // Leaves one byte less than the record's run.
         const uint64_t room = limitSize - test::readFile(small.logPath()).size();
         const uint64_t run = RedoLogFormat::ddlHeaderSize + record.size() + RedoLogFormat::commitSize;
         // With a room of 60000 and a run of 300 the filler takes 59701 bytes and leaves 299, one
         // too few. The subtraction is unsigned, so the room must be at least as large as the run.
         const uint64_t fillerRun = room - run + 1;
         {
            Session other{globals, SessionId{8}};
            other.setAuthenticatedUser({"alice", 0, true});
            other.attachDatabase(DatabaseAttachment("small", *small.database, catalog));
            Transaction writer(other);
            // The two fixed sizes are taken off again, so that the whole run, not just the text,
            // comes to fillerRun. The text is blanks and no statement, which does no harm as this
            // log is not opened again.
            writer.prepareDDLRecord(catalog, std::string(fillerRun - RedoLogFormat::ddlHeaderSize - RedoLogFormat::commitSize, ' '));
            writer.publishDDLRecord(catalog);
         }
         // Read after the other commit and before apply, so it is exactly what the log must still
         // hold after the failure.
         filled = test::readFile(small.logPath());
         // The failure is caught inside the callback, so ddl returns normally and the transaction
         // can still be committed at the end.
         failure = test::failureOf([&] { statement->apply(transaction); });
      });
      EXPECT_EQ(failure.state, "53400") << failure.message;
      EXPECT_EQ(test::readFile(small.logPath()), filled);
      EXPECT_EQ(fingerprint(catalog), before);
      // Compared with the earlier result and not with false, since some checks hold before their
      // statement has run.
      EXPECT_EQ(statementCase.applied(catalog), appliedBefore);
      // Committing after the failed statement shows that the transaction is still usable.
      transaction.commit();
      small.database->getTransactionManager().clearTransactions();
   }
}

// One statement of each kind, executed on a database of its own, is there again when a copy of its log is
// opened.
TEST_F(DdlRedoLogTest, StatementsOfEveryKindAreReplayedWhenTheDatabaseOpens) {
   for (const DdlCase& statementCase : ddlCases()) {
      SCOPED_TRACE(statementCase.kind);
      test::RedoLogDatabase original{environment};
      original.open(uuid);
      Session own{globals, SessionId{9}};
      own.setAuthenticatedUser({"alice", 0, true});
      own.attachDatabase(DatabaseAttachment("original", *original.database, catalogOf(original)));
      // These statements reach the log too, so the replica replays them first and finds the
      // objects that the statement under test refers to.
      for (const DdlCase::Make& make : statementCase.before) execute(own, catalogOf(original), make);
      execute(own, catalogOf(original), statementCase.statement);
      // Checked on the original first, so that a failure on the replica points to the log or its
      // replay and not to the execution.
      EXPECT_TRUE(statementCase.applied(catalogOf(original)));
      original.database->getTransactionManager().clearTransactions();

      test::RedoLogDatabase replica{environment};
      test::writeFile(replica.logPath(), test::readFile(original.logPath()));
      replica.open(uuid);
      // Finds everything by name in the replica's catalog, which was filled from the copied log
      // and by no statement run on it.
      EXPECT_TRUE(statementCase.applied(catalogOf(replica)));
   }
}

}
}
