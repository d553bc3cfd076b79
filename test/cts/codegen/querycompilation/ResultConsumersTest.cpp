// Tests of the result consumers: the debug consumer's constant rows, the callback consumer's row
// assembly, clones and the base behaviour.
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/Statement.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// Nullable, because the same type serves both the value 1 and the NULL of the debug row.
const Type integerType(TypeTag::Integer, true);

// What one execution of the statement prints.
std::string printed(Statement& statement) {
   // The capture starts before the execution and ends before the row count is checked, so the
   // returned text holds what the execution printed and no failure message of the check. The count
   // is 1 in every case, also for a silent consumer and for a row without columns.
   TransactionBase transaction(nullptr);
   ExecutionInputInfo input;
   testing::internal::CaptureStdout();
   uint64_t rows = statement.execute(transaction, input);
   std::string text = testing::internal::GetCapturedStdout();
   EXPECT_EQ(rows, 1u);
   return text;
}

TEST(ResultConsumersTest, DebugConsumerPrintsTheNamesAndTheValues) {
   std::vector<SqlValue> row{SqlValue::fromInteger(1, integerType), SqlValue::fromData({}, true, integerType),
                             SqlValue::fromStringCopy("x", Type(TypeTag::Varchar, false))};
   struct Case {
      bool silent;
      std::vector<std::string> names;
      std::vector<SqlValue> row;
      const char* expected;
   };
   // Values are separated by one space and NULL is spelled out. Silence drops the line of names as
   // well as the row. Without columns both lines are still ended, which leaves two bare newlines.
   const Case cases[] = {
      {false, {"a", "b", "c"}, row, "a b c\n1 NULL x\n"},
      {true, {"a", "b", "c"}, row, ""},
      {false, {}, {}, "\n\n"},
   };
   for (const Case& c : cases) {
      DebugConsumer consumer(c.silent);
      auto statement = consumer.createConstantResult(StatementKind::Select, c.names, c.row, nullptr);
      ASSERT_TRUE(statement);
      EXPECT_EQ(statement->getKindCode(), StatementKind::Select);
      EXPECT_EQ(printed(*statement), c.expected);
   }
}

TEST(ResultConsumersTest, CallbackConsumerDeclinesConstantRowsAndAssemblesRows) {
   std::vector<std::vector<SqlValue>> rows;
   CallbackConsumer consumer([&](std::vector<SqlValue> row) { rows.push_back(std::move(row)); });
   // The declined row must not reach the callback either: the count of two rows below covers only
   // the two consumeTuple calls.
   EXPECT_FALSE(consumer.createConstantResult(StatementKind::Select, {"a"}, {SqlValue::fromInteger(1, integerType)}, nullptr));
   auto& result = consumer.getResultConsumer();
   std::string longText = "a text longer than twelve bytes";
   result.consumeBigInt(42, false);
   result.consumeJson(RuntimeString::view(longText.data(), uint32_t(longText.size())), false);
   // The null flag wins over the payload: "ab" is passed, yet the third value of the row has to be
   // NULL.
   result.consumeJson(RuntimeString("ab", 2), true);
   result.consumeTuple();
   // Completing a row hands its values to the callback and empties the row under assembly. The
   // second row therefore has one value, not four.
   EXPECT_TRUE(result.getRow().empty());
   result.consumeBigInt(-1, true);
   result.consumeTuple();
   ASSERT_EQ(rows.size(), 2u);
   ASSERT_EQ(rows[0].size(), 3u);
   EXPECT_EQ(rows[0][0].getIntegerValue(Type(TypeTag::BigInt, false)), 42);
   EXPECT_EQ(rows[0][0].getType(), Type(TypeTag::BigInt, false));
   EXPECT_EQ(rows[0][1].getPayload(), longText);
   EXPECT_EQ(rows[0][1].getType(), Type(TypeTag::JSON, false));
   EXPECT_TRUE(rows[0][2].isNull());
   ASSERT_EQ(rows[1].size(), 1u);
   EXPECT_TRUE(rows[1][0].isNull());
}

TEST(ResultConsumersTest, ClonesKeepTheSettingsButNotTheRowOrTheHandler) {
   TransactionBase transaction(nullptr);
   DebugConsumer silent(true);
   auto debugClone = silent.clone(transaction);
   EXPECT_TRUE(static_cast<DebugConsumer&>(*debugClone).isSilent());

   int calls = 0;
   CallbackConsumer consumer([&](std::vector<SqlValue>) { ++calls; });
   consumer.notificationHandler = [](DatabaseRegistry::NotificationEvent) {};
   // Leaves a row half assembled in the original, so that the clone's empty row shows that pending
   // values are not taken over.
   consumer.getResultConsumer().consumeBigInt(1, false);
   auto clone = consumer.clone(transaction);
   auto& callbackClone = static_cast<CallbackConsumer&>(*clone);
   EXPECT_FALSE(callbackClone.notificationHandler);
   EXPECT_TRUE(callbackClone.getResultConsumer().getRow().empty());
   callbackClone.getResultConsumer().consumeTuple();
   // The clone keeps the row callback, which counts in the same variable by reference. The
   // original never completes its row, so the one call comes from the clone, whose row is empty.
   EXPECT_EQ(calls, 1);
}

TEST(ResultConsumersTest, PreparePlanReturnsThePlanItReceived) {
   auto plan = std::make_unique<algebra::ExecutionTarget>(std::make_unique<algebra::TableConstruction>(), true,
                                                          std::vector<const algebra::IU*>{}, std::vector<std::string>{});
   // The address is taken before the plan is moved away; comparing it demands the same object, not
   // an equal copy.
   algebra::ExecutionTarget* object = plan.get();
   DebugConsumer consumer(false);
   EXPECT_EQ(consumer.preparePlan(std::move(plan)).get(), object);
}

TEST(ResultConsumersTest, AnEmptyCallbackFailsWhenTheFirstRowArrives) {
   // An empty std::function is accepted at construction; calling it is what throws
   // std::bad_function_call, here for a row without values.
   CallbackConsumer consumer{codegen::ResultConsumer::RowCallback()};
   EXPECT_THROW(consumer.getResultConsumer().consumeTuple(), std::bad_function_call);
}

}
}
