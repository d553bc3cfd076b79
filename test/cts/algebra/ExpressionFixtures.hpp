// Helpers of the expression tests: operands, one optimizer pass, the plan text of an expression and plan round trips.
#pragma once

#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/Setting.hpp"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <string>

namespace norda::algebra::test {

const Type integerType(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);
const Type textType(TypeTag::Varchar, false);
const Type nullableText(TypeTag::Varchar, true);

inline std::unique_ptr<Expression> number(int64_t value) { return Const::createInt(value, integerType); }
inline std::unique_ptr<Expression> text(std::string value) { return Const::createString(std::move(value)); }
inline std::unique_ptr<Expression> nullOf(Type type) { return Const::createNull(type); }
inline std::unique_ptr<Expression> ref(const IU& iu) { return std::make_unique<IURef>(&iu); }
// A call of a volatile user-defined function: two calls never stand for the same value.
inline std::unique_ptr<Expression> volatileCall(Type type) {
   static Schema schema("volatile_test_database");
   return std::make_unique<UDFExpression>(&schema, 7, "random", std::vector<std::unique_ptr<Expression>>{}, type, FunctionBehavior::Volatile);
}

inline void optimizeIn(std::unique_ptr<Expression>& slot, OptimizerPass pass, bool asPredicate = false) { slot->optimize(pass, slot, asPredicate, {}); }

// The single-line plan form of an expression.
inline std::string expressionText(const Expression& expression) {
   LeanStringStream<256> out;
   PlanWriter writer(out, nullptr, {}, PlanWriter::Verbosity::Terse);
   json::IO io(writer, nullptr, 0);
   expression.write(io);
   return std::string(out.data(), out.size());
}

inline bool sameTree(const Expression& a, const Expression& b) { return Expression::analyzeWithoutCache(a, b); }

// Writes a Map computing the expression over a scan of the column types, reads the plan back and
// checks that it writes the same text; returns the text and hands the read expression to check.
inline std::string expectPlanRoundTrip(std::vector<Type> columns, const std::function<std::unique_ptr<Expression>(const std::vector<const IU*>&)>& build,
                                       const std::function<void(const Expression&)>& check = {}) {
   registerTestOperators();
   auto scan = std::make_unique<TestScan>(columns);
   std::vector<const IU*> ius;
   for (size_t i = 0; i < columns.size(); ++i) ius.push_back(scan->column(i));
   TestMap map(std::move(scan));
   map.add(build(ius));
   std::string written = planText(map);
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(written);
   EXPECT_EQ(planText(*plan), written);
   if (check) check(*static_cast<TestMap&>(*plan).expressions[0]);
   return written;
}

// Gives a setting a value for the scope and then its default again.
template <class T>
class ScopedSetting {
   public:
   ScopedSetting(Setting<T>& setting, T value) : setting(setting) { setting.setAnyValue(std::any(value)); }
   ~ScopedSetting() { setting.resetToDefault(); }
   ScopedSetting(const ScopedSetting&) = delete;
   ScopedSetting& operator=(const ScopedSetting&) = delete;

   private:
   Setting<T>& setting;
};

// Equality checks the stack depth against the base a compiling thread marks.
class ExpressionTest : public ::testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};

}
