// Tests of dependencies between catalog entries and of dropping: which references become
// dependencies, the drop order of dependants, namespaces, cascades, and what a drop frees.
#include "cts/infra/Schema.hpp"

#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::failureOf;
using Kind = SchemaEntryKind;
using CatalogDrop = test::SchemaTest;

// Builds small dependency graphs and checks how they are recorded, walked and torn down. The
// helper turns a list into the set that addTable and addView take, and adding an entry with such a
// set records a reverse dependency on each object named. The static getReverseDependencies
// functions turn those edges into a list with dependants first, and dropReverseDependencies
// carries it out. A dropped entry keeps its slot, so tests read its flags and versions through the
// container after the drop, until a later add reuses the id.
Dependencies on(std::initializer_list<SchemaDependency> objects) {
   Dependencies set;
   for (const SchemaDependency& object : objects) set.insert(object);
   return set;
}

TEST_F(CatalogDrop, OnlyObjectsOfTheSameCatalogThatCanBeDependedOnBecomeDependencies) {
   Schema& own = catalog();
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> references;
   // None of these seven kinds may become a dependency, although they belong to the right catalog.
   for (Kind kind : {Kind::Namespace, Kind::TableData, Kind::VirtualTable, Kind::Index, Kind::BuiltinFunction,
           Kind::BuiltinType, Kind::Role})
      references.insert({&own, 3, kind});
   // A table by kind, but its id has the top bit set. Of the ten references put in, table 2 and
   // view 5 are the two that remain.
   references.insert({&own, 0x80000004, Kind::Table});
   references.insert({&own, 5, Kind::View});
   references.insert({&own, 2, Kind::Table});
   Dependencies result = own.qualifiedIdsToDependencies(references);
   ASSERT_EQ(result.size(), 2u);
   // The result is ordered, so table 2 comes first although view 5 was inserted before it.
   EXPECT_EQ(*result.begin(), (SchemaDependency{Kind::Table, 2}));

   Schema& sessionCatalog = static_cast<Schema&>(session.getSessionDatabase().getCatalog());
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> temporary;
   // No table was added to either catalog; the refusal rests on which catalog the reference names.
   temporary.insert({&sessionCatalog, 0, Kind::Table});
   test::Failure fromTemporary = failureOf([&] { own.qualifiedIdsToDependencies(temporary); });
   EXPECT_EQ(fromTemporary.state, "42P17");
   EXPECT_EQ(fromTemporary.message, "persistent objects must not depend upon temporary objects");
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> persisted;
   persisted.insert({&own, 0, Kind::Table});
   // The opposite direction is refused as well, but with a different message.
   EXPECT_EQ(failureOf([&] { sessionCatalog.qualifiedIdsToDependencies(persisted); }).message,
      "cross-databases dependencies are not allowed");
}

TEST_F(CatalogDrop, DependantsComeBeforeWhatTheyDependOn) {
   Transaction transaction(session);
   SchemaObjectId x = addTable(transaction, "x");
   EXPECT_TRUE(Schema::getReverseDependencies(transaction, catalog(), {Kind::Table, x}).empty());
   SchemaObjectId a = addView(transaction, "a", on({{Kind::Table, x}}));
   SchemaObjectId b = addView(transaction, "b", on({{Kind::Table, x}}));
   // Completes a diamond: c is reached through both a and b, yet must be listed once and ahead of
   // both.
   SchemaObjectId c = addView(transaction, "c", on({{Kind::View, a}, {Kind::View, b}}));
   // The entry's own list has direct dependants only, in the order they were added; c does not
   // appear in it.
   EXPECT_EQ(catalog().getRelations()[x].getReverseDependencies(),
      (std::vector<SchemaDependency>{{Kind::View, a}, {Kind::View, b}}));
   // The walk reverses that order, giving c, b, a. Table x, where it starts, is not part of the
   // result.
   EXPECT_EQ(Schema::getReverseDependencies(transaction, catalog(), {Kind::Table, x}),
      (std::vector<SchemaDependency>{{Kind::View, c}, {Kind::View, b}, {Kind::View, a}}));
}

TEST_F(CatalogDrop, ACycleIsWalkedOnceAndTheStartIsNeverReported) {
   Transaction transaction(session);
   SchemaObjectId x = addTable(transaction, "x");
   SchemaObjectId v = addView(transaction, "v", on({{Kind::Table, x}}));
   // A cycle the statements would never build: the table depends on its own view.
   catalog().getViews()[v].addReverseDependency({Kind::Table, x});
   // The walk goes from x to v and back to x, where it has to stop; without remembering visited
   // entries it would never end.
   EXPECT_EQ(Schema::getReverseDependencies(transaction, catalog(), {Kind::Table, x}),
      (std::vector<SchemaDependency>{{Kind::View, v}}));
}

TEST_F(CatalogDrop, ANamespaceListsItsObjectsAfterTheirDependants) {
   Transaction transaction(session);
   // Namespace 0 names system tables and built-in types, but none of them is reported as an object
   // to drop.
   EXPECT_TRUE(Schema::getNamespaceReverseDependencies(transaction, catalog(), 0).empty());
   SchemaObjectId x = addTable(transaction, "x");
   SchemaObjectId v = addView(transaction, "v", on({{Kind::Table, x}}));
   Dependencies none;
   std::vector<Column> labels;
   SchemaObjectId t = ddl(transaction, [&] { return catalog().addType(transaction, 32, "ty", 1, UDTType::Enum, labels, none); });
   SchemaObjectId s = ddl(transaction, [&] { return catalog().addSequence(transaction, 32, "s", 1, false, none); });
   std::vector<SchemaDependency> order = Schema::getNamespaceReverseDependencies(transaction, catalog(), 32);
   // The whole list is compared, so the place of the unrelated sequence and type is fixed too, not
   // just the view coming before its table.
   EXPECT_EQ(order, (std::vector<SchemaDependency>{{Kind::Sequence, s}, {Kind::Type, t}, {Kind::View, v}, {Kind::Table, x}}));

   // The list is passed on unchanged, so this covers both halves of a cascade: working out the
   // order and dropping by it.
   ddl(transaction, [&] { catalog().dropReverseDependencies(transaction, order); });
   const Namespace& ns = catalog().getNamespaces()[32];
   EXPECT_TRUE(ns.relationNames.empty());
   EXPECT_TRUE(ns.typeNames.empty());
   // The element type is written out because the four pointers have different types and share only
   // this base.
   for (const DroppableSchemaEntry* entry : std::initializer_list<const DroppableSchemaEntry*>{
           &catalog().getRelations()[x], &catalog().getViews()[v], &catalog().getTypes()[t], &catalog().getSequences()[s]})
      EXPECT_TRUE(entry->dropped.load());
}

TEST_F(CatalogDrop, DroppingATableFreesItsOidsIndexNamesAndReverseDependencies) {
   Transaction transaction(session);
   SchemaObjectId x = addTable(transaction, "x");
   Relation::ConstraintSet constraints;
   constraints.unique.push_back({0, "", true, Relation::ConstraintType::Unique, {0}});
   constraints.primaryKey = {0, "t_pkey", true, Relation::ConstraintType::PrimaryKey, {0}};
   // Table x is referenced twice, by this foreign key and by the dependency set passed to
   // addTable, yet it ends up with a single reverse dependency.
   constraints.foreignKeys.push_back({0, true, {0}, x});
   SchemaObjectId t = addTable(transaction, "t", {{"a", Type(TypeTag::Integer, false)}}, constraints, on({{Kind::Table, x}}));
   const Relation& table = catalog().getRelations()[t];
   // The OIDs are copied before the drop, since the drop resets fields of the entry, such as the
   // id checked at the end.
   std::vector<OId> oids{table.oid, table.primaryKey.oid, table.secondaryIndexes[0].oid, table.foreignKeys[0].oid};
   for (const Relation::Constraint& constraint : table.constraints) oids.push_back(constraint.oid);
   EXPECT_EQ(catalog().getRelations()[x].getReverseDependencies().size(), 1u);

   // Taken just before the drop, so the version stamped on the table must be greater than this.
   uint64_t before = database->getTransactionManager().getLastCommitTime();
   ddl(transaction, [&] { catalog().dropRelation(transaction, t); });
   for (OId oid : oids) EXPECT_EQ(catalog().resolveOid(oid).type, OidType::Free) << oid;
   EXPECT_FALSE(catalog().getNamespaces()[32].lookup("t_a_key", NameClass::Index).found());
   EXPECT_FALSE(catalog().getNamespaces()[32].lookup("t", NameClass::Relation).found());
   EXPECT_TRUE(catalog().getRelations()[x].getReverseDependencies().empty());
   EXPECT_TRUE(table.dropped.load());
   EXPECT_GT(table.version.load(), before);
   // The slot and its reference stay usable, but the entry no longer knows its own id.
   EXPECT_EQ(table.id, noSchemaObjectId);
}

TEST_F(CatalogDrop, ATableWhoseNameIsMissingIsStillDroppedButNotStamped) {
   Transaction transaction(session);
   SchemaObjectId t = addTable(transaction, "t");
   // Removes the name directly from the map, so the drop finds no entry for the table.
   catalog().getNamespaces()[32].relationNames.erase("t");
   ddl(transaction, [&] { catalog().dropRelation(transaction, t); });
   EXPECT_TRUE(catalog().getRelations()[t].dropped.load());
   EXPECT_EQ(catalog().getRelations()[t].version.load(), 0u);
   // The id is released even on this path, and the next add gets it.
   EXPECT_EQ(addTable(transaction, "u"), t);
}

TEST_F(CatalogDrop, AnObjectDroppedOnceCannotBeDroppedAgain) {
   Transaction transaction(session);
   Dependencies none;
   SchemaObjectId agg = ddl(transaction, [&] {
      return catalog().addUserDefinedAggregate(transaction, 32, "agg", 1, {}, Type(), Type(), "", true, noSchemaObjectId,
         noSchemaObjectId, noSchemaObjectId, none);
   });
   ddl(transaction, [&] { catalog().dropUserDefinedAggregate(transaction, agg); });
   EXPECT_FALSE(catalog().getNamespaces()[32].lookup("agg", NameClass::Function).found());
   // The second drop fails with the same state that a transaction gets for an entry it cannot see.
   EXPECT_EQ(failureOf([&] { catalog().dropUserDefinedAggregate(transaction, agg); }).state, "40001");
}

TEST_F(CatalogDrop, ReplacingAViewDropsTheOldOne) {
   Transaction transaction(session);
   SchemaObjectId x = addTable(transaction, "x");
   SchemaObjectId old = addView(transaction, "v", on({{Kind::Table, x}}));
   Dependencies none;
   SchemaObjectId replaced = ddl(transaction, [&] {
      // Passing the old view's id makes this a replacement, although the name "v" is still taken
      // when the call starts.
      return catalog().addView(transaction, 32, "v", "SELECT 2", 1, {}, old, none);
   });
   // The old slot is released before the new view is placed, so the replacement ends up under the
   // same id.
   EXPECT_EQ(replaced, old);
   EXPECT_EQ(catalog().getViews()[replaced].query, "SELECT 2");
   // The new view was given no dependencies, so the old view's edge on x must be gone.
   EXPECT_TRUE(catalog().getRelations()[x].getReverseDependencies().empty());
}

TEST_F(CatalogDrop, ANamespaceDropFreesItsNameOidAndSlot) {
   Transaction transaction(session);
   const Namespace& ns = ddl(transaction, [&]() -> const Namespace& { return catalog().addNamespace(transaction, "sales", 1, false); });
   // ns refers to the catalog's own slot, so the id and OID are copied out before that slot is
   // dropped and reused.
   SchemaObjectId id = ns.id;
   OId oid = ns.oid;
   ddl(transaction, [&] { catalog().dropNamespace(transaction, id); });
   EXPECT_EQ(catalog().getNamespaceIds().get("sales"), noSchemaObjectId);
   EXPECT_EQ(catalog().resolveOid(oid).type, OidType::Free);
   // Getting the same id back under another name shows that the slot itself was freed, not only
   // the name.
   EXPECT_EQ(ddl(transaction, [&]() -> const Namespace& { return catalog().addNamespace(transaction, "other", 1, false); }).id, id);
}

}
}
