// Tests of the join: the analysis of the condition into keys and residuals, the expression walk,
// the estimates, produced columns, singleton rule and input elimination of the kinds, equivalence
// and signature, unnesting of correlated sides and the JSON form.
#include "ExpressionFixtures.hpp"
#include "JoinFixtures.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "infra/util/JSONException.hpp"

#include <cmath>

namespace norda::algebra::test {
namespace {

// Takes the vector by value and moves every expression out of it, so the returned conjunction owns
// the conjuncts in the order given. It is fed by list(), because a braced list of unique_ptr could
// not be moved from.
std::unique_ptr<Expression> allOf(std::vector<std::unique_ptr<Expression>> conjuncts) {
   PredicateList list;
   for (auto& conjunct : conjuncts) list.push_back(std::move(conjunct));
   return makeConjunction(list);
}

// Builds the vector by appending in argument order, since initializer lists allow only copies.
// Each part is moved from even when it is passed as an lvalue, so a named pointer handed in here
// is empty afterwards.
template <typename... Parts>
std::vector<std::unique_ptr<Expression>> list(Parts&&... parts) {
   std::vector<std::unique_ptr<Expression>> result;
   (result.push_back(std::move(parts)), ...);
   return result;
}

// The cast is unchecked: the expression has to be an IURef. The tests compare the returned pointer
// by identity, which tells two columns of the same type apart.
const IU* readIU(const Expression* expression) { return static_cast<const IURef&>(*expression).getIU(); }

// GoogleTest builds a fresh fixture for each test and runs SetUp before the body. The equivalence
// and unnesting fixtures below derive from this one and inherit that step.
class JoinTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

// Left columns a, c, e and right columns b, d, f.
struct KeyCase {
   const char* name;
   // Receives the columns in alphabetical order, not side by side: a, c, e come from the left scan
   // and b, d, f from the right one. Cases leave the parameters they do not use unnamed.
   std::function<std::unique_ptr<Expression>(const IU* a, const IU* b, const IU* c, const IU* d, const IU* e, const IU* f)> condition;
   // The expected key pairs in order, the left column's letter first whatever the order of the
   // operands in the condition.
   std::vector<std::pair<char, char>> keys;
   // Expected counts of the conjuncts that read just the left input, just the right input, and
   // those left to be checked on pairs.
   size_t leftResiduals, rightResiduals, residuals;
   // The value of splitJoinResiduals during the case. When it is off, conjuncts over one side are
   // expected among the general residuals.
   bool split = true;
};

// Builds the same two three-column scans for each case, lets the case write a condition over them
// and compares the result of computeJoinKeys by column identity and by residual counts.
TEST_F(JoinTest, ConditionSplitsIntoKeysAndResiduals) {
   using Mode = Comparison::Mode;
   const KeyCase cases[] = {
      {"two keys", [](auto a, auto b, auto c, auto d, auto, auto) { return allOf(list(equal(a, b), equal(c, d))); }, {{'a', 'b'}, {'c', 'd'}}, 0, 0, 0},
      {"operands reversed", [](auto a, auto b, auto, auto, auto, auto) { return equal(b, a); }, {{'a', 'b'}}, 0, 0, 0},
      {"null-safe key", [](auto a, auto b, auto, auto, auto, auto) { return equal(a, b, Mode::Is); }, {{'a', 'b'}}, 0, 0, 0},
      {"constant on the left side", [](auto a, auto, auto, auto, auto, auto) { return std::make_unique<Comparison>(ref(*a), number(5), Mode::Equal, nullptr); }, {}, 1, 0, 0},
      {"constant on the right side", [](auto, auto, auto, auto, auto, auto f) { return std::make_unique<Comparison>(ref(*f), number(7), Mode::Equal, nullptr); }, {}, 0, 1, 0},
      {"less is mixed", [](auto a, auto b, auto, auto, auto, auto) { return equal(a, b, Mode::Less); }, {}, 0, 0, 1},
      {"sum across both sides", [](auto a, auto b, auto c, auto, auto, auto) {
          // The left operand a + b needs both inputs, so neither operand order gives one
          // expression per side. The equality is therefore no key and stays a single residual.
          return std::make_unique<Comparison>(std::make_unique<TestArithmetic>('+', ref(*a), ref(*b)), ref(*c), Mode::Equal, nullptr);
       }, {}, 0, 0, 1},
      {"nested conjunction", [](auto a, auto b, auto c, auto d, auto e, auto f) {
          // The inner AND is one operand of the outer AND. Finding c = d as the second key and e >
          // f as the one residual needs the analysis to descend through both levels.
          auto inner = std::make_unique<BuiltinExpression>(list(equal(c, d), equal(e, f, Mode::Greater)), FunctionDescriptor::andFunction, nullptr);
          return std::make_unique<BuiltinExpression>(list(equal(a, b), std::move(inner)), FunctionDescriptor::andFunction, nullptr);
       }, {{'a', 'b'}, {'c', 'd'}}, 0, 0, 1},
      {"residuals unsplit", [](auto a, auto b, auto c, auto, auto, auto f) {
          // With splitting off, a = 5 and f = 7 are not moved to the left and right residuals.
          // Together with the two inequalities they make the expected 4 general residuals and 0 on
          // either side.
          return allOf(list(std::make_unique<Comparison>(ref(*a), number(5), Mode::Equal, nullptr), equal(a, b, Mode::Less),
                            std::make_unique<Comparison>(ref(*f), number(7), Mode::Equal, nullptr), equal(c, b, Mode::GreaterOrEqual)));
       }, {}, 0, 0, 4, false},
   };
   for (const KeyCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Has to be in place before computeJoinKeys runs, and lives until the end of the iteration,
      // so one case's value does not reach the next.
      ScopedSetting<bool> split(splitJoinResiduals, c.split);
      auto left = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType, integerType});
      auto right = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType, integerType});
      // The column pointers are collected while the scans are still held here. Moving the
      // unique_ptrs into the join moves ownership, not the scans, so the pointers stay good for
      // the comparisons below.
      std::map<char, const IU*> ius{{'a', left->column(0)}, {'c', left->column(1)}, {'e', left->column(2)},
                                    {'b', right->column(0)}, {'d', right->column(1)}, {'f', right->column(2)}};
      auto condition = c.condition(ius['a'], ius['b'], ius['c'], ius['d'], ius['e'], ius['f']);
      Join::Inner join(std::move(left), std::move(right), std::move(condition));
      JoinKeys keys = join.computeJoinKeys();
      // The four vectors run in parallel, one entry per key. Their sizes are asserted, not just
      // expected, because the loop below indexes them by the expected count.
      ASSERT_EQ(keys.leftKeys.size(), c.keys.size());
      ASSERT_EQ(keys.rightKeys.size(), c.keys.size());
      ASSERT_EQ(keys.keyTypes.size(), c.keys.size());
      ASSERT_EQ(keys.keyCollations.size(), c.keys.size());
      for (size_t i = 0; i < c.keys.size(); ++i) {
         // For the reversed case b = a this still demands a as the left key, so the operands have
         // to be exchanged to fit the inputs.
         EXPECT_EQ(readIU(keys.leftKeys[i]), ius[c.keys[i].first]);
         EXPECT_EQ(readIU(keys.rightKeys[i]), ius[c.keys[i].second]);
      }
      EXPECT_EQ(keys.leftResiduals.size(), c.leftResiduals);
      EXPECT_EQ(keys.rightResiduals.size(), c.rightResiduals);
      EXPECT_EQ(keys.residuals.size(), c.residuals);
   }
}

// Both operands are nullable in both rounds and only the comparison mode changes. Under Equal a
// NULL matches nothing, so the key type can drop nullability; under Is two NULLs match, so the key
// must be able to hold one.
TEST_F(JoinTest, OnlyNullSafeKeysOfNullableOperandsAreNullable) {
   for (auto [mode, nullable] : {std::pair{Comparison::Mode::Is, true}, std::pair{Comparison::Mode::Equal, false}}) {
      auto left = std::make_unique<TestScan>(std::vector<Type>{nullableInteger});
      auto right = std::make_unique<TestScan>(std::vector<Type>{nullableInteger});
      auto condition = equal(left->column(0), right->column(0), mode);
      Join::Inner join(std::move(left), std::move(right), std::move(condition));
      JoinKeys keys = join.computeJoinKeys();
      ASSERT_EQ(keys.keyTypes.size(), 1u);
      EXPECT_EQ(keys.keyTypes[0].isNullable(), nullable);
      EXPECT_EQ(keys.keyTypes[0].getTag(), TypeTag::Integer);
   }
}

// The equality is written b = a, yet its operands are expected as a, then b, in the order of the
// inputs. The inequality is no key and comes as one whole slot, which makes 2 + 1 = 3 visits.
TEST_F(JoinTest, ExpressionWalkVisitsKeyOperandsAndOtherConjunctsWhole) {
   auto left = std::make_unique<FixedEstimateScan>(10, 1);
   auto right = std::make_unique<FixedEstimateScan>(20, 1);
   const IU* a = left->column(0);
   const IU* b = right->column(0);
   Join::Inner join(std::move(left), std::move(right), allOf(list(equal(b, a), equal(a, b, Comparison::Mode::Less))));
   std::vector<const Expression*> visited;
   std::vector<double> rows;
   // The cost arrives as a function and is called right away, while the walk is running. The slot
   // is a reference to the owning pointer; here it is just read, so the join stays unchanged.
   join.enumerateExpressions([&](std::unique_ptr<Expression>& slot, const std::function<double()>& cost) {
      visited.push_back(slot.get());
      rows.push_back(cost());
   });
   // Asserted because the next lines index three entries.
   ASSERT_EQ(visited.size(), 3u);
   EXPECT_EQ(readIU(visited[0]), a);
   EXPECT_EQ(readIU(visited[1]), b);
   EXPECT_EQ(visited[2]->getKind(), ExpressionKind::Comparison);
   // Each is evaluated once per output row of the join.
   for (double count : rows) EXPECT_DOUBLE_EQ(count, join.estimateOutputCardinality());
}

// The row counts of both inputs, the selectivity of the condition and the row count expected from
// the join.
struct CardinalityCase {
   JoinType type;
   double left, right, selectivity, expected;
};

// With L and R rows and selectivity s, a left row stays unmatched with probability (1 - s)^R. The
// full outer case 2, 3, 0.5 gives 3 * 0.25 unmatched right rows, 2 * 0.125 unmatched left rows and
// 2 * 3 * 0.5 = 3 pairs, so 4. Inner, semi and anti results of zero are raised to 1, while a mark
// join over an empty preserved input stays at 0.
TEST_F(JoinTest, CardinalityOfEachKind) {
   const CardinalityCase cases[] = {
      {JoinType::Inner, 0, 0, 0.5, 1},          {JoinType::Inner, 10, 20, 0.1, 20},      {JoinType::LeftMark, 0, 5, 0.5, 0},
      {JoinType::RightMark, 5, 0, 0.5, 0},      {JoinType::LeftOuter, 10, 5, 0, 10},     {JoinType::LeftSemi, 10, 5, 0, 1},
      {JoinType::LeftAnti, 10, 5, 0, 10},       {JoinType::LeftAnti, 10, 5, 1, 1},       {JoinType::LeftAnti, 10, 0, 0.5, 10},
      {JoinType::LeftSemi, 10, 0, 0.5, 1},      {JoinType::RightOuter, 10, 5, 0, 5},     {JoinType::RightSemi, 10, 4, 1, 4},
      {JoinType::RightAnti, 10, 4, 0, 4},       {JoinType::LeftSingle, 7, 50, 0.5, 7},   {JoinType::RightSingle, 7, 50, 0.5, 50},
      {JoinType::FullOuter, 2, 3, 0.5, 3 * 0.25 + 2 * 0.125 + 3},                     {JoinType::LeftOuter, 2, 3, 0.5, 2 * 0.125 + 3},
   };
   for (const CardinalityCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "type " << static_cast<int>(c.type) << " L " << c.left << " R " << c.right << " s " << c.selectivity);
      // Declared before the join, so it is destroyed after the join whose condition was read from
      // it.
      SelectivityColumn condition(c.selectivity);
      auto join = makeJoin(c.type, std::make_unique<FixedEstimateScan>(c.left), std::make_unique<FixedEstimateScan>(c.right), condition.read());
      EXPECT_DOUBLE_EQ(join->estimateOutputCardinality(), c.expected);
   }
}

// A join without a condition keeps every pair, hence 1. Two conjuncts over separate columns
// multiply: 0.5 * 0.2 = 0.1.
TEST_F(JoinTest, SelectivityOfTheCondition) {
   SelectivityColumn half(0.5), fifth(0.2);
   EXPECT_DOUBLE_EQ(Join::Inner(std::make_unique<TestScan>(), std::make_unique<TestScan>(), nullptr).estimateSelectivity(), 1);
   EXPECT_DOUBLE_EQ(Join::Inner(std::make_unique<TestScan>(), std::make_unique<TestScan>(), half.read()).estimateSelectivity(), 0.5);
   EXPECT_DOUBLE_EQ(Join::Inner(std::make_unique<TestScan>(), std::make_unique<TestScan>(), allOf(list(half.read(), fifth.read()))).estimateSelectivity(), 0.1);
}

// A leaf that records whether its consumers ignore repeated rows.
class ContextRecordingScan final : public TestOperatorBase<LeafOperator> {
   public:
   // Notes the flag and leaves the slot alone, so the scan stays in the plan and can be inspected
   // after the pass.
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&& context) override { duplicateInsensitive = context.duplicateInsensitive; }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet&) const override {}
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   OperatorKind getKind() const override { return OperatorKind::TableScan; }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}

   // Empty until optimize reaches the scan. An input the join never visits therefore differs from
   // both true and false and fails the comparison.
   std::optional<bool> duplicateInsensitive;
};

// An inner join hands the flag of its own consumer to both inputs. A semi or anti join only asks
// whether a match exists, so its other side may repeat rows even when the consumer cares. A single
// join's other side must report false even if the consumer does not care, since a repeated match
// is an error there.
TEST_F(JoinTest, InputsLearnWhetherRepeatedRowsMatter) {
   struct Case {
      JoinType type;
      bool inherited;
      bool left, right;
   };
   for (const Case& c : {Case{JoinType::Inner, true, true, true}, Case{JoinType::Inner, false, false, false}, Case{JoinType::LeftSemi, false, false, true},
                         Case{JoinType::RightAnti, false, true, false}, Case{JoinType::LeftSingle, true, true, false}, Case{JoinType::RightSingle, true, false, true}}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(c.type) << " " << c.inherited);
      auto left = std::make_unique<ContextRecordingScan>();
      auto right = std::make_unique<ContextRecordingScan>();
      // Ownership goes to the join in the next step, so the recorded flags are read through these
      // plain pointers.
      ContextRecordingScan* l = left.get();
      ContextRecordingScan* r = right.get();
      // Held as a pointer to Operator because optimize also takes the owning slot, which a pass
      // may refill with another operator.
      std::unique_ptr<Operator> plan = makeJoin(c.type, std::move(left), std::move(right), Const::createBool(true));
      OptimizerContext context(IUSet{});
      // Has to be set before the context is moved into optimize.
      context.duplicateInsensitive = c.inherited;
      // Not the pushdown pass, which removes single joins whose other side nobody reads.
      plan->optimize(OptimizerPass::Reordering, plan, std::move(context));
      EXPECT_EQ(l->duplicateInsensitive, c.left);
      EXPECT_EQ(r->duplicateInsensitive, c.right);
   }
}

// The first estimate also gives the marker a distribution. With 3 right rows at selectivity 0.5 a
// left row finds no match with probability 0.5^3 = 0.125, so the marker is true for a fraction of
// 0.875.
TEST_F(JoinTest, MarkJoinSetsTheMarkerDistributionOnceWhenItEstimates) {
   SelectivityColumn condition(0.5);
   auto join = makeJoin(JoinType::LeftMark, std::make_unique<FixedEstimateScan>(10), std::make_unique<FixedEstimateScan>(3), condition.read());
   EXPECT_DOUBLE_EQ(join->estimateOutputCardinality(), 10);
   // The join hands out its marker as const; the cast lets the test clear the distribution below.
   auto& marker = const_cast<IU&>(*join->getMarker());
   ASSERT_EQ(marker.getDistribution()->getKind(), ValueDistribution::Kind::Selectivity);
   EXPECT_DOUBLE_EQ(static_cast<const ValueDistribution::Selectivity&>(*marker.getDistribution()).getFraction(), 1 - 0.125);
   // After clearing, a second estimate has to return the same 10 rows without filling the
   // distribution again. This shows that setting it is a one-time effect and not part of each
   // estimate.
   marker.setDistribution(nullptr);
   EXPECT_DOUBLE_EQ(join->estimateOutputCardinality(), 10);
   EXPECT_EQ(marker.getDistribution(), nullptr);
}

// Without a condition the marker is a Bool that cannot be NULL. Comparing two nullable columns can
// yield NULL, and the marker has to carry that third result to its reader.
TEST_F(JoinTest, MarkerTakesTheConditionsType) {
   auto withoutCondition = makeJoin(JoinType::LeftMark, std::make_unique<TestScan>(), std::make_unique<TestScan>(), nullptr);
   EXPECT_EQ(withoutCondition->getMarker()->getType(), Type(TypeTag::Bool, false));
   auto left = std::make_unique<TestScan>(std::vector<Type>{nullableInteger});
   auto right = std::make_unique<TestScan>(std::vector<Type>{nullableInteger});
   auto condition = equal(left->column(0), right->column(0));
   auto nullable = makeJoin(JoinType::RightMark, std::move(left), std::move(right), std::move(condition));
   EXPECT_TRUE(nullable->getMarker()->getType().isNullable());
   EXPECT_EQ(nullable->getMarker()->getType().getTag(), TypeTag::Bool);
}

// Semi and anti joins produce the columns of the side they are named after, mark joins add the
// marker to that side, and the other kinds listed produce both sides.
TEST_F(JoinTest, ProducedColumnsOfEachKind) {
   struct Case {
      JoinType type;
      bool leftColumns, rightColumns, marker;
   };
   for (const Case& c : {Case{JoinType::Inner, true, true, false}, Case{JoinType::FullOuter, true, true, false}, Case{JoinType::LeftSemi, true, false, false},
                         Case{JoinType::RightSemi, false, true, false}, Case{JoinType::LeftAnti, true, false, false}, Case{JoinType::RightAnti, false, true, false},
                         Case{JoinType::LeftMark, true, false, true}, Case{JoinType::RightMark, false, true, true}, Case{JoinType::RightSingle, true, true, false}}) {
      SCOPED_TRACE(static_cast<int>(c.type));
      auto left = std::make_unique<TestScan>(std::vector<Type>{integerType});
      auto right = std::make_unique<TestScan>(std::vector<Type>{integerType});
      const IU* a = left->column(0);
      const IU* b = right->column(0);
      auto join = makeJoin(c.type, std::move(left), std::move(right), equal(a, b));
      IUSet produced = join->getProducedIUSet();
      EXPECT_EQ(produced.contains(a), c.leftColumns);
      EXPECT_EQ(produced.contains(b), c.rightColumns);
      // The size excludes extra columns that the two lookups would miss. A left mark join, for
      // instance, has 1 + 0 + 1 = 2 columns: the left one and the marker.
      EXPECT_EQ(produced.size(), size_t(c.leftColumns) + c.rightColumns + c.marker);
      // The columns the join creates itself, as opposed to those passed through from its inputs.
      // Among these kinds just the marker counts, so the set is otherwise empty.
      IUSet defined = join->getDefinedIUSet();
      EXPECT_EQ(defined.size(), size_t(c.marker));
      // Only the mark joins in the table have a marker to look up.
      if (c.marker) {
         EXPECT_TRUE(defined.contains(join->getMarker()));
      }
   }
}

// For an inner join the first bound is 1 + 10 = 11 and the second adds both upper bounds, 11 + 2 +
// 20 = 33. A preserved side of an outer join enters the first bound with its upper value: left
// outer 2 + 10 = 12, then 12 + 22 = 34. The semi, mark, anti and single kinds start with the lower
// bound of their own side alone but still end at 33.
TEST_F(JoinTest, CostBoundsOfEachKind) {
   struct Case {
      JoinType type;
      double first, second;
   };
   // Left bounds (1, 2), right bounds (10, 20).
   for (const Case& c : {Case{JoinType::Inner, 11, 33}, Case{JoinType::LeftOuter, 12, 34}, Case{JoinType::RightOuter, 21, 43}, Case{JoinType::FullOuter, 22, 44},
                         Case{JoinType::LeftSemi, 1, 33}, Case{JoinType::LeftMark, 1, 33}, Case{JoinType::RightAnti, 10, 33}, Case{JoinType::RightSingle, 10, 33}}) {
      SCOPED_TRACE(static_cast<int>(c.type));
      auto left = std::make_unique<FixedEstimateScan>(1);
      left->lower = 1;
      left->upper = 2;
      auto right = std::make_unique<FixedEstimateScan>(1);
      right->lower = 10;
      right->upper = 20;
      auto join = makeJoin(c.type, std::move(left), std::move(right), Const::createBool(true));
      // Both are output parameters of estimateCostBounds.
      double first = 0, second = 0;
      join->estimateCostBounds(first, second);
      EXPECT_DOUBLE_EQ(first, c.first);
      EXPECT_DOUBLE_EQ(second, c.second);
   }
}

// The argument of isSingleton chooses between exactly one row (true) and at most one (false). An
// inner or semi join may lose its row to the condition, so it promises just the weaker form. A
// full outer join can emit both rows unmatched, which makes two. Kinds that preserve a one-row
// side and cannot multiply it here give exactly one.
TEST_F(JoinTest, SingletonRuleOfEachKind) {
   struct Case {
      JoinType type;
      bool exact, atMostOne;
   };
   // Both inputs yield exactly one row.
   for (const Case& c : {Case{JoinType::Inner, false, true}, Case{JoinType::FullOuter, false, false}, Case{JoinType::LeftOuter, true, true},
                         Case{JoinType::LeftSemi, false, true}, Case{JoinType::RightMark, true, true}, Case{JoinType::LeftSingle, true, true}}) {
      SCOPED_TRACE(static_cast<int>(c.type));
      auto join = makeJoin(c.type, std::make_unique<FixedEstimateScan>(1, 1, true), std::make_unique<FixedEstimateScan>(1, 1, true), Const::createBool(true));
      EXPECT_EQ(join->isSingleton(true), c.exact);
      EXPECT_EQ(join->isSingleton(false), c.atMostOne);
   }
   // The right scan is not marked as a single row, so even the weaker promise has to be refused.
   auto notSingle = makeJoin(JoinType::Inner, std::make_unique<FixedEstimateScan>(1, 1, true), std::make_unique<FixedEstimateScan>(5), Const::createBool(true));
   EXPECT_FALSE(notSingle->isSingleton(false));
}

// Mirroring names the kind that gives the same result once the inputs are exchanged, so a
// symmetric kind maps to itself.
TEST_F(JoinTest, PropertiesOfTheTypes) {
   EXPECT_EQ(mirrorJoinType(JoinType::LeftSemi), JoinType::RightSemi);
   EXPECT_EQ(mirrorJoinType(JoinType::RightOuter), JoinType::LeftOuter);
   EXPECT_EQ(mirrorJoinType(JoinType::FullOuter), JoinType::FullOuter);
   EXPECT_EQ(mirrorJoinType(JoinType::RightSingle), JoinType::LeftSingle);
   EXPECT_TRUE(producesUnmatchedLeft(JoinType::LeftAnti));
   EXPECT_FALSE(producesUnmatchedLeft(JoinType::LeftSemi));
   EXPECT_TRUE(producesUnmatchedRight(JoinType::FullOuter));
   EXPECT_TRUE(isLeftLinear(JoinType::LeftSingle));
   // A left outer join can repeat a right row for several left rows or drop it when nothing
   // matches, so it is not linear in its right input.
   EXPECT_FALSE(isRightLinear(JoinType::LeftOuter));
   // A mark join filters its other input only when its marker cannot be NULL.
   auto left = std::make_unique<TestScan>(std::vector<Type>{nullableInteger});
   auto right = std::make_unique<TestScan>(std::vector<Type>{nullableInteger});
   auto condition = equal(left->column(0), right->column(0));
   auto nullableMarker = makeJoin(JoinType::LeftMark, std::move(left), std::move(right), std::move(condition));
   // With a nullable marker, dropping a right row could turn a NULL result into false, which the
   // consumer can tell apart.
   EXPECT_FALSE(nullableMarker->canFilterRightInput());
   auto plainMarker = makeJoin(JoinType::LeftMark, std::make_unique<TestScan>(), std::make_unique<TestScan>(), nullptr);
   EXPECT_TRUE(plainMarker->canFilterRightInput());
   // A left mark join returns each left row with its marker, matched or not, so filtering the left
   // input would lose output rows.
   EXPECT_FALSE(plainMarker->canFilterLeftInput());
}

// A computed column can be replaced by its expression above the join only if the join passes its
// value on unchanged. The outer kinds may turn the column of the side they do not preserve into
// NULL, where the constant 3 would still be 3, and a semi join does not produce its other side.
TEST_F(JoinTest, InlineableExpressionsComeFromTheLinearSides) {
   // Returns a Map that computes the constant 3 and reports the new column through the reference
   // parameter.
   auto mapOver = [](const IU*& computed) {
      std::vector<Map::Column> columns;
      columns.push_back({std::make_unique<IU>(integerType), number(3)});
      // Taken before the columns are moved into the Map; the IU lives on the heap behind its
      // unique_ptr, so its address survives the move.
      computed = columns.back().iu.get();
      return std::make_unique<Map>(std::make_unique<TestScan>(std::vector<Type>{integerType}), std::move(columns));
   };
   for (auto [type, fromLeft, fromRight] : {std::tuple{JoinType::FullOuter, false, false}, std::tuple{JoinType::LeftSemi, true, false},
                                           std::tuple{JoinType::Inner, true, true}, std::tuple{JoinType::RightOuter, false, true}}) {
      SCOPED_TRACE(static_cast<int>(type));
      const IU *l = nullptr, *r = nullptr;
      auto join = makeJoin(type, mapOver(l), mapOver(r), Const::createBool(true));
      auto inlineable = join->getInlineableExpressions();
      EXPECT_EQ(inlineable.count(l), size_t(fromLeft));
      EXPECT_EQ(inlineable.count(r), size_t(fromRight));
   }
}

// Calls the elimination directly on each join and checks by address which operator ends up in the
// slot. Removing an input is right when none of its columns are needed and it can neither drop nor
// multiply the rows that remain, or when the multiplication does not matter to the consumer.
TEST_F(JoinTest, AnInputThatAddsNothingIsEliminated) {
   struct Case {
      const char* name;
      JoinType type;
      // The right input: 0 many rows, 1 exactly one row, 2 unique on its join key, 3 reading the left side.
      int right;
      // Whether the consumer needs the column a or b, and whether it ignores repeated rows.
      bool leftNeeded, rightNeeded, duplicateInsensitive;
      // 'l' the left input survives, 'r' the right one, '-' the join stays.
      char survivor;
   };
   const Case cases[] = {
      {"left outer, duplicates do not matter", JoinType::LeftOuter, 0, true, false, true, 'l'},
      {"left outer, duplicates matter", JoinType::LeftOuter, 0, true, false, false, '-'},
      {"left outer, at most one match", JoinType::LeftOuter, 1, true, false, false, 'l'},
      {"left outer, unique on the key", JoinType::LeftOuter, 2, true, false, false, 'l'},
      {"left outer, right columns needed", JoinType::LeftOuter, 1, true, true, true, '-'},
      {"inner, both sides one row", JoinType::Inner, 1, false, false, false, 'l'},
      {"inner, the right side many rows", JoinType::Inner, 0, true, false, false, '-'},
      {"full outer", JoinType::FullOuter, 1, false, false, true, '-'},
      // A second match must still fail the single join, also when duplicates do not matter.
      {"left single, many matches", JoinType::LeftSingle, 0, true, false, true, '-'},
      {"left single, unique on the key", JoinType::LeftSingle, 2, true, false, false, 'l'},
      {"left single, at most one match", JoinType::LeftSingle, 1, true, false, false, 'l'},
      {"right single, independent", JoinType::RightSingle, 0, false, true, false, 'r'},
      {"right single, dependent", JoinType::RightSingle, 3, false, true, false, '-'},
      {"left mark, marker unused", JoinType::LeftMark, 0, true, false, false, 'l'},
      {"left semi", JoinType::LeftSemi, 1, true, false, true, '-'},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The left input yields exactly one row in every case, so the cases differ through the right
      // input, the join kind and the context.
      auto left = std::make_unique<FixedEstimateScan>(1, 1, true);
      const IU* a = left->column(0);
      std::unique_ptr<Operator> right;
      const IU* b = nullptr;
      // The join condition compares a with the column that the GroupBy returns, not with the
      // scan's column below it, so uniqueness is judged on the output of the grouping.
      if (c.right == 2) {
         auto scan = std::make_unique<FixedEstimateScan>(100);
         const IU* column = scan->column(0);
         auto groupBy = std::make_unique<GroupBy>(std::move(scan), AggregationLogic::Behavior::Regular);
         b = groupBy->getAggregation().addAggregate(ref(*column), nullptr);
         right = std::move(groupBy);
      } else if (c.right == 3) {
         // The map computes b from the left column a, which makes the right input depend on the
         // left one. It could not run alone, so a right single join over it has to stay.
         auto map = std::make_unique<TestMap>(std::make_unique<FixedEstimateScan>(100));
         b = map->add(ref(*a));
         right = std::move(map);
      } else {
         auto scan = std::make_unique<FixedEstimateScan>(c.right == 1 ? 1 : 100, 1, c.right == 1);
         b = scan->column(0);
         right = std::move(scan);
      }
      // The addresses are noted before the inputs move into the join, as the final check compares
      // operators by identity.
      Operator* leftInput = left.get();
      Operator* rightInput = right.get();
      // An equality could reject the single pair of one-row inputs, and dropping an input would
      // then change the result. The inner cases therefore use a constant true condition.
      bool trueCondition = c.type == JoinType::Inner;
      std::unique_ptr<Operator> slot = makeJoin(c.type, std::move(left), std::move(right), trueCondition ? Const::createBool(true) : equal(a, b));
      Operator* join = slot.get();
      // Starts with no required columns; the next lines add just those the case asks for.
      OptimizerContext context(IUSet{});
      if (c.leftNeeded) context.required.insert(a);
      if (c.rightNeeded) context.required.insert(b);
      context.duplicateInsensitive = c.duplicateInsensitive;
      // The slot is passed along with the join it owns. On success it holds the surviving input,
      // and the join may be gone, so its old address is compared solely in the cases where it
      // stays.
      bool eliminated = static_cast<Join&>(*slot).eliminateUnusedInput(slot, context);
      EXPECT_EQ(eliminated, c.survivor != '-');
      EXPECT_EQ(slot.get(), c.survivor == 'l' ? leftInput : c.survivor == 'r' ? rightInput : join);
   }
}

// Joins over the equivalent pairs of inputs P, P2 and Q, Q2.
class JoinEquivalenceTest : public JoinTest {
   protected:
   // GoogleTest runs the constructor before SetUp, so these scans exist before the inherited setup
   // takes place.
   JoinEquivalenceTest() {
      for (auto* scans : {&p, &q})
         for (auto& scan : *scans) scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
      // The second scan of a pair is recorded as equivalent to the first, with a mapping that
      // leads from the second's column to the first's.
      info.addEquivalence(p[1].get(), p[0].get(), mapping(*p[1], *p[0]));
      info.addEquivalence(q[1].get(), q[0].get(), mapping(*q[1], *q[0]));
      // Equivalent scans share a number and the pairs differ, so join signatures can agree across
      // P and P2 but tell P from Q. The keys are addresses, which stay the same when the scans
      // move into joins.
      signatures = {{p[0].get(), 1}, {p[1].get(), 1}, {q[0].get(), 2}, {q[1].get(), 2}};
   }
   static IUMapping mapping(const TestScan& from, const TestScan& to) {
      IUMapping result;
      result.set(from.column(0), to.column(0));
      return result;
   }
   // The join of the two scans of pair i on their columns' equality.
   std::unique_ptr<Join> join(JoinType type, std::unique_ptr<TestScan>& left, std::unique_ptr<TestScan>& right) {
      // Built before the call because it reads columns through the two pointers, which the call
      // empties. A scan can thus serve in one join per test, and a test that needs its column
      // later has to fetch it first.
      auto condition = equal(left->column(0), right->column(0));
      return makeJoin(type, std::move(left), std::move(right), std::move(condition));
   }

   std::unique_ptr<TestScan> p[2], q[2];
   EquivalenceInfo info;
   std::unordered_map<Operator*, uint64_t> signatures;
};

// Compares P join Q with Q2 join P2. Both the order of the inputs and that of the equality's
// operands are reversed, and neither may affect the signature or the mapping.
TEST_F(JoinEquivalenceTest, InnerJoinsWithExchangedInputsAreEquivalent) {
   const IU* p0 = p[0]->column(0);
   const IU* p1 = p[1]->column(0);
   auto first = join(JoinType::Inner, p[0], q[0]);
   auto second = join(JoinType::Inner, q[1], p[1]);
   EXPECT_EQ(first->getSignature(signatures), second->getSignature(signatures));
   auto mapped = first->establishEquivalenceMapping(*second, info);
   ASSERT_TRUE(mapped);
   // The mapping leads from the first join's columns to the second's, so p0 becomes p1, although
   // the equivalence was recorded from p1 to p0.
   EXPECT_EQ(mapped->find(p0), p1);
}

// P left outer Q and Q2 right outer P2 both preserve the rows of P, so the kinds have to be
// compared after mirroring.
TEST_F(JoinEquivalenceTest, LeftOuterMatchesTheMirroredRightOuter) {
   auto first = join(JoinType::LeftOuter, p[0], q[0]);
   auto second = join(JoinType::RightOuter, q[1], p[1]);
   EXPECT_EQ(first->getSignature(signatures), second->getSignature(signatures));
   EXPECT_TRUE(first->establishEquivalenceMapping(*second, info));
}

// Here the first join preserves P and the second preserves Q2, so exchanging the inputs without
// mirroring the kind changes the result.
TEST_F(JoinEquivalenceTest, LeftOuterJoinsWithExchangedInputsDiffer) {
   auto first = join(JoinType::LeftOuter, p[0], q[0]);
   auto second = join(JoinType::LeftOuter, q[1], p[1]);
   EXPECT_NE(first->getSignature(signatures), second->getSignature(signatures));
   EXPECT_FALSE(first->establishEquivalenceMapping(*second, info));
}

// The inputs correspond pairwise, but one condition is an equality of two columns and the other
// compares with the constant 1. Matching inputs alone must not establish an equivalence.
TEST_F(JoinEquivalenceTest, DifferentConditionsDiffer) {
   const IU* p1 = p[1]->column(0);
   auto first = join(JoinType::Inner, p[0], q[0]);
   Join::Inner second(std::move(p[1]), std::move(q[1]), std::make_unique<Comparison>(ref(*p1), number(1), Comparison::Mode::Equal, nullptr));
   EXPECT_FALSE(first->establishEquivalenceMapping(second, info));
}

// The expected text has no method, single-match flag or marker, since these have their default
// values here. Operators are numbered from the join downwards, left before right, and the second
// column named v becomes v2.
TEST_F(JoinTest, JsonLeavesOutTheDefaultsAndReadsBack) {
   auto left = std::make_unique<TestScan>(std::vector<Type>{integerType});
   auto right = std::make_unique<TestScan>(std::vector<Type>{integerType});
   auto condition = equal(left->column(0), right->column(0));
   Join::Inner join(std::move(left), std::move(right), std::move(condition));
   std::string text = planText(join);
   // Compared character by character, including indentation and the line break at the end.
   EXPECT_EQ(text, R"({
  "operator": "join",
  "operatorId": 1,
  "left": {
    "operator": "tablescan",
    "operatorId": 2,
    "values": [["v", ["Integer"]]]
  },
  "right": {
    "operator": "tablescan",
    "operatorId": 3,
    "values": [["v2", ["Integer"]]]
  },
  "condition": {"expression": "comparison", "mode": "=", "left": {"expression": "iuref", "iu": "v"}, "right": {"expression": "iuref", "iu": "v2"}}
}
)");
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::Join);
   auto& readJoin = static_cast<Join&>(*read);
   EXPECT_EQ(readJoin.getJoinType(), JoinType::Inner);
   EXPECT_EQ(readJoin.getMethod(), Join::Method::Auto);
   EXPECT_FALSE(readJoin.isSingleMatch());
   // Finding one key shows that the references in the condition were tied to the columns of the
   // newly read scans, one on each side.
   EXPECT_EQ(readJoin.computeJoinKeys().leftKeys.size(), 1u);
   // Writing the plan again gives the same text, so nothing the writer emits was lost in reading.
   EXPECT_EQ(planText(*read), text);
}

// The parts written only when set are looked for by substring, and the absent list checks that a
// case does not write what it has not set. A full round trip then compares the whole text.
TEST_F(JoinTest, JsonOfMethodMarkerAndMagic) {
   struct Case {
      const char* name;
      JoinType type;
      bool magic;
      std::vector<const char*> present, absent;
   };
   for (const Case& c : {Case{"hash join with single matches", JoinType::RightSemi, false, {R"("method": "hash")", R"("singleMatch": true)"}, {R"("marker")", R"("magic")"}},
                         Case{"outer join with only a domain", JoinType::LeftOuter, true, {R"("magic": {)", R"("operator": "groupby")"}, {R"("marker")"}},
                         Case{"mark join", JoinType::RightMark, false, {R"("marker": ["v3", ["Bool"]])"}, {R"("magic")"}}}) {
      SCOPED_TRACE(c.name);
      auto join = makeJoin(c.type, std::make_unique<TestScan>(std::vector<Type>{integerType}), std::make_unique<TestScan>(std::vector<Type>{integerType}), nullptr);
      if (c.type == JoinType::RightSemi) {
         join->setMethod(Join::Method::Hash);
         join->setSingleMatch(true);
      }
      // An outer join has no marker, yet the domain is kept in the same record, so the record is
      // created for it. The text must then show the magic without a marker. The GroupBy needs no
      // input for this.
      if (c.magic) join->getOrCreateMarkerRecord().magic = std::make_shared<SharedOperatorHolder>(std::make_unique<GroupBy>(nullptr, AggregationLogic::Behavior::Regular));
      std::string text = planText(*join);
      for (const char* part : c.present) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
      for (const char* part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
      PlanReader reader(nullptr);
      auto read = reader.readPlan(text);
      auto& readJoin = static_cast<Join&>(*read);
      EXPECT_EQ(readJoin.getJoinType(), c.type);
      EXPECT_EQ(readJoin.hasMagic(), c.magic);
      EXPECT_EQ(planText(*read), text);
   }
}

// In turn: a mark join without its marker, a method name the reader does not know, a join whose
// condition is missing rather than null, and a join without a left input.
TEST_F(JoinTest, ReadingRefusesMalformedJoins) {
   // Two empty scans shared by the first three plans, so those fail for the reason under test and
   // not for lack of inputs.
   const std::string inputs = R"("left": {"operator": "tablescan", "values": []}, "right": {"operator": "tablescan", "values": []})";
   for (const std::string& plan : {R"({"operator": "leftmarkjoin", )" + inputs + R"(, "condition": null})",
                                   R"({"operator": "join", "method": "merge", )" + inputs + R"(, "condition": null})",
                                   R"({"operator": "join", )" + inputs + "}",
                                   std::string(R"({"operator": "join", "right": {"operator": "tablescan", "values": []}, "condition": null})")}) {
      PlanReader reader(nullptr);
      EXPECT_THROW(reader.readPlan(plan), JSONException) << plan;
   }
}

// Unnesting a join inside a correlated subquery whose outer IU is o.
class JoinUnnestingTest : public JoinTest {
   protected:


   // A Map over a resolving scan that reads the outer IU.
   std::unique_ptr<Operator> correlated(const IU*& computed) {
      std::vector<Map::Column> columns;
      // The reference to the outer IU makes the map correlated: no operator below it produces that
      // column.
      columns.push_back({std::make_unique<IU>(integerType), ref(outerIU)});
      computed = columns.back().iu.get();
      return std::make_unique<Map>(resolvingScan(), std::move(columns));
   }
   // Both casts are unchecked: the operator has to be a Map whose first value is a plain column
   // reference.
   static const IU* mapValueIU(Operator& map) { return readIU(static_cast<Map&>(map).getValues()[0].value.get()); }

   // The root knows its outer IU before the child copies it.
   struct Root {
      // The body runs after both members are built, so the set receives the address of a finished
      // IU.
      Root() { info.outer.insert(&outerIU); }
      IU outerIU{integerType};
      UnnestingInfo info{nullptr};
   } chain;
   IU& outerIU = chain.outerIU;
   UnnestingInfo& root = chain.info;
   // Declared after chain, and members are built in order of declaration, so the root already
   // holds its outer IU here. Moving this line above chain would build the child from an
   // unfinished root.
   UnnestingInfo info{root};
};

// One correlated side is enough to bring the outer value into an inner join's result, so the left
// scan has to stay the very same operator.
TEST_F(JoinUnnestingTest, InnerJoinUnnestsOnlyItsCorrelatedSide) {
   const IU* computed = nullptr;
   auto leftScan = resolvingScan();
   Operator* left = leftScan.get();
   std::unique_ptr<Operator> plan = makeJoin(JoinType::Inner, std::move(leftScan), correlated(computed), Const::createBool(true));
   // The slot goes along with the operator because unnesting may put another operator in its
   // place, as the full outer join below shows.
   plan->unnest(info, plan);
   auto& join = static_cast<Join&>(*plan);
   EXPECT_EQ(join.getLeft().get(), left);
   // The map's scan now runs once per outer value, and the map reads the domain's copy.
   auto& map = static_cast<Map&>(*join.getRight());
   // Asserted first, since the scan below the map must have been replaced by a join before the
   // other checks mean anything.
   ASSERT_EQ(map.getInput()->getKind(), OperatorKind::Join);
   const IU* replacement = info.getReplacement(&outerIU);
   EXPECT_NE(replacement, &outerIU);
   EXPECT_EQ(mapValueIU(map), replacement);
   // With the outer value coming from one side there is nothing to match between the sides, so no
   // predicate is added to the condition.
   EXPECT_TRUE(static_cast<Const&>(*join.getCondition()).getValue().isTrue());
}

// A left row without a match gets NULLs from the right side, so the outer value cannot be taken
// from there. The left input is therefore joined with the domain too, although it does not read
// the outer IU.
TEST_F(JoinUnnestingTest, PreservedUncorrelatedSideAlsoGetsTheDomain) {
   const IU* computed = nullptr;
   std::unique_ptr<Operator> plan = makeJoin(JoinType::LeftOuter, resolvingScan(), correlated(computed), Const::createBool(true));
   plan->unnest(info, plan);
   auto& join = static_cast<Join&>(*plan);
   ASSERT_EQ(join.getLeft()->getKind(), OperatorKind::Join);
   // The left input is now the old scan joined with a scan of the domain, and the domain scan is
   // the left side of that join.
   auto& leftScan = static_cast<ExplicitScan&>(*static_cast<Join&>(*join.getLeft()).getLeft());
   const IU* leftCopy = leftScan.getValues()[0].iu.get();
   const IU* rightCopy = mapValueIU(*join.getRight());
   // Each side gets its own copy of the outer column, so the join can compare the two.
   EXPECT_NE(leftCopy, rightCopy);
   // The rows of the left side carry the outer value out, matched null-safely with the right side's.
   EXPECT_EQ(info.getReplacement(&outerIU), leftCopy);
   ASSERT_EQ(join.getCondition()->getKind(), ExpressionKind::Comparison);
   auto& correlation = static_cast<Comparison&>(*join.getCondition());
   // With an ordinary equality, rows that belong to a NULL outer value would never match.
   EXPECT_EQ(correlation.getMode(), Comparison::Mode::Is);
   EXPECT_EQ(readIU(&correlation.getLeft()), leftCopy);
   EXPECT_EQ(readIU(&correlation.getRight()), rightCopy);
   // Both scans read the one domain.
   EXPECT_EQ(leftScan.getHolder(), root.getDomain());
}

// Unmatched rows can come from either side, and then the other side's copy of the outer value is
// NULL. A map above the join takes the first copy that is not NULL and offers it as the
// replacement.
TEST_F(JoinUnnestingTest, FullOuterJoinTakesTheOuterValueFromEitherSide) {
   const IU *leftComputed = nullptr, *rightComputed = nullptr;
   std::unique_ptr<Operator> plan = makeJoin(JoinType::FullOuter, correlated(leftComputed), correlated(rightComputed), Const::createBool(true));
   // Noted before unnesting, which puts the new map into the slot and the old join below it.
   Operator* join = plan.get();
   plan->unnest(info, plan);
   ASSERT_EQ(plan->getKind(), OperatorKind::Map);
   auto& map = static_cast<Map&>(*plan);
   EXPECT_EQ(map.getInput().get(), join);
   ASSERT_EQ(map.getValues().size(), 1u);
   EXPECT_EQ(info.getReplacement(&outerIU), map.getValues()[0].iu.get());
   auto& coalesce = static_cast<CaseExpression::Coalesce&>(*map.getValues()[0].value);
   EXPECT_EQ(coalesce.getKind(), ExpressionKind::Coalesce);
   auto& fullJoin = static_cast<Join&>(*join);
   // The constant true has given way to the comparison that matches the two copies of the outer
   // value.
   EXPECT_EQ(fullJoin.getCondition()->getKind(), ExpressionKind::Comparison);
   // The result offers the replacement column and not the outer IU itself, so readers above have
   // to go through getReplacement.
   EXPECT_FALSE(plan->getProducedIUSet().contains(&outerIU));
}

}
}
