// Tests of table scans over a real catalog table: produced columns, estimates from the table's
// statistics and keys, functional dependencies and the JSON form with its catalog reference.
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

namespace norda::algebra {
namespace {

// Follows table scans from construction through the reordering pass to estimates, index choices
// and JSON. Comparisons enter a scan as residuals; the pass turns suitable ones into restrictions,
// and these drive the cardinality, the access cost and the index lookup. The tests work on tables
// created in the fixture's transaction, and those that need a cheap or dear index change the
// global overhead setting for a limited scope.
const Type integerType(TypeTag::Integer, false);

// Gives each test a fresh table t with primary key pk and an unindexed column v, so one equality
// restriction can be answered by an index and the other cannot. The table's scan reader is
// registered here as well, since read depends on it.
class TableScanTest : public test::SchemaTest {
   protected:
   void SetUp() override { Thread::markStackBase(); }
   TableScanTest() {
      PlanReader::registerOperator(OperatorKind::TableScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<TableScan>(reader); });
      Relation::ConstraintSet constraints;
      constraints.primaryKey.type = Relation::ConstraintType::PrimaryKey;
      constraints.primaryKey.attributes = {0};
      id = addTable(transaction, "t", {{"pk", integerType}, {"v", integerType}}, constraints);
   }

   // Each call produces new IUs, so two scans of the same table share no columns.
   std::unique_ptr<TableScan> makeScan() { return std::make_unique<TableScan>(&transaction, &catalog(), id, "t", std::vector<std::string>{"pk", "v"}, std::vector<Type>{integerType, integerType}); }
   std::string text(const Operator& op) {
      LeanStringStream<256> out;
      writePlan(out, op, &transaction, PlanWriter::Verbosity::Verbose);
      return out.str();
   }
   std::unique_ptr<Operator> read(const std::string& plan) {
      PlanReader reader(&transaction);
      return reader.readPlan(plan);
   }
   // A scan whose column is compared with 5, the comparison made a restriction by the reordering pass.
   std::unique_ptr<Operator> restricted(uint32_t attribute) {
      auto scan = makeScan();
      const IU* column = scan->getValues()[attribute].iu.get();
      // The comparison starts as a residual, which the scan evaluates on the rows it has read; the
      // pass below has to promote it.
      scan->addResidual(std::make_unique<Comparison>(std::make_unique<IURef>(column), std::make_unique<Const>(SqlValue::fromInteger(5, integerType)),
                                                     Comparison::Mode::Equal, nullptr));
      // The pass takes the owning slot along with the operator, so the operator may replace
      // itself. The scan is therefore reached through slot from here on, while column stays a
      // plain pointer to its IU.
      std::unique_ptr<Operator> slot = std::move(scan);
      IUSet required;
      required.insert(column);
      slot->optimize(OptimizerPass::Reordering, slot, OptimizerContext(std::move(required)));
      EXPECT_EQ(static_cast<TableScan&>(*slot).getRestrictions().size(), 1u);
      // Drops estimates made so far, so the caller's first estimate takes the restriction into
      // account.
      slot->resetEstimates();
      return slot;
   }

   Transaction transaction{session};
   SchemaObjectId id = 0;
};

TEST_F(TableScanTest, ProducesItsColumnsAndTheSystemValues) {
   auto scan = makeScan();
   std::vector<std::unique_ptr<IU>*> slots;
   scan->getProducedIUs(slots);
   // Here the system values come first and the two table columns start at slot 3.
   ASSERT_EQ(slots.size(), 5u);
   EXPECT_EQ(slots[0]->get(), scan->getTid());
   EXPECT_EQ(slots[1]->get(), scan->getTableOid());
   EXPECT_EQ(slots[2]->get(), scan->getTupleFlags());
   EXPECT_EQ(scan->getTableOid()->getType(), Type(TypeTag::RegClass, false));
   EXPECT_EQ(slots[3]->get(), scan->getValues()[0].iu.get());
   IUSet produced;
   scan->getProduced(produced);
   EXPECT_EQ(produced.size(), 5u);
   EXPECT_TRUE(scan->allowsRestrictions());
   EXPECT_TRUE(scan->allowsLambdaRestrictions());
}

TEST_F(TableScanTest, EstimatesComeFromTheTableAndItsKey) {
   double size = catalog().getLocked<Relation>(transaction, id)->getEstimatedTableSize();
   auto scan = makeScan();
   EXPECT_EQ(scan->estimateOutputCardinality(), size);
   EXPECT_EQ(scan->getTid()->getDistribution()->getDistinctCount(), size);
   EXPECT_EQ(scan->getTableOid()->getDistribution()->getDistinctCount(), 1);
   double lower = 0, upper = 0;
   scan->estimateCostBounds(lower, upper);
   EXPECT_EQ(lower, size);
   EXPECT_EQ(upper, size);

   // An equality on the whole primary key leaves at most one row, so the estimate is 1 and the
   // access cost no longer depends on the table size.
   auto byKey = restricted(0);
   EXPECT_EQ(byKey->estimateOutputCardinality(), 1);
   EXPECT_EQ(static_cast<TableScan&>(*byKey).getAccessCost(), 50.0);
   byKey->estimateCostBounds(lower, upper);
   EXPECT_EQ(lower, 1);
   EXPECT_EQ(upper, 10);

   // No index covers v: the restriction lowers the number of rows produced, but the scan still
   // reads the whole table, so the access cost stays at its size.
   auto byValue = restricted(1);
   double estimate = byValue->estimateOutputCardinality();
   EXPECT_GE(estimate, 1);
   EXPECT_LT(estimate, size);
   EXPECT_EQ(static_cast<TableScan&>(*byValue).getAccessCost(), size);
}

TEST_F(TableScanTest, TheKeyDeterminesTheOtherColumns) {
   auto scan = makeScan();
   IUSet key;
   key.insert(scan->getValues()[0].iu.get());
   EXPECT_TRUE(scan->getFDs().isKey(key));
   IUSet other;
   other.insert(scan->getValues()[1].iu.get());
   EXPECT_FALSE(scan->getFDs().isKey(other));
}

TEST_F(TableScanTest, WritesItsMembersAndRequiresTheTable) {
   auto scan = makeScan();
   std::string written = text(*scan);
   EXPECT_NE(written.find(R"("relationId": )" + std::to_string(id)), std::string::npos) << written;
   EXPECT_NE(written.find(R"("from": "t")"), std::string::npos) << written;
   EXPECT_NE(written.find(R"("tupleFlags": )"), std::string::npos) << written;
   // Minus one marks a selectivity that has not been estimated yet. After the estimate below it is
   // 1, because a scan without restrictions keeps all its rows.
   EXPECT_NE(written.find(R"("selectivity": -1)"), std::string::npos) << written;
   EXPECT_EQ(written.find("mightScanDomain"), std::string::npos) << written;
   scan->estimateOutputCardinality();
   EXPECT_NE(text(*scan).find(R"("selectivity": 1)"), std::string::npos);
   // The name in "from" does not identify the table; without a relationId the plan is rejected.
   EXPECT_THROW(read(R"({"operator": "tablescan", "from": "t", "values": []})"), JSONException);
}

TEST_F(TableScanTest, EqualScansOfTheSameTableAreEquivalent) {
   auto first = makeScan();
   auto second = makeScan();
   EquivalenceInfo info;
   auto mapping = first->establishEquivalenceMapping(*second, info);
   ASSERT_TRUE(mapping);
   // The two scans have different IUs, so equal signatures show that the signature does not depend
   // on which IU objects a scan owns.
   EXPECT_EQ(first->getSignature({}), second->getSignature({}));
}


// The second argument is the number of probes. It is huge where the join must pay off anyway and 1
// where even a single probe must not help, so the key columns alone decide these cases.
TEST_F(TableScanTest, AnIndexJoinPaysOffWhereItsKeysReachAnIndex) {
   auto scan = makeScan();
   const IU* pk = scan->getValues()[0].iu.get();
   const IU* v = scan->getValues()[1].iu.get();
   IU foreign(integerType);
   // The keys complete the primary key: always worth it.
   EXPECT_TRUE(scan->isIndexJoinBeneficial({pk}, 1e9));
   // No index on v, and no key of the scan at all: nothing changes.
   EXPECT_FALSE(scan->isIndexJoinBeneficial({v}, 1));
   // This IU has the right type but belongs to no column of the scan, so it cannot reach an index.
   EXPECT_FALSE(scan->isIndexJoinBeneficial({&foreign}, 1));
   EXPECT_FALSE(scan->isIndexJoinBeneficial({}, 1));
   // A scan already bound by its key gains nothing.
   auto byKey = restricted(0);
   // The restriction on pk already cuts the scan to one row, so there is nothing left to save even
   // though the join keys contain the primary key.
   EXPECT_FALSE(static_cast<TableScan&>(*byKey).isIndexJoinBeneficial({pk, v}, 1));
}

TEST_F(TableScanTest, AKeyPrefixIsJoinedThroughTheIndexOnlyWhenCheapAndWithoutResiduals) {
   Relation::ConstraintSet constraints;
   constraints.primaryKey.type = Relation::ConstraintType::PrimaryKey;
   // The key spans both columns, so a alone is only its leading part and does not determine a row.
   constraints.primaryKey.attributes = {0, 1};
   SchemaObjectId pair = addTable(transaction, "pair", {{"a", integerType}, {"b", integerType}}, constraints);
   auto scanOf = [&] {
      return std::make_unique<TableScan>(&transaction, &catalog(), pair, "pair", std::vector<std::string>{"a", "b"}, std::vector<Type>{integerType, integerType});
   };
   auto scan = scanOf();
   const IU* a = scan->getValues()[0].iu.get();
   // Without statistics every prefix value may reach the whole table: the probes pay off only
   // with an index overhead below one per probe.
   double size = catalog().getLocked<Relation>(transaction, pair)->getEstimatedTableSize();
   EXPECT_EQ(scan->estimateRowsPerKey({0}), size);
   EXPECT_FALSE(scan->isIndexJoinBeneficial({a}, 1));
   // Sets the global overhead for the rest of this test. The destructor restores the default on
   // every way out, so later tests are not affected.
   struct CheapIndex {
      CheapIndex() { indexOverhead.setAnyValue(std::any(0.01)); }
      ~CheapIndex() { indexOverhead.resetToDefault(); }
   } cheapIndex;
   // 2000 rows > probes x 2000 x 0.01 holds below 100 probes.
   double cheap = 50, dear = 200;
   EXPECT_TRUE(scan->isIndexJoinBeneficial({a}, cheap));
   EXPECT_FALSE(scan->isIndexJoinBeneficial({a}, dear));
   auto filtered = scanOf();
   const IU* filteredA = filtered->getValues()[0].iu.get();
   // Compares two columns of the same scan. The number of probes is the one that paid off above,
   // so the refusal comes from the residual alone.
   filtered->addResidual(std::make_unique<Comparison>(std::make_unique<IURef>(filtered->getValues()[1].iu.get()), std::make_unique<IURef>(filteredA),
                                                      Comparison::Mode::Less, nullptr));
   EXPECT_FALSE(filtered->isIndexJoinBeneficial({filteredA}, cheap));
}

// The index lookup that replaces a scan, by the shape of the key its "=" restrictions bind: a whole key of any
// index kind, a leading part of an ordered one only when it finds few enough rows, nothing for "<" or for part of a
// hash index's key; of two whole keys the one binding more columns; unique only for a key constraint's index.
TEST_F(TableScanTest, TheIndexLookupFollowsTheShapeOfTheBoundKey) {
   struct Bound {
      uint32_t attribute;
      Comparison::Mode mode;
   };
   struct Case {
      const char* name;
      // Each index: its kind ("unique" for a unique constraint) and its columns.
      std::vector<std::pair<std::string, std::vector<std::string>>> indexes;
      // Listed in the order they are added, which need not be the order of the key: the hash case
      // binds b before a and still expects a, b.
      std::vector<Bound> restrictions;
      bool cheapIndex;  // the overhead that lets a leading part be looked up
      // The position of the index looked up (-1 for none), its bound columns in key order, and uniqueness.
      int32_t position;
      std::vector<uint32_t> keyColumns;
      bool unique;
   };
   using Mode = Comparison::Mode;
   // Columns are numbered a = 0, b = 1. In "equal and less" the equality on a binds the leading
   // part and the "<" on b ends it, so the key is just {0}. In "two whole keys" both indexes are
   // fully bound, and the one at position 1 wins with two columns against one.
   const Case cases[] = {
      {"unique", {{"unique", {"a", "b"}}}, {{0, Mode::Equal}, {1, Mode::Equal}}, false, 0, {0, 1}, true},
      {"tree", {{"tree", {"a", "b"}}}, {{0, Mode::Equal}, {1, Mode::Equal}}, false, 0, {0, 1}, false},
      {"hash", {{"hash", {"a", "b"}}}, {{1, Mode::Equal}, {0, Mode::Equal}}, false, 0, {0, 1}, false},
      {"tree prefix, dear", {{"tree", {"a", "b"}}}, {{0, Mode::Equal}}, false, -1, {}, false},
      {"tree prefix, cheap", {{"tree", {"a", "b"}}}, {{0, Mode::Equal}}, true, 0, {0}, false},
      {"hash prefix", {{"hash", {"a", "b"}}}, {{0, Mode::Equal}}, true, -1, {}, false},
      {"second column only", {{"tree", {"a", "b"}}}, {{1, Mode::Equal}}, true, -1, {}, false},
      {"less", {{"tree", {"a", "b"}}}, {{0, Mode::Less}}, true, -1, {}, false},
      {"equal and less", {{"tree", {"a", "b"}}}, {{0, Mode::Equal}, {1, Mode::Less}}, true, 0, {0}, false},
      {"two whole keys", {{"tree", {"a"}}, {"tree", {"a", "b"}}}, {{0, Mode::Equal}, {1, Mode::Equal}}, false, 1, {0, 1}, false},
      {"no index", {}, {{0, Mode::Equal}}, true, -1, {}, false},
   };
   // A leading part is looked up while the table holds more rows than it finds times the index's overhead: an
   // overhead of 0.01 lets every one, one of 10^9 none.
   struct IndexOverhead {
      explicit IndexOverhead(bool cheap) { indexOverhead.setAnyValue(std::any(cheap ? 0.01 : 1e9)); }
      ~IndexOverhead() { indexOverhead.resetToDefault(); }
   };
   uint32_t tableNumber = 0;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Relation::ConstraintSet constraints;
      // A unique constraint has to be part of the table definition, so these are collected before
      // addTable. The tables get no primary key, which would add an index of its own and shift the
      // positions.
      for (const auto& [kind, columns] : c.indexes)
         if (kind == "unique") {
            Relation::Constraint unique;
            unique.type = Relation::ConstraintType::Unique;
            for (const std::string& column : columns) unique.attributes.push_back(column == "a" ? 0 : 1);
            constraints.unique.push_back(unique);
         }
      // All tables live in the same transaction, so each case needs a name of its own.
      const std::string name = "shape" + std::to_string(tableNumber++);
      SchemaObjectId table = addTable(transaction, name, {{"a", integerType}, {"b", integerType}, {"c", integerType}}, constraints);
      uint32_t indexNumber = 0;
      for (const auto& [kind, columns] : c.indexes)
         if (kind != "unique")
            ddl(transaction, [&, &kind = kind, &columns = columns]() -> const Relation::Index& {
               return catalog().addIndex(transaction, table, name + "_i" + std::to_string(indexNumber++), columns, {{"indextype", kind}}, false);
            });
      auto scan = std::make_unique<TableScan>(&transaction, &catalog(), table, name, std::vector<std::string>{"a", "b", "c"},
                                              std::vector<Type>{integerType, integerType, integerType});
      IUSet required;
      for (const Bound& bound : c.restrictions) {
         const IU* column = scan->getValues()[bound.attribute].iu.get();
         required.insert(column);
         scan->addResidual(std::make_unique<Comparison>(std::make_unique<IURef>(column), std::make_unique<Const>(SqlValue::fromInteger(5, integerType)),
                                                        bound.mode, nullptr));
      }
      std::unique_ptr<Operator> slot = std::move(scan);
      slot->optimize(OptimizerPass::Reordering, slot, OptimizerContext(std::move(required)));
      const auto& restricted = static_cast<TableScan&>(*slot);
      // The lookup considers restrictions, not residuals, so a comparison left behind by the pass
      // would make the checks below meaningless.
      ASSERT_EQ(restricted.getRestrictions().size(), c.restrictions.size());
      // Set after the pass, so it governs the lookup alone, and undone at the end of each round,
      // also when the round ends with continue.
      IndexOverhead overhead(c.cheapIndex);
      std::optional<TableScan::IndexLookup> lookup = restricted.findIndexLookup(*catalog().getLocked<Relation>(transaction, table));
      EXPECT_EQ(lookup.has_value(), c.position >= 0);
      // A mismatch has been recorded by the check above; this keeps an empty lookup from being
      // dereferenced and skips cases that expect none.
      if (!lookup || c.position < 0) continue;
      EXPECT_EQ(static_cast<int32_t>(lookup->position), c.position);
      std::vector<uint32_t> keyColumns;
      // The lookup names restrictions by their position in the scan's list, not by column. With
      // restrictions on b and a in that order, the entries 1, 0 translate to the columns 0, 1.
      for (uint32_t number : lookup->keyRestrictions) keyColumns.push_back(restricted.getRestrictions()[number].attribute);
      EXPECT_EQ(keyColumns, c.keyColumns);
      EXPECT_EQ(lookup->unique, c.unique);
   }
}

TEST_F(TableScanTest, RowsPerKeyComeFromTheKeysAndDistributions) {
   auto scan = makeScan();
   double size = catalog().getLocked<Relation>(transaction, id)->getEstimatedTableSize();
   // Without key columns nothing narrows the table, so a probe finds all rows. The primary key
   // brings this down to 1, and adding v to it cannot go lower.
   EXPECT_EQ(scan->estimateRowsPerKey({}), size);
   EXPECT_EQ(scan->estimateRowsPerKey({0}), 1);
   EXPECT_EQ(scan->estimateRowsPerKey({0, 1}), 1);
   double perValue = scan->estimateRowsPerKey({1});
   EXPECT_GE(perValue, 1);
   EXPECT_LT(perValue, size);
}

TEST_F(TableScanTest, AScanReadBackNamesTheSameTable) {
   auto scan = makeScan();
   // Estimated before writing, so the text carries a computed selectivity instead of the initial
   // -1.
   scan->estimateOutputCardinality();
   std::string written = text(*scan);
   // The attached database is named by its alias for the session.
   EXPECT_NE(written.find(R"("schema": {"type":"unownedschema","alias":"db"})"), std::string::npos) << written;
   // The local variable hides the method of the same name, even in its own initializer, hence the
   // explicit this.
   auto read = this->read(written);
   ASSERT_EQ(read->getKind(), OperatorKind::TableScan);
   auto& readScan = static_cast<TableScan&>(*read);
   // The alias in the text has to lead back to the same catalog object, not to a copy or another
   // attached database.
   EXPECT_EQ(readScan.getSchema(), &catalog());
   EXPECT_EQ(readScan.getRelationId(), id);
   EXPECT_EQ(readScan.getFrom(), "t");
   EXPECT_EQ(readScan.estimateOutputCardinality(), scan->estimateOutputCardinality());
   EXPECT_EQ(text(readScan), written);
}

}
}
