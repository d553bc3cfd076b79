// Tests of table entries: key names, which index serves a lookup, the estimates read from the
// sample with their log records, referenced and cascading tables, and null counts.
#include "cts/infra/Relation.hpp"

#include "cts/infra/SchemaSettings.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "test/cts/infra/SampleTestSupport.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using Kind = ValueDistribution::Kind;

// A table "orders" of three columns a, b and c.
struct OrdersTable : Relation {
   // The default id has its top bit clear. Tests pass 0x80000001 to get a table with the bit set,
   // for which index access and the size fallback differ.
   explicit OrdersTable(SchemaObjectId id = 3) : Relation(id, 10000, 1, "orders", 32) {
      attributes = {{"a", Type()}, {"b", Type()}, {"c", Type()}};
   }
};

// Entry i of distinct is the distinct count of column i, and the list may be shorter than the
// table's columns. makeSample reports the size through its last argument, so it has to run before
// installSample, which takes over the memory.
void giveSample(Relation& table, uint64_t rowCount, const std::vector<uint64_t>& distinct) {
   uint64_t size = 0;
   auto memory = test::makeSample(rowCount, distinct, size);
   table.installSample(std::move(memory), size);
}

TEST(RelationKeys, GeneratedKeyNamesSkipTheNamesTaken) {
   NamespaceNameMap indexNames;
   std::vector<Column> columns{{"id", Type()}, {"region", Type()}};
   EXPECT_EQ(Relation::makeKeyName("orders", columns, {0}, indexNames), "orders_id_key");
   // With the plain name and the one ending in 1 both taken, the next free suffix is 2.
   indexNames.insert("orders_id_key", {SchemaEntryKind::Index, 1});
   indexNames.insert("orders_id_key1", {SchemaEntryKind::Index, 1});
   EXPECT_EQ(Relation::makeKeyName("orders", columns, {0}, indexNames), "orders_id_key2");
   // Column names appear in key order, not table order: {1, 0} puts region before id.
   EXPECT_EQ(Relation::makeKeyName("orders", columns, {1, 0}, indexNames), "orders_region_id_key");
}

TEST(RelationIndexes, TheIndexThatServesALookupDependsOnItsTypeAndTheBoundColumns) {
   struct Case {
      const char* name;
      PhysicalIndexType type;
      bool primary;
      std::unordered_set<uint32_t> bound;
      uint32_t access;
   };
   // The expected codes are 0 for no usable index, 1 for a fully bound primary key, 2 for a fully
   // bound secondary index and 3 for a tree of which just the leading column is bound. A tree can
   // serve a prefix of its key, so {0} gives 3 but {1} gives 0. A hash index needs all its
   // columns, so {0} gives 0 there.
   const Case cases[] = {
      {"tree, second column only", PhysicalIndexType::Tree, false, {1}, 0},
      {"tree, first column", PhysicalIndexType::Tree, false, {0}, 3},
      {"tree, both", PhysicalIndexType::Tree, false, {0, 1}, 2},
      {"tree primary key, both", PhysicalIndexType::Tree, true, {0, 1}, 1},
      {"tree primary key, first", PhysicalIndexType::Tree, true, {0}, 3},
      {"hash, first column", PhysicalIndexType::Hash, false, {0}, 0},
      {"hash, both", PhysicalIndexType::OaHash, false, {0, 1}, 2},
      {"none, both", PhysicalIndexType::None, true, {0, 1}, 0},
   };
   for (const Case& c : cases) {
      OrdersTable table;
      // The same index over columns a and b becomes either the primary key or the sole secondary
      // index, so the cases differ in role and type but not in columns.
      Relation::Index index{0, "i", c.type, -1, {0, 1}};
      (c.primary ? table.primaryKey : table.secondaryIndexes.emplace_back()) = index;
      EXPECT_EQ(table.getIndexAccess(c.bound), c.access) << c.name;
   }
   // Even a hash primary key whose one column is bound gives no index access when the id has its
   // top bit set.
   OrdersTable unlatched(0x80000001);
   unlatched.primaryKey = {0, "", PhysicalIndexType::Hash, -1, {0}};
   EXPECT_EQ(unlatched.getIndexAccess({0}), 0u);
}

TEST(RelationEstimates, WithoutASampleTheFallbacksApply) {
   OrdersTable table;
   EXPECT_EQ(table.getEstimatedTableSize(), 2000.0);
   EXPECT_EQ(table.getDistinctValueEstimate(0), 0u);
   EXPECT_EQ(table.getValueDistribution(0, nullptr)->getKind(), Kind::Unknown);
   // A sample of zero rows does not replace the size fallback, although it carries a distinct
   // count: the estimate stays at 2000 and does not drop to 0.
   giveSample(table, 0, {5});
   EXPECT_EQ(table.getEstimatedTableSize(), 2000.0);
   // With the top bit set in the id the size fallback is 100 instead of 2000.
   OrdersTable unlatched(0x80000001);
   EXPECT_EQ(unlatched.getEstimatedTableSize(), 100.0);
   EXPECT_EQ(unlatched.getValueDistribution(0, nullptr)->getKind(), Kind::Unknown);
}

TEST(RelationEstimates, KeysAndDistinctCountsComeFromTheSample) {
   OrdersTable table;
   giveSample(table, 1000, {1000, 40});
   EXPECT_EQ(table.getEstimatedTableSize(), 1000.0);
   EXPECT_EQ(table.getDistinctValueEstimate(1), 40u);
   // A column added after the sample was taken.
   EXPECT_EQ(table.getDistinctValueEstimate(2), 0u);
   // Column 1 is in no key yet, so its distribution is built from the sample's distinct count
   // alone.
   auto distinct = table.getValueDistribution(1, nullptr);
   EXPECT_EQ(distinct->getKind(), Kind::DistinctCount);
   EXPECT_EQ(distinct->getDistinctCount(), 40.0);

   // A column that is the whole primary key is unique, so its distribution carries the table size
   // of 1000 from the sample.
   table.primaryKey.attributes = {0};
   auto key = table.getValueDistribution(0, nullptr);
   // The kind must be established before the cast below, which would be invalid for another kind
   // of distribution; the assertion ends the test first.
   ASSERT_EQ(key->getKind(), Kind::Key);
   EXPECT_EQ(static_cast<ValueDistribution::Key&>(*key).getTableSize(), 1000.0);

   // Changing the key on the same table changes the next answer: column 1 is now one of two key
   // columns, so it counts as a fragment and keeps its own 40 distinct values.
   table.primaryKey.attributes = {0, 1};
   // Just the address matters here. It stands for whoever asks, and the fragment hands it back as
   // its requester.
   int scan = 0;
   auto fragment = table.getValueDistribution(1, &scan);
   ASSERT_EQ(fragment->getKind(), Kind::KeyFragment);
   auto& parts = static_cast<ValueDistribution::KeyFragment&>(*fragment);
   EXPECT_EQ(parts.getKeyColumnCount(), 2u);
   EXPECT_EQ(parts.getDistinctCount(), 40.0);
   EXPECT_EQ(parts.getRequester(), &scan);
}

TEST(RelationEstimates, SampleLoggingWritesOneRecordPerQuestion) {
   test::LogCapture capture;
   test::ScopedSetting<bool> logging(logSample, true);
   OrdersTable table;
   giveSample(table, 500, {7});
   table.getValueDistribution(0, nullptr);
   auto record = capture.only("sample-value-distribution");
   const JSONNode* value = record->tryFindChild("v");
   ASSERT_NE(value, nullptr);
   EXPECT_EQ(value->tryFindChild("relation-name")->readString(), "orders");
   EXPECT_EQ(value->tryFindChild("attribute-name")->readString(), "a");
   EXPECT_EQ(value->tryFindChild("type")->readString(), "distinct-values");
   // The single call above also looks up the distinct count, and that lookup leaves a record of
   // its own kind.
   EXPECT_EQ(capture.records("sample-distinct-values").size(), 1u);
}

TEST(RelationReferences, OnlyForeignKeysThatAreNotAssumedReferenceTables) {
   OrdersTable table;
   // The second field marks a foreign key as assumed and the last one shown is the referenced
   // table. Table 4 drops out because its key is assumed, table 9 is named twice but reported
   // once, and the result comes out in ascending order: 2, 9.
   table.foreignKeys = {{0, false, {0}, 9}, {0, true, {1}, 4}, {0, false, {1}, 9}, {0, false, {2}, 2}};
   SmallSet<SchemaObjectId, 4> referenced = table.getReferencedRelations();
   EXPECT_EQ(std::vector<SchemaObjectId>(referenced.begin(), referenced.end()), (std::vector<SchemaObjectId>{2, 9}));
}

using RelationInCatalog = test::SchemaTest;

TEST_F(RelationInCatalog, TablesWithACascadingForeignKeyAreFound) {
   Transaction transaction(session);
   SchemaObjectId target = addTable(transaction, "target", {{"id", Type()}});
   auto referencing = [&](const char* name, Relation::ReferentialAction onDelete) {
      Relation::ConstraintSet constraints;
      // The assumed flag is true here, and the cascading lookup finds the table all the same,
      // unlike getReferencedRelations.
      constraints.foreignKeys.push_back({0, true, {0}, target, Relation::Match::Simple, Relation::ReferentialAction::NoAction, onDelete});
      Dependencies dependencies;
      dependencies.insert({SchemaEntryKind::Table, target});
      return addTable(transaction, name, {{"ref", Type()}}, constraints, dependencies);
   };
   SchemaObjectId cascading = referencing("cascading", Relation::ReferentialAction::Cascade);
   // This table references the same target but restricts deletes, so it must be missing from the
   // result.
   referencing("restricting", Relation::ReferentialAction::Restrict);
   auto found = catalog().getRelations()[target].getCascadingReferencingRelations(transaction.latched, catalog(),
      catalog().getVisibility(transaction));
   ASSERT_EQ(found.size(), 1u);
   EXPECT_EQ(found.begin()->second, cascading);
   // The lookup receives the transaction's latched pointer and must leave it null when it returns.
   EXPECT_EQ(transaction.latched, nullptr);
}

TEST_F(RelationInCatalog, NullCountsChangeByTheirDeltaAndMarkTheCatalog) {
   OrdersTable table;
   // The deltas are signed while the counts are unsigned: 5 - 2 gives 3 for column 1, 0 + 4 gives
   // 4 for column 2, and column 0 is untouched.
   table.nullCounts = {0, 5, 0};
   table.adjustNullCount(catalog(), 1, -2);
   table.adjustNullCount(catalog(), 2, 4);
   EXPECT_EQ(table.nullCounts, (std::vector<uint64_t>{0, 3, 4}));
   EXPECT_TRUE(catalog().isModified());
}

}
}
