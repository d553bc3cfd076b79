// Tests of error expressions: raising on every evaluation, identity equality, the JSON form of the error, and folding into them.
#include "TestOperators.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Checks how an expression that stands for an error behaves. One SQLSTATE, 22012, is built by the
// fixture and followed through evaluation, cloning, the plan text and the optimizer. Plans are
// written, read back by a fresh reader and written again, so text equality proves the round trip.
// The fixture marks the stack base and registers the test operators before each test, which the
// plan reader and the tree walks rely on.
const Type integerType(TypeTag::Integer, false);

// Turns the outcome of an evaluation into a string that can be compared: the state of the raised
// error, or "none" if evaluation returns normally. An exception of another type passes through to
// the test.
std::string raisedState(const Expression& expression) {
   try {
      expression.evaluate();
   } catch (const RuntimeException& e) {
      return toString(e.state);
   }
   return "none";
}

class ErrorExpressionTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   static RuntimeException divisionByZero() {
      return RuntimeException(makeSqlstate("22012"), LocalizedString("norda/test", "division by zero"));
   }
   static std::unique_ptr<Operator> readBack(const std::string& plan) {
      PlanReader reader(nullptr);
      return reader.readPlan(plan);
   }
};

TEST_F(ErrorExpressionTest, RaisesOnEveryEvaluationAndEqualsNothing) {
   ErrorExpression error(integerType, divisionByZero());
   EXPECT_EQ(raisedState(error), "22012");
   EXPECT_EQ(raisedState(error), "22012");
   auto copy = error.clone();
   NonCachingExpressionAnalysisContext context;
   EXPECT_FALSE(context.equals(error, *copy));
   EXPECT_FALSE(context.equals(error, error));
   // The context has just denied that the error equals itself, so this result has to come from the
   // identity of the two pointers and not from a comparison.
   EXPECT_TRUE(Expression::analyzeOptionalChild(&error, &error, context));
   EXPECT_NE(context.hash(error), context.hash(*copy));
   EXPECT_EQ(copy->getType(), integerType);
}

TEST_F(ErrorExpressionTest, ConstructorsKeepTheGivenErrorOrTheReadersDefault) {
   RuntimeException given = divisionByZero();
   // The argument "0" fills {0}, so the untranslated text reads "the divisor was 0".
   given.detail = LocalizedString("norda/test", "the divisor was {0}", "0");
   given.hint = LocalizedString("norda/test", "check the divisor");
   // A copy taken before construction shows afterwards that the constructor left the caller's
   // error unchanged.
   const RuntimeException before = given;
   ErrorExpression error(integerType, given);
   EXPECT_EQ(error.getType(), integerType);
   EXPECT_TRUE(error.getException() == given);
   EXPECT_STREQ(error.getException().detail.original(), "the divisor was 0");
   EXPECT_STREQ(error.getException().hint.original(), "check the divisor");
   EXPECT_TRUE(given == before);

   ErrorExpression unread;
   EXPECT_EQ(unread.getType().getBasicType(), BasicType::Void);
   EXPECT_EQ(toString(unread.getException().state), "HY000");
   EXPECT_TRUE(unread.getException().message.empty());
}

TEST_F(ErrorExpressionTest, JSONKeepsStateAndTexts) {
   TestMap map(std::make_unique<TestScan>(std::vector<Type>{}));
   map.add(std::make_unique<ErrorExpression>(integerType, divisionByZero()));
   std::string text = planText(map);
   EXPECT_NE(text.find(R"("exception": {"code": "22012", "message": {"original": "division by zero", "translation": "division by zero"}, "detail": null, "hint": null})"),
             std::string::npos)
      << text;
   auto plan = readBack(text);
   EXPECT_EQ(planText(*plan), text);
   auto& read = static_cast<ErrorExpression&>(*static_cast<TestMap&>(*plan).expressions[0]);
   EXPECT_EQ(toString(read.getException().state), "22012");
   EXPECT_STREQ(read.getException().message.original(), "division by zero");
   EXPECT_EQ(read.getType(), integerType);

   std::string shortCode = text;
   // The 7 replaced characters are the five digits and both quotes. The code is then four
   // characters long, and reading falls back to HY000 instead of failing.
   shortCode.replace(shortCode.find("\"22012\""), 7, "\"2201\"");
   auto shortPlan = readBack(shortCode);
   EXPECT_EQ(toString(static_cast<ErrorExpression&>(*static_cast<TestMap&>(*shortPlan).expressions[0]).getException().state), "HY000");
}

TEST_F(ErrorExpressionTest, ErrorsClimbToTheLargestConstantAroundThem) {
   std::unique_ptr<Expression> comparison =
      std::make_unique<Comparison>(std::make_unique<ErrorExpression>(integerType, divisionByZero()), Const::createInt(1, integerType), Comparison::Mode::Less, nullptr);
   // The slot is passed along with the call, so the comparison can replace itself by the error.
   // The pointer then refers to the new node, which must carry the comparison's Bool type and not
   // the operand's Integer.
   comparison->optimize(OptimizerPass::PredicatePushdown, comparison, true, {});
   ASSERT_EQ(comparison->getKind(), ExpressionKind::Error);
   EXPECT_EQ(comparison->getType(), Type(TypeTag::Bool, false));
   EXPECT_EQ(raisedState(*comparison), "22012");
}

}
}
