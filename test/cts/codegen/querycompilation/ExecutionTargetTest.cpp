// Tests of the execution targets the internal consumers create: their kinds, their query-state members, the
// refusal of parameters without an execution input, and the refusals at compile time.
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"

#include "cts/codegen/querycompilation/CallbackExecutionTarget.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/util/RuntimeException.hpp"
#include "QueryRunSupport.hpp"
#include "rts/statement/Statement.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda::codegen {
namespace {

using ir::test::sqlstateOf;

// The nullable bigint takes two query-state members, its value and its null flag, while the text
// that cannot be NULL takes one. With two members ahead of them, the parameters fill members 2 to
// 4, and the row count becomes member 5.
const std::vector<Type> parameterTypes{Type(TypeTag::BigInt, true), Type(TypeTag::Varchar, false)};

// The targets come back as base pointers, so the casts check which concrete class each consumer
// made. Comparing the whole vectors also pins the order and the nullability of the types.
TEST(ExecutionTargetTest, TheConsumersCreateTheirTargetsOverTheParameterTypes) {
   DebugConsumer debug(false);
   CallbackConsumer callback([](std::vector<norda::SqlValue>) {});
   std::unique_ptr<ExecutionTarget> debugTarget = debug.createExecutionTarget(parameterTypes);
   std::unique_ptr<ExecutionTarget> callbackTarget = callback.createExecutionTarget(parameterTypes);
   EXPECT_TRUE(dynamic_cast<DebugExecutionTarget*>(debugTarget.get()));
   EXPECT_TRUE(dynamic_cast<CallbackExecutionTarget*>(callbackTarget.get()));
   EXPECT_EQ(debugTarget->getParameterTypes(), parameterTypes);
   EXPECT_EQ(callbackTarget->getParameterTypes(), parameterTypes);
}

TEST(ExecutionTargetTest, TheTargetsDeclareTheirQueryStateMembers) {
   DebugExecutionTarget debug(parameterTypes, false);
   CompilationContext debugContext(debug);
   debug.declareQueryState(debugContext);
   // Resources, transaction, the nullable bigint with its null flag, the text, then the row count.
   const QueryStateLayout& layout = debugContext.getQueryState();
   EXPECT_EQ(layout.getKind(0), ir::Type::Ptr);
   EXPECT_EQ(layout.getKind(1), ir::Type::Ptr);
   EXPECT_EQ(layout.getKind(2), ir::Type::Int64);
   EXPECT_EQ(layout.getKind(3), ir::Type::Int1);
   EXPECT_EQ(layout.getKind(4), ir::Type::Data128);
   EXPECT_EQ(layout.getKind(5), ir::Type::Int64);
   // Compared with the layout's own offset instead of a byte number, so the check holds whatever
   // padding the Int1 flag needs before the 16-byte text.
   EXPECT_EQ(debug.getResultCountOffset(debugContext), layout.getOffset(5));

   // An empty callback is enough here, since the test only lays out the state and runs no query.
   CallbackExecutionTarget callback({}, nullptr);
   CompilationContext callbackContext(callback);
   callback.declareQueryState(callbackContext);
   // Without parameters, 16 bytes is just two 8-byte pointers, which leaves no room for a row
   // count; hence noResultCount below.
   EXPECT_EQ(callbackContext.getQueryState().getSize(), 16u);
   EXPECT_EQ(callback.getResultCountOffset(callbackContext), ExecutionTarget::noResultCount);
}

TEST(ExecutionTargetTest, AParameterBeyondTheDeclaredOnesIsAnInternalError) {
   DebugExecutionTarget target(parameterTypes, false);
   CompilationContext context(target);
   target.declareQueryState(context);
   // Indexes count from 0, so with two parameters 2 is the first one out of range. The state is
   // declared beforehand, which leaves the index as the only thing wrong with the call.
   EXPECT_EQ(sqlstateOf([&] { target.getParameter(context, 2); }), "XX000");
}

TEST(ExecutionTargetTest, ParametersWithoutAnExecutionInputAreAnInternalError) {
   DebugExecutionTarget target(parameterTypes, false);
   CompilationContext context(target);
   target.declareQueryState(context);
   // Wraps no IR value at all, which stands for a query started without an execution input.
   InitialState none(ir::IRValue::None);
   EXPECT_EQ(sqlstateOf([&] { target.initializeParameters(context, none); }), "XX000");
   // A target without parameters never asks for the input.
   DebugExecutionTarget plain({}, false);
   CompilationContext plainContext(plain);
   plain.declareQueryState(plainContext);
   EXPECT_NO_THROW(plain.initializeParameters(plainContext, none));
}

TEST(ExecutionTargetTest, CompileTimeRefusals) {
   // The test's source of this program launches the rows; its plan has a bigint and a bool column.
   auto plan = test::planOf(R"({"operator": "tableconstruction", "output": [["n", ["BigInt"]], ["p", ["Bool"]]], "values": [[)" +
                               test::bigint(1) + R"(, {"expression": "const", "value": {"type": ["Bool"], "value": false}}]]})",
                            {"n", "p"});
   CallbackConsumer callback([](std::vector<norda::SqlValue>) {});
   struct Case {
      const char* name;
      std::unique_ptr<ExecutionTarget> target;
      const char* state;
   };
   Case cases[] = {
      {"a bool column for the callback", callback.createExecutionTarget({}), "0A000"},
   };
   // By reference, because the unique_ptr member makes a Case impossible to copy.
   for (Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Only compile is called and the plan is never run, so the 0A000 (feature not supported) has
      // to be raised during compilation.
      EXPECT_EQ(sqlstateOf([&] { CompiledQuery::compile(*plan, *c.target); }), c.state);
   }
}

}
}
