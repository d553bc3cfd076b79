// Tests of the group-by: its estimates, functional dependencies and singleton rule, unnesting by
// regrouping or as a group join with the domain of outer values, and the JSON form.
#include "ExpressionFixtures.hpp"
#include "JoinFixtures.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"
#include "infra/util/JSONException.hpp"

namespace norda::algebra::test {
namespace {

using Behavior = AggregationLogic::Behavior;

class GroupByTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

// A group-by over a scan of the estimate whose keys have the distinct counts.
std::unique_ptr<GroupBy> groupByKeys(double rows, const std::vector<double>& distinctCounts) {
   // The columns belong to the scan, so their addresses stay valid once the scan moves into the
   // group-by, but they must be collected before that move empties the pointer.
   auto scan = std::make_unique<FixedEstimateScan>(rows, distinctCounts.size());
   // The distinct counts have to be in place before the first estimate, since a later estimate
   // does not replace it. The cast is needed because the scan hands out its columns as const.
   for (size_t i = 0; i < distinctCounts.size(); ++i)
      const_cast<IU&>(*scan->column(i)).setDistribution(std::make_shared<ValueDistribution::DistinctCount>(distinctCounts[i]));
   std::vector<const IU*> keys;
   for (size_t i = 0; i < distinctCounts.size(); ++i) keys.push_back(scan->column(i));
   auto groupBy = std::make_unique<GroupBy>(std::move(scan), Behavior::Regular);
   // A plain column reference added without a collation becomes a grouping key, so an empty list
   // of counts yields a regular grouping without keys.
   for (const IU* key : keys) groupBy->getAggregation().addAggregate(ref(*key), nullptr);
   return groupBy;
}

// Two keys with 10 and 20 distinct values give 10 * 20 = 200 groups. With 50 and 40 the product
// 2000 exceeds the 1000 input rows, and the estimate is held at 900, nine tenths of them. It does
// not fall below one group, neither for half a row of input nor without keys.
TEST_F(GroupByTest, GroupsAreTheKeysCombinedDistinctCountsWithinTheInput) {
   struct Case {
      double rows;
      std::vector<double> counts;
      double expected;
   };
   for (const Case& c : {Case{1000, {10, 20}, 200}, Case{1000, {50, 40}, 900}, Case{0.5, {10}, 1}, Case{1000, {}, 1}}) {
      auto groupBy = groupByKeys(c.rows, c.counts);
      EXPECT_DOUBLE_EQ(groupBy->estimateOutputCardinality(), c.expected) << c.rows;
      EXPECT_DOUBLE_EQ(groupBy->estimateInputCardinality(), c.rows);
      // The first estimate stays.
      EXPECT_DOUBLE_EQ(groupBy->computeCardinality(10 * c.rows + 7), c.expected);
      // Offering another input size, such as 10007 instead of 1000, must leave the remembered
      // input estimate alone as well as the output estimate.
      EXPECT_DOUBLE_EQ(groupBy->estimateInputCardinality(), c.rows);
   }
}

// The static grouping passes with either argument because it yields its one row even over an empty
// input. Grouping by a constant yields at most one group but none over an empty input, so it
// passes only the looser question asked with false. A column key can yield several groups and
// fails even that.
TEST_F(GroupByTest, SingletonRule) {
   GroupBy single(std::make_unique<FixedEstimateScan>(100), Behavior::Static);
   EXPECT_TRUE(single.isSingleton(true));
   EXPECT_TRUE(single.isSingleton(false));
   GroupBy constantKeys(std::make_unique<FixedEstimateScan>(100), Behavior::Regular);
   constantKeys.getAggregation().addAggregate(number(1), nullptr);
   EXPECT_TRUE(constantKeys.isSingleton(false));
   EXPECT_FALSE(constantKeys.isSingleton(true));
   auto columnKey = groupByKeys(100, {5});
   EXPECT_FALSE(columnKey->isSingleton(false));
}

TEST_F(GroupByTest, KeysDetermineTheAggregates) {
   auto scan = std::make_unique<FixedEstimateScan>(100, 3);
   const IU *a = scan->column(0), *b = scan->column(1), *c = scan->column(2);
   GroupBy groupBy(std::move(scan), Behavior::Regular);
   const IU* ka = groupBy.getAggregation().addAggregate(ref(*a), nullptr);
   const IU* kb = groupBy.getAggregation().addAggregate(ref(*b), nullptr);
   const IU* sum = groupBy.getAggregation().addSum(ref(*c), false);
   const FDInfo& fds = groupBy.getFDs();
   IUSet keys;
   keys.insert(ka);
   keys.insert(kb);
   EXPECT_TRUE(fds.isKey(keys));
   // The closure is computed in place, so it starts from a copy that holds just the two keys and
   // must grow to reach the sum.
   IUSet closure = keys;
   fds.computeClosure(closure);
   EXPECT_TRUE(closure.contains(sum));
   EXPECT_EQ(groupBy.getKeyIU(a), ka);
   // Column c is only summed, so it has no key result, and the mapping below holds two pairs
   // rather than three.
   EXPECT_EQ(groupBy.getKeyIU(c), nullptr);
   IUMapping mapping = groupBy.getKeyIUMapping();
   EXPECT_EQ(mapping.size(), 2u);
   EXPECT_EQ(mapping.find(b), kb);

   GroupBy noKeys(std::make_unique<FixedEstimateScan>(100, 1), Behavior::Static);
   noKeys.getAggregation().addCountStar();
   // Without keys there is a single row, which the empty set of columns already identifies.
   EXPECT_TRUE(noKeys.getFDs().isKey(IUSet()));
}

// Both groupings read 100 rows, and in both the upper bound lies 50 above the lower one. Only the
// lower bound changes with the groups: 1 for the single group, 10 for a key with five distinct
// values.
TEST_F(GroupByTest, CostBoundsWithoutKeysCountOneGroup) {
   GroupBy noKeys(std::make_unique<FixedEstimateScan>(100), Behavior::Static);
   double lower = 0, upper = 0;
   noKeys.estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 1);
   EXPECT_DOUBLE_EQ(upper, 51);
   auto keyed = groupByKeys(100, {5});
   keyed->estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 10);
   EXPECT_DOUBLE_EQ(upper, 60);
}

// The first two groupings differ only in their distinct counts and must share a signature, so
// estimates stay out of it. The third has one key fewer and must differ.
TEST_F(GroupByTest, SignatureCountsTheKeysAndNeedsAnInput) {
   auto first = groupByKeys(100, {5, 6});
   auto second = groupByKeys(100, {7, 8});
   auto third = groupByKeys(100, {7});
   // Giving the three inputs the same signature makes sure that a difference can come only from
   // the groupings themselves.
   std::unordered_map<Operator*, uint64_t> signatures{{first->getInput().get(), 1}, {second->getInput().get(), 1}, {third->getInput().get(), 1}};
   EXPECT_EQ(first->getSignature(signatures), second->getSignature(signatures));
   EXPECT_NE(first->getSignature(signatures), third->getSignature(signatures));
   // Groupings without an input have nothing below them to compare, so even two that look alike
   // must get different signatures. The map can be empty because there is no input to look up.
   GroupBy domain(nullptr, Behavior::Regular), other(nullptr, Behavior::Regular);
   EXPECT_NE(domain.getSignature({}), other.getSignature({}));
}

TEST_F(GroupByTest, EquivalenceNeedsEquivalentInputsAndNoCollect) {
   for (bool collect : {false, true}) {
      SCOPED_TRACE(collect);
      auto left = std::make_unique<TestScan>(std::vector<Type>{integerType, Type(TypeTag::Geography, false)});
      auto right = std::make_unique<TestScan>(std::vector<Type>{integerType, Type(TypeTag::Geography, false)});
      EquivalenceInfo info;
      IUMapping columns;
      columns.set(left->column(0), right->column(0));
      columns.set(left->column(1), right->column(1));
      // The equivalence is recorded by operator address, which stays the same when the scans move
      // into the groupings below. It has to be recorded before those moves, while the two pointers
      // still hold the scans.
      info.addEquivalence(left.get(), right.get(), columns);
      GroupBy first(std::move(left), Behavior::Regular), second(std::move(right), Behavior::Regular);
      // Both groupings get identical entries over inputs known to be equivalent, so the collect
      // aggregate alone decides whether a mapping is found.
      for (GroupBy* groupBy : {&first, &second}) {
         auto& scan = static_cast<TestScan&>(*groupBy->getInput());
         groupBy->getAggregation().addAggregate(ref(*scan.column(0)), nullptr);
         if (collect) groupBy->getAggregation().addCollect(ref(*scan.column(1)), false);
      }
      auto mapping = first.establishEquivalenceMapping(second, info);
      EXPECT_EQ(mapping.has_value(), !collect);
      if (mapping) {
         // The mapping leads from the first grouping's result to the second's, the direction in
         // which the input columns were mapped.
         EXPECT_EQ(mapping->find(first.getAggregation().getEntries()[0].iu.get()), second.getAggregation().getEntries()[0].iu.get());
      }
   }
   GroupBy domain(nullptr, Behavior::Regular), other(nullptr, Behavior::Regular);
   EquivalenceInfo info;
   EXPECT_FALSE(domain.establishEquivalenceMapping(other, info));
}

// The subquery below a dependent left outer join with the outer IUs o1 and o2 (one for a single-IU chain).
class GroupByUnnestingTest : public GroupByTest {
   protected:
   // The dependent join gets its right side once the subquery is built over the outer IUs.
   struct Chain {
      // The join starts without a right side because the subquery can only be built once the outer
      // columns exist. The body runs after the members are initialized, so it can already fill the
      // outer set of root. The left side is estimated at 40 rows, on which the domain's estimate
      // rests.
      explicit Chain(size_t outerCount) : dependent(std::make_unique<FixedEstimateScan>(40, outerCount), nullptr, Const::createBool(true)) {
         auto& left = static_cast<FixedEstimateScan&>(*dependent.getLeft());
         for (size_t i = 0; i < outerCount; ++i) outerIUs.push_back(left.column(i));
         for (const IU* o : outerIUs) root.outer.insert(o);
      }
      // A map reading every outer IU over a leaf that reads none.
      std::unique_ptr<Map> correlatedInput() const {
         // Each column gets a new IU with the type of the outer one, so operators above can read
         // the correlated value without naming the outer IU themselves.
         std::vector<Map::Column> columns;
         for (const IU* o : outerIUs) columns.push_back({std::make_unique<IU>(o->getType()), ref(*o)});
         return std::make_unique<Map>(resolvingScan(), std::move(columns));
      }
      // Unnests the right side below the dependent join.
      std::unique_ptr<Operator>& unnestRight(std::unique_ptr<Operator> right, UnnestingInfo& info) {
         // Unnesting may put another operator into the slot, which is why the slot is returned by
         // reference. Callers must look at it again instead of keeping a pointer to the operator
         // they passed in.
         std::unique_ptr<Operator>& slot = dependent.getRight();
         slot = std::move(right);
         slot->unnest(info, slot);
         return slot;
      }
      // The join owns the left scan whose columns outerIUs points to, and root is built from the
      // join's address, so the three belong together for the life of the chain.
      Join::LeftOuter dependent;
      std::vector<const IU*> outerIUs;
      UnnestingInfo root{&dependent};
   };
};

// The grouping starts without any entries, so the two found afterwards are exactly the keys added
// for the two outer IUs.
TEST_F(GroupByUnnestingTest, RegularGroupByRegroupsByTheOuterValues) {
   Chain chain(2);
   UnnestingInfo info(chain.root);
   std::unique_ptr<Operator>& slot = chain.unnestRight(std::make_unique<GroupBy>(chain.correlatedInput(), Behavior::Regular), info);
   ASSERT_EQ(slot->getKind(), OperatorKind::GroupBy);
   auto& regrouped = static_cast<GroupBy&>(*slot);
   EXPECT_EQ(regrouped.getAggregation().getEntries().size(), 2u);
   // The map's leaf became the cross product with the domain, whose copies are the new keys' sources.
   auto& map = static_cast<Map&>(*regrouped.getInput());
   ASSERT_EQ(map.getInput()->getKind(), OperatorKind::Join);
   auto& scan = static_cast<ExplicitScan&>(*static_cast<Join&>(*map.getInput()).getLeft());
   IUMapping keys = regrouped.getKeyIUMapping();
   for (const IU* o : chain.outerIUs) {
      const IU* key = info.getReplacement(o);
      ASSERT_NE(key, o);
      bool found = false;
      // The key mapping leads from an input column to its key result. Some column of the domain
      // scan must therefore lead to the IU that now stands for this outer IU.
      for (auto& value : scan.getValues()) found |= keys.find(value.iu.get()) == key;
      EXPECT_TRUE(found);
   }
   // The domain is one group-by without input with one key per outer IU, estimated from the join's left side.
   auto& domain = static_cast<GroupBy&>(*chain.root.getDomain()->op);
   EXPECT_EQ(domain.getInput(), nullptr);
   EXPECT_EQ(domain.getAggregation().getEntries().size(), 2u);
   // The 36 groups are nine tenths of the 40 rows on the join's left side, the same bound as in
   // the estimate test above.
   EXPECT_DOUBLE_EQ(domain.estimateOutputCardinality(), 36);
}

// A static count yields 0 for an outer value without matching rows. Grouping by the outer values
// alone would have no group for such a value, whereas the group join starts from the domain on its
// left and keeps it.
TEST_F(GroupByUnnestingTest, StaticCountBecomesAGroupJoinWithTheDomain) {
   Chain chain(1);
   auto groupBy = std::make_unique<GroupBy>(chain.correlatedInput(), Behavior::Static);
   const IU* count = groupBy->getAggregation().addCountStar();
   const IU* outerIU = chain.outerIUs[0];
   UnnestingInfo info(chain.root);
   std::unique_ptr<Operator>& slot = chain.unnestRight(std::move(groupBy), info);
   ASSERT_EQ(slot->getKind(), OperatorKind::GroupJoin);
   auto& groupJoin = static_cast<GroupJoin&>(*slot);
   EXPECT_EQ(groupJoin.getSemantic(), GroupJoin::Semantic::Static);
   EXPECT_EQ(groupJoin.getLeft()->getKind(), OperatorKind::ExplicitScan);
   ASSERT_EQ(groupJoin.getLeftAggregates().size(), 1u);
   EXPECT_EQ(groupJoin.getLeftAggregates()[0].source, 0u);
   // The outer value is now delivered by the group join's left aggregate, so references to the
   // outer IU have to be redirected to that result.
   EXPECT_EQ(info.getReplacement(outerIU), groupJoin.getLeftAggregates()[0].iu.get());
   ASSERT_EQ(groupJoin.getRightAggregates().size(), 1u);
   // The count keeps its IU, so that the references above it stay valid.
   EXPECT_EQ(groupJoin.getRightAggregates()[0].iu.get(), count);
   // A count of rows reads no value, which the group join expresses by a marker in place of an
   // index.
   EXPECT_EQ(groupJoin.getRightAggregates()[0].source, GroupJoin::noSource);
   EXPECT_EQ(groupJoin.getLeftCollates().size(), 1u);
   EXPECT_EQ(groupJoin.getRightCollates().size(), 1u);
}

// Code is generated for joins and groupings, not for group joins: the physical pass turns the group join over the
// domain into the domain's left outer join with the grouping of the right input, under a Map that defines the
// group join's IUs again, the count as COALESCE(count, 0).
TEST_F(GroupByUnnestingTest, ThePhysicalPassTurnsTheGroupJoinOverTheDomainIntoAnOuterJoin) {
   Chain chain(1);
   auto groupBy = std::make_unique<GroupBy>(chain.correlatedInput(), Behavior::Static);
   const IU* count = groupBy->getAggregation().addCountStar();
   const IU* outerIU = chain.outerIUs[0];
   UnnestingInfo info(chain.root);
   std::unique_ptr<Operator>& slot = chain.unnestRight(std::move(groupBy), info);
   ASSERT_EQ(slot->getKind(), OperatorKind::GroupJoin);
   const IU* replacement = info.getReplacement(outerIU);
   // What lies above reads both; unread columns would be dropped.
   std::unique_ptr<Expression> readCount = ref(*count), readReplacement = ref(*replacement);
   slot->optimize(OptimizerPass::ChoosePhysical, slot, OptimizerContext(IUSet()));
   ASSERT_EQ(slot->getKind(), OperatorKind::Map);
   auto& map = static_cast<Map&>(*slot);
   ASSERT_EQ(map.getValues().size(), 2u);
   EXPECT_EQ(map.getValues()[0].iu.get(), count);
   // The outer join pads a domain value that has no group with NULL, and the COALESCE turns this
   // back into the 0 that a count over no rows must give.
   EXPECT_EQ(map.getValues()[0].value->getKind(), ExpressionKind::Coalesce);
   EXPECT_EQ(map.getValues()[1].iu.get(), replacement);
   ASSERT_EQ(map.getInput()->getKind(), OperatorKind::LeftOuterJoin);
   auto& join = static_cast<Join&>(*map.getInput());
   EXPECT_NE(join.getMethod(), Join::Method::Auto);
   EXPECT_EQ(join.getLeft()->getKind(), OperatorKind::ExplicitScan);
   ASSERT_EQ(join.getRight()->getKind(), OperatorKind::GroupBy);
   auto& grouping = static_cast<GroupBy&>(*join.getRight());
   // The static grouping has become a regular one, since it now forms a group for each outer
   // value. Its two entries are that key and the count.
   EXPECT_EQ(grouping.getAggregation().getBehavior(), Behavior::Regular);
   EXPECT_EQ(grouping.getAggregation().getEntries().size(), 2u);
   // The keys match null-safe, as the dependent join matches its outer values.
   ASSERT_EQ(join.getCondition()->getKind(), ExpressionKind::Comparison);
   // With plain equality a NULL outer value would never find its own group, and its count would
   // wrongly come out as 0.
   EXPECT_EQ(static_cast<const Comparison&>(*join.getCondition()).getMode(), Comparison::Mode::Is);
}

// Over no rows min, max and sum are all NULL. After regrouping, such an outer value has no row,
// and the left outer join pads the map's column with NULL. That equals the result of "min = 3" on
// a NULL min, so regrouping is allowed. The null-safe comparison gives false there instead, so the
// row must be kept by a group join.
TEST_F(GroupByUnnestingTest, StaticAggregatesRegroupOnlyBelowNullRejectingMaps) {
   for (auto [mode, regroups] : {std::pair{Comparison::Mode::Equal, true}, std::pair{Comparison::Mode::Is, false}}) {
      SCOPED_TRACE(static_cast<int>(mode));
      Chain chain(1);
      auto input = chain.correlatedInput();
      const IU* x = input->getValues()[0].iu.get();
      auto groupBy = std::make_unique<GroupBy>(std::move(input), Behavior::Static);
      const IU* min = groupBy->getAggregation().addMin(ref(*x), nullptr);
      groupBy->getAggregation().addMax(ref(*x), nullptr);
      groupBy->getAggregation().addSum(ref(*x), false);
      std::vector<Map::Column> columns;
      columns.push_back({std::make_unique<IU>(Type(TypeTag::Bool, true)), std::make_unique<Comparison>(ref(*min), number(3), mode, nullptr)});
      auto map = std::make_unique<Map>(std::move(groupBy), std::move(columns));
      // The pointer is taken before the map moves into the join. It gives access to the slot of
      // the grouping, whose operator is replaced.
      Map* above = map.get();
      chain.dependent.getRight() = std::move(map);
      UnnestingInfo info(chain.root);
      // Unnesting starts at the grouping rather than at the map, once the map is in place below
      // the dependent join. The map's input slot is passed so that the replacement lands under the
      // map.
      above->getInput()->unnest(info, above->getInput());
      EXPECT_EQ(above->getInput()->getKind(), regroups ? OperatorKind::GroupBy : OperatorKind::GroupJoin);
   }
}

TEST_F(GroupByTest, JsonWritesTheAggregationAndReadsBack) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType});
   const IU* a = scan->column(0);
   const IU* b = scan->column(1);
   GroupBy groupBy(std::move(scan), Behavior::Regular);
   groupBy.getAggregation().addAggregate(ref(*a), nullptr);
   groupBy.getAggregation().addSum(ref(*b), true);
   groupBy.getAggregation().addCountStar();
   std::string text = planText(groupBy);
   // The sum of an Integer column is a BigInt, and only the distinct aggregate writes the
   // "distinct" member. The source 4294967295 is the largest 32-bit value and stands for no
   // source, which the reading below confirms for the count.
   EXPECT_EQ(text, R"({
  "operator": "groupby",
  "operatorId": 1,
  "input": {
    "operator": "tablescan",
    "operatorId": 2,
    "values": [["v", ["Integer"]], ["v2", ["Integer"]]]
  },
  "behavior": "regular",
  "values": [{"value": {"expression": "iuref", "iu": "v"}}, {"value": {"expression": "iuref", "iu": "v2"}}],
  "aggregates": [{"source": 0, "operation": {"aggregate": "keep"}, "iu": ["v3", ["Integer"]]}, {"source": 1, "operation": {"aggregate": "sum", "distinct": true}, "iu": ["v4", ["BigInt"]]}, {"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["v5", ["BigInt"]]}]
}
)");
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::GroupBy);
   auto& readGroupBy = static_cast<GroupBy&>(*read);
   EXPECT_EQ(readGroupBy.getAggregation().getBehavior(), Behavior::Regular);
   ASSERT_EQ(readGroupBy.getAggregation().getEntries().size(), 3u);
   EXPECT_TRUE(readGroupBy.getAggregation().getEntries()[1].key.operation.distinct);
   EXPECT_EQ(readGroupBy.getAggregation().getEntries()[2].key.source, AggregationLogic::noSource);
   // Writing the plan again must reproduce the text exactly, which also covers details not checked
   // one by one above, such as types and the order of entries.
   EXPECT_EQ(planText(*read), text);
}

TEST_F(GroupByTest, JsonOfADomainHasNoInput) {
   // The domain reads IUs that its dependent join's left side defines.
   auto left = std::make_unique<TestScan>(std::vector<Type>{integerType});
   // Such a grouping refers to columns defined elsewhere, so it is placed on the right of a binary
   // operator whose left side defines them. The reference to the column must be made before the
   // left scan is moved away.
   auto domain = std::make_unique<GroupBy>(nullptr, Behavior::Static);
   domain->getAggregation().addAggregate(ref(*left->column(0)), findCollator("root"));
   TestBinary root(std::move(left), std::move(domain));
   std::string text = planText(root);
   // The member has to be left out entirely, and reading its absence must give a null input again.
   EXPECT_EQ(text.find("\"input\""), std::string::npos) << text;
   EXPECT_NE(text.find(R"("behavior": "static")"), std::string::npos) << text;
   EXPECT_NE(text.find(R"("collate": "root")"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   auto& readDomain = static_cast<GroupBy&>(*static_cast<TestBinary&>(*read).getRight());
   EXPECT_EQ(readDomain.getInput(), nullptr);
   // The text holds only the collation's name, so reading has to resolve it to the same collator
   // object.
   EXPECT_EQ(readDomain.getAggregation().getValues()[0].collate, findCollator("root"));
   EXPECT_EQ(planText(*read), text);
}

TEST_F(GroupByTest, ReadingRefusesMalformedAggregations) {
   const std::string input = R"("input": {"operator": "tablescan", "values": [["a", ["Integer"]]]}, )";
   const std::string values = R"("values": [{"value": {"expression": "iuref", "iu": "a"}}], )";
   // The helper keeps input and values fixed, so a case differs from a readable plan only in the
   // behavior or the aggregates it passes.
   auto plan = [&](const std::string& behavior, const std::string& aggregates) {
      return R"({"operator": "groupby", )" + input + R"("behavior": )" + behavior + ", " + values + R"("aggregates": )" + aggregates + "}";
   };
   const std::string keep = R"({"source": 0, "operation": {"aggregate": "keep"}, "iu": ["k", ["Integer"]]})";
   // Only the result's name differs from the entry above. The pair must still be refused, so
   // entries count as duplicates by source and operation, not by their IU.
   const std::string keepAgain = R"({"source": 0, "operation": {"aggregate": "keep"}, "iu": ["k2", ["Integer"]]})";
   struct Case {
      const char* name;
      std::string plan;
   };
   // With a single value, index 0 is the only valid source, so 1 is out of range. The marker for
   // no source is refused for a sum, which needs a value. The last case cuts the trailing comma
   // and space off the values, so the text stays well-formed JSON and fails only for the absent
   // aggregates.
   for (const Case& c : {Case{"duplicate entry", plan(R"("regular")", "[" + keep + ", " + keepAgain + "]")},
                         Case{"unknown behavior", plan(R"("grouped")", "[" + keep + "]")},
                         Case{"source beyond the values", plan(R"("regular")", R"([{"source": 1, "operation": {"aggregate": "min"}, "iu": ["m", ["Integer"]]}])")},
                         Case{"no value for a sum", plan(R"("regular")", R"([{"source": 4294967295, "operation": {"aggregate": "sum"}, "iu": ["s", ["Integer"]]}])")},
                         Case{"no aggregates", R"({"operator": "groupby", )" + input + R"("behavior": "regular", )" + values.substr(0, values.size() - 2) + "}"}}) {
      SCOPED_TRACE(c.name);
      PlanReader reader(nullptr);
      EXPECT_THROW(reader.readPlan(c.plan), JSONException) << c.plan;
   }
   PlanReader reader(nullptr);
   // The same building blocks must be readable when nothing is wrong with them, so the refusals
   // above do not stem from the shared text. The marker refused for a sum is accepted here for a
   // count.
   auto read = reader.readPlan(plan(R"("regular")", "[" + keep + R"(, {"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["n", ["BigInt"]]}])"));
   auto& groupBy = static_cast<GroupBy&>(*read);
   bool countStar = false;
   for (auto& [key, iu] : groupBy.getAggregation().getEntries()) countStar |= key.source == AggregationLogic::noSource;
   EXPECT_TRUE(countStar);
}

}
}
