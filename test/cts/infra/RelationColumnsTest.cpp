// Tests of ALTER TABLE ADD/DROP COLUMN on a table of a catalog: positions of the remaining
// columns and of the keys that use them, null counts, and the refusals that change nothing.
#include "cts/infra/Relation.hpp"

#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace norda {
namespace {

using test::failureOf;

// Runs Relation::alterColumns on a five-column table in a catalog and checks what is left of it.
// The fixture creates the table with c4 as primary key, alter() wraps each change in a DDL step,
// and names() reads the columns back from the catalog. Successful changes must renumber keys and
// null counts along with the columns, and refused ones are recognised by their SQL state.
const Type integer(TypeTag::Integer, false);

class RelationColumns : public test::SchemaTest {
   protected:
   // Five columns c0..c4; the primary key is c4.
   SchemaObjectId addFiveColumnTable(bool trackNullCounts = false) {
      std::vector<Column> columns;
      for (int i = 0; i < 5; ++i) columns.emplace_back("c" + std::to_string(i), integer);
      Relation::ConstraintSet constraints;
      constraints.primaryKey.attributes = {4};
      RelationOptions options;
      options.trackNullCounts = trackNullCounts;
      Dependencies none;
      return ddl(transaction, [&] {
         return catalog().addRelation(transaction, Schema::userNamespaceId, "t", 1, columns, constraints, false, options,
            none);
      });
   }
   // The dropped positions count in the table as it is before the change, and one call both adds
   // and drops.
   void alter(SchemaObjectId id, std::vector<Column> added, std::vector<uint32_t> dropped,
      SchemaObjectId namespaceId = Schema::userNamespaceId) {
      ddl(transaction, [&] { Relation::alterColumns(transaction, namespaceId, catalog(), id, added, dropped); });
   }
   std::vector<std::string> names(SchemaObjectId id) {
      std::vector<std::string> result;
      for (const Column& column : catalog().getRelations()[id].attributes) result.push_back(column.name);
      return result;
   }

   Transaction transaction{session};
};

TEST_F(RelationColumns, DroppedColumnsCloseUpAndKeysFollowTheirColumns) {
   SchemaObjectId id = addFiveColumnTable();
   // The positions are given out of order on purpose. Without c1 and c3, c4 moves from position 4
   // to 2, and the new column goes to the end.
   alter(id, {Column("added", integer)}, {3, 1});
   EXPECT_EQ(names(id), (std::vector<std::string>{"c0", "c2", "c4", "added"}));
   const Relation& table = catalog().getRelations()[id];
   EXPECT_EQ(table.primaryKey.attributes, std::vector<uint32_t>{2});
   // The key's columns are also kept in the list of constraints, and both copies have to be
   // renumbered.
   EXPECT_EQ(table.constraints.at(0).attributes, std::vector<uint32_t>{2});
   EXPECT_FALSE(table.tracksNullCounts());
}

TEST_F(RelationColumns, TrackedNullCountsFollowTheColumns) {
   SchemaObjectId id = addFiveColumnTable(true);
   Relation& table = catalog().getRelations()[id];
   table.nullCounts = {10, 11, 12, 13, 14};
   alter(id, {Column("added", integer)}, {0});
   // The count 10 leaves with c0, the others move down one place, and the added column starts at
   // 0.
   EXPECT_EQ(table.nullCounts, (std::vector<uint64_t>{11, 12, 13, 14, 0}));
}

TEST_F(RelationColumns, RefusalsLeaveTheTableAsItWas) {
   SchemaObjectId id = addFiveColumnTable();
   struct Case {
      std::vector<uint32_t> dropped;
      SchemaObjectId namespaceId;
      const char* state;
   };
   // Position 4 is the primary key column, 7 lies past the five columns, and 0 could be dropped
   // but is asked for through the wrong namespace.
   const Case cases[] = {
      {{4}, Schema::userNamespaceId, "0A000"},
      {{7}, Schema::userNamespaceId, "42703"},
      {{0}, Schema::pgCatalogNamespaceId, "3F000"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.state);
      EXPECT_EQ(failureOf([&] { alter(id, {Column("added", integer)}, c.dropped, c.namespaceId); }).state, c.state);
      EXPECT_EQ(names(id).size(), 5u);
   }
}

// The rows of a table partitioned by a column cannot be migrated to other columns.
TEST_F(RelationColumns, ATableWithAPartitionKeyIsRefused) {
   SchemaObjectId id = addFiveColumnTable();
   // Set straight on the catalog's entry, as the helper creates a table without a partition key.
   catalog().getRelations()[id].partitionKey = 1;
   // Nothing is dropped here, so the refusal does not depend on touching the partition column; had
   // the column been added, the table would have six.
   auto failure = failureOf([&] { alter(id, {Column("added", integer)}, {}); });
   EXPECT_EQ(failure.state, "0A000");
   EXPECT_EQ(failure.message, "ALTER TABLE is not supported on a table with a partition key.");
   EXPECT_EQ(names(id).size(), 5u);
}

}
}
