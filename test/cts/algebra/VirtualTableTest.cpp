// Tests of the system-table scan: pruning of unused IUs, its fixed estimates, equivalence and JSON.
#include "TestOperators.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Builds scans of a three-column system table, never runs them, and checks what the optimizer, the
// equivalence test and the plan JSON make of them. table() gives each caller a fresh scan with its
// own IUs, so two scans of one table can only be matched through a mapping. Each Schema is a local
// declared before the scans that point at it and so outlives them.
const Type oidType(TypeTag::Oid, false);
const Type textType(TypeTag::Varchar, false);

std::unique_ptr<VirtualTable> table(const Schema* schema, uint32_t id) {
   return std::make_unique<VirtualTable>(schema, id, "pg_class", std::vector<std::string>{"oid", "relname", "OID"}, std::vector<Type>{oidType, textType, oidType});
}

TEST(VirtualTableTest, OptimizeKeepsOnlyTheUsedIUsAndEstimates) {
   Schema schema("virtual_table_database");
   std::unique_ptr<Operator> plan = table(&schema, 3);
   auto& scan = static_cast<VirtualTable&>(*plan);
   // These references are the only readers of the scan, as the required set passed to optimize is
   // empty. They have to exist before the pass runs, or "oid" and "OID" would be pruned like
   // relname.
   IURef oid(scan.getValues()[0].iu.get()), upper(scan.getValues()[2].iu.get());
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   IUSet produced = plan->getProducedIUSet();
   EXPECT_EQ(produced.size(), 2u);
   EXPECT_TRUE(produced.contains(oid.getIU()));
   EXPECT_TRUE(produced.contains(upper.getIU()));
   ASSERT_EQ(scan.getValues().size(), 3u);
   // A pruned column loses its IU but keeps its entry, so index 2 still means "OID" afterwards.
   EXPECT_FALSE(scan.getValues()[1].iu);
   EXPECT_FALSE(scan.getTid());
   EXPECT_DOUBLE_EQ(scan.getStoredCardinality(), 100);
   // Only the column named exactly "oid" is a key.
   EXPECT_EQ(oid.getIU()->getDistribution()->getKind(), ValueDistribution::Kind::Key);
   EXPECT_DOUBLE_EQ(oid.getIU()->getDistribution()->getDistinctCount(), 100);
   EXPECT_EQ(upper.getIU()->getDistribution()->getKind(), ValueDistribution::Kind::Unknown);
   double lower = 0, high = 0;
   plan->estimateCostBounds(lower, high);
   EXPECT_DOUBLE_EQ(lower, 100);
   EXPECT_DOUBLE_EQ(high, 100);
}

TEST(VirtualTableTest, EquivalenceNeedsTheSameTableAndTheSameIUs) {
   Schema schema("virtual_table_equivalence"), other("virtual_table_other");
   EquivalenceInfo info;
   auto a = table(&schema, 3);
   auto b = table(&schema, 3);
   auto mapping = a->establishEquivalenceMapping(*b, info);
   ASSERT_TRUE(mapping.has_value());
   // The mapping leads from the IUs of a to those of b, tid included.
   EXPECT_EQ(mapping->find(a->getValues()[1].iu.get()), b->getValues()[1].iu.get());
   EXPECT_EQ(mapping->find(a->getTid()), b->getTid());
   EXPECT_EQ(a->getSignature({}), b->getSignature({}));
   EXPECT_FALSE(a->establishEquivalenceMapping(*table(&schema, 4), info).has_value());
   EXPECT_FALSE(a->establishEquivalenceMapping(*table(&other, 3), info).has_value());
   EXPECT_NE(a->getSignature({}), table(&other, 3)->getSignature({}));
   // One keeps tid, the other had it removed.
   std::unique_ptr<Operator> pruned = table(&schema, 3);
   // Nothing reads this scan and nothing is required of it, so the pass may drop its IUs.
   pruned->optimize(OptimizerPass::PredicatePushdown, pruned, OptimizerContext(IUSet()));
   EXPECT_FALSE(a->establishEquivalenceMapping(*pruned, info).has_value());
}

TEST(VirtualTableTest, JsonRoundTripWithoutName) {
   Schema schema("virtual_table_json");
   VirtualTable scan(&schema, 7, "", {"oid"}, {oidType});
   std::string text = planText(scan);
   EXPECT_EQ(text.find("\"name\": \"pg"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::VirtualTable);
   auto& readScan = static_cast<VirtualTable&>(*read);
   // The text can't carry a pointer, so the reader has to find the live Schema from what was
   // written.
   EXPECT_EQ(readScan.getSchema(), &schema);
   EXPECT_EQ(readScan.getId(), 7u);
   EXPECT_TRUE(readScan.getName().empty());
   EXPECT_TRUE(readScan.getTupleFlags());
   // Writing the plan again also covers whatever the single checks above leave out.
   EXPECT_EQ(planText(*read), text);
}

}
}
