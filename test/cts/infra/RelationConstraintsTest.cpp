// Tests of ALTER TABLE ADD CONSTRAINT on a table of a catalog: generated key names, the refusal
// of unique keys that are not assumed, primary-key rules, and the dependencies of foreign keys.
#include "cts/infra/Relation.hpp"

#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::failureOf;
using RelationConstraints = test::SchemaTest;

// Runs Relation::addConstraints on tables of a catalog and checks both the stored constraints and
// the refusals. Each test fills a ConstraintSet and passes it in, mostly inside a DDL step, then
// reads the relation back by its id. A unique key shows up in three places that must agree: the
// table's constraints, its secondary indexes and the namespace's index names. Foreign keys add
// dependencies in both directions.
const Type integer(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);

// The name is left empty, so addConstraints has to generate one.
Relation::Constraint unique(std::vector<uint32_t> columns, bool assumed = true) {
   return {0, "", assumed, Relation::ConstraintType::Unique, std::move(columns)};
}

TEST_F(RelationConstraints, UniqueKeysAddedTwiceGetNumberedNames) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "orders", {{"id", integer}});
   // Each round is a DDL step with a set of its own, so the second one meets the name that the
   // first one stored.
   for (int i = 0; i < 2; ++i) {
      Relation::ConstraintSet set;
      set.unique.push_back(unique({0}));
      ddl(transaction, [&] { Relation::addConstraints(transaction, 32, catalog(), id, set); });
   }
   const Relation& table = catalog().getRelations()[id];
   ASSERT_EQ(table.secondaryIndexes.size(), 2u);
   // The name is made of table, column and "key"; when that is taken, a number starting at 1 is
   // appended.
   EXPECT_EQ(table.secondaryIndexes[0].name, "orders_id_key");
   EXPECT_EQ(table.secondaryIndexes[1].name, "orders_id_key1");
   EXPECT_EQ(table.secondaryIndexes[1].type, PhysicalIndexType::None);
   // This is a position in the table's constraints: 1 is the second key, whose name there is the
   // same as the index's.
   EXPECT_EQ(table.secondaryIndexes[1].constraint, 1);
   EXPECT_EQ(table.constraints[1].name, "orders_id_key1");
   // The index name leads to the id of the table that owns it, not to an id of the index.
   EXPECT_EQ(int32_t{catalog().getNamespaces()[32].lookup("orders_id_key1", NameClass::Index).id}, static_cast<int32_t>(id));
}

TEST_F(RelationConstraints, RefusedConstraintsNameTheirReason) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "orders", {{"id", integer}, {"note", nullableInteger}});
   struct Case {
      const char* name;
      std::function<void(Relation::ConstraintSet&)> fill;
      const char* state;
      const char* message;
   };
   // The key on position 1 takes the nullable "note", and position 7 is past the table's two
   // columns. The messages name the column if it exists and give its position if it does not.
   const Case cases[] = {
      {"unique not assumed", [](auto& set) { set.unique.push_back(unique({0}, false)); }, "0A000",
         "ADD CONSTRAINT is only supported for ASSUMED constraints."},
      {"nullable primary key", [](auto& set) { set.primaryKey = {0, "k", true, Relation::ConstraintType::PrimaryKey, {1}}; },
         "23502", "primary key column 'note' has to be NOT NULL"},
      {"missing column", [](auto& set) { set.unique.push_back(unique({7})); }, "42703", "column 7 of table 'orders' does not exist"},
   };
   for (const Case& c : cases) {
      Relation::ConstraintSet set;
      c.fill(set);
      test::Failure failure = failureOf([&] { ddl(transaction, [&] { Relation::addConstraints(transaction, 32, catalog(), id, set); }); });
      EXPECT_EQ(failure.state, c.state) << c.name;
      EXPECT_EQ(failure.message, c.message) << c.name;
   }
   Relation::ConstraintSet key;
   key.primaryKey = {0, "orders_pkey", true, Relation::ConstraintType::PrimaryKey, {0}};
   // After three refusals the same table still accepts a valid primary key, so the refused
   // nullable key has left none behind.
   ddl(transaction, [&] { Relation::addConstraints(transaction, 32, catalog(), id, key); });
   EXPECT_EQ(catalog().getRelations()[id].primaryKey.attributes, (std::vector<uint32_t>{0}));
   test::Failure twice = failureOf([&] { ddl(transaction, [&] { Relation::addConstraints(transaction, 32, catalog(), id, key); }); });
   EXPECT_EQ(twice.state, "42P07");
   EXPECT_EQ(twice.message, "table 'orders' already has a primary key");
   // The table already has its key by now, yet the state is 3F000 and not 42P07: the namespace is
   // checked before the duplicate key.
   EXPECT_EQ(failureOf([&] { Relation::addConstraints(transaction, 1, catalog(), id, key); }).state, "3F000");
}

TEST_F(RelationConstraints, ForeignKeysDependOnTheReferencedTableOnce) {
   Transaction transaction(session);
   // The referenced table comes first because the foreign keys need its id.
   SchemaObjectId target = addTable(transaction, "customers", {{"id", integer}});
   SchemaObjectId id = addTable(transaction, "orders", {{"customer", integer}, {"other", integer}});
   Relation::ConstraintSet set;
   // Assumed or checked: the statement that adds a checked key has validated the rows before.
   set.foreignKeys.push_back({0, true, {0}, target});
   set.foreignKeys.push_back({0, false, {1}, target});
   ddl(transaction, [&] { Relation::addConstraints(transaction, 32, catalog(), id, set); });
   const Relation& table = catalog().getRelations()[id];
   EXPECT_EQ(table.foreignKeys.size(), 2u);
   EXPECT_FALSE(table.foreignKeys[1].assumed);
   // Two foreign keys to the same table make one dependency, and the referenced table likewise
   // lists "orders" once in its reverse dependencies.
   EXPECT_EQ(table.dependencies.size(), 1u);
   EXPECT_EQ(catalog().getRelations()[target].getReverseDependencies(),
      (std::vector<SchemaDependency>{{SchemaEntryKind::Table, id}}));
   // Read from the caller's set, not from the table: addConstraints writes the ids it gives out
   // back into the set, one for each key.
   EXPECT_NE(set.foreignKeys[0].oid, set.foreignKeys[1].oid);
}

}
}
