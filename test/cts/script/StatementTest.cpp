// Tests of the statement tree of function bodies: whether a body always exits, the behaviour bits of
// the user-defined functions it calls at any depth, the check of a body against its function's
// result and volatility, and the hand-over of a single returned expression.
#include "cts/script/Statement.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

using script::Statement;
using StatementPtr = std::unique_ptr<Statement>;

const Type nullableInteger(TypeTag::Integer, true);

// A typed NULL is enough, since the tests ask only whether an expression is there and which
// functions it calls, never for its value.
std::unique_ptr<algebra::Expression> constant() { return algebra::Const::createNull(nullableInteger); }

// A call of a user-defined function of that volatility, around the given arguments.
std::unique_ptr<algebra::Expression> call(FunctionBehavior behavior, std::unique_ptr<algebra::Expression> argument = nullptr) {
   // The optional argument lets calls be nested, as in an immutable call around a stable one.
   // Without it the call has no arguments.
   algebra::UDFExpression::Arguments arguments;
   if (argument) arguments.push_back(std::move(argument));
   // The volatility is handed to the expression directly, so no function has to exist in a catalog
   // for these tests.
   return std::make_unique<algebra::UDFExpression>(nullptr, 1, "g", std::move(arguments), nullableInteger, behavior);
}

// A null value stands for a return without an expression.
StatementPtr returning(std::unique_ptr<algebra::Expression> value) { return std::make_unique<Statement::Return>(std::move(value)); }

StatementPtr block(std::vector<StatementPtr> statements) { return std::make_unique<Statement::Block>(std::move(statements)); }

// The statements are taken as separate arguments and moved in one by one, because a vector cannot
// take move-only pointers out of an initializer list.
template <typename... T>
std::vector<StatementPtr> statements(T... each) {
   std::vector<StatementPtr> result;
   (result.push_back(std::move(each)), ...);
   return result;
}

UDFFunctionInterface function(Type result, FunctionBehavior behavior, bool table = false) {
   UDFFunctionInterface interface{"f", {"", result, "", {}}, {}, behavior, false};
   // An entry in the result type is what makes the function return a table; the scalar result type
   // passed beside it does not decide that.
   if (table) interface.resultType.entries.push_back({"x", nullableInteger});
   return interface;
}

TEST(StatementTest, BodiesAreCheckedAgainstTheirFunction) {
   const std::string endReached = "control flow reaches end of non-void function";
   const std::string volatileCall = "volatile functions can only be called from VOLATILE functions";
   const std::string stableCall = "stable functions can only be called from STABLE or VOLATILE functions";
   const Type none(TypeTag::Void, true);
   struct Case {
      const char* what;
      StatementPtr body;
      UDFFunctionInterface interface;
      std::string message;
      uint32_t behavior;
   };
   // Only the scalar function is refused for an empty body; void and table functions may run off
   // their end. In the nested case the immutable outer call adds no bit and the stable argument
   // adds its own, so the whole body counts as calling a stable function. The last number is
   // expected even where the check refuses the body.
   Case cases[] = {
      {"empty body of a scalar function", block({}), function(nullableInteger, FunctionBehavior::Immutable), endReached, 0},
      {"empty body of a void function", block({}), function(none, FunctionBehavior::Immutable), "", 0},
      {"empty body of a table function", block({}), function(Type(), FunctionBehavior::Immutable, true), "", 0},
      {"a return ends the block", block(statements(returning(constant()))), function(nullableInteger, FunctionBehavior::Immutable), "", 0},
      {"volatile call in an immutable function", returning(call(FunctionBehavior::Volatile)),
         function(nullableInteger, FunctionBehavior::Immutable), volatileCall, Statement::CallsVolatileFunction},
      {"volatile call in a stable function", returning(call(FunctionBehavior::Volatile)), function(nullableInteger, FunctionBehavior::Stable),
         volatileCall, Statement::CallsVolatileFunction},
      {"volatile call in a volatile function", returning(call(FunctionBehavior::Volatile)),
         function(nullableInteger, FunctionBehavior::Volatile), "", Statement::CallsVolatileFunction},
      {"stable call nested in an immutable call", returning(call(FunctionBehavior::Immutable, call(FunctionBehavior::Stable))),
         function(nullableInteger, FunctionBehavior::Immutable), stableCall, Statement::CallsStableFunction},
      {"stable call in a stable function", returning(call(FunctionBehavior::Stable)), function(nullableInteger, FunctionBehavior::Stable), "",
         Statement::CallsStableFunction},
      {"immutable call adds nothing", returning(call(FunctionBehavior::Immutable)), function(nullableInteger, FunctionBehavior::Immutable),
         "", 0},
   };
   // Each case owns its statement tree through a unique pointer, so the cases are visited by
   // reference and cannot be copied.
   for (Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The bits depend on the body alone: a volatile call gives the same bit whatever the
      // function declares.
      EXPECT_EQ(c.body->getBehavior(), c.behavior);
      // The inner comparison is reached only if the check returns normally. For a refused body the
      // exception leaves first, and the message and state below are what is tested.
      test::Failure failure = test::failureOf([&] { EXPECT_EQ(c.body->checkBehavior(c.interface), c.behavior); });
      EXPECT_EQ(failure.message, c.message);
      EXPECT_EQ(failure.state, c.message.empty() ? "" : "42P13");
   }
}

TEST(StatementTest, ExitsAndScopesCombineOverABlock) {
   StatementPtr empty = block({});
   EXPECT_FALSE(empty->alwaysExits());
   EXPECT_EQ(empty->getExitScope(), Statement::ExitScope::None);
   // The first inner block is empty and the second one returns. One statement that always exits is
   // enough for the enclosing block, and the function scope of the return is passed up through
   // both levels.
   StatementPtr nested = block(statements(block({}), block(statements(returning(nullptr)))));
   EXPECT_TRUE(nested->alwaysExits());
   EXPECT_EQ(nested->getExitScope(), Statement::ExitScope::Function);
   EXPECT_EQ(nested->getKind(), Statement::BlockKind);
}

TEST(StatementTest, OnlyASingleReturnHandsOverItsExpressionAndOnlyOnce) {
   StatementPtr single = block(statements(returning(constant())));
   // The first call moves the expression out of the tree, so the second finds nothing and gives
   // null. A caller must keep what it receives.
   EXPECT_NE(single->releaseInlineExpression(), nullptr);
   EXPECT_EQ(single->releaseInlineExpression(), nullptr);
   // The second return could never run, yet the body still counts as two statements and hands
   // nothing over.
   StatementPtr two = block(statements(returning(constant()), returning(constant())));
   EXPECT_EQ(two->releaseInlineExpression(), nullptr);
   EXPECT_EQ(block({})->releaseInlineExpression(), nullptr);
   // A return without a value gives the same null as a body of the wrong form, so null does not
   // tell a caller which of the two it met.
   EXPECT_EQ(returning(nullptr)->releaseInlineExpression(), nullptr);
}

}
}
