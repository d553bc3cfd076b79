// Tests of NULLIF, COALESCE, GREATEST and LEAST: NULL semantics, simplification, estimates, identity and JSON.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cmath>
#include <limits>

namespace norda::algebra::test {
namespace {

using Arguments = CaseExpression::Arguments;

// Arguments are passed by value and moved in from left to right, since unique_ptr rules out an
// initializer list. The order counts for COALESCE, which returns the first value that is not NULL,
// and for NULLIF-like comparisons of trees with sameTree.
template <class... E>
Arguments args(E... elements) {
   Arguments result;
   (result.push_back(std::move(elements)), ...);
   return result;
}

std::unique_ptr<Expression> nullIf(std::unique_ptr<Expression> a, std::unique_ptr<Expression> b) {
   return std::make_unique<CaseExpression::NullIf>(std::move(a), std::move(b), nullptr);
}
std::unique_ptr<Expression> coalesce(Arguments arguments) { return std::make_unique<CaseExpression::Coalesce>(std::move(arguments)); }
// The two flags are both bool, so swapping them compiles without a warning: propagateNull comes
// first, propagateNaN second. With both false, NULL arguments are skipped. The null pointer before
// them is the collation.
std::unique_ptr<Expression> greatest(Arguments arguments, bool propagateNull = false, bool propagateNaN = false) {
   return std::make_unique<CaseExpression::Greatest>(std::move(arguments), nullptr, propagateNull, propagateNaN);
}
std::unique_ptr<Expression> least(Arguments arguments, bool propagateNull = false, bool propagateNaN = false) {
   return std::make_unique<CaseExpression::Least>(std::move(arguments), nullptr, propagateNull, propagateNaN);
}

const Type doubleType(TypeTag::Double, true);
std::unique_ptr<Expression> real(double value) { return Const::create(SqlValue::fromDouble(value, doubleType)); }
// A value whose evaluation raises: shows that an argument is never computed.
std::unique_ptr<Expression> failing(Type type) {
   return std::make_unique<ErrorExpression>(type, RuntimeException(makeSqlstate("22012"), LocalizedString("norda/test", "division by zero")));
}

class CaseShorthandsTest : public ExpressionTest {
   protected:
   // The difference in nullability matters: NULLIF of column with itself can be folded, while the
   // same call over x is kept.
   IU x{nullableInteger}, y{nullableInteger}, column{integerType};
};

TEST_F(CaseShorthandsTest, NullIfEvaluation) {
   EXPECT_EQ(nullIf(number(3), number(4))->evaluate().getIntegerValue(integerType), 3);
   EXPECT_TRUE(nullIf(number(3), number(3))->evaluate().isNull());
   // Comparing 3 with NULL is not true, so the first argument is returned. Only a true comparison
   // turns it into NULL.
   EXPECT_EQ(nullIf(number(3), nullOf(integerType))->evaluate().getIntegerValue(integerType), 3);
   EXPECT_TRUE(nullIf(nullOf(integerType), number(3))->evaluate().isNull());
   // Both arguments are constants without NULL, yet the type is nullable, because equal arguments
   // give NULL.
   EXPECT_TRUE(nullIf(number(3), number(4))->getType().isNullable());
}

TEST_F(CaseShorthandsTest, NullIfSimplification) {
   struct Case {
      std::unique_ptr<Expression> input;
      std::unique_ptr<Expression> expected;
   };
   // When the comparison can be decided as not true, the first argument remains, wrapped in a cast
   // to the nullable type of NULLIF; dropping the call without the cast could change the type seen
   // by the parent. For example NULLIF(3, 4) becomes a cast of 3, and NULLIF(3, 3) a NULL
   // constant.
   Case cases[] = {
      {nullIf(ref(x), nullOf(integerType)), std::make_unique<Cast>(ref(x), nullableInteger, Cast::Mode::Trap)},
      {nullIf(nullOf(integerType), ref(x)), nullOf(integerType)},
      {nullIf(number(3), number(3)), nullOf(integerType)},
      {nullIf(number(3), number(4)), std::make_unique<Cast>(number(3), nullableInteger, Cast::Mode::Trap)},
      {nullIf(ref(column), ref(column)), nullOf(integerType)},
      // A nullable value may be NULL, which NULLIF returns as it is.
      {nullIf(ref(x), ref(x)), nullIf(ref(x), ref(x))},
      // Two calls of a volatile function may give different values.
      {nullIf(volatileCall(integerType), volatileCall(integerType)), nullIf(volatileCall(integerType), volatileCall(integerType))},
   };
   for (Case& c : cases) {
      // The text is taken before the pass, which may replace the node held by c.input.
      std::string before = expressionText(*c.input);
      optimizeIn(c.input, OptimizerPass::Unnesting);
      // For the volatile calls just the kind is checked: the NULLIF must still be there, and the
      // expected tree is not compared.
      if (c.input->isVolatile())
         EXPECT_EQ(c.input->getKind(), ExpressionKind::NullIf) << before;
      else
         EXPECT_TRUE(sameTree(*c.input, *c.expected)) << before << " became " << expressionText(*c.input);
   }
}

TEST_F(CaseShorthandsTest, NullIfComparesWithNullAlsoInAFilter) {
   // NULLIF(b, NULL) is b, while NULLIF(b, FALSE) is NULL for a FALSE b: the second argument is no condition.
   IU b{Type(TypeTag::Bool, true)};
   auto node = nullIf(ref(b), Const::createNullBool());
   // The last argument asks for the filter context, in which NULL and FALSE both reject a row and
   // one may stand for the other.
   optimizeIn(node, OptimizerPass::Unnesting, true);
   // The cast proves that the second argument was still NULL when NULLIF was simplified. Had it
   // been turned into FALSE, the comparison with b would have remained.
   EXPECT_EQ(node->getKind(), ExpressionKind::Cast) << expressionText(*node);
}

TEST_F(CaseShorthandsTest, CoalesceEvaluation) {
   // The search stops at 2, so the third argument, which would raise, is not evaluated.
   EXPECT_EQ(coalesce(args(nullOf(integerType), number(2), failing(integerType)))->evaluate().getIntegerValue(integerType), 2);
   SqlValue none = coalesce(args(nullOf(integerType), nullOf(integerType)))->evaluate();
   EXPECT_TRUE(none.isNull());
   // One nullable argument is enough to make the type nullable, even with a constant after it that
   // is not NULL.
   EXPECT_EQ(coalesce(args(ref(x), number(1)))->getType(), nullableInteger);
}

TEST_F(CaseShorthandsTest, CoalesceDropsRepeatedArgumentsInTheFirstPass) {
   // The pass changes the tree in place, so each use needs a new one.
   auto repeated = [&] { return coalesce(args(ref(x), ref(y), ref(x), ref(y))); };
   auto later = repeated();
   optimizeIn(later, OptimizerPass::PredicatePushdown);
   EXPECT_TRUE(sameTree(*later, *repeated()));
   auto first = repeated();
   optimizeIn(first, OptimizerPass::Unnesting);
   // The first occurrence of each argument stays in its place. A repeated x is reached only after
   // x was found NULL, so it cannot add a value.
   EXPECT_TRUE(sameTree(*first, *coalesce(args(ref(x), ref(y))))) << expressionText(*first);
   auto single = coalesce(args(ref(x), ref(x)));
   optimizeIn(single, OptimizerPass::Unnesting);
   // With one argument left the call itself disappears and x takes its place.
   EXPECT_TRUE(sameTree(*single, *ref(x)));
   auto volatiles = coalesce(args(volatileCall(nullableInteger), volatileCall(nullableInteger)));
   optimizeIn(volatiles, OptimizerPass::Unnesting);
   // The second call may return a value where the first gave NULL, so both have to stay.
   EXPECT_EQ(static_cast<CaseExpression::Coalesce&>(*volatiles).getArguments().size(), 2u);
}

TEST_F(CaseShorthandsTest, GreatestAndLeastNullRules) {
   struct Case {
      std::unique_ptr<Expression> node;
      int64_t expected; // -1 for NULL
   };
   // The arguments have one common type, nullable since one of them is NULL.
   auto value = [](int64_t v) { return Const::create(SqlValue::fromInteger(v, nullableInteger)); };
   // Without propagateNull a NULL is ignored, so GREATEST(1, NULL, 3) is 3; with it, a single NULL
   // makes the result NULL. When all arguments are NULL nothing is left to choose from, and the
   // result is NULL even without the flag.
   Case cases[] = {
      {greatest(args(value(1), nullOf(integerType), value(3))), 3},
      {greatest(args(value(1), nullOf(integerType), value(3)), true), -1},
      {greatest(args(nullOf(integerType), value(2))), 2},
      {least(args(value(3), nullOf(integerType), value(1))), 1},
      {least(args(value(3), nullOf(integerType), value(1)), true), -1},
      {least(args(nullOf(integerType), nullOf(integerType))), -1},
   };
   for (Case& c : cases) {
      SqlValue value = c.node->evaluate();
      // The marker -1 works because no row expects a negative number.
      if (c.expected < 0)
         EXPECT_TRUE(value.isNull()) << expressionText(*c.node);
      else
         EXPECT_EQ(value.getIntegerValue(integerType), c.expected) << expressionText(*c.node);
   }
}

TEST_F(CaseShorthandsTest, CallsOverConstantsBecomeTheirValue) {
   std::unique_ptr<Expression> nodes[] = {greatest(args(number(1), number(3), number(2))), least(args(number(4), number(2))),
      coalesce(args(nullOf(integerType), number(6)))};
   const int64_t values[] = {3, 2, 6};
   for (size_t i = 0; i < std::size(nodes); ++i) {
      optimizeIn(nodes[i], OptimizerPass::PredicatePushdown);
      // Without the check of the kind, a call that was not folded would pass too, since it
      // evaluates to the same number.
      ASSERT_EQ(nodes[i]->getKind(), ExpressionKind::Const) << expressionText(*nodes[i]);
      EXPECT_EQ(nodes[i]->evaluate().getIntegerValue(integerType), values[i]);
   }
   // A column among the arguments keeps the call.
   auto withColumn = greatest(args(number(1), ref(x)));
   optimizeIn(withColumn, OptimizerPass::PredicatePushdown);
   EXPECT_EQ(withColumn->getKind(), ExpressionKind::Greatest);
}

TEST_F(CaseShorthandsTest, GreatestAndLeastNaNRules) {
   double nan = std::numeric_limits<double>::quiet_NaN();
   // NaN is not equal to itself, so isnan is used in place of EXPECT_EQ.
   EXPECT_TRUE(std::isnan(greatest(args(real(1), real(nan), real(2)), false, true)->evaluate().getDoubleValue()));
   // Without propagation NaN is the greatest value, wherever it stands.
   EXPECT_TRUE(std::isnan(greatest(args(real(1), real(nan), real(2)))->evaluate().getDoubleValue()));
   // NaN as the first argument is a case of its own: an ordinary comparison with NaN is false, so
   // a plain running maximum or minimum could get stuck on it or lose it depending on its
   // position.
   EXPECT_TRUE(std::isnan(greatest(args(real(nan), real(2)))->evaluate().getDoubleValue()));
   // As the greatest value NaN loses to any number in LEAST, so 0.5 is the result here and also
   // when NaN comes first.
   EXPECT_EQ(least(args(real(1), real(nan), real(0.5)))->evaluate().getDoubleValue(), 0.5);
   EXPECT_EQ(least(args(real(nan), real(0.5)))->evaluate().getDoubleValue(), 0.5);
}

TEST_F(CaseShorthandsTest, GreatestAndLeastGiveNoArgumentTheFilterContext) {
   // GREATEST(b, NULL) is NULL for a TRUE b, GREATEST(b, FALSE) is TRUE: the last argument is no condition.
   IU b{Type(TypeTag::Bool, true)};
   for (bool isLeast : {false, true}) {
      // With propagateNull set, a NULL argument decides the result. Turning it into FALSE would
      // make GREATEST(TRUE, NULL) TRUE and let a row through that the filter must reject.
      auto node = isLeast ? least(args(ref(b), Const::createNullBool()), true) : greatest(args(ref(b), Const::createNullBool()), true);
      optimizeIn(node, OptimizerPass::PredicatePushdown, true);
      // GREATEST and LEAST share this base, so one cast serves both, provided the pass has kept
      // the call.
      auto& arguments = static_cast<CaseExpression::ImplicitConditionExpression&>(*node).getArguments();
      EXPECT_TRUE(arguments[1]->evaluate().isNull());
   }
   // COALESCE returns its last argument only when every other one is NULL, so there it may be a condition.
   auto node = coalesce(args(ref(b), Const::createNullBool()));
   optimizeIn(node, OptimizerPass::PredicatePushdown, true);
   // If b is NULL the result is the last argument, and a filter rejects the row for NULL as for
   // FALSE. The constant may therefore be replaced, and it is no longer NULL.
   EXPECT_FALSE(static_cast<CaseExpression::Coalesce&>(*node).getArguments()[1]->evaluate().isNull());
}

TEST_F(CaseShorthandsTest, IdentityAndEstimates) {
   NonCachingExpressionAnalysisContext context;
   // The nodes differ in propagateNaN alone. equals has to see the flag because the results can
   // differ, while the hash may leave it out at the cost of a collision.
   auto a = greatest(args(ref(x), ref(y)), false, false), b = greatest(args(ref(x), ref(y)), false, true);
   EXPECT_FALSE(context.equals(*a, *b));
   EXPECT_EQ(context.hash(*a), context.hash(*b));
   EXPECT_TRUE(context.equals(*a, *a->clone()));
   EXPECT_FALSE(context.equals(*a, *least(args(ref(x), ref(y)))));
   // NULLIF is not symmetric: for x = 1 and y = 2 one order gives 1, the other 2.
   EXPECT_FALSE(context.equals(*nullIf(ref(x), ref(y)), *nullIf(ref(y), ref(x))));
   // The counts differ so that the estimates can be told apart: COALESCE gives 10 * (8 / 4) = 20,
   // and NULLIF keeps the 10 of its first argument.
   x.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10));
   y.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(8));
   // Correlated domains: the larger count, the smaller one divided by 4.
   EXPECT_DOUBLE_EQ(coalesce(args(ref(x), ref(y)))->getValueDistribution()->getDistinctCount(), 20.0);
   EXPECT_DOUBLE_EQ(nullIf(ref(x), ref(y))->getValueDistribution()->getDistinctCount(), 10.0);
}

TEST_F(CaseShorthandsTest, PlanRoundTrips) {
   auto build = [](int which) {
      // The number is captured by value, because the returned lambda outlives the parameter of
      // build.
      return [which](const std::vector<const IU*>& ius) -> std::unique_ptr<Expression> {
         switch (which) {
            case 0: return nullIf(std::make_unique<IURef>(ius[0]), number(1));
            case 1: return coalesce(args(std::make_unique<IURef>(ius[0]), number(1)));
            // The flags get different values, so writing or reading them in the wrong order would
            // show.
            case 2: return greatest(args(std::make_unique<IURef>(ius[0]), number(1)), true, false);
            default: return least(args(std::make_unique<IURef>(ius[0]), number(1)));
         }
      };
   };
   // The entries follow the numbers in the switch above. Each is a fragment to be found in the
   // written plan; the one for GREATEST covers the flags at its end, the others the beginning.
   const char* expected[] = {
      R"({"expression": "nullif", "value": {"expression": "iuref", "iu": "v"}, "valueForComparison": )",
      R"({"expression": "coalesce", "value": [{"expression": "iuref", "iu": "v"}, )",
      R"("propagateNull": true, "propagateNaN": false})",
      R"({"expression": "least", "value": [)",
   };
   for (int which = 0; which < 4; ++which) {
      std::string text = expectPlanRoundTrip({nullableInteger}, build(which));
      EXPECT_NE(text.find(expected[which]), std::string::npos) << text;
   }
   PlanReader reader(nullptr);
   // COALESCE needs at least one argument, since an empty list gives neither a value nor a type.
   EXPECT_THROW(reader.readExpressionDocument(R"({"expression": "coalesce", "value": []})"), JSONException);
   // GREATEST with a single argument is refused by the reader, although the constant in it is well
   // formed.
   EXPECT_THROW(reader.readExpressionDocument(R"({"expression": "greatest", "value": [{"expression": "const", "value": {"type": ["Integer"], "value": 1}}]})"),
                JSONException);
}

}
}
