// Tests of constants: the makers, the predicate rule for NULL, retyping, the folding switch, equality, hashing and the JSON value form.
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <any>

namespace norda::algebra::test {
namespace {

// Constants are built through the static makers, or directly from a SqlValue, and then inspected
// through getValue, getType, evaluate, equals, hash and getValueDistribution. The JSON tests at
// the end go another way: they put constants into a TestMap, write that plan as text, read it back
// and look at the expressions of the new plan. The types declared here are shared by many cases.
// Nullability is part of a type, so boolType and nullableBool are unequal and an expectation
// naming the wrong one fails.
const Type boolType(TypeTag::Bool, false);
const Type nullableBool(TypeTag::Bool, true);
const Type integerType(TypeTag::Integer, true);

TEST(ConstTest, CreateTurnsABooleanNullIntoFalseOnlyAsPredicate) {
   struct Case {
      Type type;
      bool asPredicate;
      bool expectNull;
   };
   // Only the first case loses its NULL. A NULL integer stays NULL even with asPredicate set, so
   // the rule needs both a Bool type and the predicate flag.
   const Case cases[] = {{nullableBool, true, false}, {nullableBool, false, true}, {integerType, true, true}, {integerType, false, true}};
   for (const Case& test : cases) {
      auto constant = Const::create(SqlValue::makeDefault(test.type), test.asPredicate);
      EXPECT_EQ(constant->getValue().isNull(), test.expectNull) << test.asPredicate;
      if (!test.expectNull) {
         EXPECT_FALSE(constant->getValue().isTrue());
         // The input was nullableBool, so create has to drop nullability together with the NULL.
         // Optimizing as a predicate differs here, since it leaves the type nullable.
         EXPECT_EQ(constant->getType(), boolType);
      }
   }
}

TEST(ConstTest, TristateCodes) {
   struct Case {
      int code;
      bool asPredicate;
      bool null, truth;
   };
   // Code 0 is true, 1 is false and 2 is NULL, so the codes do not follow the usual 0 for false.
   // Code 2 turns into false for a predicate, and a code outside the range, such as 7, gives false
   // and not NULL.
   const Case cases[] = {{0, false, false, true}, {1, false, false, false}, {2, false, true, false}, {2, true, false, false}, {7, false, false, false}};
   for (const Case& test : cases) {
      auto constant = Const::createFromTristate(test.code, test.asPredicate);
      EXPECT_EQ(constant->getValue().isNull(), test.null) << test.code;
      EXPECT_EQ(constant->getValue().isTrue(), test.truth) << test.code;
   }
   EXPECT_EQ(Const::createNullBool()->getType(), nullableBool);
}

TEST(ConstTest, OptimizeAsPredicateMakesANullBooleanFalseButKeepsTheType) {
   std::unique_ptr<Expression> slot = Const::createNullBool();
   // optimize receives the owning slot and could put another expression there. The raw pointer
   // taken beforehand shows that the constant was changed in place.
   Expression* node = slot.get();
   slot->optimize(OptimizerPass::PredicatePushdown, slot, true, {});
   ASSERT_EQ(slot.get(), node);
   SqlValue value = slot->evaluate();
   EXPECT_FALSE(value.isNull());
   EXPECT_FALSE(value.isTrue());
   // Value and type part ways here: the value is now a plain false, yet the expression still
   // reports a nullable Bool.
   EXPECT_EQ(slot->getType(), nullableBool);

   // The same pass without the predicate flag must leave the NULL alone, because outside a
   // predicate NULL and false are different results.
   std::unique_ptr<Expression> kept = Const::createNullBool();
   kept->optimize(OptimizerPass::PredicatePushdown, kept, false, {});
   EXPECT_TRUE(kept->evaluate().isNull());
}

TEST(ConstTest, CreateIntCastsAndRaisesOnOverflow) {
   auto small = Const::createInt(300, Type(TypeTag::SmallInt, false));
   EXPECT_EQ(small->getType(), Type(TypeTag::SmallInt, false));
   EXPECT_EQ(small->getValue().getIntegerValue(Type(TypeTag::SmallInt, false)), 300);
   // 70000 lies above the SmallInt maximum of 32767. The cast has to raise, as keeping the low 16
   // bits would silently give 70000 - 65536 = 4464.
   EXPECT_THROW(Const::createInt(70000, Type(TypeTag::SmallInt, false)), RuntimeException);
   auto text = Const::createString("abc");
   EXPECT_EQ(text->getType(), Type(TypeTag::Varchar, false));
   EXPECT_EQ(text->getValue().getPayload(), "abc");
}

TEST(ConstTest, SetTypeRetypesAnUntypedNull) {
   Const constant(SqlValue::makeDefault(Type(TypeTag::Unknown, true)));
   // The type is held by the expression and by the value inside it, so setType must change both;
   // the next two checks look at each in turn.
   constant.setType(integerType);
   EXPECT_EQ(constant.getType(), integerType);
   EXPECT_EQ(constant.getValue().getType(), integerType);
   EXPECT_TRUE(constant.getValue().isNull());
   Const text(SqlValue::fromStringCopy("kept", Type(TypeTag::Varchar, false, 10)));
   // Widening the length from 10 to 20 changes the type only and must not disturb the payload.
   text.setType(Type(TypeTag::Varchar, false, 20));
   EXPECT_EQ(text.getValue().getPayload(), "kept");
}

TEST(ConstTest, DisablingFoldingMakesConstantsNonConstant) {
   Const constant(SqlValue::fromInteger(4, integerType));
   EXPECT_TRUE(constant.isConstant());
   // The setting is shared beyond this test, so a local object turns it on and its destructor
   // resets it. The reset then happens however the scope is left, and later tests see folding
   // enabled again.
   struct Disabled {
      Disabled() { disableConstantFolding.setAnyValue(std::any(true)); }
      ~Disabled() { disableConstantFolding.resetToDefault(); }
   } disabled;
   EXPECT_FALSE(constant.isConstant());
   // The switch changes only what isConstant answers; evaluating the constant still yields its
   // value.
   EXPECT_EQ(constant.evaluate().getIntegerValue(integerType), 4);
}

TEST(ConstTest, EqualityAndHashFollowTypeAndValue) {
   NonCachingExpressionAnalysisContext context;
   struct Case {
      std::unique_ptr<Const> left, right;
      bool equal;
   };
   // Two NULLs are equal as expressions when their types match, unlike in an SQL comparison. The
   // type counts in full: 5 as a nullable Integer differs from 5 as a non-nullable one.
   Case cases[] = {
      {Const::createNull(integerType), Const::createNull(integerType), true},
      {Const::createNull(integerType), Const::createNull(Type(TypeTag::BigInt, true)), false},
      {Const::createInt(5, integerType), Const::createInt(5, integerType), true},
      {Const::createInt(5, integerType), Const::createInt(6, integerType), false},
      {Const::createInt(5, integerType), Const::createInt(5, Type(TypeTag::Integer, false)), false},
      {Const::createString("a"), Const::createString("a"), true},
      {Const::createString("a"), Const::createString("b"), false},
   };
   for (const Case& test : cases) {
      EXPECT_EQ(test.left->equals(*test.right, context), test.equal);
      // Equal constants must hash alike, but unequal ones may collide, so nothing is required of
      // the hashes of unequal pairs.
      if (test.equal) {
         EXPECT_EQ(test.left->hash(context), test.right->hash(context));
      }
   }
}

TEST(ConstTest, ValueDistributionsFollowTheBasicType) {
   using Kind = ValueDistribution::Kind;
   // The constant is a temporary that is gone after this statement, while its distribution is read
   // below. The returned pointer must therefore keep the distribution alive without the constant.
   auto falseDistribution = Const::createBool(false)->getValueDistribution();
   ASSERT_EQ(falseDistribution->getKind(), Kind::Selectivity);
   EXPECT_EQ(static_cast<const ValueDistribution::Selectivity&>(*falseDistribution).getFraction(), 0.0);
   EXPECT_EQ(Const::createNull(integerType)->getValueDistribution()->getKind(), Kind::ConstNull);
   auto small = Const::createInt(-3, Type(TypeTag::SmallInt, false))->getValueDistribution();
   ASSERT_EQ(small->getKind(), Kind::ConstInt);
   EXPECT_EQ(static_cast<const ValueDistribution::ConstInt&>(*small).getValue(), -3);
   // A Numeric with scale 2 is represented by its scaled integer, so 12 becomes 12 * 100 = 1200 in
   // the distribution.
   auto number = Const::createInt(12, Type(TypeTag::Numeric, false, 10, 2))->getValueDistribution();
   ASSERT_EQ(number->getKind(), Kind::ConstInt);
   EXPECT_EQ(static_cast<const ValueDistribution::ConstInt&>(*number).getValue(), 1200);
   auto real = Const::create(SqlValue::fromDouble(2.5, Type(TypeTag::Double, false)))->getValueDistribution();
   ASSERT_EQ(real->getKind(), Kind::ConstDouble);
   EXPECT_EQ(static_cast<const ValueDistribution::ConstDouble&>(*real).getValue(), 2.5);
   auto text = Const::createString("abc");
   ASSERT_EQ(text->getValueDistribution()->getKind(), Kind::ConstString);
   // Both calls must return the same object, so a constant keeps its distribution and does not
   // build a new one per call.
   EXPECT_EQ(text->getValueDistribution(), text->getValueDistribution());
   // An Interval is 128 bits wide and gets neither the integer nor the double form; it falls back
   // to a distinct count.
   EXPECT_EQ(Const::create(SqlValue::fromData(data128_t{1, 2}, false, Type(TypeTag::Interval, false)))->getValueDistribution()->getKind(), Kind::DistinctCount);
}

class ConstJSONTest : public ::testing::Test {
   protected:
   void SetUp() override { registerTestOperators(); }

   // Writes the constants as a map, reads the plan back and checks that it writes the same text.
   static std::string roundTrip(std::vector<std::unique_ptr<Expression>> constants, TestMap*& readBack, std::unique_ptr<Operator>& holder) {
      // Constants read no columns, so a scan without any is enough as input.
      TestMap map(std::make_unique<TestScan>(std::vector<Type>{}));
      for (auto& constant : constants) map.add(std::move(constant));
      std::string text = planText(map);
      PlanReader reader(nullptr);
      // The caller's holder owns the plan that was read, and readBack only points into it. The
      // holder has to live as long as the map is used.
      holder = reader.readPlan(text);
      EXPECT_EQ(planText(*holder), text);
      readBack = static_cast<TestMap*>(holder.get());
      return text;
   }
};

TEST_F(ConstJSONTest, DoubleIsWrittenAsItsBitPattern) {
   std::vector<std::unique_ptr<Expression>> constants;
   constants.push_back(Const::create(SqlValue::fromDouble(1.0, Type(TypeTag::Double, false))));
   TestMap* map = nullptr;
   std::unique_ptr<Operator> holder;
   std::string text = roundTrip(std::move(constants), map, holder);
   // The number is the IEEE 754 pattern of 1.0: exponent field 1023 and an empty mantissa, hence
   // 1023 * 2^52. Writing the bits avoids any rounding through decimal text.
   EXPECT_NE(text.find("\"value\": 4607182418800017408"), std::string::npos) << text;
   EXPECT_EQ(map->expressions[0]->evaluate().getDoubleValue(), 1.0);
}

TEST_F(ConstJSONTest, WideValuesAndNullsRoundTrip) {
   std::vector<std::unique_ptr<Expression>> constants;
   // The second member is the high half. It is unsigned, so -3 is stored as its two's complement
   // and must come back with the same bits.
   constants.push_back(Const::create(SqlValue::fromData(data128_t{5, static_cast<uint64_t>(-3)}, false, Type(TypeTag::Interval, false))));
   constants.push_back(Const::createNull(integerType));
   TestMap* map = nullptr;
   std::unique_ptr<Operator> holder;
   std::string text = roundTrip(std::move(constants), map, holder);
   // The high half goes into a member of its own and is written as a signed number, so the text
   // shows -3 and not a value near 2^64.
   EXPECT_NE(text.find("\"value2\": -3"), std::string::npos) << text;
   SqlValue wide = map->expressions[0]->evaluate();
   EXPECT_EQ(wide.getData().high, static_cast<uint64_t>(-3));
   EXPECT_TRUE(map->expressions[1]->evaluate().isNull());
   // A NULL carries no value to infer a type from, so its type must survive the round trip by
   // itself.
   EXPECT_EQ(map->expressions[1]->getType(), integerType);
}

}
}
