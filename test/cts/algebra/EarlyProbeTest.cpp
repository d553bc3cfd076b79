// Tests of the early probe: its walks, produced IUs and estimates, the equivalence of probes
// against equal hash tables, and the JSON form with its builder reference.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/operator/EarlyProbe.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Pairs early probes with a builder, the group join or join whose hash table over its left input
// they test, and checks what the probe reports, compares and serializes. The probe owns its input
// but only refers to the builder, so each test keeps the builder alive elsewhere: in a local, in
// the fixture or in the same plan. Most checks run for both builder kinds, since the probe must
// treat them alike. The equivalence tests additionally share an EquivalenceInfo that relates the
// scans of the two sides by address.
const Type integerType(TypeTag::Integer, false);

// A group join over left whose hash table has the given left keys; it keeps the first key.
std::unique_ptr<GroupJoin> makeBuilder(std::unique_ptr<Operator> left, const std::vector<const IU*>& keys) {
   GroupJoin::Expressions leftKey, rightKey;
   std::vector<Type> types;
   auto right = std::make_unique<TestScan>(std::vector<Type>{integerType});
   // Every left key is matched with the same right column: keys k0 and k1 give the right keys c0
   // and c0. The three vectors must grow together, as entry i of each describes key i.
   for (const IU* key : keys) {
      leftKey.push_back(std::make_unique<IURef>(key));
      rightKey.push_back(std::make_unique<IURef>(right->column(0)));
      types.push_back(integerType);
   }
   std::vector<GroupJoin::Aggregate> kept;
   // Added with push_back because the entry owns its IU, and elements of an initializer list can
   // only be copied.
   kept.push_back({0, AggregateOperation{}, std::make_unique<IU>(integerType)});
   // The key expressions point at columns of the scans, which stay valid here because moving a
   // unique_ptr leaves the scan at its address.
   return std::make_unique<GroupJoin>(std::move(left), std::move(right), std::move(leftKey), std::move(rightKey), std::move(types), GroupJoin::Expressions{},
                                      GroupJoin::Collations{}, std::move(kept), GroupJoin::Expressions{}, GroupJoin::Collations{},
                                      std::vector<GroupJoin::Aggregate>{}, GroupJoin::Semantic::Inner);
}

// An inner join whose hash table over left has the given keys, each equal to a column of its right input.
std::unique_ptr<Join> makeJoinBuilder(std::unique_ptr<Operator> left, const std::vector<const IU*>& keys) {
   // One right column per key, but at least one, so that the scan has a column even without keys.
   auto right = std::make_unique<TestScan>(std::vector<Type>(std::max<size_t>(keys.size(), 1), integerType));
   PredicateList conjuncts;
   // Conjunct i compares key i with right column i, so the order of the keys becomes the order of
   // the condition.
   for (size_t i = 0; i < keys.size(); ++i)
      conjuncts.push_back(std::make_unique<Comparison>(std::make_unique<IURef>(keys[i]), std::make_unique<IURef>(right->column(i)), Comparison::Mode::Equal, nullptr));
   return std::make_unique<Join::Inner>(std::move(left), std::move(right), makeConjunction(conjuncts));
}

enum class BuilderKind { GroupJoin, Join };

// Returns the common base so that tests can reach the left input of either kind in the same way.
std::unique_ptr<BinaryOperator> makeBuilder(BuilderKind kind, std::unique_ptr<Operator> left, const std::vector<const IU*>& keys) {
   if (kind == BuilderKind::Join) return makeJoinBuilder(std::move(left), keys);
   return makeBuilder(std::move(left), keys);
}

// Maps columns by position, so the target needs at least as many columns as the source.
IUMapping columnMapping(const TestScan& from, const TestScan& to) {
   IUMapping mapping;
   for (size_t i = 0; i < from.columns.size(); ++i) mapping.set(from.column(i), to.column(i));
   return mapping;
}

class EarlyProbeTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
      // The JSON test reads plans containing these operators, so their readers have to be
      // registered before readPlan runs.
      PlanReader::registerOperator(OperatorKind::EarlyProbe, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<EarlyProbe>(reader); });
      PlanReader::registerOperator(OperatorKind::GroupJoin, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<GroupJoin>(reader); });
   }
};

TEST_F(EarlyProbeTest, PassesItsInputThroughAndReachesTheBuilderInputOnlyInTheOperatorWalk) {
   for (BuilderKind kind : {BuilderKind::GroupJoin, BuilderKind::Join}) {
      SCOPED_TRACE(kind == BuilderKind::Join ? "join" : "group join");
      auto input = std::make_unique<FixedEstimateScan>(1, 2, true);
      input->lower = 10;
      input->upper = 100;
      const IU* a = input->column(0);
      const IU* b = input->column(1);
      auto builtInput = std::make_unique<TestScan>(std::vector<Type>{integerType});
      Operator* built = builtInput.get();
      // The key is fetched through the raw pointer because builtInput may already be moved from
      // when this argument is evaluated.
      auto builder = makeBuilder(kind, std::move(builtInput), {built->getProducedIUSet().begin()[0]});
      EarlyProbe probe(std::move(input), {a}, builder.get());
      IUSet produced = probe.getProducedIUSet();
      EXPECT_EQ(produced.size(), 2u);
      EXPECT_TRUE(produced.contains(a));
      EXPECT_TRUE(produced.contains(b));
      EXPECT_TRUE(probe.getDefinedIUSet().empty());
      // A probe may drop the only row of its input, so of the two claims just the one asked with
      // false still holds.
      EXPECT_FALSE(probe.isSingleton(true));
      EXPECT_TRUE(probe.isSingleton(false));
      EXPECT_DOUBLE_EQ(probe.estimateOutputCardinality(), 1);
      double lower = 0, upper = 0;
      probe.estimateCostBounds(lower, upper);
      // The lower bound is the input's 10 unchanged, while the upper bound grows from 100 to 110.
      EXPECT_DOUBLE_EQ(lower, 10);
      EXPECT_DOUBLE_EQ(upper, 110);

      std::vector<Operator*> visited;
      // The walk over operators yields the probe's own input first and then the builder's left
      // input, which must be known before the probe can run.
      probe.enumerateInputs([&](Operator& op) { visited.push_back(&op); });
      ASSERT_EQ(visited.size(), 2u);
      EXPECT_EQ(visited[1], built);
      // The walk over owning slots yields the input alone: the other scan belongs to the builder,
      // and reporting its slot here would let a rewrite reach it twice.
      size_t slots = 0;
      probe.enumerateInputs([&](std::unique_ptr<Operator>&) { ++slots; });
      EXPECT_EQ(slots, 1u);
   }
}

TEST_F(EarlyProbeTest, TheBuilderReferenceIsClearedWhenTheBuilderGoes) {
   auto builtInput = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* key = builtInput->column(0);
   auto builder = makeBuilder(std::move(builtInput), {key});
   auto input = std::make_unique<FixedEstimateScan>(5, 1);
   const IU* value = input->column(0);
   EarlyProbe probe(std::move(input), {value}, builder.get());
   EXPECT_EQ(probe.getBuilder(), builder.get());
   // Destroying the builder must reset the pointer inside the probe, or the walk below would
   // follow a dangling reference.
   builder.reset();
   EXPECT_EQ(probe.getBuilder(), nullptr);
   size_t visited = 0;
   probe.enumerateInputs([&](Operator&) { ++visited; });
   EXPECT_EQ(visited, 1u);
}

TEST_F(EarlyProbeTest, OptimizeRunsTheInputOnly) {
   auto input = std::make_unique<FixedEstimateScan>(5, 1);
   FixedEstimateScan* leaf = input.get();
   std::unique_ptr<Operator> plan = std::make_unique<EarlyProbe>(std::move(input), std::vector<const IU*>{leaf->column(0)}, nullptr);
   Operator* before = plan.get();
   // The plan is passed as its own slot, which a pass may refill with another operator; the
   // unchanged pointer shows that the probe stays in place.
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   EXPECT_EQ(plan.get(), before);
   EXPECT_EQ(leaf->optimized, 1u);
}

// Two probes over equivalent inputs against two builders of the parameter's kind over equivalent left inputs.
class EarlyProbeEquivalenceTest : public EarlyProbeTest, public ::testing::WithParamInterface<BuilderKind> {
   protected:
   EarlyProbeEquivalenceTest() {
      for (int i = 0; i < 2; ++i) {
         inputs[i] = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType});
         builtInputs[i] = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType});
      }
      // Side 0 is the representative of both pairs, and the mappings lead from the columns of side
      // 1 to those of side 0.
      info.addEquivalence(inputs[1].get(), inputs[0].get(), columnMapping(*inputs[1], *inputs[0]));
      info.addEquivalence(builtInputs[1].get(), builtInputs[0].get(), columnMapping(*builtInputs[1], *builtInputs[0]));
   }
   // The probe of side i with (each side is taken once) the value columns and builder key columns given by index.
   std::unique_ptr<EarlyProbe> probe(int side, std::vector<size_t> valueColumns, std::vector<size_t> keyColumns) {
      std::vector<const IU*> values, keys;
      for (size_t column : valueColumns) values.push_back(inputs[side]->column(column));
      for (size_t column : keyColumns) keys.push_back(builtInputs[side]->column(column));
      // The column pointers are collected first because this move and the next leave the fixture's
      // scan pointers null. The builder is stored in the fixture since the probe does not own it
      // and needs it during the comparison.
      builders[side] = makeBuilder(GetParam(), std::move(builtInputs[side]), keys);
      return std::make_unique<EarlyProbe>(std::move(inputs[side]), values, builders[side].get());
   }
   // Uses up both sides, so it can be called once per test.
   bool equivalent(std::vector<size_t> values0, std::vector<size_t> keys0, std::vector<size_t> values1, std::vector<size_t> keys1) {
      auto first = probe(0, values0, keys0);
      auto second = probe(1, values1, keys1);
      return first->establishEquivalenceMapping(*second, info).has_value();
   }

   // These become null once probe has taken a side, but the entries in info remain usable: they
   // are keyed by operator address, which moving the owner does not change.
   std::unique_ptr<TestScan> inputs[2];
   std::unique_ptr<TestScan> builtInputs[2];
   std::unique_ptr<BinaryOperator> builders[2];
   EquivalenceInfo info;
};

TEST_P(EarlyProbeEquivalenceTest, SameValuesAgainstTheSameKeys) {
   auto first = probe(0, {0, 1}, {0, 1});
   auto second = probe(1, {0, 1}, {0, 1});
   auto mapping = first->establishEquivalenceMapping(*second, info);
   ASSERT_TRUE(mapping);
   // The result maps IUs of the first probe to the second, against the direction in which the
   // fixture recorded its mapping.
   EXPECT_EQ(mapping->find(static_cast<const IURef&>(*first->getValues()[0]).getIU()), static_cast<const IURef&>(*second->getValues()[0]).getIU());
}

TEST_P(EarlyProbeEquivalenceTest, ValuesPermutedWithTheirKeys) { EXPECT_TRUE(equivalent({0, 1}, {0, 1}, {1, 0}, {1, 0})); }

// The pairs are (0, 0), (1, 1) against (1, 0), (0, 1): the same values and the same keys, but no
// pair in common.
TEST_P(EarlyProbeEquivalenceTest, OnlyTheValuesPermuted) { EXPECT_FALSE(equivalent({0, 1}, {0, 1}, {1, 0}, {0, 1})); }

TEST_P(EarlyProbeEquivalenceTest, DuplicatePairsCountOnce) {
   // (a, x), (a, x), (b, y) against (a, x), (b, y), (b, y).
   EXPECT_TRUE(equivalent({0, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 1}));
}

// Both sides have three pairs and each pair of the second occurs in the first, so neither
// comparing sizes nor checking in one direction would notice the missing (b, y).
TEST_P(EarlyProbeEquivalenceTest, EveryPairMustBeMatched) {
   // (a, x), (b, y) against (a, x) three times.
   EXPECT_FALSE(equivalent({0, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}));
}

TEST_P(EarlyProbeEquivalenceTest, InputsWithoutEquivalenceAreNotEquivalent) {
   // Drops the entries made by the constructor; the columns still match by position, which must
   // not be enough.
   info = EquivalenceInfo();
   EXPECT_FALSE(equivalent({0}, {0}, {0}, {0}));
}

TEST_P(EarlyProbeEquivalenceTest, TheSignatureCombinesBothInputs) {
   auto first = probe(0, {0}, {0});
   auto second = probe(1, {1}, {1});
   Operator* input0 = first->getInput().get();
   Operator* input1 = second->getInput().get();
   Operator* built0 = builders[0]->getLeft().get();
   Operator* built1 = builders[1]->getLeft().get();
   // Made-up signatures, equal across the sides. The probes use different columns and still get
   // the same signature, so a match does not replace the full equivalence check.
   std::unordered_map<Operator*, uint64_t> signatures{{input0, 1}, {input1, 1}, {built0, 2}, {built1, 2}};
   EXPECT_EQ(first->getSignature(signatures), second->getSignature(signatures));
   // Changing just the builder's input on one side must show in the probe's signature.
   signatures[built1] = 3;
   EXPECT_NE(first->getSignature(signatures), second->getSignature(signatures));
}

INSTANTIATE_TEST_SUITE_P(Builders, EarlyProbeEquivalenceTest, ::testing::Values(BuilderKind::GroupJoin, BuilderKind::Join),
                         [](const auto& info) { return std::string(info.param == BuilderKind::Join ? "Join" : "GroupJoin"); });

TEST_F(EarlyProbeTest, JsonNamesTheBuilderAlsoWhenItComesLater) {
   for (auto [kind, name] : {std::pair{BuilderKind::GroupJoin, "groupjoin"}, std::pair{BuilderKind::Join, "join"}}) {
      SCOPED_TRACE(name);
      auto probeInput = std::make_unique<TestScan>(std::vector<Type>{integerType});
      const IU* value = probeInput->column(0);
      auto builtInput = std::make_unique<TestScan>(std::vector<Type>{integerType});
      const IU* key = builtInput->column(0);
      auto builder = makeBuilder(kind, std::move(builtInput), {key});
      Operator* builderPointer = builder.get();
      auto probe = std::make_unique<EarlyProbe>(std::move(probeInput), std::vector<const IU*>{value}, builderPointer);
      // The probe is the left input and its builder the right one, so the text refers to operator
      // 4 before that operator appears.
      TestBinary root(std::move(probe), std::move(builder));
      std::string text = planText(root);
      EXPECT_NE(text.find(R"("operator": "earlyprobe",
    "operatorId": 2,
    "input": {
      "operator": "tablescan",
      "operatorId": 3,
      "values": [["v", ["Integer"]]]
    },
    "values": [{"expression": "iuref", "iu": "v"}],
    "builder": 4
  })"),
                std::string::npos)
         << text;
      EXPECT_NE(text.find(R"("operator": ")" + std::string(name) + R"(",
    "operatorId": 4,)"),
                std::string::npos)
         << text;
      PlanReader reader(nullptr);
      auto read = reader.readPlan(text);
      auto& binary = static_cast<TestBinary&>(*read);
      auto& readProbe = static_cast<EarlyProbe&>(*binary.getLeft());
      // The reference must lead to the very operator read as the right input, not to a copy.
      ASSERT_EQ(readProbe.getBuilder(), binary.getRight().get());
      EXPECT_EQ(EarlyProbe::getBuilderKeys(*readProbe.getBuilder()).size(), 1u);
      // Writing the read plan again must reproduce the text, including the ids and the builder
      // reference.
      EXPECT_EQ(planText(*read), text);
   }

   // The first three texts leave out the input, the values and the builder in turn.
   for (const char* missing : {R"({"operator": "earlyprobe", "values": [], "builder": 1})",
                               R"({"operator": "earlyprobe", "input": {"operator": "tablescan", "values": []}, "builder": 1})",
                               R"({"operator": "earlyprobe", "input": {"operator": "tablescan", "values": []}, "values": []})",
                               // An id no operator of the plan carries.
                               R"({"operator": "earlyprobe", "operatorId": 1, "input": {"operator": "tablescan", "values": []}, "values": [], "builder": 9})"}) {
      PlanReader failing(nullptr);
      EXPECT_THROW(failing.readPlan(missing), JSONException) << missing;
   }
}

}
}

namespace norda::algebra::test {
namespace {

TEST_F(EarlyProbeTest, AJoinBuildersKeysAreItsLeftEqualityKeysInConditionOrder) {
   auto builtInput = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType});
   const IU* a = builtInput->column(0);
   const IU* b = builtInput->column(1);
   Operator* built = builtInput.get();
   auto right = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType, integerType});
   PredicateList conjuncts;
   // Here the left input's column stands on the right of the comparison; it must be recognized as
   // a key all the same.
   conjuncts.push_back(std::make_unique<Comparison>(std::make_unique<IURef>(right->column(1)), std::make_unique<IURef>(b), Comparison::Mode::Equal, nullptr));
   conjuncts.push_back(std::make_unique<Comparison>(std::make_unique<IURef>(a), std::make_unique<IURef>(right->column(0)), Comparison::Mode::Is, nullptr));
   // A Less comparison cannot be answered by a hash lookup, so three conjuncts give two keys.
   conjuncts.push_back(std::make_unique<Comparison>(std::make_unique<IURef>(a), std::make_unique<IURef>(right->column(2)), Comparison::Mode::Less, nullptr));
   Join::Inner builder(std::move(builtInput), std::move(right), makeConjunction(conjuncts));
   auto keys = EarlyProbe::getBuilderKeys(builder);
   ASSERT_EQ(keys.size(), 2u);
   // Since b comes first in the condition, it is the first key although a is the first column.
   EXPECT_EQ(static_cast<const IURef&>(*keys[0]).getIU(), b);
   EXPECT_EQ(static_cast<const IURef&>(*keys[1]).getIU(), a);
   EXPECT_EQ(EarlyProbe::getBuilderInput(builder), built);
}


}
}
