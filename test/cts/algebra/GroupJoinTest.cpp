// Tests of the group join: produced IUs, estimates and distributions, functional dependencies,
// unnesting with key pairs for outer IUs, and the JSON form with its aggregate operations.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Shared by the columns, compare types and aggregate results built here. The expected JSON spells
// it as ["Integer"], so another type would also change the literal plan texts below.
const Type integerType(TypeTag::Integer, false);
using Function = AggregateOperation::Function;

// A leaf whose first column is a key of its rows.
class KeyedScan final : public TestOperatorBase<LeafOperator> {
   public:
   // At least one column is needed, because getFDs reads column 0 to build the key. Each IU has
   // its own allocation, so pointers from column() stay valid while the vector grows and when the
   // scan is moved into a plan by its unique_ptr.
   explicit KeyedScan(size_t columnCount) {
      for (size_t i = 0; i < columnCount; ++i) columns.push_back(std::make_unique<IU>(integerType));
   }
   const IU* column(size_t i) const { return columns[i].get(); }
   const FDInfo& getFDs() override {
      // The dependencies are built at the first call and kept, so later calls return the same
      // object. Column 0 determines the remaining columns; with a single column that set is empty.
      if (!fds) {
         fds = std::make_unique<FDInfo>();
         IUSet key, rest;
         key.insert(column(0));
         for (size_t i = 1; i < columns.size(); ++i) rest.insert(column(i));
         fds->addKey(key, rest);
      }
      return *fds;
   }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override {
      for (auto& iu : columns) out.insert(iu.get());
   }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override {
      for (auto& iu : columns) out.push_back(&iu);
   }
   OperatorKind getKind() const override { return OperatorKind::TableScan; }
   // Reading and writing do nothing, so this leaf cannot take part in a JSON round trip; the tests
   // that write plans use TestScan.
   void read(json::IO&) override {}
   void write(json::IO&) const override {}

   std::vector<std::unique_ptr<IU>> columns;
};

// The references only point at the IUs. The scans own those and must live as long as the
// expressions, which holds once the scans are inputs of the same group join.
GroupJoin::Expressions refs(std::initializer_list<const IU*> ius) {
   GroupJoin::Expressions expressions;
   for (const IU* iu : ius) expressions.push_back(std::make_unique<IURef>(iu));
   return expressions;
}

// A source counts through the keys first and then the expressions of its side: with one key, 0 is
// the key and 1 the first expression. An aggregate that reads no column passes
// GroupJoin::noSource. Each call makes a new result IU, owned by the returned aggregate.
GroupJoin::Aggregate aggregate(uint32_t source, Function function, Type type = integerType) {
   AggregateOperation operation;
   operation.function = function;
   return {source, operation, std::make_unique<IU>(type)};
}

// An initializer list would not work here, since its elements are const and an Aggregate owns its
// IU and can only be moved. The fold pushes from left to right, so list positions match argument
// positions, and an empty call gives an empty vector. Arguments are moved from even if they are
// lvalues.
template <typename... Aggregates>
std::vector<GroupJoin::Aggregate> aggregates(Aggregates&&... list) {
   std::vector<GroupJoin::Aggregate> result;
   (result.push_back(std::move(list)), ...);
   return result;
}

// left.a = right.a, keeping the key, summing left.b and counting the right rows.
std::unique_ptr<GroupJoin> makeGroupJoin(std::unique_ptr<Operator> left, const IU* leftKey, const IU* leftValue, std::unique_ptr<Operator> right,
                                         const IU* rightKey) {
   // With one key per side, the left Keep reads source 0, the key, and the Sum reads source 1, the
   // only left expression. The right side has no expressions because its Count reads no column.
   // Tests rely on this order when they index the aggregates: left 0 is the Keep, left 1 the Sum,
   // right 0 the Count.
   return std::make_unique<GroupJoin>(std::move(left), std::move(right), refs({leftKey}), refs({rightKey}), std::vector<Type>{integerType}, refs({leftValue}),
                                      GroupJoin::Collations{}, aggregates(aggregate(0, Function::Keep), aggregate(1, Function::Sum)), GroupJoin::Expressions{},
                                      GroupJoin::Collations{}, aggregates(aggregate(GroupJoin::noSource, Function::Count)), GroupJoin::Semantic::Inner);
}

class GroupJoinTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

// The columns of both inputs end at the group join; what lies above can read only its two left
// results and its one right result.
TEST_F(GroupJoinTest, ProducesOnlyTheAggregateResults) {
   auto left = std::make_unique<FixedEstimateScan>(100, 2);
   auto right = std::make_unique<FixedEstimateScan>(7, 1);
   const IU* a = left->column(0);
   const IU* b = left->column(1);
   const IU* c = right->column(0);
   auto join = makeGroupJoin(std::move(left), a, b, std::move(right), c);
   IUSet produced = join->getProducedIUSet();
   ASSERT_EQ(produced.size(), 3u);
   EXPECT_FALSE(produced.contains(a));
   EXPECT_FALSE(produced.contains(c));
   std::vector<std::unique_ptr<IU>*> slots;
   join->getProducedIUs(slots);
   ASSERT_EQ(slots.size(), 3u);
   // Slots list the left aggregates before the right ones, so slot 0 is the Keep and slot 2 the
   // Count.
   EXPECT_EQ(slots[0]->get(), join->getLeftAggregates()[0].iu.get());
   EXPECT_EQ(slots[2]->get(), join->getRightAggregates()[0].iu.get());
   // Left keys and expressions over the left rows, then the right key over the right rows.
   std::vector<double> rows;
   join->enumerateExpressions([&](Expression&, const std::function<double()>& count) { rows.push_back(count()); });
   // Three entries are expected: left key a with 100 rows, left expression b with 100 and right
   // key c with 7. The Count adds none, as it has no expression to evaluate.
   EXPECT_EQ(rows, (std::vector<double>{100, 100, 7}));
   EXPECT_TRUE(join->materializesInput());
   EXPECT_TRUE(join->isLeftLinear());
   EXPECT_FALSE(join->isRightLinear());
}

TEST_F(GroupJoinTest, EstimatesComeFromTheLeftSide) {
   auto left = std::make_unique<FixedEstimateScan>(100, 2, true);
   left->lower = 10;
   left->upper = 100;
   auto right = std::make_unique<FixedEstimateScan>(7, 1);
   right->lower = 5;
   right->upper = 50;
   const IU* a = left->column(0);
   // The 42 distinct values differ from the left estimate of 100, so the checks below can tell a
   // distribution taken from the key from one made from the row count.
   auto keyDistribution = std::make_shared<ValueDistribution::DistinctCount>(42);
   const_cast<IU*>(a)->setDistribution(keyDistribution);
   auto join = makeGroupJoin(std::move(left), a, a, std::move(right), right->column(0));
   // The result has one row per left row at most, so the estimate is the left 100, neither the
   // right 7 nor a product of the two.
   EXPECT_DOUBLE_EQ(join->estimateOutputCardinality(), 100);
   double lower = 0, upper = 0;
   join->estimateCostBounds(lower, upper);
   // The lower bound is the left input's 10 alone, without the right input's 5. The upper bound
   // covers both inputs, 100 + 50 = 150, and a further 10 on top of them.
   EXPECT_DOUBLE_EQ(lower, 10);
   EXPECT_DOUBLE_EQ(upper, 160);
   EXPECT_TRUE(join->isSingleton(false));
   // The keep takes its key's distribution; every other aggregate the one of the left estimate.
   EXPECT_EQ(join->getLeftAggregates()[0].iu->getDistribution()->getDistinctCount(), 42);
   auto sum = join->getLeftAggregates()[1].iu->getDistribution();
   EXPECT_EQ(sum->getDistinctCount(), 100);
   // This compares the pointers, not the distinct counts: the right Count must share the very
   // distribution object of the left Sum.
   EXPECT_EQ(join->getRightAggregates()[0].iu->getDistribution(), sum);
}

TEST_F(GroupJoinTest, KeptLeftKeysThatAreAKeyOfTheLeftInputDetermineTheRest) {
   auto left = std::make_unique<KeyedScan>(2);
   auto right = std::make_unique<FixedEstimateScan>(7, 1);
   const IU* a = left->column(0);
   const IU* b = left->column(1);
   auto keyed = makeGroupJoin(std::move(left), a, b, std::move(right), right->column(0));
   const FDInfo& fds = keyed->getFDs();
   // The dependencies are stated over the produced IUs, so the set holds the Keep's result and not
   // column a, which the group join no longer produces.
   IUSet kept;
   kept.insert(keyed->getLeftAggregates()[0].iu.get());
   EXPECT_TRUE(fds.isKey(kept));
   // computeClosure extends the set it is given, so it works on a copy. The right Count must be
   // reached as well: one left key value means one group, and so one value of each aggregate.
   IUSet closure = kept;
   fds.computeClosure(closure);
   EXPECT_TRUE(closure.contains(keyed->getRightAggregates()[0].iu.get()));

   // Grouping on the second column, which is no key of the left rows.
   auto other = std::make_unique<KeyedScan>(2);
   const IU* notKey = other->column(1);
   auto unkeyed = makeGroupJoin(std::move(other), notKey, notKey, std::make_unique<FixedEstimateScan>(7, 1), a);
   // Column 1 may repeat among the left rows, so nothing can be derived from the input's key, and
   // both lists must stay empty rather than hold a weaker claim.
   EXPECT_TRUE(unkeyed->getFDs().keys.empty());
   EXPECT_TRUE(unkeyed->getFDs().dependencies.empty());
}

// A correlated group join: each side finds the outer IU equal to one of its own columns.
class GroupJoinUnnestingTest : public GroupJoinTest {
   protected:
   // Both sides get an equivalence with the outer IU, l for the left and r for the right, so
   // unnesting can express it as the key pair l = r. The pointers are taken before the tables move
   // into leftInput and rightInput. GoogleTest runs this constructor before the inherited SetUp.
   GroupJoinUnnestingTest() {
      // The child was made before the root knew its outer IU.
      root.outer.insert(&outerIU);
      info.outer.insert(&outerIU);
      auto leftTable = makeTable(3, "l");
      auto rightTable = makeTable(4, "r");
      l = leftTable->getValues()[0].iu.get();
      r = rightTable->getValues()[0].iu.get();
      info.addEquivalences(Comparison(std::make_unique<IURef>(&outerIU), std::make_unique<IURef>(l), Comparison::Mode::Equal, nullptr));
      info.addEquivalences(Comparison(std::make_unique<IURef>(&outerIU), std::make_unique<IURef>(r), Comparison::Mode::Equal, nullptr));
      leftInput = std::move(leftTable);
      rightInput = std::move(rightTable);
   }
   // Both tables have columns a and b. The constructor ties only a to the outer IU, which leaves b
   // free for tests that need a key unrelated to it.
   std::unique_ptr<VirtualTable> makeTable(uint32_t id, const char* name) {
      return std::make_unique<VirtualTable>(&schema, id, name, std::vector<std::string>{"a", "b"}, std::vector<Type>{integerType, integerType});
   }
   // The plan is passed both as the operator and as the slot that holds it, so an operator can put
   // another in its place. The result is therefore read back from the slot. The cast is unchecked
   // and expects a GroupJoin still at the root.
   GroupJoin& unnest(std::unique_ptr<Operator>& plan) {
      plan->unnest(info, plan);
      return static_cast<GroupJoin&>(*plan);
   }

   // The order of the members matters: info is constructed from root, and the tables point at
   // schema, so schema is declared first and destroyed last.
   Schema schema{"group_join_unnesting_database"};
   IU outerIU{integerType};
   UnnestingInfo root{nullptr};
   UnnestingInfo info{root};
   std::unique_ptr<Operator> leftInput, rightInput;
   const IU* l = nullptr;
   const IU* r = nullptr;
};

TEST_F(GroupJoinUnnestingTest, AnOuterIUAlreadyPairedByAKeyIsCarriedByItsKeep) {
   // The left expression reads the outer IU, so the group join is correlated.
   std::unique_ptr<Operator> plan =
      std::make_unique<GroupJoin>(std::move(leftInput), std::move(rightInput), refs({l}), refs({r}), std::vector<Type>{integerType}, refs({&outerIU}),
                                  GroupJoin::Collations{}, aggregates(aggregate(0, Function::Keep), aggregate(1, Function::Max)), GroupJoin::Expressions{},
                                  GroupJoin::Collations{}, aggregates(aggregate(GroupJoin::noSource, Function::Count)), GroupJoin::Semantic::Static);
   auto& join = unnest(plan);
   // The existing pair l = r already stands for the outer IU, and a Keep of source 0 already
   // carries it upwards. The unchanged sizes show that no second pair, compare type or Keep was
   // added.
   EXPECT_EQ(join.getLeftKey().size(), 1u);
   EXPECT_EQ(join.getLeftAggregates().size(), 2u);
   EXPECT_EQ(join.getCompareTypes().size(), 1u);
   // The outer IU has two replacements, depending on the place. Inside the group join, the left
   // expression reads l from the input row; above it l is no longer produced, so the replacement
   // is the result of the Keep.
   EXPECT_EQ(static_cast<const IURef&>(*join.getLeftExpressions()[0]).getIU(), l);
   EXPECT_EQ(info.getReplacement(&outerIU), join.getLeftAggregates()[0].iu.get());
}

TEST_F(GroupJoinUnnestingTest, AnUnpairedOuterIUGetsAKeyPairAndAKeep) {
   // The group join is keyed on the b columns, while the outer IU equals the a columns, so no
   // existing key pair covers it. Both pointers must be read before the inputs are moved into the
   // plan.
   const IU* leftOther = static_cast<VirtualTable&>(*leftInput).getValues()[1].iu.get();
   const IU* rightOther = static_cast<VirtualTable&>(*rightInput).getValues()[1].iu.get();
   std::unique_ptr<Operator> plan = std::make_unique<GroupJoin>(
      std::move(leftInput), std::move(rightInput), refs({leftOther}), refs({rightOther}), std::vector<Type>{integerType}, refs({&outerIU}),
      GroupJoin::Collations{nullptr, nullptr}, aggregates(aggregate(0, Function::Keep), aggregate(1, Function::Sum)), refs({rightOther}),
      GroupJoin::Collations{}, aggregates(aggregate(1, Function::Min), aggregate(GroupJoin::noSource, Function::Count)), GroupJoin::Semantic::Static);
   auto& join = unnest(plan);
   ASSERT_EQ(join.getLeftKey().size(), 2u);
   // The new pair is appended behind the existing one, so key 0 keeps its source number, and its
   // type is appended to the compare types to keep one per pair.
   EXPECT_EQ(static_cast<const IURef&>(*join.getLeftKey()[1]).getIU(), l);
   EXPECT_EQ(static_cast<const IURef&>(*join.getRightKey()[1]).getIU(), r);
   EXPECT_EQ(join.getCompareTypes(), (std::vector<Type>{integerType, integerType}));
   // Sources naming expressions move up by one on both sides; COUNT(*) reads no column.
   auto& leftAggregates = join.getLeftAggregates();
   // On the left, the sources were key 0 and expression 1; with the second key they are keys 0 and
   // 1 and expression 2. The Sum therefore moves from 1 to 2, and the new Keep, last in the list,
   // takes source 1. The old Keep of key 0 does not move.
   ASSERT_EQ(leftAggregates.size(), 3u);
   EXPECT_EQ(leftAggregates[0].source, 0u);
   EXPECT_EQ(leftAggregates[1].source, 2u);
   EXPECT_EQ(leftAggregates[2].source, 1u);
   EXPECT_EQ(leftAggregates[2].operation.function, Function::Keep);
   EXPECT_EQ(leftAggregates[2].iu->getType(), integerType);
   EXPECT_EQ(join.getRightAggregates()[0].source, 2u);
   // The marker must be left out of the shift: it is the largest 32-bit value, so adding one would
   // wrap it to 0 and make the Count read the first key.
   EXPECT_EQ(join.getRightAggregates()[1].source, GroupJoin::noSource);
   // A filled collation list has one entry per key and expression, so the left one grows from 2 to
   // 3. An empty list means that no collations are given and stays empty, even though the right
   // side also gained a key.
   EXPECT_EQ(join.getLeftCollates().size(), 3u);
   EXPECT_TRUE(join.getRightCollates().empty());
   EXPECT_EQ(info.getReplacement(&outerIU), leftAggregates[2].iu.get());
}

// Here the pair l = r exists, but its value would be lost above the group join, because the only
// aggregate is a Sum of the expression.
TEST_F(GroupJoinUnnestingTest, AKeyPairWithoutAKeepGetsOne) {
   std::unique_ptr<Operator> plan =
      std::make_unique<GroupJoin>(std::move(leftInput), std::move(rightInput), refs({l}), refs({r}), std::vector<Type>{integerType}, refs({&outerIU}),
                                  GroupJoin::Collations{}, aggregates(aggregate(1, Function::Sum)), GroupJoin::Expressions{}, GroupJoin::Collations{},
                                  aggregates(), GroupJoin::Semantic::Static);
   auto& join = unnest(plan);
   EXPECT_EQ(join.getLeftKey().size(), 1u);
   ASSERT_EQ(join.getLeftAggregates().size(), 2u);
   // Only the Keep is added, for the existing key at source 0. As the number of keys stays at one,
   // the Sum's source needs no shift.
   EXPECT_EQ(join.getLeftAggregates()[1].source, 0u);
   EXPECT_EQ(join.getLeftAggregates()[1].operation.function, Function::Keep);
   EXPECT_EQ(info.getReplacement(&outerIU), join.getLeftAggregates()[1].iu.get());
}

TEST_F(GroupJoinTest, OptimizeVisitsBothInputsAndKeepsItself) {
   auto left = std::make_unique<FixedEstimateScan>(10, 2);
   auto right = std::make_unique<FixedEstimateScan>(10, 1);
   // The plan takes ownership of both scans, so these raw pointers are how the test reads their
   // visit counters afterwards.
   FixedEstimateScan* leftLeaf = left.get();
   FixedEstimateScan* rightLeaf = right.get();
   const IU* a = left->column(0);
   std::unique_ptr<Operator> plan = makeGroupJoin(std::move(left), a, leftLeaf->column(1), std::move(right), rightLeaf->column(0));
   Operator* before = plan.get();
   plan->optimize(OptimizerPass::PredicatePushdown, plan, OptimizerContext(IUSet()));
   // optimize may replace the operator in its slot, so the slot is compared with the pointer saved
   // before the call. The counters then show exactly one visit per input, which rules out both a
   // skipped and a repeated one.
   EXPECT_EQ(plan.get(), before);
   EXPECT_EQ(leftLeaf->optimized, 1u);
   EXPECT_EQ(rightLeaf->optimized, 1u);
}

TEST_F(GroupJoinTest, WritesItsMembersInOrderAndReadsThemBack) {
   auto left = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType});
   auto right = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* a = left->column(0);
   const IU* b = left->column(1);
   const IU* c = right->column(0);
   auto join = makeGroupJoin(std::move(left), a, b, std::move(right), c);
   std::string text = planText(*join);
   // The text is compared character by character, so a new, renamed or moved member must be
   // changed here too. Operators are numbered from the root, the left input before the right, and
   // IU names follow the order of writing: v to v3 for the scans, v4 to v6 for the aggregates. The
   // source 4294967295 is GroupJoin::noSource.
   EXPECT_EQ(text, R"({
  "operator": "groupjoin",
  "operatorId": 1,
  "left": {
    "operator": "tablescan",
    "operatorId": 2,
    "values": [["v", ["Integer"]], ["v2", ["Integer"]]]
  },
  "right": {
    "operator": "tablescan",
    "operatorId": 3,
    "values": [["v3", ["Integer"]]]
  },
  "leftKey": [{"expression": "iuref", "iu": "v"}],
  "rightKey": [{"expression": "iuref", "iu": "v3"}],
  "compareTypes": [["Integer"]],
  "leftExpressions": [{"expression": "iuref", "iu": "v2"}],
  "leftCollates": [],
  "leftAggregates": [{"source": 0, "operation": {"aggregate": "keep"}, "iu": ["v4", ["Integer"]]}, {"source": 1, "operation": {"aggregate": "sum"}, "iu": ["v5", ["Integer"]]}],
  "rightExpressions": [],
  "rightCollates": [],
  "rightAggregates": [{"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["v6", ["Integer"]]}],
  "semantic": "inner"
}
)");
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::GroupJoin);
   auto& readJoin = static_cast<GroupJoin&>(*read);
   EXPECT_EQ(readJoin.getSemantic(), GroupJoin::Semantic::Inner);
   EXPECT_EQ(readJoin.getLeftAggregates()[1].operation.function, Function::Sum);
   EXPECT_EQ(readJoin.getRightAggregates()[0].source, GroupJoin::noSource);
   // The plan read back owns new IUs, so pointers cannot be compared with the first plan. Writing
   // it again and comparing the texts covers the members not checked one by one above.
   EXPECT_EQ(planText(*read), text);
}

TEST_F(GroupJoinTest, AggregateOperationsKeepTheirFlags) {
   Schema schema("group_join_aggregate_database");
   AggregateOperation userDefined;
   userDefined.function = Function::UserDefined;
   // These values differ from a plain aggregate's. The test above shows that a Sum with default
   // flags writes only its name, so distinct and canBeParallel appear in the text only when they
   // are set as they are here.
   userDefined.distinct = true;
   userDefined.aggregateSchema = &schema;
   userDefined.aggregateId = 9;
   userDefined.canBeParallel = false;
   auto left = std::make_unique<TestScan>(std::vector<Type>{integerType});
   auto right = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* a = left->column(0);
   const IU* c = right->column(0);
   auto join = std::make_unique<GroupJoin>(std::move(left), std::move(right), refs({a}), refs({c}), std::vector<Type>{integerType}, GroupJoin::Expressions{},
                                           GroupJoin::Collations{nullptr}, aggregates(GroupJoin::Aggregate{0, userDefined, std::make_unique<IU>(integerType)}),
                                           GroupJoin::Expressions{}, GroupJoin::Collations{}, aggregates(), GroupJoin::Semantic::Anti);
   std::string text = planText(*join);
   // The schema's reference is computed at run time and spliced into the expected text, so the
   // test does not depend on its form.
   std::string reference = Schema::resolveSchemaToSchemaInfo(schema);
   EXPECT_NE(text.find(R"("operation": {"aggregate": "userdefined", "distinct": true, "aggregateId": 9, "aggregateSchema": )" + reference +
                       R"(, "canBeParallel": false})"),
             std::string::npos)
      << text;
   // One null entry for the single key is written as [null], which keeps a list without a
   // collation for that key apart from an empty list.
   EXPECT_NE(text.find(R"("leftCollates": [null])"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   auto& operation = static_cast<GroupJoin&>(*read).getLeftAggregates()[0].operation;
   EXPECT_EQ(operation.function, Function::UserDefined);
   EXPECT_TRUE(operation.distinct);
   // The reference must resolve to the same Schema object, not to an equal copy, so the schema has
   // to be alive while the plan is read.
   EXPECT_EQ(operation.aggregateSchema, &schema);
   EXPECT_EQ(operation.aggregateId, 9u);
   EXPECT_FALSE(operation.canBeParallel);
   EXPECT_EQ(static_cast<GroupJoin&>(*read).getSemantic(), GroupJoin::Semantic::Anti);
}

TEST_F(GroupJoinTest, ReadingChecksThePlan) {
   // The scans come first in the text because they declare the IU names a and c, which the keys
   // then refer to. Each fragment ends in a comma and a space so that the pieces can be joined
   // directly.
   const std::string inputs = R"("left": {"operator": "tablescan", "values": [["a", ["Integer"]]]}, )"
                              R"("right": {"operator": "tablescan", "values": [["c", ["Integer"]]]}, )";
   const std::string keys = R"("leftKey": [{"expression": "iuref", "iu": "a"}], "rightKey": [{"expression": "iuref", "iu": "c"}], )";
   // The plan has one key per side and no expressions, so 0 is the only source the Keep can name.
   // The collates part is a whole member or an empty string, which leaves the member out;
   // rightCollates is left out throughout.
   auto plan = [&](const std::string& keyPart, const std::string& types, const std::string& collates, const std::string& source, const std::string& semantic) {
      return R"({"operator": "groupjoin", )" + inputs + keyPart + R"("compareTypes": )" + types + R"(, "leftExpressions": [], )" + collates +
             R"("leftAggregates": [{"source": )" + source + R"(, "operation": {"aggregate": "keep"}, "iu": ["k", ["Integer"]]}], )" +
             R"("rightExpressions": [], "rightAggregates": [], "semantic": )" + semantic + "}";
   };
   {
      // This plan must be accepted, which shows that the shared text is well formed and that the
      // rejections below come from what they change. Missing collations are read as an empty list
      // and written back as one.
      PlanReader reader(nullptr);
      auto read = reader.readPlan(plan(keys, R"([["Integer"]])", "", "0", R"("outer")"));
      auto& join = static_cast<GroupJoin&>(*read);
      EXPECT_TRUE(join.getLeftCollates().empty());
      EXPECT_EQ(join.getSemantic(), GroupJoin::Semantic::Outer);
      EXPECT_NE(planText(join).find(R"("leftCollates": [])"), std::string::npos);
   }
   // Several cases break a size rule. Source 1 is out of range with one key and no expressions,
   // one key needs one compare type and a partner on the right, and two collations are too many
   // for a single key.
   struct Case {
      const char* name;
      std::string text;
   } cases[] = {
      {"unknown semantic", plan(keys, R"([["Integer"]])", "", "0", R"("left")")},
      {"source beyond the keys and expressions", plan(keys, R"([["Integer"]])", "", "1", R"("inner")")},
      {"a compare type missing", plan(keys, "[]", "", "0", R"("inner")")},
      {"a right key missing", plan(R"("leftKey": [{"expression": "iuref", "iu": "a"}], "rightKey": [], )", R"([["Integer"]])", "", "0", R"("inner")")},
      {"collations not one per key", plan(keys, R"([["Integer"]])", R"("leftCollates": [null, null], )", "0", R"("inner")")},
      {"no semantic", R"({"operator": "groupjoin", )" + inputs + keys + R"("compareTypes": [], "leftExpressions": [], "leftAggregates": [], )" +
                         R"("rightExpressions": [], "rightAggregates": []})"},
   };
   for (auto& c : cases) {
      // A new reader for each text keeps names and partly read state of a rejected plan from
      // affecting the next case.
      PlanReader reader(nullptr);
      EXPECT_THROW(reader.readPlan(c.text), JSONException) << c.name;
   }
}

}
}
