// Tests of user-defined function calls: never folded, volatility from the function alone, equality by function, JSON with the schema reference.
#include "TestOperators.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, false);
constexpr uint32_t absFunction = 0, addFunction = 79;

class UDFExpressionTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      // The plans read below contain "map" operators, which the reader can build only once their
      // factory is registered.
      registerTestOperators();
      // The ids come from the schema in order of insertion. JsonRoundTrip expects 0 for "twice"
      // and 1 for "dice" in its text, so keep these two calls in this order.
      immutableId = schema.addFunction({"twice", {"", integerType, "", {}}, {}, FunctionBehavior::Immutable, false});
      volatileId = schema.addFunction({"dice", {"", integerType, "", {}}, {}, FunctionBehavior::Volatile, false});
   }

   // A null argument makes a call without arguments. Behavior and name are taken as passed and not
   // looked up, so a test may call a function as Stable that was added as Immutable. The call
   // points to the fixture's schema and must not outlive it.
   std::unique_ptr<UDFExpression> call(uint32_t id, FunctionBehavior behavior, std::unique_ptr<Expression> argument, std::string name = "f") {
      UDFExpression::Arguments arguments;
      if (argument) arguments.push_back(std::move(argument));
      return std::make_unique<UDFExpression>(&schema, id, std::move(name), std::move(arguments), integerType, behavior);
   }
   static std::unique_ptr<Expression> integer(int64_t v) { return Const::create(SqlValue::fromInteger(v, integerType)); }

   // The name is repeated in the JSON texts below, and the reader uses it to find this object
   // again, so change them together.
   Schema schema{"udf_test_database"};
   uint32_t immutableId = 0, volatileId = 0;
};

TEST_F(UDFExpressionTest, CallStaysACallAndItsArgumentsFold) {
   std::unique_ptr<Expression> e = call(immutableId, FunctionBehavior::Immutable, std::make_unique<BinaryExpression>(integer(1), integer(2), addFunction));
   // The expression is passed along with its own slot, through which an optimization could replace
   // it. The call must still be there afterwards, while its argument 1 + 2 has become a constant.
   e->optimize(OptimizerPass::Reordering, e, false, {});
   ASSERT_EQ(e->getKind(), ExpressionKind::UDF);
   EXPECT_FALSE(e->isConstant());
   EXPECT_TRUE(e->canThrow());
   EXPECT_EQ(static_cast<UDFExpression&>(*e).getArguments()[0]->getKind(), ExpressionKind::Const);
   try {
      // Evaluating the call at compile time has to raise XX000. FAIL catches the case where it
      // returns a value.
      e->evaluate();
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("XX000"));
   }
}

TEST_F(UDFExpressionTest, VolatilityComesFromTheFunctionAlone) {
   EXPECT_TRUE(call(volatileId, FunctionBehavior::Volatile, integer(1))->isVolatile());
   // A stable call over a volatile one is not volatile itself. Built-in calls differ: in the next
   // test a volatile operand makes them unequal.
   auto stableOverVolatile = call(immutableId, FunctionBehavior::Stable, call(volatileId, FunctionBehavior::Volatile, nullptr));
   EXPECT_FALSE(stableOverVolatile->isVolatile());
}

TEST_F(UDFExpressionTest, VolatileCallsAreNeverEqual) {
   // Each use builds a new call, so the comparisons are between separate objects with the same
   // function and no arguments.
   auto dice = [&] { return call(volatileId, FunctionBehavior::Volatile, nullptr); };
   EXPECT_FALSE(Expression::analyzeWithoutCache(*dice(), *dice()));
   // The volatility of an operand makes the enclosing built-in calls unequal too.
   EXPECT_FALSE(Expression::analyzeWithoutCache(*std::make_unique<UnaryExpression>(dice(), absFunction), *std::make_unique<UnaryExpression>(dice(), absFunction)));
   EXPECT_FALSE(Expression::analyzeWithoutCache(*std::make_unique<BinaryExpression>(dice(), integer(1), addFunction),
                                                *std::make_unique<BinaryExpression>(dice(), integer(1), addFunction)));
   auto twice = [&](int64_t v) { return call(immutableId, FunctionBehavior::Immutable, integer(v)); };
   // Calls that are equal must also hash alike, or a hash lookup would miss the match. A different
   // argument value is enough to make them unequal.
   EXPECT_TRUE(Expression::analyzeWithoutCache(*twice(1), *twice(1)));
   EXPECT_EQ(Expression::hashWithoutCache(*twice(1)), Expression::hashWithoutCache(*twice(1)));
   EXPECT_FALSE(Expression::analyzeWithoutCache(*twice(1), *twice(2)));
   // The function's identity decides, not the name text.
   EXPECT_TRUE(Expression::analyzeWithoutCache(*call(immutableId, FunctionBehavior::Immutable, integer(1), "a"), *call(immutableId, FunctionBehavior::Immutable, integer(1), "b")));
   // SetUp adds no function under this id. The comparison goes by the number, so the same name and
   // argument do not help.
   EXPECT_FALSE(Expression::analyzeWithoutCache(*call(immutableId, FunctionBehavior::Immutable, integer(1), "a"), *call(immutableId + 5, FunctionBehavior::Immutable, integer(1), "a")));
}

TEST_F(UDFExpressionTest, JsonRoundTrip) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   // Taken before the scan moves into the map. The IU itself does not move, so the reference built
   // from it stays valid.
   const IU* column = scan->column(0);
   TestMap map(std::move(scan));
   map.add(call(immutableId, FunctionBehavior::Stable, std::make_unique<IURef>(column), "twice"));
   // Covers the smallest call: no arguments and an empty name. The text expected below has no
   // "name" entry for it, and reading it back must give the empty name again.
   map.add(call(volatileId, FunctionBehavior::Volatile, nullptr, ""));
   std::string text = planText(map);
   EXPECT_NE(text.find(R"("expression": "udf", "functionId": 0, "schema": "udf_test_database", "name": "twice", "behavior": "stable", "arguments": [)"),
             std::string::npos)
      << text;
   EXPECT_NE(text.find(R"("functionId": 1, "schema": "udf_test_database", "behavior": "volatile", "arguments": [])"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   auto& read = static_cast<UDFExpression&>(*static_cast<TestMap&>(*plan).expressions[0]);
   // Compares addresses: the reader has to find the existing schema by its name, not create
   // another with the same one.
   EXPECT_EQ(read.getSchema(), &schema);
   EXPECT_EQ(read.getName(), "twice");
   EXPECT_EQ(read.getBehavior(), FunctionBehavior::Stable);
   EXPECT_EQ(read.getType(), integerType);
   EXPECT_EQ(static_cast<UDFExpression&>(*static_cast<TestMap&>(*plan).expressions[1]).getName(), "");
   // Writing the plan that was read must reproduce the text exactly, which also covers fields not
   // checked one by one above.
   EXPECT_EQ(planText(*plan), text);
}

TEST_F(UDFExpressionTest, MalformedCallsAreRefused) {
   struct Case {
      const char* body;
      const char* message;
   };
   const Case cases[] = {
      {R"("functionId":0,"schema":"udf_test_database","behavior":"sometimes","arguments":[],"type":["Integer"])", "unknown enum value 'sometimes'"},
      {R"("functionId":0,"schema":"udf_test_database","arguments":[],"type":["Integer"])", "The required key 'behavior' is missing"},
   };
   for (const Case& c : cases) {
      PlanReader reader(nullptr);
      // Puts the body into a map without input whose only value is the call, so an error comes
      // from reading that call. Each case gets a reader of its own.
      std::string text = std::string(R"({"operator":"map","input":null,"values":[{"expression":"udf",)") + c.body + R"(}],"computed":[]})";
      try {
         reader.readPlan(text);
         ADD_FAILURE() << c.body;
      } catch (const JSONException& error) {
         // Looks for the expected words anywhere in the error, since the full message may say more
         // than that.
         EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      }
   }
   PlanReader reader(nullptr);
   try {
      // This JSON is well formed and complete but names a schema that does not exist. It therefore
      // raises a RuntimeException with 3F000 and not the JSONException of the cases above.
      reader.readPlan(R"({"operator":"map","input":null,"values":[{"expression":"udf","functionId":0,"schema":"nosuch","behavior":"stable","arguments":[],"type":["Integer"]}],"computed":[]})");
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("3F000"));
   }
}

}
}
