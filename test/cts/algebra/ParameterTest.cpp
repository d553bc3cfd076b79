// Tests of statement parameters and session values: equality by number and kind, types of kinds, no compile-time values, JSON.
#include "TestOperators.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/Parameter.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

using Kind = Parameter::BuiltinKind;
// Checks how statement parameters and session values compare, what types they have, and when they
// can be evaluated at compile time. An IUBindings record carries one instant, with nowComputed
// telling whether it has been taken: the first current-time value fills it and later ones reuse
// it. Tests therefore share a record, start a fresh one or preset the instant, depending on what
// they check. The current date also needs a current transaction, whose session supplies the time
// zone.
const Type integerType(TypeTag::Integer, false);

// Evaluates with a fresh record and returns the SQLSTATE of the error, or "none" if the evaluation
// succeeds. Exceptions of other types pass through and fail the test.
std::string raisedState(const Expression& expression) {
   try {
      IUBindings bindings;
      expression.evaluate(&bindings);
   } catch (const RuntimeException& e) {
      return toString(e.state);
   }
   return "none";
}

class ParameterTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      // The round trip at the end reads back a plan that is made of test operators.
      registerTestOperators();
   }
};

TEST_F(ParameterTest, ExplicitParametersCompareByNumber) {
   NonCachingExpressionAnalysisContext context;
   // The first two share the number but differ in type and nullability. They still count as equal,
   // so their hashes have to agree as well.
   Parameter::ExplicitParameter first(1, integerType), retyped(1, Type(TypeTag::BigInt, true)), second(2, integerType);
   EXPECT_TRUE(context.equals(first, retyped));
   EXPECT_EQ(context.hash(first), context.hash(retyped));
   EXPECT_FALSE(context.equals(first, second));
   // The value of a statement parameter isn't known at compile time, so evaluating it raises an
   // internal error instead of returning NULL.
   EXPECT_EQ(raisedState(first), "XX000");
   EXPECT_EQ(first.getBuiltinKind(), Kind::None);
}

TEST_F(ParameterTest, SessionValuesHaveTheirKindsTypes) {
   struct Case {
      Kind kind;
      Type type;
   };
   const Case cases[] = {{Kind::CurrentDate, Type(TypeTag::Date, false)}, {Kind::CurrentTime, Type(TypeTag::Time, false)},
                         {Kind::CurrentTimestamp, Type(TypeTag::TimestampTZ, false)}, {Kind::CurrentUser, Type(TypeTag::Varchar, false)},
                         {Kind::StartupTimestamp, Type(TypeTag::TimestampTZ, false)}, {Kind::None, Type()}};
   NonCachingExpressionAnalysisContext context;
   for (const Case& test : cases) {
      Parameter::Builtin value(test.kind);
      EXPECT_EQ(value.getType(), test.type);
      EXPECT_EQ(value.getBuiltinKind(), test.kind);
      // These three kinds can be evaluated at compile time, so they are left out of the error
      // check. The date would fail here too, but with a different state, because no transaction is
      // current.
      bool currentTime = test.kind == Kind::CurrentDate || test.kind == Kind::CurrentTime || test.kind == Kind::CurrentTimestamp;
      if (!currentTime) {
         EXPECT_EQ(raisedState(value), "XX000");
      }
      // The clone is a separate object, so equality has to come from the kind and not from the
      // address.
      EXPECT_TRUE(context.equals(value, *value.clone()));
   }
   EXPECT_FALSE(context.equals(Parameter::Builtin(Kind::CurrentUser), Parameter::Builtin(Kind::SessionUser)));
}

TEST_F(ParameterTest, CurrentTimeValuesOfOneEvaluationShareOneInstant) {
   IUBindings bindings;
   // The record starts without an instant; this evaluation takes one and stores it for the values
   // that follow.
   SqlValue timestamp = Parameter::Builtin(Kind::CurrentTimestamp).evaluate(&bindings);
   EXPECT_EQ(timestamp.getType(), Type(TypeTag::TimestampTZ, false));
   EXPECT_FALSE(timestamp.isNull());
   EXPECT_TRUE(bindings.nowComputed);
   EXPECT_EQ(Parameter::Builtin(Kind::CurrentTimestamp).evaluate(&bindings).getData(), timestamp.getData());
   // A fresh record takes its own instant, never an earlier one.
   IUBindings later;
   auto first = static_cast<uint64_t>(timestamp.getIntegerValue(timestamp.getType()));
   SqlValue second = Parameter::Builtin(Kind::CurrentTimestamp).evaluate(&later);
   // The clock may return the same microsecond twice, so the later instant is only required not to
   // be smaller.
   EXPECT_GE(static_cast<uint64_t>(second.getIntegerValue(second.getType())), first);
   // Without bindings nothing is known; the user names never are at compile time.
   EXPECT_THROW(Parameter::Builtin(Kind::CurrentTimestamp).evaluate(nullptr), RuntimeException);
   EXPECT_EQ(raisedState(Parameter::Builtin(Kind::SessionUser)), "XX000");
}

TEST_F(ParameterTest, CurrentDateAndTimeAreTheInstantsWallClockInTheSessionsZone) {
   // The time zone is found through the current transaction's session. The transaction points at
   // the session, so the session is declared first and destroyed last.
   norda::test::ConfigurationSession session;
   TransactionBase transaction{&session};
   norda::test::CurrentTransaction current(transaction);
   // The instant is in UTC; date and time are the expected wall clock in the zone. Berlin is one
   // hour ahead, so 23:30 on the 27th becomes 00:30 on the 28th. It is still one hour ahead at
   // 00:15 UTC on the 28th, because summer time starts there at 01:00 UTC that day. New York is
   // already on summer time, four hours behind, which gives 19:30 and 20:15, both on the 27th.
   struct Case {
      const char* zone;
      uint64_t instant;
      uint32_t date;
      uint64_t time;
   } cases[] = {
      // Just before midnight in UTC: already the next day in Berlin, still the day in New York.
      {"Europe/Berlin", DateTimeRuntime::makeTimestamp(2021, 3, 27, 23, 30, 0), DateTimeRuntime::makeDate(2021, 3, 28), DateTimeRuntime::makeTime(0, 30, 0)},
      {"America/New_York", DateTimeRuntime::makeTimestamp(2021, 3, 27, 23, 30, 0), DateTimeRuntime::makeDate(2021, 3, 27), DateTimeRuntime::makeTime(19, 30, 0)},
      // Just after midnight in UTC: the previous day in New York.
      {"Europe/Berlin", DateTimeRuntime::makeTimestamp(2021, 3, 28, 0, 15, 0), DateTimeRuntime::makeDate(2021, 3, 28), DateTimeRuntime::makeTime(1, 15, 0)},
      {"America/New_York", DateTimeRuntime::makeTimestamp(2021, 3, 28, 0, 15, 0), DateTimeRuntime::makeDate(2021, 3, 27), DateTimeRuntime::makeTime(20, 15, 0)},
      {"UTC", DateTimeRuntime::makeTimestamp(2021, 3, 28, 0, 15, 0), DateTimeRuntime::makeDate(2021, 3, 28), DateTimeRuntime::makeTime(0, 15, 0)},
   };
   for (const Case& c : cases) {
      session.setParameter("time_zone", {c.zone});
      IUBindings bindings;
      bindings.now = SqlValue::fromInteger(static_cast<int64_t>(c.instant), Type(TypeTag::TimestampTZ, false));
      // Without this flag the evaluation would take the real clock and overwrite the preset
      // instant.
      bindings.nowComputed = true;
      SqlValue date = Parameter::Builtin(Kind::CurrentDate).evaluate(&bindings);
      EXPECT_EQ(date.getType(), Type(TypeTag::Date, false));
      EXPECT_EQ(date.getIntegerValue(date.getType()), c.date) << c.zone;
      SqlValue time = Parameter::Builtin(Kind::CurrentTime).evaluate(&bindings);
      EXPECT_EQ(time.getType(), Type(TypeTag::Time, false));
      EXPECT_EQ(static_cast<uint64_t>(time.getIntegerValue(time.getType())), c.time) << c.zone;
   }
   // The date of the instant the bindings take for themselves.
   IUBindings fresh;
   // The date comes first so that it is the one to fill the record; the timestamp then has to
   // return the same instant.
   SqlValue date = Parameter::Builtin(Kind::CurrentDate).evaluate(&fresh);
   SqlValue now = Parameter::Builtin(Kind::CurrentTimestamp).evaluate(&fresh);
   // The cast gives the wall clock in the session's zone, which is still UTC from the last case.
   // Dividing it by the microseconds of a day drops the time and leaves the day number that the
   // date holds.
   uint64_t local = static_cast<uint64_t>(now.castTo(Type(TypeTag::Timestamp, false), ErrorHandling::Trap).getIntegerValue(Type(TypeTag::Timestamp, false)));
   EXPECT_EQ(static_cast<uint64_t>(date.getIntegerValue(date.getType())), local / DateTimeRuntime::microsecondsPerDay);
}

TEST_F(ParameterTest, CurrentDateNeedsATransactionForItsZone) {
   IUBindings bindings;
   // The instant alone would need no transaction, as the timestamp test shows. It is the zone that
   // does, and 25P01 is the state for a missing transaction.
   EXPECT_EQ(norda::test::sqlstateOf([&] { Parameter::Builtin(Kind::CurrentDate).evaluate(&bindings); }), "25P01");
}

TEST_F(ParameterTest, ParametersAreNeverFolded) {
   // The comparison refers to no column and so looks constant. It must stay a comparison all the
   // same, because the parameter has no value until the statement is executed.
   std::unique_ptr<Expression> comparison =
      std::make_unique<Comparison>(std::make_unique<Parameter::ExplicitParameter>(1, integerType), Const::createInt(1, integerType), Comparison::Mode::Equal, nullptr);
   comparison->optimize(OptimizerPass::PredicatePushdown, comparison, true, {});
   EXPECT_EQ(comparison->getKind(), ExpressionKind::Comparison);
}

TEST_F(ParameterTest, JSONRoundTrip) {
   TestMap map(std::make_unique<TestScan>(std::vector<Type>{}));
   map.add(std::make_unique<Parameter::ExplicitParameter>(3, integerType));
   map.add(std::make_unique<Parameter::Builtin>(Kind::CurrentTime));
   std::string text = planText(map);
   // An explicit parameter writes its type, since the number alone doesn't determine it. A session
   // value writes only its kind, and the type is derived from it again on reading.
   EXPECT_NE(text.find(R"({"expression": "parameter", "id": 3, "type": ["Integer"]})"), std::string::npos) << text;
   EXPECT_NE(text.find(R"({"expression": "sessionparameter", "kind": "currenttime"})"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   // Writing the plan that was read must give the same text, so nothing was lost or changed on the
   // way.
   EXPECT_EQ(planText(*plan), text);
   auto& values = static_cast<TestMap&>(*plan).expressions;
   EXPECT_EQ(static_cast<Parameter::ExplicitParameter&>(*values[0]).getId(), 3u);
   EXPECT_EQ(values[1]->getType(), Type(TypeTag::Time, false));
}

}
}
