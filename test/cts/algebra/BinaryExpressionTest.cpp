// Tests of binary built-in calls: folding through the kernels, errors left for the run time, the trunc rewrite, commutative hashing, idempotence and JSON.
#include "TestOperators.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Builds calls of two-argument functions by number, optimizes or compares them, and checks the
// node that results. The fixture supplies integer columns and constants; its call helper joins
// them, and its optimize helper lets a call be replaced by a constant, an error node or a cast.
// Folding tests therefore check the kind of the replaced node before they evaluate or downcast it.
// Other tests skip optimization and look at hashes, structural equality, value distributions and
// the JSON text of a plan.
const Type smallintType(TypeTag::SmallInt, false);
const Type integerType(TypeTag::Integer, false);
const Type bigintType(TypeTag::BigInt, false);
const Type doubleType(TypeTag::Double, false);
// These numbers go directly to the BinaryExpression constructor, so they must agree with the
// function catalog. The JSON test relies on this, since 79 has to be written as "add" and read
// back as 79.
enum : uint32_t { Add = 79, Div = 88, Int4Larger = 91, Mod = 97, Mul = 98, Sub = 109, Trunc = 123 };

// GoogleTest creates a new fixture object for each test, so a distribution set on one test's
// column does not reach the next test.
class BinaryExpressionTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   IU a{integerType}, b{integerType}, c{integerType};
   IU big{bigintType};
   static std::unique_ptr<Expression> ref(const IU& iu) { return std::make_unique<IURef>(&iu); }
   // No result type is passed: the expression derives it from its operands, which is why the tests
   // can check getType before any optimization. Both operands are moved in, so a caller needing
   // the same operand twice builds it twice.
   static std::unique_ptr<Expression> call(uint32_t function, std::unique_ptr<Expression> left, std::unique_ptr<Expression> right) {
      return std::make_unique<BinaryExpression>(std::move(left), std::move(right), function);
   }
   static std::unique_ptr<Expression> value(int64_t v, Type type = integerType) { return Const::create(SqlValue::fromInteger(v, type)); }
   static std::unique_ptr<Expression> real(double v) { return Const::create(SqlValue::fromDouble(v, doubleType)); }
   // Passes the expression both as the object and as the slot that owns it, so the pass can put
   // another node in its place. After the call, look only at e; a raw pointer to the former node
   // may dangle.
   static void optimize(std::unique_ptr<Expression>& e, bool asPredicate = false) { e->optimize(OptimizerPass::Reordering, e, asPredicate, {}); }
};

TEST_F(BinaryExpressionTest, FoldingTable) {
   struct Case {
      uint32_t function;
      int64_t left, right;
      Type leftType, rightType;
      Type result;
      int64_t expected;
   };
   // Negative operands pin the rounding: -7 / 2 is -3, cut toward zero and not down to -4, and the
   // remainder is then -7 - (-3 * 2) = -1. A negative digit count truncates left of the decimal
   // point, so 1234 with -2 becomes 1200. The smallint and bigint pair must widen to bigint.
   const Case cases[] = {
      {Add, 1, 2, integerType, integerType, integerType, 3},
      {Add, 1, 2, smallintType, bigintType, bigintType, 3},
      {Sub, 1, 2, integerType, integerType, integerType, -1},
      {Mul, -4, 5, integerType, integerType, integerType, -20},
      {Div, 7, 2, integerType, integerType, integerType, 3},
      {Div, -7, 2, integerType, integerType, integerType, -3},
      {Mod, -7, 2, integerType, integerType, integerType, -1},
      {Int4Larger, 3, 9, integerType, integerType, integerType, 9},
      {Trunc, 1234, -2, integerType, integerType, integerType, 1200},
   };
   for (const Case& k : cases) {
      std::unique_ptr<Expression> e = call(k.function, value(k.left, k.leftType), value(k.right, k.rightType));
      EXPECT_EQ(e->getType(), k.result);
      optimize(e);
      // Without this check, a call that was left unfolded could still evaluate to the expected
      // number and hide the missing fold.
      ASSERT_EQ(e->getKind(), ExpressionKind::Const) << k.function;
      EXPECT_EQ(e->evaluate().getIntegerValue(k.result), k.expected) << k.function;
   }
   // The same function number as the integer division must give 3.5 here, not 3: one double
   // operand makes the whole call a double division.
   std::unique_ptr<Expression> mixed = call(Div, value(7), real(2.0));
   EXPECT_EQ(mixed->getType(), doubleType);
   optimize(mixed);
   EXPECT_DOUBLE_EQ(mixed->evaluate().getDoubleValue(), 3.5);
   // Truncation drops digits without rounding: 2.789 to one digit is 2.7, where rounding would
   // give 2.8.
   std::unique_ptr<Expression> cut = call(Trunc, real(2.789), value(1));
   optimize(cut);
   EXPECT_DOUBLE_EQ(cut->evaluate().getDoubleValue(), 2.7);
}

// Optimization itself must not throw, because the failing call may stand where no row ever reaches
// it. The error is kept in a node and raised with its SQLSTATE on evaluation.
TEST_F(BinaryExpressionTest, FoldingErrorsAreRaisedOnlyAtRunTime) {
   struct Case {
      uint32_t function;
      int64_t left, right;
      Sqlstate state;
   };
   // Both 22003 rows miss the integer range by one: INT32_MAX + 1 and INT32_MIN / -1 are each
   // 2147483648, while the largest integer is 2147483647.
   const Case cases[] = {{Div, 1, 0, makeSqlstate("22012")},
                         {Mod, 1, 0, makeSqlstate("22012")},
                         {Add, INT32_MAX, 1, makeSqlstate("22003")},
                         {Div, INT32_MIN, -1, makeSqlstate("22003")}};
   for (const Case& k : cases) {
      std::unique_ptr<Expression> e = call(k.function, value(k.left), value(k.right));
      optimize(e);
      ASSERT_EQ(e->getKind(), ExpressionKind::Error);
      try {
         e->evaluate();
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, k.state);
      }
   }
}

TEST_F(BinaryExpressionTest, NullArgumentFoldsToNull) {
   std::unique_ptr<Expression> e = call(Add, Const::create(SqlValue::makeDefault(integerType.withNullable(true))), value(1));
   optimize(e);
   ASSERT_EQ(e->getKind(), ExpressionKind::Const);
   EXPECT_TRUE(e->evaluate().isNull());
}

// An integer has no fraction, so cutting it to zero digits changes nothing but possibly the type.
// The rewrite needs both facts: a constant digit count of zero and an operand known to hold whole
// numbers.
TEST_F(BinaryExpressionTest, TruncByZeroDigitsOfAnIntegerIsACast) {
   std::unique_ptr<Expression> column = call(Trunc, ref(a), value(0));
   optimize(column);
   ASSERT_EQ(column->getKind(), ExpressionKind::Cast);
   EXPECT_EQ(static_cast<Cast&>(*column).getErrorHandling(), Cast::Mode::KnownSafe);
   EXPECT_EQ(static_cast<Cast&>(*column).getOperand().getKind(), ExpressionKind::IURef);

   // The operand is a double here, but it comes from a bigint column and so is still whole. The
   // result must stay a double, as the call's type was.
   std::unique_ptr<Expression> viaDouble = call(Trunc, std::make_unique<Cast>(ref(big), doubleType, Cast::Mode::Trap), value(0));
   optimize(viaDouble);
   ASSERT_EQ(viaDouble->getKind(), ExpressionKind::Cast);
   EXPECT_EQ(viaDouble->getType(), doubleType);

   std::unique_ptr<Expression> oneDigit = call(Trunc, ref(a), value(1));
   optimize(oneDigit);
   EXPECT_EQ(oneDigit->getKind(), ExpressionKind::BinaryFunction);
   // A NULL digit count must not be mistaken for zero, since a cast would return the column's
   // value where the call yields NULL.
   std::unique_ptr<Expression> nullDigits = call(Trunc, ref(a), Const::create(SqlValue::makeDefault(integerType.withNullable(true))));
   optimize(nullDigits);
   EXPECT_EQ(nullDigits->getKind(), ExpressionKind::BinaryFunction);
   IU real{doubleType};
   std::unique_ptr<Expression> plainDouble = call(Trunc, ref(real), value(0));
   optimize(plainDouble);
   EXPECT_EQ(plainDouble->getKind(), ExpressionKind::BinaryFunction);
}

// Equal expressions must have equal hashes, so operand order and nesting may influence neither.
// Subtraction is the counterexample: a - b and b - a must stay apart.
TEST_F(BinaryExpressionTest, CommutativeCallsCompareAsFlatMultisets) {
   auto left = call(Add, call(Add, ref(a), ref(b)), ref(c));
   auto right = call(Add, ref(c), call(Add, ref(b), ref(a)));
   EXPECT_EQ(Expression::hashWithoutCache(*left), Expression::hashWithoutCache(*right));
   EXPECT_TRUE(Expression::analyzeWithoutCache(*left, *right));
   auto swapped = call(Add, ref(b), ref(a));
   EXPECT_TRUE(Expression::analyzeWithoutCache(*call(Add, ref(a), ref(b)), *swapped));
   auto ab = call(Sub, ref(a), ref(b));
   auto ba = call(Sub, ref(b), ref(a));
   EXPECT_FALSE(Expression::analyzeWithoutCache(*ab, *ba));
   EXPECT_NE(Expression::hashWithoutCache(*ab), Expression::hashWithoutCache(*ba));
   // Both sides use only a and b, but as {a, a, b} and {a, b, b}; comparing them as plain sets
   // would wrongly make them equal.
   EXPECT_FALSE(Expression::analyzeWithoutCache(*call(Add, call(Add, ref(a), ref(a)), ref(b)), *call(Add, call(Add, ref(a), ref(b)), ref(b))));
}

// For the larger of two values a repeated operand adds nothing, so {a, b, b} equals {a, b}. The
// comparison is made in both directions because the nested call may be on either side; a new
// operand c still makes a difference.
TEST_F(BinaryExpressionTest, IdempotentCallsIgnoreRepeatedApplication) {
   auto nested = call(Int4Larger, call(Int4Larger, ref(a), ref(b)), ref(b));
   auto flat = call(Int4Larger, ref(a), ref(b));
   EXPECT_TRUE(Expression::analyzeWithoutCache(*nested, *flat));
   EXPECT_TRUE(Expression::analyzeWithoutCache(*flat, *nested));
   EXPECT_FALSE(Expression::analyzeWithoutCache(*call(Int4Larger, call(Int4Larger, ref(a), ref(b)), ref(c)), *flat));
}

// Adding a constant maps the 40 distinct values of a to 40 results. With two varying columns the
// number of combinations is not known, so no estimate is given.
TEST_F(BinaryExpressionTest, DistributionFollowsTheVaryingArgument) {
   a.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(40));
   auto e = call(Add, ref(a), value(1));
   EXPECT_DOUBLE_EQ(e->getValueDistribution()->getDistinctCount(), 40);
   EXPECT_EQ(call(Add, ref(a), ref(b))->getValueDistribution()->getKind(), ValueDistribution::Kind::Unknown);
}

TEST_F(BinaryExpressionTest, JsonRoundTripAndMissingKey) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   // The column is fetched before the scan is moved into the map, as the local pointer must not be
   // used afterwards.
   const IU* column = scan->column(0);
   TestMap map(std::move(scan));
   map.add(call(Add, std::make_unique<IURef>(column), value(1)));
   std::string text = planText(map);
   EXPECT_NE(text.find(R"({"expression": "add", "left": {"expression": "iuref")"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   auto& read = static_cast<BinaryExpression&>(*static_cast<TestMap&>(*plan).expressions[0]);
   EXPECT_EQ(read.getFunctionId(), Add);
   EXPECT_EQ(read.getType(), integerType);
   // Writing the plan that was read must reproduce the text exactly, which also covers the parts
   // not checked one by one above.
   EXPECT_EQ(planText(*plan), text);

   PlanReader another(nullptr);
   try {
      // The call has a left operand but no right one; the reader must reject it with an error that
      // names the absent key.
      another.readPlan(R"({"operator":"map","input":null,"values":[{"expression":"add","left":{"expression":"const","value":{"type":["Integer"],"value":1}}}],"computed":[]})");
      FAIL() << "no error";
   } catch (const JSONException& error) {
      EXPECT_NE(std::string(error.what()).find("right"), std::string::npos) << error.what();
   }
}

}
}
