// Tests of adding catalog entries of every kind through a transaction: where they land, their
// OIDs, names and visibility, the already-exists and system-namespace errors, and the reuse of
// freed ids.
#include "cts/infra/Schema.hpp"

#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace norda {
namespace {

using test::failureOf;
using Kind = SchemaEntryKind;
using CatalogAdd = test::SchemaTest;

// Adds catalog entries inside transactions and checks the ids, OIDs, name-map entries and version
// stamps they leave, and then the errors that refuse an add. Most tests open a Transaction on the
// fixture's session and go through ddl(), addTable or addView; the id that comes back indexes the
// container of that kind. failureOf runs a callable and hands back the error's state and message,
// and an empty state means that nothing was raised. Expected ids build on what the fixture's
// catalog already holds: namespace 32 is "public" and roles 0 and 1 exist, so the first added
// namespace is 33 and the first added role is 2.
const Type integer(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);

TEST_F(CatalogAdd, ATableIsVisibleToTheTransactionOnlyAfterItsStatement) {
   // Must be opened before addTable runs, because the last check needs a transaction whose start
   // lies before the table's version.
   Transaction older(session);
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "orders", {{"id", integer}, {"note", nullableInteger}});
   EXPECT_EQ(id, 0u);
   Relation& table = catalog().getRelations()[id];
   EXPECT_EQ(table.name, "orders");
   EXPECT_EQ(table.parent, Schema::userNamespaceId);
   EXPECT_EQ(table.attributes.size(), 2u);
   // The OID has to lead back to the same slot, so this checks the reverse direction of reading
   // table.oid.
   EXPECT_EQ(catalog().resolveOid(table.oid), (OidReference{OidType::Relation, id}));
   // Tables, views and sequences share the Relation name class, so the kind in the entry is what
   // tells them apart.
   EXPECT_EQ(catalog().getNamespaces()[32].lookup("orders", NameClass::Relation), (NamespaceEntryRef{Kind::Table, 0}));
   EXPECT_FALSE(table.data.dropped.load());
   // The table's data part carries a version of its own, which has to equal the relation's after
   // the add.
   EXPECT_EQ(table.data.version.load(), table.version.load());

   // This lock is held until the test ends, so the failing call by the older transaction happens
   // while the entry is still latched here.
   auto latched = catalog().getLocked<Relation>(transaction, id);
   EXPECT_EQ(latched.get(), &table);
   // A transaction that began before the table existed does not see it.
   EXPECT_EQ(failureOf([&] { catalog().getLocked<Relation>(older, id); }).state, "40001");
}

// The function is added before the aggregate because its id is needed as the step function. The
// namespace and the role are not in namespace 32 and are looked up through catalog-wide maps
// instead.
TEST_F(CatalogAdd, EveryKindLandsInItsOwnSlotsAndNameMap) {
   Transaction transaction(session);
   Dependencies none;
   std::vector<Column> labels{{"red", Type()}, {"green", Type()}};
   SchemaObjectId view = addView(transaction, "v");
   SchemaObjectId sequence = ddl(transaction, [&] { return catalog().addSequence(transaction, 32, "s", 1, false, none); });
   SchemaObjectId function = ddl(transaction, [&] {
      return catalog().addFunction(transaction, 32, "f", 1, noSchemaObjectId, none, {"f", {"", integer, "", {}}, {}, FunctionBehavior::Volatile, false}, "sql", {"SELECT 1"});
   });
   // noSchemaObjectId marks a support function the aggregate does not have; the final function is
   // one of them, as checked below.
   SchemaObjectId aggregate = ddl(transaction, [&] {
      return catalog().addUserDefinedAggregate(transaction, 32, "agg", 1, {integer}, integer, integer, "0", false, function,
         noSchemaObjectId, noSchemaObjectId, none);
   });
   SchemaObjectId type = ddl(transaction, [&] { return catalog().addType(transaction, 32, "colour", 1, UDTType::Enum, labels, none); });
   // The return type is spelled out because a lambda without it would deduce Namespace by value,
   // and ns would no longer refer to the catalog's own entry.
   const Namespace& ns = ddl(transaction, [&]() -> const Namespace& { return catalog().addNamespace(transaction, "sales", 1, false); });
   SchemaObjectId role = ddl(transaction, [&] { return catalog().addRole(transaction, "carol", RoleInfo{}, {}, {}); });

   const Namespace& user = catalog().getNamespaces()[32];
   EXPECT_EQ(user.lookup("v", NameClass::Relation), (NamespaceEntryRef{Kind::View, static_cast<int32_t>(view)}));
   EXPECT_EQ(user.lookup("s", NameClass::Relation), (NamespaceEntryRef{Kind::Sequence, static_cast<int32_t>(sequence)}));
   EXPECT_EQ(user.lookup("f", NameClass::Function), (NamespaceEntryRef{Kind::Function, static_cast<int32_t>(function)}));
   EXPECT_EQ(user.lookup("agg", NameClass::Function), (NamespaceEntryRef{Kind::UserDefinedAggregate, static_cast<int32_t>(aggregate)}));
   EXPECT_EQ(user.lookup("colour", NameClass::Type), (NamespaceEntryRef{Kind::Type, static_cast<int32_t>(type)}));
   // Label positions count from zero in the order given, so "green" after "red" is 1.
   EXPECT_EQ(catalog().getTypes()[type].findEntry("green"), 1);
   EXPECT_EQ(catalog().getAggregates()[aggregate].finalFunction, noSchemaObjectId);
   EXPECT_EQ(catalog().getAggregates()[aggregate].stepFunction, function);
   EXPECT_EQ(ns.id, 33u);
   EXPECT_EQ(catalog().getNamespaceIds().get("sales"), 33u);
   EXPECT_EQ(role, 2u);
   EXPECT_EQ(catalog().findRoleId("carol"), 2);
   EXPECT_NE(catalog().findRole(2, &transaction), nullptr);

   // These calls need no EXPECT: getLocked raises when the entry is not visible to the
   // transaction, so returning at all is the check.
   catalog().getLocked<LogicalView>(transaction, view);
   catalog().getLocked<Sequence>(transaction, sequence);
   catalog().getLocked<norda::Function>(transaction, function);
   catalog().getLocked<UserDefinedAggregate>(transaction, aggregate);
   catalog().getLocked<UDT>(transaction, type);
   catalog().getLocked<Namespace>(transaction, ns.id);
   catalog().getLocked<Role>(transaction, role);
}

// The name class picks the map that is searched, and the kind found there picks the state and
// wording. Adding table "v" therefore complains about a view, not about a table.
TEST_F(CatalogAdd, ANameTakenInItsMapRaisesTheErrorOfTheKindFound) {
   Transaction transaction(session);
   Dependencies none;
   addView(transaction, "v");
   addTable(transaction, "t");
   ddl(transaction, [&] { return catalog().addFunction(transaction, 32, "f", 1, noSchemaObjectId, none, {"f", {"", integer, "", {}}, {}, FunctionBehavior::Volatile, false}, "sql", {}); });
   struct Case {
      const char* name;
      std::function<void()> add;
      const char* state;
      const char* message;
   };
   std::vector<Column> noLabels;
   // The callables only run in the loop below, one after another in the same transaction, so a
   // refused add must leave that transaction usable for the next case.
   const Case cases[] = {
      {"table over view", [&] { addTable(transaction, "v"); }, "42P07", "view 'v' already exists"},
      {"view over table", [&] { addView(transaction, "t"); }, "42P07", "table 't' already exists"},
      {"aggregate over function", [&] {
          Dependencies d;
          catalog().addUserDefinedAggregate(transaction, 32, "f", 1, {}, integer, integer, "", true, 0, noSchemaObjectId,
             noSchemaObjectId, d);
       }, "42723", "function 'f' already exists"},
      {"namespace", [&] { catalog().addNamespace(transaction, "public", 1, false); }, "42P06", "schema 'public' already exists"},
      {"role", [&] { catalog().addRole(transaction, "alice", RoleInfo{}, {}, {}); }, "42710", "role 'alice' already exists"},
   };
   for (const Case& c : cases) {
      test::Failure failure = failureOf(c.add);
      EXPECT_EQ(failure.state, c.state) << c.name;
      EXPECT_EQ(failure.message, c.message) << c.name;
   }
   // A type and a table of one name live in different maps.
   Dependencies d;
   EXPECT_EQ(failureOf([&] { ddl(transaction, [&] { return catalog().addType(transaction, 32, "t", 1, UDTType::Struct, noLabels, d); }); }).state, "");
   // IF NOT EXISTS over a view creates nothing and says nothing.
   Relation::ConstraintSet constraints;
   RelationOptions options;
   Dependencies deps;
   // The "true" argument is the IF NOT EXISTS flag. With "false" semantics, as in the first case
   // above, the same clash with view "v" is a 42P07 error.
   EXPECT_EQ(catalog().addRelation(transaction, 32, "v", 1, {}, constraints, true, options, deps), noSchemaObjectId);
   // Table "t" is the single relation stored, so the refused adds left no half-made slot behind.
   EXPECT_EQ(catalog().getRelations().size(), 1u);
}

TEST_F(CatalogAdd, SystemNamespacesAndTooManyColumnsAreRefusedBeforeAnyChange) {
   Transaction transaction(session);
   Relation::ConstraintSet constraints;
   RelationOptions options;
   Dependencies deps;
   test::Failure system = failureOf([&] { catalog().addRelation(transaction, 1, "t", 1, {}, constraints, false, options, deps); });
   EXPECT_EQ(system.state, "3F000");
   // The message quotes the namespace's id, not its name.
   EXPECT_EQ(system.message, "cannot modify system schema '1'");
   // One column more than the limit of 16384. The target is still system namespace 1, so getting
   // 54011 instead of 3F000 shows that the column count is checked before the namespace.
   std::vector<Column> wide(16385, Column{"c", integer});
   EXPECT_EQ(failureOf([&] { catalog().addRelation(transaction, 1, "t", 1, wide, constraints, false, options, deps); }).state, "54011");
   wide.pop_back();
   // Now exactly 16384 columns, the largest count that passes. The validator is called on its own,
   // so nothing is added and the relation count below stays at zero.
   EXPECT_EQ(failureOf([&] { Schema::validateColumnCount(wide.size()); }).state, "");
   EXPECT_EQ(catalog().getRelations().size(), 0u);
}

TEST_F(CatalogAdd, KeysGetGeneratedNamesAndConsecutiveOids) {
   Transaction transaction(session);
   Relation::ConstraintSet constraints;
   // Two unnamed keys over the same columns make the generated names collide: both would be
   // "t_a_b_key", so the second gets the suffix 1.
   constraints.unique.push_back({0, "", false, Relation::ConstraintType::Unique, {0, 1}});
   constraints.unique.push_back({0, "", false, Relation::ConstraintType::Unique, {0, 1}});
   // The columns are given as 1, 0 so that the sorting checked below has something to change.
   constraints.primaryKey = {0, "t_pkey", false, Relation::ConstraintType::PrimaryKey, {1, 0}};
   RelationOptions options;
   options.indexType = PhysicalIndexType::Hash;
   options.trackNullCounts = true;
   Dependencies deps;
   // Acquiring an OID and releasing it at once reveals which one is handed out next. Nothing else
   // may take an OID between here and the add, or the offsets below would shift.
   OId next = catalog().acquireOid(OidType::Other, 0);
   catalog().releaseOid(next);
   SchemaObjectId id = ddl(transaction, [&] {
      return catalog().addRelation(transaction, 32, "t", 1, {{"a", integer}, {"b", integer}}, constraints, false, options, deps);
   });
   const Relation& table = catalog().getRelations()[id];
   EXPECT_EQ(table.oid, next);
   ASSERT_EQ(table.secondaryIndexes.size(), 2u);
   EXPECT_EQ(table.secondaryIndexes[0].name, "t_a_b_key");
   EXPECT_EQ(table.secondaryIndexes[1].name, "t_a_b_key1");
   // Each key takes one OID for its index and the following one for its constraint. With the table
   // at n, the first unique key has n+1 and n+2, the second starts at n+3, and the primary key has
   // n+5 and n+6.
   EXPECT_EQ(table.secondaryIndexes[0].oid, next + 1);
   EXPECT_EQ(table.constraints[0].oid, next + 2);
   EXPECT_EQ(table.secondaryIndexes[1].oid, next + 3);
   EXPECT_EQ(table.primaryKey.oid, next + 5);
   EXPECT_EQ(table.constraints[2].oid, next + 6);
   // A hash primary key is kept sorted.
   EXPECT_EQ(table.primaryKey.attributes, (std::vector<uint32_t>{0, 1}));
   // This is a position in table.constraints: the two unique keys fill 0 and 1, so the primary
   // key's constraint is at 2.
   EXPECT_EQ(table.primaryKey.constraint, 2);
   // One counter per column, both zero because the new table has no rows.
   EXPECT_EQ(table.nullCounts, (std::vector<uint64_t>{0, 0}));
   // The id in an index entry is not the index's position, which would be 1 here; it equals the id
   // of the table, 0.
   EXPECT_EQ(catalog().getNamespaces()[32].lookup("t_a_b_key1", NameClass::Index), (NamespaceEntryRef{Kind::Index, 0}));
   // The generated names are also written back into the constraint set the caller passed in.
   EXPECT_EQ(constraints.unique[1].name, "t_a_b_key1");
}

TEST_F(CatalogAdd, ADroppedTableIdWaitsWhileUndoRecordsOfItMayBeWalked) {
   Transaction transaction(session);
   SchemaObjectId first = addTable(transaction, "a");
   SchemaObjectId second = addTable(transaction, "b");
   ddl(transaction, [&] { catalog().dropRelation(transaction, first); });
   // The second table is dropped last so that its id is the first candidate for reuse. In the
   // other order the add below would return "first" even if the writer were ignored.
   ddl(transaction, [&] { catalog().dropRelation(transaction, second); });
   {
      // A writer still holds changes of table `second`, the most recently freed id.
      Transaction writer(session);
      // Preparing undo logging for the table id is enough to hold the id back; no row has to be
      // changed.
      writer.prepareUndoLogging(*database, second);
      EXPECT_EQ(addTable(transaction, "c"), first);
      // Rolling back ends the hold, so the next add can take the id that was passed over.
      writer.rollback();
   }
   EXPECT_EQ(addTable(transaction, "d"), second);
}

// The ids run like this: carol gets 2 and dave 3, carol is dropped but still named in a
// permission, so erin gets the new id 4, and frank gets 2 once the permission is gone.
TEST_F(CatalogAdd, ADroppedRoleIdWaitsWhileSomethingStillNamesIt) {
   Transaction transaction(session);
   SchemaObjectId carol = ddl(transaction, [&] { return catalog().addRole(transaction, "carol", RoleInfo{}, {}, {}); });
   SchemaObjectId dave = ddl(transaction, [&] { return catalog().addRole(transaction, "dave", RoleInfo{}, {}, {}); });
   RelationOptions options;
   Relation::ConstraintSet constraints;
   Dependencies deps;
   SchemaObjectId table = ddl(transaction, [&] {
      // The argument after the name is the owning role, so this table is what ties dave to the
      // catalog.
      return catalog().addRelation(transaction, 32, "owned", dave, {}, constraints, false, options, deps);
   });
   // Dropping a role that owns something is refused.
   test::Failure refused = failureOf([&] { ddl(transaction, [&] { catalog().dropRole(transaction, dave); }); });
   EXPECT_EQ(refused.state, "2BP01");
   ddl(transaction, [&] { catalog().dropRole(transaction, carol); });
   EXPECT_EQ(catalog().findRoleId("carol"), -1);
   // A role dropped from a catalog read with stale references keeps its id off the free list's reuse.
   catalog().getRelations()[table].permissions.push_back({carol, 1});
   EXPECT_EQ(ddl(transaction, [&] { return catalog().addRole(transaction, "erin", RoleInfo{}, {}, {}); }), dave + 1);
   // Removes the last mention of carol's id, after which the next add may hand it out again.
   catalog().getRelations()[table].permissions.clear();
   EXPECT_EQ(ddl(transaction, [&] { return catalog().addRole(transaction, "frank", RoleInfo{}, {}, {}); }), carol);
}

TEST_F(CatalogAdd, RenamingMovesTheNameAndStampsTheEntry) {
   Transaction transaction(session);
   const Namespace& sales = ddl(transaction, [&]() -> const Namespace& { return catalog().addNamespace(transaction, "sales", 1, false); });
   // addNamespace returns a const reference while the rename needs a mutable entry, so the same
   // slot is fetched again by id.
   Namespace& ns = catalog().getNamespaces()[sales.id];
   // Read before the rename, since the check below needs a strictly newer stamp on the same entry.
   uint64_t before = ns.version.load();
   ddl(transaction, [&] { catalog().renameNamespace(transaction, ns, "revenue"); });
   EXPECT_EQ(ns.name, "revenue");
   EXPECT_EQ(catalog().getNamespaceIds().get("revenue"), ns.id);
   EXPECT_EQ(catalog().getNamespaceIds().get("sales"), noSchemaObjectId);
   EXPECT_GT(ns.version.load(), before);
   // Its own name counts as taken.
   EXPECT_EQ(failureOf([&] { catalog().renameNamespace(transaction, ns, "revenue"); }).state, "42P06");
   EXPECT_EQ(failureOf([&] { catalog().renameNamespace(transaction, ns, "public"); }).message, "schema 'public' already exists");

   // Role 1 is the fixture's "alice". Roles are renamed by id, whereas renameNamespace takes the
   // entry itself.
   ddl(transaction, [&] { catalog().renameRole(transaction, 1, "alicia"); });
   EXPECT_EQ(catalog().findRoleId("alicia"), 1);
   EXPECT_EQ(catalog().findRoleId("alice"), -1);
   EXPECT_EQ(catalog().findRole(1, nullptr)->name, "alicia");
   EXPECT_EQ(failureOf([&] { ddl(transaction, [&] { catalog().renameRole(transaction, 0, "alicia"); }); }).state, "42710");
}

TEST_F(CatalogAdd, OfTwoConcurrentAddsOfOneNameOneCreatesAndTheOtherFails) {
   Session second{globals, SessionId{8}};
   second.setAuthenticatedUser({"alice", 0, true});
   // Both sessions are attached to the same database, so the two adds compete for one name map in
   // namespace 32.
   second.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
   // A fresh name per round gives the two threads twenty separate chances to overlap.
   for (int round = 0; round < 20; ++round) {
      std::string name = "s" + std::to_string(round);
      auto attempt = [&](Session& own) {
         // Each thread opens its own transaction on its own session, so the catalog is what the
         // two adds contend for.
         Transaction transaction(own);
         Dependencies none;
         return failureOf([&] { catalog().addSequence(transaction, 32, name, 1, false, none); }).state;
      };
      auto first = std::async(std::launch::async, attempt, std::ref(session));
      auto other = std::async(std::launch::async, attempt, std::ref(second));
      // The bounded wait comes before get(), which would otherwise block without limit if the two
      // adds waited on each other.
      ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      std::vector<std::string> states{first.get(), other.get()};
      // Either thread may win, so the states are sorted before comparing; the winner's empty
      // string sorts first.
      std::sort(states.begin(), states.end());
      EXPECT_EQ(states, (std::vector<std::string>{"", "42P07"})) << name;
   }
   // One sequence per round: the losing adds left no slot behind.
   EXPECT_EQ(catalog().getSequences().size(), 20u);
}

TEST_F(CatalogAdd, FunctionsWithoutAStatementStayFindableForPlans) {
   // This overload takes just the definition, with no transaction, namespace or owner, and the
   // function is then found by its id.
   uint32_t id = catalog().addFunction(Schema::Function{"twice", {"", integer, "", {}}, {}, FunctionBehavior::Immutable, false});
   ASSERT_NE(catalog().findFunction(id), nullptr);
   EXPECT_EQ(catalog().findFunction(id)->functionName, "twice");
   // An id past the last function yields null instead of an error.
   EXPECT_EQ(catalog().findFunction(id + 1), nullptr);
}

}
}
