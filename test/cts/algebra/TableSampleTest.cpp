// Tests of table samples over a real catalog table whose partition counts its rows: the sample
// size, the column distributions, equivalence, signatures and the JSON form.
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/algebra/operator/TableSample.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "test/cts/infra/SampleTestSupport.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/rts/partition/CountedPartitionSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norda::algebra {
namespace {

using Kind = ValueDistribution::Kind;
// Builds samples over a catalog table with a primary key pk and a plain column v, and checks what
// the optimizer and the plan format see of them. Two sources feed the estimates: the row count
// comes from a counted partition hung into the database, the distinct counts from statistics
// installed on the relation. A test therefore stores rows first, then creates a sample and asks
// for its estimate, which also fills in the column distributions.
const Type integerType(TypeTag::Integer, false);

// Owns the partition that the database slot points to. The constructor creates the table first,
// because the slot index is taken from the id it gets and the partition layout from its relation
// type. Statistics claim 1000 rows, but the partition starts without any, so a test that needs
// live rows has to store them itself.
class TableSampleTest : public test::SchemaTest {
   protected:
   void SetUp() override { Thread::markStackBase(); }
   TableSampleTest() {
      Relation::ConstraintSet constraints;
      constraints.primaryKey.type = Relation::ConstraintType::PrimaryKey;
      constraints.primaryKey.attributes = {0};
      id = addTable(transaction, "t", {{"pk", integerType}, {"v", integerType}}, constraints);
      bool blockLayout = catalog().getLocked<Relation>(transaction, id)->type == RelationType::Block;
      partitionObject = std::make_unique<norda::test::CountedPartition>(blockLayout);
      *database->getPartitionSlot(0, id & schemaObjectIndexMask) = partitionObject->slotObject();
      // 1000 rows with 1000 distinct values of pk and 500 of v, in column order.
      giveSample(1000, {1000, 500});
   }
   // The slot holds a plain pointer into partitionObject. This body runs before the members are
   // destroyed, so the database is left without a dangling pointer.
   ~TableSampleTest() override { *database->getPartitionSlot(0, id & schemaObjectIndexMask) = nullptr; }

   // Replaces the statistics of the table; distinct has one count per column. The relation takes
   // over the memory, and size is filled in by makeSample before it is passed on.
   void giveSample(uint64_t rowCount, const std::vector<uint64_t>& distinct) {
      uint64_t size = 0;
      auto memory = norda::test::makeSample(rowCount, distinct, size);
      catalog().getLocked<Relation>(transaction, id)->installSample(std::move(memory), size);
   }
   std::unique_ptr<TableSample> makeSample(BoundedQuantity size, std::optional<int64_t> seed = std::nullopt, TableSample::Method method = TableSample::Method::Bernoulli) {
      return std::make_unique<TableSample>(&transaction, TableId{&catalog(), id}, method, size, seed);
   }
   std::string text(const Operator& op) {
      LeanStringStream<256> out;
      writePlan(out, op, &transaction, PlanWriter::Verbosity::Verbose);
      return out.str();
   }
   // Takes a text that need not come from the writer, so tests can feed handwritten plans. Errors
   // in the plan surface as exceptions from readPlan.
   std::unique_ptr<Operator> read(const std::string& plan) {
      PlanReader reader(&transaction);
      return reader.readPlan(plan);
   }

   // Declared before the transaction and hence destroyed after it.
   std::unique_ptr<norda::test::CountedPartition> partitionObject;
   norda::test::CountedPartition& partition() { return *partitionObject; }
   Transaction transaction{session};
   SchemaObjectId id = 0;
};

TEST_F(TableSampleTest, ProducesTheTableColumnsThenTheSystemValues) {
   auto sample = makeSample(BoundedQuantity::relative(0.1));
   ASSERT_EQ(sample->getAttributes().size(), 2u);
   EXPECT_EQ(sample->getAttributes()[0].name, "pk");
   EXPECT_EQ(sample->getAttributes()[1].type, integerType);
   std::vector<std::unique_ptr<IU>*> slots;
   sample->getProducedIUs(slots);
   // Two table columns followed by tid, table oid and tuple flags, so the system values start at
   // slot 2, the number of attributes.
   ASSERT_EQ(slots.size(), 5u);
   EXPECT_EQ(slots[0]->get(), sample->getAttributes()[0].iu.get());
   EXPECT_EQ(slots[2]->get(), sample->getTid());
   EXPECT_EQ(slots[3]->get(), sample->getTableOid());
   EXPECT_EQ(sample->getTableOid()->getType(), Type(TypeTag::RegClass, false));
   EXPECT_EQ(slots[4]->get(), sample->getTupleFlags());
   IUSet produced;
   sample->getProduced(produced);
   EXPECT_EQ(produced.size(), 5u);
}

TEST_F(TableSampleTest, TheSampleSizeIsResolvedAgainstTheLiveRows) {
   struct Case {
      const char* name;
      BoundedQuantity size;
      double rows;
   };
   // With 1000 live rows: 0.1 gives 100; 0.0001 gives 0.1, raised to one row; 5000 is capped at
   // the table's 1000; 0.01 gives 10, lifted to the lower bound 50; 0.5 gives 500, cut to the
   // upper bound 20.
   const Case cases[] = {
      {"a tenth", BoundedQuantity::relative(0.1), 100},
      {"a tiny fraction rounds up", BoundedQuantity::relative(0.0001), 1},
      {"more rows than the table holds", BoundedQuantity::absolute(5000), 1000},
      {"the lower bound", BoundedQuantity::relative(0.01, 50), 50},
      {"the upper bound", BoundedQuantity::relative(0.5, 0, 20), 20},
   };
   partition().store(1200);
   // Removes 200 of the 1200 rows, both ends of the range included, which leaves the 1000 expected
   // below. Counting stored rows without the erased ones would give 1200.
   partition().erase(0, 199);
   for (const Case& c : cases) {
      auto sample = makeSample(c.size);
      EXPECT_EQ(sample->getTableCardinality(), 1000u) << c.name;
      EXPECT_EQ(sample->estimateOutputCardinality(), c.rows) << c.name;
      double lower = 0, upper = 0;
      sample->estimateCostBounds(lower, upper);
      // Both bounds equal the sampled rows, not the 1000 rows of the table.
      EXPECT_EQ(lower, c.rows) << c.name;
      EXPECT_EQ(upper, c.rows) << c.name;
      // A tid differs from row to row, so it has as many distinct values as there are sampled
      // rows, while the table oid is the same in all of them.
      EXPECT_EQ(sample->getTid()->getDistribution()->getDistinctCount(), std::max(1.0, c.rows)) << c.name;
      EXPECT_EQ(sample->getTableOid()->getDistribution()->getDistinctCount(), 1) << c.name;
      EXPECT_EQ(sample->getTupleFlags()->getDistribution()->getKind(), Kind::Unknown) << c.name;
   }
}

TEST_F(TableSampleTest, AnEmptyTableGivesAnEmptySample) {
   // Nothing was stored, so the estimate has to be 0 although the installed statistics speak of
   // 1000 rows.
   auto sample = makeSample(BoundedQuantity::relative(0.5));
   EXPECT_EQ(sample->estimateOutputCardinality(), 0);
   // No rows satisfies "at most one row"; with true as the argument the empty sample no longer
   // qualifies.
   EXPECT_TRUE(sample->isSingleton(false));
   EXPECT_FALSE(sample->isSingleton(true));
}

TEST_F(TableSampleTest, ColumnDistributionsHaveNoMoreValuesThanSampledRows) {
   partition().store(1000);
   auto sample = makeSample(BoundedQuantity::relative(0.1));
   // The result is dropped: the call is made for the distributions it leaves on the columns.
   sample->estimateOutputCardinality();
   auto key = sample->getAttributes()[0].iu->getDistribution();
   EXPECT_EQ(key->getKind(), Kind::Key);
   EXPECT_EQ(key->getDistinctCount(), 100);
   auto value = sample->getAttributes()[1].iu->getDistribution();
   EXPECT_EQ(value->getKind(), Kind::DistinctCount);
   // The statistics know 500 values of v, but 100 rows cannot hold more than 100 of them.
   EXPECT_EQ(value->getDistinctCount(), 100);

   auto large = makeSample(BoundedQuantity::absolute(800));
   large->estimateOutputCardinality();
   // Here 800 rows are more than the 500 known values, so the statistics set the limit: min(500,
   // 800) = 500.
   EXPECT_EQ(large->getAttributes()[1].iu->getDistribution()->getDistinctCount(), 500);
}

TEST_F(TableSampleTest, TheKeyDeterminesTheOtherColumns) {
   auto sample = makeSample(BoundedQuantity::relative(0.1));
   IUSet key;
   key.insert(sample->getAttributes()[0].iu.get());
   EXPECT_TRUE(sample->getFDs().isKey(key));
   IUSet other;
   other.insert(sample->getAttributes()[1].iu.get());
   EXPECT_FALSE(sample->getFDs().isKey(other));
}

// Compares one base sample with variants that differ in seed, method or size, and expects the
// signature to agree with the equivalence check in each case. Two samples are interchangeable only
// if they are sure to pick the same rows, so the unseeded variant does not match the seeded base.
TEST_F(TableSampleTest, OnlyEqualSamplesAreEquivalent) {
   const double nan = std::nan("");
   struct Case {
      const char* name;
      BoundedQuantity size;
      std::optional<int64_t> seed;
      TableSample::Method method;
      bool equivalent;
   };
   const Case cases[] = {
      {"the same sample", BoundedQuantity::relative(0.1), 7, TableSample::Method::Bernoulli, true},
      {"another seed", BoundedQuantity::relative(0.1), 8, TableSample::Method::Bernoulli, false},
      {"no seed", BoundedQuantity::relative(0.1), std::nullopt, TableSample::Method::Bernoulli, false},
      {"another method", BoundedQuantity::relative(0.1), 7, TableSample::Method::System, false},
      {"another fraction", BoundedQuantity::relative(0.2), 7, TableSample::Method::Bernoulli, false},
      {"another lower bound", BoundedQuantity::relative(0.1, 5), 7, TableSample::Method::Bernoulli, false},
      {"another unit", BoundedQuantity::absolute(0), 7, TableSample::Method::Bernoulli, false},
   };
   auto base = makeSample(BoundedQuantity::relative(0.1), 7);
   for (const Case& c : cases) {
      auto other = makeSample(c.size, c.seed, c.method);
      EquivalenceInfo info;
      auto mapping = base->establishEquivalenceMapping(*other, info);
      EXPECT_EQ(mapping.has_value(), c.equivalent) << c.name;
      EXPECT_EQ(base->getSignature({}) == other->getSignature({}), c.equivalent) << c.name;
      if (mapping) {
         // The mapping leads from the columns of base to those of other, system values included.
         EXPECT_EQ(mapping->find(base->getTid()), other->getTid()) << c.name;
      }
   }
   // NaN compares unequal to itself, so such a sample is not even equivalent to itself. A shortcut
   // that accepts identical operators without comparing their sizes would break the last check.
   auto first = makeSample(BoundedQuantity::relative(nan));
   auto second = makeSample(BoundedQuantity::relative(nan));
   EquivalenceInfo info;
   EXPECT_FALSE(first->establishEquivalenceMapping(*second, info));
   EXPECT_FALSE(first->establishEquivalenceMapping(*first, info));
}

TEST_F(TableSampleTest, TheJSONFormKeepsEveryMember) {
   auto real = makeSample(BoundedQuantity::relative(0.25, 3, 90), 11);
   std::string written = text(*real);
   EXPECT_NE(written.find(R"("relationId": {"id": )" + std::to_string(id) + R"(, "path": )"), std::string::npos) << written;
   EXPECT_NE(written.find(R"("seed": 11)"), std::string::npos) << written;

   // The test catalog has no name a plan could refer to, so the plans read name no table.
   std::string withoutSeed = R"({"operator": "tablesample", "relationId": {"id": 4294967295}, "samplingMethod": "system",
      "requestedSampleSize": {"unit": "relative", "value": 0.25, "minValue": 3, "maxValue": 90},
      "attributes": [{"name": "pk", "type": ["Integer"], "iu": ["a", ["Integer"]]}, {"name": "v", "type": ["Integer"], "iu": ["b", ["Integer"]]}],
      "tid": ["t", ["BigInt"]], "tableOid": ["o", ["RegClass"]], "tupleFlags": ["f", ["BigInt"]]})";
   // The id 4294967295 stands for no table and reads back as noTableId. Reading succeeds all the
   // same, since the columns and their types come from the plan.
   auto back = read(withoutSeed);
   ASSERT_EQ(back->getKind(), OperatorKind::TableSample);
   auto& sample = static_cast<TableSample&>(*back);
   EXPECT_FALSE(sample.getSeed());
   EXPECT_EQ(sample.getRelationId().id, noTableId);
   EXPECT_EQ(sample.getSamplingMethod(), TableSample::Method::System);
   EXPECT_EQ(sample.getRequestedSampleSize(), real->getRequestedSampleSize());
   ASSERT_EQ(sample.getAttributes().size(), 2u);
   EXPECT_EQ(sample.getAttributes()[1].name, "v");
   ASSERT_TRUE(sample.getTupleFlags());
   written = text(sample);
   EXPECT_EQ(written.find("\"seed\""), std::string::npos) << written;
   // The round trip starts from the text the writer produced, because the handwritten plan differs
   // from it in layout.
   EXPECT_EQ(text(*read(written)), written);

   std::string seeded = withoutSeed;
   // A replacement of length zero inserts the seed in front of the attributes, the place where the
   // reader expects this optional member.
   seeded.replace(seeded.find(R"("attributes")"), 0, R"("seed": -3, )");
   auto withSeed = read(seeded);
   EXPECT_EQ(static_cast<TableSample&>(*withSeed).getSeed(), std::optional<int64_t>(-3));
   EXPECT_NE(text(*withSeed).find(R"("seed": -3)"), std::string::npos);
   EXPECT_THROW(read(R"({"operator": "tablesample", "relationId": {"id": 4294967295}, "samplingMethod": "cluster"})"), JSONException);
}

// A plan without a table can be read and fails once an estimate needs the relation. The
// constructor looks the table up at once, so an unknown id fails there. Both report SQL state
// 40001, the class of errors after which a transaction may be retried.
TEST_F(TableSampleTest, AMissingTableIsACatalogError) {
   std::string plan = R"({"operator": "tablesample", "relationId": {"id": 4294967295}, "samplingMethod": "bernoulli",
      "requestedSampleSize": {"unit": "absolute", "value": 5, "minValue": 0, "maxValue": 10}, "attributes": [],
      "tid": null, "tableOid": null, "tupleFlags": null})";
   auto unset = read(plan);
   EXPECT_EQ(test::failureOf([&] { unset->estimateOutputCardinality(); }).state, "40001");
   EXPECT_EQ(test::failureOf([&] { TableSample(&transaction, TableId{&catalog(), id + 100}, TableSample::Method::System, BoundedQuantity::absolute(1), {}); }).state, "40001");
}

}
}
