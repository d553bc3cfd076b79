// Tests of the null-less view of a table's nullable columns: a column with no visible NULL is
// given as not nullable, and unique constraints on such columns count as keys.
#include "cts/infra/Relation.hpp"

#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace norda {
namespace {

const Type integer(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);

class RelationNullCounts : public test::SchemaTest {
   protected:
   // Columns id (not null, primary key), a and b (nullable, unique each).
   SchemaObjectId addTable(bool trackNullCounts) {
      std::vector<Column> columns{{"id", integer}, {"a", nullableInteger}, {"b", nullableInteger}};
      Relation::ConstraintSet constraints;
      constraints.primaryKey.attributes = {0};
      constraints.unique.push_back({0, "", false, Relation::ConstraintType::Unique, {1}});
      constraints.unique.push_back({0, "", false, Relation::ConstraintType::Unique, {2}});
      RelationOptions options;
      options.trackNullCounts = trackNullCounts;
      Dependencies none;
      return ddl(transaction, [&] {
         return catalog().addRelation(transaction, Schema::userNamespaceId, "t", 1, columns, constraints, false, options,
            none);
      });
   }
   QualifiedSchemaObjectId<2> ref(SchemaObjectId id) { return {&catalog(), id}; }

   Transaction transaction{session};
};

TEST_F(RelationNullCounts, AColumnWithoutVisibleNullsIsNotNullable) {
   SchemaObjectId id = addTable(true);
   Relation& table = catalog().getRelations()[id];
   table.nullCounts = {0, 0, 4};
   Transaction reader(session);
   EXPECT_FALSE(table.getColumnType(reader, ref(id), 1).isNullable());
   EXPECT_TRUE(table.getColumnType(reader, ref(id), 2).isNullable());
   EXPECT_FALSE(table.getColumnType(reader, ref(id), 0).isNullable());
   using Keys = std::vector<std::vector<uint32_t>>;
   auto keys = table.getKeys(reader, ref(id));
   std::sort(keys.begin(), keys.end());
   EXPECT_EQ(keys, (Keys{{0}, {1}}));
   // The transaction's own NULLs count too.
   reader.adjustVisibleNullCount(ref(id), 1, 1);
   EXPECT_TRUE(table.getColumnType(reader, ref(id), 1).isNullable());
   EXPECT_EQ(table.getKeys(reader, ref(id)).size(), 1u);
}

TEST_F(RelationNullCounts, WithoutNullCountsTypesStayAsDeclared) {
   SchemaObjectId untracked = addTable(false);
   const Relation& table = catalog().getRelations()[untracked];
   Transaction reader(session);
   EXPECT_TRUE(table.getColumnType(reader, ref(untracked), 1).isNullable());
   EXPECT_EQ(table.getKeys(reader, ref(untracked)).size(), 1u);
}

TEST_F(RelationNullCounts, CommittedChangesReachTheCatalogCount) {
   SchemaObjectId id = addTable(true);
   catalog().addCommittedNullCount(id, 2, 3);
   catalog().addCommittedNullCount(id, 2, -1);
   EXPECT_EQ(catalog().getRelations()[id].nullCounts, (std::vector<uint64_t>{0, 0, 2}));
   EXPECT_TRUE(catalog().isModified());
   EXPECT_EQ(catalog().findCommittedNullCount(id, 2, catalog().getVisibility(transaction)), std::optional<uint64_t>(2));
   EXPECT_EQ(catalog().findCommittedNullCount(id, 3, catalog().getVisibility(transaction)), std::nullopt);
}

}
}
