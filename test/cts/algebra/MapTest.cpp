// Tests of the Map operator: pruning of unused columns, inlining from the Map below, pushing down chains of Maps, estimates, equivalence and JSON.
#include "TestOperators.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Puts one or two Maps over a leaf, runs a Map method and checks which columns remain, in which
// Map, and with what expression. Whether a column counts as used depends on the IURefs alive at
// that time: the tests keep local ones, such as useA, just to hold a column in the plan through
// optimize. The columns are then found again by the address of their IU, which survives a move
// between Maps, while a column's position may change.
const Type integerType(TypeTag::Integer, false);
constexpr uint32_t addFunction = 79, mulFunction = 98;

// A leaf that reports fixed cost bounds and remembers the context it was optimized with.
class RecordingScan final : public TestOperatorBase<LeafOperator> {
   public:
   RecordingScan() { columns.push_back(std::make_unique<IU>(integerType)); }
   // Keeps just the one flag a test asks about and leaves the plan as it is.
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&& context) override { duplicateInsensitive = context.duplicateInsensitive; }
   // Fixed figures that CostsAddThePerRowExpressionWork counts on; changing them here means
   // changing the expected sums there.
   void estimateCostBounds(double& lower, double& upper) const override {
      lower = 10;
      upper = 50;
   }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override { out.insert(columns[0].get()); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override { out.push_back(&columns[0]); }
   OperatorKind getKind() const override { return OperatorKind::TableScan; }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}

   std::vector<std::unique_ptr<IU>> columns;
   // Starts as false, so a true seen after optimize must have come from the context.
   bool duplicateInsensitive = false;
};

class MapTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
      // JsonRoundTrip reads back plans with a Map on top, so the reader needs a function that
      // builds one.
      PlanReader::registerOperator(OperatorKind::Map, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Map>(reader); });
   }

   static std::unique_ptr<Expression> ref(const IU* iu) { return std::make_unique<IURef>(iu); }
   static std::unique_ptr<Expression> integer(int64_t v) { return Const::create(SqlValue::fromInteger(v, integerType)); }
   // Gives each expression a new IU of the expression's own type, in the order given, so
   // getValues()[i] belongs to the i-th expression. The type is copied before e is moved into the
   // column.
   static std::unique_ptr<Map> map(std::unique_ptr<Operator> input, std::vector<std::unique_ptr<Expression>> expressions) {
      std::vector<Map::Column> columns;
      for (auto& e : expressions) {
         Type type = e->getType();
         columns.push_back({std::make_unique<IU>(type), std::move(e)});
      }
      return std::make_unique<Map>(std::move(input), std::move(columns));
   }
   // Exists because a braced list cannot fill a vector of unique_ptr: the elements of an
   // initializer_list are const and cannot be moved out. The fold runs from left to right, which
   // keeps the order of the arguments.
   template <typename... E>
   static std::vector<std::unique_ptr<Expression>> list(E&&... e) {
      std::vector<std::unique_ptr<Expression>> result;
      (result.push_back(std::move(e)), ...);
      return result;
   }
   // The plan is both the object called and the slot handed over, so a Map can replace itself by
   // its input. The reference plan may therefore point to another operator afterwards.
   static void optimize(std::unique_ptr<Operator>& plan) { plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet())); }
   // An unchecked cast: after optimize, tests confirm first that a Map is on top.
   static Map& asMap(std::unique_ptr<Operator>& op) { return static_cast<Map&>(*op); }
};

TEST_F(MapTest, MapWithoutUsedColumnsDisappears) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   Operator* leaf = scan.get();
   // No IURef to the new column exists here, so nothing uses it. The Map is left without columns
   // and gives way to its input.
   std::unique_ptr<Operator> plan = map(std::move(scan), list(integer(1)));
   optimize(plan);
   EXPECT_EQ(plan.get(), leaf);
}

TEST_F(MapTest, ColumnsMoveDownAsFarAsTheirInputsAllow) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* c = scan->column(0);
   auto lower = map(std::move(scan), list(std::make_unique<BinaryExpression>(ref(c), integer(2), mulFunction)));
   const IU* b = lower->getValues()[0].iu.get();
   IURef useB(b);
   // This column is b + 1, and b is computed by the lower Map. Columns of one Map cannot read each
   // other, so it has to stay above.
   std::unique_ptr<Operator> stays = map(std::move(lower), list(std::make_unique<BinaryExpression>(ref(b), integer(1), addFunction)));
   IURef useA(asMap(stays).getValues()[0].iu.get());
   optimize(stays);
   ASSERT_EQ(stays->getKind(), OperatorKind::Map);
   EXPECT_EQ(asMap(stays).getValues().size(), 1u);
   EXPECT_EQ(asMap(stays).getValues()[0].iu.get(), useA.getIU());

   auto scan2 = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* c2 = scan2->column(0);
   auto lower2 = map(std::move(scan2), list(std::make_unique<BinaryExpression>(ref(c2), integer(2), mulFunction)));
   IURef useB2(lower2->getValues()[0].iu.get());
   Map* lowerMap = lower2.get();
   // This one is c2 + 1 and reads just the scan's column, so the lower Map can compute it as well.
   // The upper Map is then empty and disappears, which is why the plan ends up as lowerMap itself.
   std::unique_ptr<Operator> moves = map(std::move(lower2), list(std::make_unique<BinaryExpression>(ref(c2), integer(1), addFunction)));
   IURef useA2(asMap(moves).getValues()[0].iu.get());
   optimize(moves);
   ASSERT_EQ(moves.get(), lowerMap);
   ASSERT_EQ(lowerMap->getValues().size(), 2u);
   // The moved column is appended behind the one already there and keeps its IU, so readers above
   // need no change.
   EXPECT_EQ(lowerMap->getValues()[1].iu.get(), useA2.getIU());
}

TEST_F(MapTest, ConstantsAndCopiesOfTheMapBelowAreInlined) {
   for (bool inlining : {true, false}) {
      // Sets the option for one round of the loop; the scope ends with the round.
      norda::test::ScopedSetting<bool> setting(optimizeInlineableExpression, inlining);
      auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
      auto lower = map(std::move(scan), list(integer(7)));
      const IU* y = lower->getValues()[0].iu.get();
      // Keeps y used even after the sum has taken over its value; otherwise the lower Map would
      // lose that column and the count below would be 1.
      IURef useY(y);
      std::unique_ptr<Operator> plan = map(std::move(lower), list(std::make_unique<BinaryExpression>(ref(y), ref(y), addFunction)));
      IURef useX(asMap(plan).getValues()[0].iu.get());
      optimize(plan);
      ASSERT_EQ(plan->getKind(), OperatorKind::Map);
      // Inlined, the sum folds to a constant that reads nothing and lands in the lower Map.
      auto& top = asMap(plan);
      // Looks the column up by its IU, since x is in the upper Map or in the lower one depending
      // on the setting.
      const Expression* x = nullptr;
      for (auto& column : top.getValues())
         if (column.iu.get() == useX.getIU()) x = column.value.get();
      ASSERT_NE(x, nullptr) << inlining;
      // With inlining, y + y becomes 7 + 7 and folds to 14, so the plan is the lower Map holding y
      // and x. Without it, x still reads y and stays alone in the upper Map.
      EXPECT_EQ(top.getValues().size(), inlining ? 2u : 1u);
      EXPECT_EQ(x->getKind(), inlining ? ExpressionKind::Const : ExpressionKind::BinaryFunction);
      if (inlining) {
         EXPECT_EQ(x->evaluate().getIntegerValue(integerType), 14);
      }
   }
}

// Dropping or repeating input rows changes how often a volatile function runs, so a Map with such
// a value must not pass on the permission to ignore duplicates.
TEST_F(MapTest, VolatileValuesMakeTheInputDuplicateSensitive) {
   Schema schema("map_test_database");
   uint32_t dice = schema.addFunction({"dice", {"", integerType, "", {}}, {}, FunctionBehavior::Volatile, false});
   for (bool isVolatile : {false, true}) {
      auto scan = std::make_unique<RecordingScan>();
      RecordingScan* leaf = scan.get();
      std::unique_ptr<Expression> value;
      if (isVolatile)
         value = std::make_unique<UDFExpression>(&schema, dice, "dice", UDFExpression::Arguments{}, integerType, FunctionBehavior::Volatile);
      else
         value = ref(leaf->columns[0].get());
      std::unique_ptr<Operator> plan = map(std::move(scan), list(std::move(value)));
      IURef use(asMap(plan).getValues()[0].iu.get());
      // The braces matter: with parentheses, this line would declare a function instead of a
      // variable.
      OptimizerContext context{IUSet()};
      context.duplicateInsensitive = true;
      plan->optimize(OptimizerPass::Reordering, plan, std::move(context));
      // The context allows ignoring duplicates in both rounds, so the difference at the leaf comes
      // from the value alone: true for the plain column, false for the volatile call.
      EXPECT_EQ(leaf->duplicateInsensitive, !isVolatile);
   }
}

TEST_F(MapTest, CostsAddThePerRowExpressionWork) {
   auto scan = std::make_unique<RecordingScan>();
   const IU* c = scan->columns[0].get();
   auto plan = map(std::move(scan), list(std::make_unique<BinaryExpression>(ref(c), integer(1), addFunction), ref(c)));
   double costs = 0;
   // The weights come from the cost function itself, so the test checks how the Map combines them
   // and not their size.
   for (auto& column : plan->getValues()) costs += estimateExpressionCost(*column.value);
   double lower = 0, upper = 0;
   plan->estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 10);
   // The lower bound is the leaf's 10, unchanged. The upper one adds a thousandth of the
   // expression cost times 10 to the leaf's 50: a cost of 4 would give 50.04.
   EXPECT_DOUBLE_EQ(upper, costs / 1000.0 * 10 + 50);
}

TEST_F(MapTest, EquivalentMapsMatchColumnByExpression) {
   auto scanA = std::make_unique<TestScan>(std::vector<Type>{integerType});
   auto scanB = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* a = scanA->column(0);
   const IU* b = scanB->column(0);
   EquivalenceInfo info;
   IUMapping scans;
   // Recorded from scan B to scan A, while the question below goes from the Map over A to the one
   // over B, so info has to serve both directions.
   scans.set(b, a);
   info.addEquivalence(scanB.get(), scanA.get(), scans);
   auto first = map(std::move(scanA), list(std::make_unique<BinaryExpression>(ref(a), integer(1), addFunction), ref(a)));
   // The same two values as in first, but in the other order and with the operands of the sum
   // swapped. Neither difference may prevent a match.
   auto second = map(std::move(scanB), list(ref(b), std::make_unique<BinaryExpression>(integer(1), ref(b), addFunction)));
   auto mapping = first->establishEquivalenceMapping(*second, info);
   ASSERT_TRUE(mapping.has_value());
   // The mapping leads from the columns of first to those of second: a + 1 at position 0 finds 1 +
   // b at position 1.
   EXPECT_EQ(mapping->find(first->getValues()[0].iu.get()), second->getValues()[1].iu.get());
   EXPECT_EQ(mapping->find(first->getValues()[1].iu.get()), second->getValues()[0].iu.get());

   // Now the plain column a has no partner. One unmatched column is enough to give no mapping at
   // all, although the sums still agree.
   second->getValues()[0].value = integer(3);
   EXPECT_FALSE(first->establishEquivalenceMapping(*second, info).has_value());

   // Volatile values are computed anew in each Map, so such columns never correspond.
   Schema schema("map_equivalence_database");
   uint32_t dice = schema.addFunction({"dice", {"", integerType, "", {}}, {}, FunctionBehavior::Volatile, false});
   auto roll = [&] { return std::make_unique<UDFExpression>(&schema, dice, "dice", UDFExpression::Arguments{}, integerType, FunctionBehavior::Volatile); };
   first->getValues()[0].value = roll();
   // The constant 3 now occurs in both Maps, as second got its own above. The two volatile calls
   // are thus the only columns that can prevent the match.
   first->getValues()[1].value = integer(3);
   second->getValues()[1].value = roll();
   EXPECT_FALSE(first->establishEquivalenceMapping(*second, info).has_value());
}

TEST_F(MapTest, JsonRoundTrip) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* c = scan->column(0);
   auto plan = map(std::move(scan), list(std::make_unique<BinaryExpression>(ref(c), integer(1), addFunction), integer(5)));
   std::string text = planText(*plan);
   // Pins the beginning of a column in the text, which the comparison of two written plans alone
   // would not notice changing.
   EXPECT_NE(text.find(R"("values": [{"iu": [)"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::Map);
   auto& readMap = static_cast<Map&>(*read);
   ASSERT_EQ(readMap.getValues().size(), 2u);
   EXPECT_EQ(readMap.getValues()[0].value->getKind(), ExpressionKind::BinaryFunction);
   EXPECT_EQ(planText(*read), text);

   // A column must be an object and the list of values must be present; a plain number or a
   // missing field ends in a JSONException. Each text gets a new reader, so no state of an earlier
   // read takes part.
   PlanReader another(nullptr);
   EXPECT_THROW(another.readPlan(R"({"operator":"map","input":null,"values":[3]})"), JSONException);
   PlanReader third(nullptr);
   EXPECT_THROW(third.readPlan(R"({"operator":"map","input":null})"), JSONException);
}

TEST_F(MapTest, UnnestingRepointsColumnsToTheReplacementsOfTheInput) {
   Schema schema("map_unnesting_database");
   const Type oidType(TypeTag::Oid, false);
   IU outerIU(oidType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   auto table = std::make_unique<VirtualTable>(&schema, 3, "pg_class", std::vector<std::string>{"oid"}, std::vector<Type>{oidType});
   // Taken before the table moves into the plan; the IU itself stays where it is.
   const IU* oid = table->getValues()[0].iu.get();
   // The selection above recorded outer = oid.
   info.addEquivalences(Comparison(ref(&outerIU), ref(oid), Comparison::Mode::Equal, nullptr));
   std::unique_ptr<Operator> plan = map(std::move(table), list(ref(&outerIU)));
   // The column's value refers to outerIU, which the table does not produce, so the Map has to
   // take the replacement known to info.
   plan->unnest(info, plan);
   EXPECT_EQ(info.getReplacement(&outerIU), oid);
   EXPECT_EQ(static_cast<const IURef&>(*asMap(plan).getValues()[0].value).getIU(), oid);
}

}
}
