// Tests of the DDL records of renames, comments, privileges, role changes, sequences, views,
// types, aggregates and functions, and of dropping objects that others depend on.
#include "cts/compiler/CommentStatement.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DropStatement.hpp"
#include "cts/compiler/GrantRevoke.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/RenameObject.hpp"
#include "cts/infra/SchemaSettings.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "test/cts/compiler/DdlStatementTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace norda {
namespace {

using test::failureOf;

const Type integer(TypeTag::Integer, false);

// Gives the tests a live catalog that already holds the table orders and the role bob. A test
// fills statement objects by hand and passes them to run, which works on the live catalog and adds
// to records. Replaying those records into the replica catalog must then lead to the same result.
// The settings below are members, so they are on before the constructor body runs its first
// statement and are restored only after the test body has ended.
class DdlObjects : public test::DdlReplayTest {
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
   // And external tables in a database file.
   test::ScopedSetting<bool> persistedExternalTables{persistedExternalTablesFeature, true};
   // The table comes first on purpose: tests that need only orders in the replica replay
   // records[0] and nothing else. Both ids are looked up by name after the run, because the
   // statements do not hand them back here.
   DdlObjects() {
      auto table = createTable(Schema::userNamespaceId, "orders");
      run(*table);
      orders = tableId(catalog(), Schema::userNamespaceId, "orders");
      auto role = createRole("bob");
      run(*role);
      bob = roleId(catalog(), "bob");
   }
   // Runs the statement through run, so the sequence gets a record and replayAll creates it in the
   // replica too. The id is found by name afterwards; sequences share the Relation name class with
   // tables and views.
   SchemaObjectId addSequence(const std::string& name) {
      CreateSequence statement;
      statement.currentUser = 1;
      statement.schema = {&catalog(), Schema::userNamespaceId};
      statement.name = name;
      run(statement);
      return static_cast<SchemaObjectId>(catalog().getNamespaces()[Schema::userNamespaceId].lookup(name, NameClass::Relation).id);
   }
   // The dependencies are taken as given and not derived from the query, which is the constant
   // SELECT 1. A test can therefore make the view depend on an object that its text never
   // mentions.
   SchemaObjectId addView(const std::string& name, SmallSet<SchemaDependency, 4> dependencies = {}) {
      CreateView statement;
      statement.currentUser = 1;
      statement.schema = {&catalog(), Schema::userNamespaceId};
      statement.name = name;
      statement.query = "SELECT 1";
      statement.attributes = {Column("one", integer)};
      statement.dependencies = dependencies;
      run(statement);
      return static_cast<SchemaObjectId>(catalog().getNamespaces()[Schema::userNamespaceId].lookup(name, NameClass::Relation).id);
   }
   // Only builds the statement, so a caller can look at its operation or its record before running
   // it, or never run it. The target is named by id, which keeps it valid after an earlier rename.
   // subObject names a column or an index inside the table and stays empty for the other modes.
   std::unique_ptr<RenameObject> rename(RenameObject::Mode mode, SchemaEntryKind kind, SchemaObjectId id,
      const std::string& newName, const std::string& subObject = {}) {
      auto statement = std::make_unique<RenameObject>();
      statement->mode = mode;
      statement->currentUser = 1;
      statement->object = {&catalog(), id, kind};
      statement->namespaceId = {&catalog(), Schema::userNamespaceId};
      statement->subObject = subObject;
      statement->newName = newName;
      return statement;
   }
   // Leaves each attribute and the password unasked; a test sets just what it wants changed.
   // currentUser is the role that acts, role the one that is altered.
   std::unique_ptr<AlterRole> alterRole(uint32_t currentUser, SchemaObjectId role) {
      auto statement = std::make_unique<AlterRole>();
      statement->currentUser = currentUser;
      statement->role = {&catalog(), role};
      return statement;
   }
   const Role& roleOf(SchemaObjectId id) { return catalog().getRoles()[id]; }
   // Replays in the order of execution, starting with the constructor's table and role, since
   // later records refer to objects that earlier ones create. Call it once per test and not after
   // replaying records[0] by hand, or orders would be created twice in the replica.
   void replayAll() {
      for (const std::string& record : records) replay(record);
   }

   // Both are set in the constructor, from the live catalog. The tests use the same ids to look
   // into the replica, so a replay has to give objects the ids they have in the live catalog.
   SchemaObjectId orders = noSchemaObjectId;
   SchemaObjectId bob = noSchemaObjectId;
};

// Renames one object of each kind in a single transaction and checks the names by id, first live
// and then in the replica. The function is checked only live, because no record creates it.
TEST_F(DdlObjects, EveryRenameModeRenamesItsObjectAndReplaysTheSame) {
   SchemaObjectId counter = addSequence("counter");
   SchemaObjectId report = addView("report");
   // Goes straight to the catalog and not through run, so it leaves no entry in records.
   SchemaObjectId function = ddl(transaction, [&] {
      return catalog().addFunction(transaction, Schema::userNamespaceId, "f", 1, noSchemaObjectId, {}, {"f", {"", integer, "", {}}, {}},
         "sql", {"SELECT 1"});
   });
   using Mode = RenameObject::Mode;
   // One rename and the operation its statement must report. subObject is filled only for the
   // column, whose object is the table that holds it.
   struct Case {
      Mode mode;
      SchemaEntryKind kind;
      SchemaObjectId id;
      const char* subObject;
      const char* newName;
      DdlOperation operation;
   };
   // The order is harmless because the targets are ids: column b is renamed after its table has
   // become purchases, and the namespace comes last under the same userNamespaceId. A column
   // rename reports the table operation, so only the mode tells those two apart.
   const Case cases[] = {
      {Mode::Table, SchemaEntryKind::Table, orders, "", "purchases", DdlOperation::AlterRenameTable},
      {Mode::Column, SchemaEntryKind::Table, orders, "b", "note", DdlOperation::AlterRenameTable},
      {Mode::View, SchemaEntryKind::View, report, "", "summary", DdlOperation::AlterRenameView},
      {Mode::Sequence, SchemaEntryKind::Sequence, counter, "", "ticker", DdlOperation::AlterRenameSequence},
      {Mode::Function, SchemaEntryKind::Function, function, "", "g", DdlOperation::AlterRenameFunction},
      {Mode::Role, SchemaEntryKind::Role, bob, "", "robert", DdlOperation::AlterRenameRole},
      {Mode::Namespace, SchemaEntryKind::Namespace, Schema::userNamespaceId, "", "main", DdlOperation::AlterRenameSchema},
   };
   for (const Case& c : cases) {
      auto statement = rename(c.mode, c.kind, c.id, c.newName, c.subObject);
      EXPECT_EQ(statement->getDdlOperation(), c.operation);
      run(*statement);
   }
   // The function was added without a record, so the replica has none to rename.
   records.erase(std::remove_if(records.begin(), records.end(),
      [](const std::string& record) { return record.find("\"function\"") != std::string::npos; }), records.end());

   // Runs against both catalogs and therefore leaves out the function. Comparing ids as well as
   // names shows that the old object was renamed and not replaced by a new one; attributes[1] is
   // the former column b.
   auto check = [&](Schema& schema) {
      const Namespace& ns = schema.getNamespaces()[Schema::userNamespaceId];
      EXPECT_EQ(ns.name, "main");
      EXPECT_EQ(static_cast<int32_t>(ns.lookup("purchases", NameClass::Relation).id), static_cast<int32_t>(orders));
      EXPECT_FALSE(ns.lookup("orders", NameClass::Relation).found());
      EXPECT_EQ(schema.getRelations()[orders].attributes[1].name, "note");
      EXPECT_EQ(static_cast<int32_t>(ns.lookup("summary", NameClass::Relation).id), static_cast<int32_t>(report));
      EXPECT_EQ(static_cast<int32_t>(ns.lookup("ticker", NameClass::Relation).id), static_cast<int32_t>(counter));
      EXPECT_EQ(schema.getRoleIds().get("robert"), bob);
   };
   check(catalog());
   EXPECT_EQ(static_cast<int32_t>(catalog().getNamespaces()[Schema::userNamespaceId].lookup("g", NameClass::Function).id),
      static_cast<int32_t>(function));
   replayAll();
   check(replicaCatalog());
}

// The record keeps its mode but gets the operation name of a role rename. If the replay went by
// the operation, it would treat the id of orders as a role; instead the table must end up as
// purchases.
TEST_F(DdlObjects, TheModeDecidesWhatARenameRecordRenames) {
   auto statement = rename(RenameObject::Mode::Table, SchemaEntryKind::Table, orders, "purchases");
   std::string record = statement->toDdlRecord(transaction);
   // The length passed to replace is that of the old word, as the new one is shorter. The record
   // was never run, so the live catalog still has orders under its first name.
   record.replace(record.find("alterrenametable"), std::string("alterrenametable").size(), "alterrenamerole");
   // Creates orders in the replica, which the changed record then renames.
   replay(records[0]);
   replay(record);
   EXPECT_TRUE(replicaCatalog().getNamespaces()[Schema::userNamespaceId].lookup("purchases", NameClass::Relation).found());
}

// Besides taken names this covers missing ones. The codes are those of PostgreSQL: 42P07 for a
// relation, 42701 for a column and 42710 for a role that already exists, 42703 for a column and
// 42704 for an object that does not.
TEST_F(DdlObjects, ARenameToATakenNameFails) {
   addView("report");
   struct Case {
      std::unique_ptr<RenameObject> statement;
      const char* state;
   };
   // The view report blocks the table name because both live in the Relation name class. An index
   // is addressed through its table, hence the kind Table with the index name as subObject. The
   // last case needs a role alice, which the base fixture has to provide.
   Case cases[] = {
      {rename(RenameObject::Mode::Table, SchemaEntryKind::Table, orders, "report"), "42P07"},
      {rename(RenameObject::Mode::Column, SchemaEntryKind::Table, orders, "a", "b"), "42701"},
      {rename(RenameObject::Mode::Column, SchemaEntryKind::Table, orders, "c", "d"), "42703"},
      {rename(RenameObject::Mode::Index, SchemaEntryKind::Table, orders, "missing", "d"), "42704"},
      {rename(RenameObject::Mode::Role, SchemaEntryKind::Role, bob, "alice"), "42710"},
   };
   for (Case& c : cases) {
      SCOPED_TRACE(c.state);
      EXPECT_EQ(failureOf([&] { run(*c.statement); }).state, c.state);
   }
   // A refused rename must leave the old name in place.
   EXPECT_TRUE(catalog().getNamespaces()[Schema::userNamespaceId].lookup("orders", NameClass::Relation).found());
}

// Attributes that were not asked for must be absent from the record and not written as false.
// Otherwise a replay could not tell "leave it" from "switch it off".
TEST_F(DdlObjects, AnAlterRoleRecordThatChangesNothingHoldsOnlyTheRole) {
   auto statement = alterRole(1, bob);
   std::string record = statement->toDdlRecord(transaction);
   auto root = JSONReader::parse(record);
   std::vector<std::string> keys;
   // The members of a JSON object form a linked list from firstChild through nextSibling, so this
   // collects the keys in the order they were written, and the comparison below checks that order
   // too.
   for (const JSONNode* member = root->firstChild.get(); member; member = member->nextSibling.get()) keys.push_back(member->key);
   EXPECT_EQ(keys, (std::vector<std::string>{"operation", "currentUser", "role"}));
   AlterRole read;
   DdlRecordContext context{transaction};
   read.readDdlRecord(*root, context);
   // Reading a record without these keys must leave the flags unset, so that the replayed
   // statement changes nothing either.
   EXPECT_FALSE(read.changePassword || read.changeValidUntil || read.superuser.asked || read.login.asked);
}

TEST_F(DdlObjects, AlterRoleChangesAttributesAndKeepsPasswordsAsVerifiers) {
   auto statement = alterRole(1, bob);
   statement->changePassword = true;
   statement->hasPassword = true;
   statement->password = "new-secret";
   // The first value says whether the attribute is asked for, the second what it becomes: login is
   // switched off here and createDb on.
   statement->login = {true, false};
   statement->createDb = {true, true};
   std::string record = statement->toDdlRecord(transaction);
   // The clear text must not reach the record, even when the record is written before the
   // statement runs.
   EXPECT_EQ(record.find("new-secret"), std::string::npos);
   run(*statement);
   EXPECT_FALSE(roleOf(bob).login);
   EXPECT_TRUE(roleOf(bob).createdb);
   EXPECT_TRUE(roleOf(bob).hasPassword);
   EXPECT_NE(roleOf(bob).password, "new-secret");
   replayAll();
   const Role& replayed = replicaCatalog().getRoles()[bob];
   // Compares the stored verifiers themselves. A replay that computed a new one with a fresh salt
   // would fail here, so the live value has to travel in the record.
   EXPECT_EQ(replayed.password, roleOf(bob).password);
   EXPECT_TRUE(replayed.createdb);
}

TEST_F(DdlObjects, AlterRoleNeedsTheRightToAlterRoles) {
   struct Case {
      bool actorIsBob;
      bool giveSuperuser;
      SchemaObjectId target;
      const char* state;
   };
   // Role 1 is the superuser that owns the database; bob has no attribute.
   const Case cases[] = {
      {true, false, 1, "42501"},
      {false, true, 1, "42501"},
      {false, true, 0, ""},
   };
   for (const Case& c : cases) {
      // A target of 0 stands for bob.
      SchemaObjectId target = c.target == 0 ? bob : c.target;
      auto statement = alterRole(c.actorIsBob ? bob : 1, target);
      // Asks for the opposite of the present value, so it takes superuser from role 1 and gives it
      // to bob. When giveSuperuser is false the attribute is not asked for and the value has no
      // effect.
      statement->superuser = {c.giveSuperuser, !roleOf(target).superuser};
      statement->inherit = {true, false};
      EXPECT_EQ(failureOf([&] { run(*statement); }).state, c.state);
   }
   EXPECT_TRUE(roleOf(bob).superuser);
}

// The column number is the position in attributes, counted from zero: 1 is column b. An empty
// optional removes the description.
TEST_F(DdlObjects, CommentsSetAndRemoveColumnDescriptions) {
   CommentStatement comment;
   comment.object = {&catalog(), orders, SchemaEntryKind::Table};
   comment.column = 1;
   comment.description = "free text";
   run(comment);
   EXPECT_EQ(catalog().getRelations()[orders].attributes[1].description, std::optional<std::string>("free text"));
   comment.description.reset();
   run(comment);
   EXPECT_FALSE(catalog().getRelations()[orders].attributes[1].description.has_value());

   // orders has the columns 0 and 1, so 2 is the first position that does not exist.
   comment.column = 2;
   EXPECT_EQ(failureOf([&] { run(comment); }).state, "42703");
   comment.object = {&catalog(), bob, SchemaEntryKind::Role};
   comment.column = 0;
   EXPECT_EQ(failureOf([&] { run(comment); }).state, "42809");
}

// Follows the bits of bob through a grant and two revokes: 0x3 is granted, revoking 0x1 leaves
// 0x2, and revoking 0x2 leaves nothing, so his entry goes away altogether and the list is the
// default one again.
TEST_F(DdlObjects, PrivilegesStartFromTheDefaultListAndAGranteeWithoutBitsLeavesIt) {
   GrantRevoke grant;
   grant.currentUser = 1;
   grant.privileges = 0x3;
   grant.objects = {{&catalog(), orders, SchemaEntryKind::Table}, {&catalog(), bob, SchemaEntryKind::Role}};
   grant.roles = {{&catalog(), bob}};
   run(grant);
   const Relation& table = catalog().getRelations()[orders];
   // The table was created without explicit permissions, yet the first grant shows entries for 0
   // and for role 1 as well. The default list is put in before bob is added; without it, the first
   // grant would take the rights of role 1 away.
   EXPECT_EQ(table.permissions, (std::vector<RolePermissions>{{0, 0}, {1, 0x7F}, {bob, 0x3}}));
   grant.revoke = true;
   grant.privileges = 0x1;
   EXPECT_EQ(grant.getDdlOperation(), DdlOperation::RevokePermission);
   run(grant);
   EXPECT_EQ(table.permissions.back(), (RolePermissions{bob, 0x2}));
   grant.privileges = 0x2;
   run(grant);
   EXPECT_EQ(table.permissions, (std::vector<RolePermissions>{{0, 0}, {1, 0x7F}}));
   // A leftover entry for bob, even with no bits, could keep him from being dropped.
   EXPECT_TRUE(catalog().couldDropRole(bob));

   // "revoke" decides, not the operation name.
   std::string record = grant.toDdlRecord(transaction);
   record.replace(record.find("revokepermission"), std::string("revokepermission").size(), "grantpermission");
   // Gives bob 0x4 in the replica alone, so that the changed record has an entry to work on. That
   // record revokes 0x2, which leaves 0x4; read as a grant, it would give 0x6.
   GrantRevoke regrant;
   regrant.currentUser = 1;
   regrant.privileges = 0x4;
   regrant.objects = {{&catalog(), orders, SchemaEntryKind::Table}};
   regrant.roles = {{&catalog(), bob}};
   replayAll();
   replay(regrant.toDdlRecord(transaction));
   replay(record);
   EXPECT_EQ(replicaCatalog().getRelations()[orders].permissions.back(), (RolePermissions{bob, 0x4}));
}

// The same statement runs twice, first refused with 2BP01, PostgreSQL's code for objects that are
// still depended on, then with cascade. The refusal must leave both objects usable for the second
// run.
TEST_F(DdlObjects, DroppingAnObjectThatOthersDependOnNeedsCascade) {
   SchemaObjectId counter = addSequence("counter");
   SmallSet<SchemaDependency, 4> onCounter;
   onCounter.insert({SchemaEntryKind::Sequence, counter});
   SchemaObjectId report = addView("report", onCounter);
   DropSequence drop;
   drop.objects = {{&catalog(), counter}};
   // Filled by hand, since no compiler runs in this test. It names the view as the object that
   // depends on the sequence, which feeds the detail message and tells cascade what else to drop.
   drop.reverseDependencies = {{SchemaDependency{SchemaEntryKind::View, report}}};
   auto failure = test::explainedFailureOf([&] { run(drop); });
   EXPECT_EQ(failure.state, "2BP01");
   EXPECT_EQ(failure.message, "cannot drop 'counter' because other objects depend on it");
   EXPECT_EQ(failure.detail, "view report depends on sequence counter");
   EXPECT_EQ(failure.hint, "Use DROP ... CASCADE to drop the dependent objects too.");
   drop.cascade = true;
   run(drop);
   const Namespace& ns = catalog().getNamespaces()[Schema::userNamespaceId];
   EXPECT_FALSE(ns.lookup("counter", NameClass::Relation).found());
   EXPECT_FALSE(ns.lookup("report", NameClass::Relation).found());
   replayAll();
   EXPECT_FALSE(replicaCatalog().getNamespaces()[Schema::userNamespaceId].lookup("report", NameClass::Relation).found());
}

// Compares a part of each object that a replay could lose: the number of type entries, the query
// text and the initial value. Aggregates are found in the Function name class.
TEST_F(DdlObjects, TypesViewsAndAggregatesReplayAsCreated) {
   CreateType type;
   type.currentUser = 1;
   type.schema = {&catalog(), Schema::userNamespaceId};
   type.name = "colour";
   type.entries = {Column("red", integer), Column("green", integer)};
   run(type);
   addView("report");
   CreateAggregate aggregate;
   aggregate.currentUser = 1;
   aggregate.schema = {&catalog(), Schema::userNamespaceId};
   aggregate.name = "total";
   aggregate.argumentTypes = {integer};
   aggregate.stateType = integer;
   aggregate.resultType = integer;
   aggregate.initialValue = "0";
   run(aggregate);
   replayAll();
   Schema& replayed = replicaCatalog();
   const Namespace& ns = replayed.getNamespaces()[Schema::userNamespaceId];
   NamespaceEntryRef colour = ns.lookup("colour", NameClass::Type);
   ASSERT_TRUE(colour.found());
   EXPECT_EQ(replayed.getTypes()[colour.id].getEntries().size(), 2u);
   NamespaceEntryRef report = ns.lookup("report", NameClass::Relation);
   ASSERT_TRUE(report.found());
   EXPECT_EQ(replayed.getViews()[report.id].query, "SELECT 1");
   NamespaceEntryRef total = ns.lookup("total", NameClass::Function);
   ASSERT_TRUE(total.found());
   EXPECT_EQ(replayed.getAggregates()[total.id].initialValue, "0");
}

// The steps work on shifting positions: a, b plus c gives a, b, c, and dropping position 1 leaves
// a, c. The unique constraint on {1} therefore means c, counted after both changes, and its empty
// name becomes orders_c_key.
TEST_F(DdlObjects, AlterTableChangesColumnsAndAddsConstraintsLiveAndReplayed) {
   AlterTable alter;
   alter.table = {&catalog(), orders};
   alter.namespaceId = {&catalog(), Schema::userNamespaceId};
   alter.addColumns = {Column("c", integer)};
   alter.dropColumns = {1};
   Relation::Constraint unique{0, "", true, Relation::ConstraintType::Unique, {1}};
   alter.constraints.unique.push_back(unique);
   run(alter);
   // ASSERT leaves only this lambda and not the test, so a failed live check does not keep the
   // replay check from running.
   auto check = [&](Schema& schema) {
      const Relation& table = schema.getRelations()[orders];
      ASSERT_EQ(table.attributes.size(), 2u);
      EXPECT_EQ(table.attributes[1].name, "c");
      ASSERT_EQ(table.secondaryIndexes.size(), 1u);
      EXPECT_EQ(table.secondaryIndexes[0].name, "orders_c_key");
   };
   check(catalog());
   replayAll();
   check(replicaCatalog());
}

TEST_F(DdlObjects, IndexesAndExternalTablesReplayAsCreated) {
   CreateIndex index;
   index.name = "orders_b";
   index.table = {&catalog(), orders};
   index.attributes = {"b"};
   index.options = {{"indextype", "tree"}};
   run(index);
   // Reuses the statement, so the index type tree carries over to the second index. Only orders_ab
   // remains after the drop, and its type is checked below.
   index.name = "orders_ab";
   index.attributes = {"a", "b"};
   run(index);
   DropIndex drop;
   drop.indexes = {{{&catalog(), orders}, "orders_b"}};
   run(drop);
   CreateExternalTable external;
   external.currentUser = 1;
   external.schema = {&catalog(), Schema::userNamespaceId};
   external.name = "imports";
   external.fileName = "imports.csv";
   external.entries = {Column("x", integer), Column("y", integer)};
   // Constraints name columns by position: 0 is x for the primary key, 1 is y for the unique
   // constraint.
   external.primaryKeyConstraint = {0};
   external.uniqueConstraints = {{1}};
   run(external);
   auto check = [&](Schema& schema) {
      const Relation& table = schema.getRelations()[orders];
      ASSERT_EQ(table.secondaryIndexes.size(), 1u);
      EXPECT_EQ(table.secondaryIndexes[0].name, "orders_ab");
      EXPECT_EQ(table.secondaryIndexes[0].type, PhysicalIndexType::Tree);
      NamespaceEntryRef imports = schema.getNamespaces()[Schema::userNamespaceId].lookup("imports", NameClass::Relation);
      // Checks the kind before the id is used in getExternalTables, as the Relation name class
      // also holds tables, views and sequences.
      ASSERT_EQ(imports.kind, SchemaEntryKind::ExternalTable);
      const ExternalTable& entry = schema.getExternalTables()[imports.id];
      EXPECT_EQ(entry.fileName, "imports.csv");
      EXPECT_EQ(entry.primaryKeyConstraint.attributes, std::vector<uint32_t>{0});
      ASSERT_EQ(entry.uniqueConstraints.size(), 1u);
      EXPECT_EQ(entry.uniqueConstraints[0].name, "_y_key");
   };
   check(catalog());
   replayAll();
   check(replicaCatalog());
}

TEST_F(DdlObjects, FunctionsAreCreatedAndReplacedLiveAndReplayed) {
   // Builds the same function each time except for its body. With noSchemaObjectId the statement
   // creates a function; with an id it replaces that one.
   auto makeFunction = [&](const std::string& body, SchemaObjectId existing) {
      auto made = std::make_unique<CreateFunction>();
      CreateFunction& statement = *made;
      statement.currentUser = 1;
      statement.schema = {&catalog(), Schema::userNamespaceId};
      statement.name = "twice";
      statement.dependencies.insert({SchemaEntryKind::Table, orders});
      statement.existingFunctionId = existing;
      statement.interface.functionName = "twice";
      statement.interface.resultType.type = integer;
      statement.interface.arguments = {UDFParameter{"x", integer, "1", {}}};
      statement.interface.behavior = FunctionBehavior::Immutable;
      statement.interface.strict = true;
      statement.body = {body};
      statement.language = "sql";
      return made;
   };
   // Returns a pointer into the catalog, or null if the name is not there. It is looked up again
   // after each change and not kept.
   auto functionOf = [](Schema& schema) -> const Function* {
      NamespaceEntryRef entry = schema.getNamespaces()[Schema::userNamespaceId].lookup("twice", NameClass::Function);
      return entry.found() ? &schema.getFunctions()[entry.id] : nullptr;
   };
   auto first = makeFunction("SELECT x * 2", noSchemaObjectId);
   run(*first);
   const Function* created = functionOf(catalog());
   ASSERT_NE(created, nullptr);
   // Copies the id before the replacement, as the entry behind the pointer may not survive it.
   SchemaObjectId firstId = created->id;
   auto second = makeFunction("SELECT x + x", firstId);
   run(*second);
   // The record must carry the id of the replaced function, or a replay would see a second
   // creation under the same name.
   ASSERT_NE(records.back().find("\"existingFunctionId\": " + std::to_string(firstId)), std::string::npos);

   replayAll();
   for (Schema* schema : {&catalog(), &replicaCatalog()}) {
      const Function* function = functionOf(*schema);
      ASSERT_NE(function, nullptr);
      EXPECT_EQ(function->body, std::vector<std::string>{"SELECT x + x"});
      EXPECT_EQ(function->language, "sql");
      EXPECT_EQ(function->interface, first->interface);
      ASSERT_EQ(function->interface.arguments.size(), 1u);
      EXPECT_EQ(function->interface.arguments[0].defaultValue, "1");
      std::vector<SchemaDependency> dependants = schema->getRelations()[orders].getReverseDependencies();
      // Both statements name orders as a dependency. Exactly one entry must remain, so a
      // replacement may not register the function a second time.
      EXPECT_EQ(std::ranges::count(dependants, SchemaDependency{SchemaEntryKind::Function, function->id}), 1);
   }
}

// Key names in records are case sensitive. Only the spelling of one key is changed, and orders is
// replayed first, so the failure comes from that key and not from a missing table.
TEST_F(DdlObjects, ACreateIndexRecordSpellsIfNotExistsInLowerCase) {
   CreateIndex index;
   index.name = "i";
   index.table = {&catalog(), orders};
   index.attributes = {"b"};
   std::string record = index.toDdlRecord(transaction);
   EXPECT_NE(record.find("\"ifnotexists\""), std::string::npos);
   record.replace(record.find("ifnotexists"), std::string("ifnotexists").size(), "ifNotExists");
   replay(records[0]);
   EXPECT_EQ(failureOf([&] { replay(record); }).message, "malformed ddl record");
}

}
}
