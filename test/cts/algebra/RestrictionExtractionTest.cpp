// Tests of turning a scan's predicates into restrictions: the patterns absorbed, the narrowing of one column's
// restriction by further bounds, lambda lists, collations, the order of the rebuilt list and the JSON form.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/operator/RestrictionExtraction.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norda::algebra::test {
namespace {

using CMode = Comparison::Mode;
using Mode = Restriction::Mode;

const Type boolType(TypeTag::Bool, false);

// Columns 0 and 1 are integers, 2 a boolean, 3 a string.
class RestrictionExtractionTest : public ::testing::Test {
   public:
   // Creates the four columns anew for each test. Their position in this list is the column number
   // used by col and describe, so a new type has to go at the end.
   void SetUp() override {
      Thread::markStackBase();
      for (Type type : {nullableInteger, nullableInteger, boolType, textType}) {
         ius.push_back(std::make_unique<IU>(type));
         columns.push_back(ius.back().get());
         produced.insert(ius.back().get());
      }
   }

   // Refers to a column of the scan, which is what makes a predicate a candidate for a
   // restriction.
   std::unique_ptr<Expression> col(uint32_t i) { return std::make_unique<IURef>(columns[i]); }
   static std::unique_ptr<Expression> lit(int64_t value) { return Const::createInt(value, integerType); }
   // Stands for a value that is unknown while the predicates are converted: it can serve as a
   // bound but cannot be compared with another one.
   static std::unique_ptr<Expression> param(uint32_t id) { return std::make_unique<Parameter::ExplicitParameter>(id, nullableInteger); }
   static std::unique_ptr<Expression> compare(std::unique_ptr<Expression> a, CMode mode, std::unique_ptr<Expression> b, const Collator* collation = nullptr) {
      return std::make_unique<Comparison>(std::move(a), std::move(b), mode, collation);
   }
   // The argument order is tested value, lower bound, upper bound. Swapping the last two would
   // describe a different range.
   static std::unique_ptr<Expression> between(std::unique_ptr<Expression> x, std::unique_ptr<Expression> lower, std::unique_ptr<Expression> upper) {
      BuiltinExpression::Arguments arguments;
      arguments.push_back(std::move(x));
      arguments.push_back(std::move(lower));
      arguments.push_back(std::move(upper));
      return std::make_unique<BuiltinExpression>(std::move(arguments), FunctionDescriptor::between, nullptr);
   }
   static std::unique_ptr<Expression> unary(std::unique_ptr<Expression> x, uint32_t function) { return std::make_unique<UnaryExpression>(std::move(x), function); }

   // Offers the predicate; true when it was absorbed (the slot is then empty).
   bool offer(std::unique_ptr<Expression> predicate, uint8_t flags = convertPredicatesFlag) {
      // The predicate goes in by reference, so an absorbed one can be taken out of the slot.
      // Restrictions and lambdas are members and collect over several calls; that is how a test
      // narrows one column step by step.
      bool absorbed = tryAbsorbPredicate(produced, columns, predicate, restrictions, lambdas, flags);
      // A predicate left among the residuals keeps its operands.
      if (!absorbed) {
         // A refused predicate still has to be evaluated as a residual, so no operand may have
         // been moved out while it was being matched. The walk looks at each slot and does not
         // descend into an empty one.
         bool intact = predicate != nullptr;
         if (intact)
            Expression::enumerate(predicate, [&](std::unique_ptr<Expression>& slot) {
               intact = intact && slot;
               return slot ? EnumerationMode::Continue : EnumerationMode::SkipInputs;
            });
         EXPECT_TRUE(intact);
      }
      return absorbed;
   }

   // The order of the checks matters: a missing bound has no node to ask, only a constant can be
   // evaluated here, and a NULL has no integer to read. Every non-constant bound prints as "$", so
   // two different parameters look the same in the expected texts.
   static std::string bound(const std::unique_ptr<Expression>& value) {
      if (!value) return "none";
      if (!value->isConstant()) return "$";
      SqlValue v = value->evaluate();
      if (v.isNull()) return "NULL";
      if (v.getType().getTag() == TypeTag::Bool) return v.isTrue() ? "TRUE" : "FALSE";
      return std::to_string(v.getIntegerValue(v.getType()));
   }
   // "mode value value2" of the column's restriction, "none" without one.
   std::string describe(uint32_t column) {
      // Uses find, so that asking for a column does not create an entry, which the tests that
      // expect an empty map would notice.
      auto found = restrictions.find(column);
      if (found == restrictions.end()) return "none";
      const Restriction& r = found->second;
      // Indexed by the numeric value of Restriction::Mode, so the names have to follow the order
      // of that enum. In the ranges a square bracket includes its bound and a round one excludes
      // it: "(]" is above the lower and up to the upper.
      static const char* names[] = {"false", "=", "is", "<", "<=", ">", ">=", "[]", "(]", "[)", "()", "lambda"};
      std::string text = names[static_cast<int>(r.mode)];
      // An empty restriction must not keep values or a collation from the bounds that led to it.
      // Any remainder gives a text that matches no expected one.
      if (r.mode == Mode::False) return r.value || r.value2 || r.collate ? "false with leftovers" : text;
      text += " " + bound(r.value);
      // Ranges alone print the second value, the upper bound. One-sided modes have their single
      // bound in value, whichever side it is on.
      if (r.isRange()) text += " " + bound(r.value2);
      return text;
   }

   // Owns the columns. The two members below hold plain pointers to the same objects, which stay
   // put when the vector grows, so a distribution set through ius is seen through columns.
   std::vector<std::unique_ptr<IU>> ius;
   std::vector<const IU*> columns;
   IUSet produced;
   RestrictionMap restrictions;
   LambdaMap lambdas;
};

TEST_F(RestrictionExtractionTest, BoundsOnOneColumnNarrowToOneRestriction) {
   using Make = std::function<std::unique_ptr<Expression>(RestrictionExtractionTest&)>;
   // A step holds a factory, not a predicate, because offer consumes the tree. The text is the
   // state after the step, with all earlier steps of the case in effect.
   struct Step {
      Make predicate;
      bool absorbed;
      const char* after;
   };
   // The inner lambda captures by value, since it runs long after the parameters mode and v are
   // gone.
   auto x = [](CMode mode, int64_t v) -> Make { return [=](RestrictionExtractionTest& t) { return compare(t.col(0), mode, lit(v)); }; };
   auto xp = [](CMode mode, uint32_t p) -> Make { return [=](RestrictionExtractionTest& t) { return compare(t.col(0), mode, param(p)); }; };
   struct Case {
      const char* name;
      std::vector<Step> steps;
   };
   // In the first case x < 5 and x > 3 form (3, 5); x >= 3 adds nothing to the stricter x > 3, and
   // x <= 4 replaces the upper bound, giving (3, 4]. Bounds at 3 meet in the point 3 only if both
   // include it. Two parameters on one side cannot be ordered, so the second predicate stays a
   // residual and the restriction is left as it was. BETWEEN 1 AND 9 after x > 2 keeps the
   // stricter lower bound, giving (2, 9].
   const Case cases[] = {
      {"a range tightens from both sides",
       {{x(CMode::Less, 5), true, "< 5"}, {x(CMode::Greater, 3), true, "() 3 5"}, {x(CMode::GreaterOrEqual, 3), true, "() 3 5"}, {x(CMode::LessOrEqual, 4), true, "(] 3 4"}}},
      {"disjoint bounds make the column empty", {{x(CMode::Greater, 5), true, "> 5"}, {x(CMode::Less, 3), true, "false"}, {x(CMode::Equal, 4), true, "false"}}},
      {"meeting inclusive bounds make a point", {{x(CMode::GreaterOrEqual, 3), true, ">= 3"}, {x(CMode::LessOrEqual, 3), true, "= 3"}}},
      {"an exclusive bound meeting an inclusive one is empty", {{x(CMode::Greater, 3), true, "> 3"}, {x(CMode::LessOrEqual, 3), true, "false"}}},
      {"a point inside a bound stays", {{x(CMode::Equal, 7), true, "= 7"}, {x(CMode::Less, 10), true, "= 7"}}},
      {"a point outside a bound is empty", {{x(CMode::Equal, 7), true, "= 7"}, {x(CMode::Less, 5), true, "false"}}},
      {"a point narrows a bound to itself", {{x(CMode::Greater, 3), true, "> 3"}, {x(CMode::Equal, 5), true, "= 5"}}},
      {"two unknown bounds on one side are not ordered", {{xp(CMode::Less, 1), true, "< $"}, {xp(CMode::Less, 2), false, "< $"}}},
      {"unknown bounds on either side form a range", {{xp(CMode::Less, 1), true, "< $"}, {xp(CMode::Greater, 2), true, "() $ $"}}},
      {"the mirrored comparison", {{[](RestrictionExtractionTest& t) { return compare(lit(5), CMode::Greater, t.col(0)); }, true, "< 5"}}},
      {"BETWEEN", {{[](RestrictionExtractionTest& t) { return between(t.col(0), lit(1), lit(9)); }, true, "[] 1 9"}, {x(CMode::Less, 9), true, "[) 1 9"}}},
      {"BETWEEN equal bounds", {{[](RestrictionExtractionTest& t) { return between(t.col(0), param(1), param(1)); }, true, "= $"}}},
      {"BETWEEN narrowing a bound", {{x(CMode::Greater, 2), true, "> 2"}, {[](RestrictionExtractionTest& t) { return between(t.col(0), lit(1), lit(9)); }, true, "(] 2 9"}}},
      {"IS NULL", {{[](RestrictionExtractionTest& t) { return unary(t.col(0), FunctionDescriptor::isNull); }, true, "is NULL"}}},
      {"IS NULL beside a bound is not narrowed", {{x(CMode::Less, 5), true, "< 5"}, {[](RestrictionExtractionTest& t) { return unary(t.col(0), FunctionDescriptor::isNull); }, false, "< 5"}}},
      {"not distinct from", {{x(CMode::Is, 4), true, "is 4"}, {x(CMode::Less, 9), true, "is 4"}}},
   };
   for (const Case& c : cases) {
      // Each case starts without a restriction. Otherwise the first step would narrow what the
      // previous case left behind.
      restrictions.clear();
      for (size_t i = 0; i < c.steps.size(); ++i) {
         EXPECT_EQ(offer(c.steps[i].predicate(*this)), c.steps[i].absorbed) << c.name << ", step " << i;
         EXPECT_EQ(describe(0), c.steps[i].after) << c.name << ", step " << i;
      }
   }
}

TEST_F(RestrictionExtractionTest, PredicatesThatAreNoRestrictionStayResiduals) {
   using Make = std::function<std::unique_ptr<Expression>(RestrictionExtractionTest&)>;
   struct Case {
      const char* name;
      Make predicate;
   };
   // A restriction compares one column with bounds that do not come from the same scan, which
   // excludes the other column as an operand of = or as a BETWEEN bound. <> and "is not" describe
   // everything but one value, which no single range covers.
   const Case cases[] = {
      {"two columns of the scan", [](RestrictionExtractionTest& t) { return compare(t.col(0), CMode::Equal, t.col(1)); }},
      {"<>", [](RestrictionExtractionTest& t) { return compare(t.col(0), CMode::NotEqual, lit(5)); }},
      {"is not", [](RestrictionExtractionTest& t) { return compare(t.col(0), CMode::IsNot, lit(5)); }},
      {"constants only", [](RestrictionExtractionTest&) { return compare(lit(1), CMode::Less, lit(5)); }},
      {"BETWEEN a bound read from the scan", [](RestrictionExtractionTest& t) { return between(t.col(0), lit(1), t.col(1)); }},
      {"BETWEEN over no column", [](RestrictionExtractionTest&) { return between(lit(3), lit(1), lit(9)); }},
      {"IS NULL of an expression", [](RestrictionExtractionTest& t) { return unary(unary(t.col(2), FunctionDescriptor::notFunction), FunctionDescriptor::isNull); }},
   };
   for (const Case& c : cases) {
      restrictions.clear();
      EXPECT_FALSE(offer(c.predicate(*this))) << c.name;
      // Being refused is not enough: the attempt must not leave a half-built entry behind either.
      EXPECT_TRUE(restrictions.empty()) << c.name;
   }
   // Without flag bit 0 nothing is converted.
   EXPECT_FALSE(offer(compare(col(0), CMode::Equal, lit(5)), 0));
}

TEST_F(RestrictionExtractionTest, BooleanColumnsCompareWithTrueOrFalse) {
   // A boolean column is a predicate by itself and is stored as an equality with TRUE, its
   // negation as one with FALSE.
   EXPECT_TRUE(offer(col(2)));
   EXPECT_EQ(describe(2), "= TRUE");
   // Needed because = TRUE and = FALSE on one column contradict each other and could not both
   // stand in its restriction.
   restrictions.clear();
   EXPECT_TRUE(offer(unary(col(2), FunctionDescriptor::notFunction)));
   EXPECT_EQ(describe(2), "= FALSE");
}

TEST_F(RestrictionExtractionTest, ACollationDifferentFromTheRestrictionsIsNotNarrowed) {
   const Collator& caseInsensitive = *StringRuntime::getCollationInfo("en_CI");
   auto text = [](const char* value) { return Const::create(SqlValue::fromStringCopy(value, textType)); };
   EXPECT_TRUE(offer(compare(col(3), CMode::Greater, text("a"), &caseInsensitive)));
   // The collation is stored with the restriction, because it defines the order in which the
   // bounds are meant.
   EXPECT_EQ(restrictions.at(3).collate, &caseInsensitive);
   // The bound "m" is meant in another order than "a", so the two do not describe one range and
   // the predicate stays a residual. The same bound under the matching collation is absorbed next.
   EXPECT_FALSE(offer(compare(col(3), CMode::Less, text("m"))));
   EXPECT_TRUE(offer(compare(col(3), CMode::Less, text("m"), &caseInsensitive)));
   // Both bounds are exclusive, so > "a" and < "m" give the open range. Only the mode is checked,
   // as describe prints bounds as integers.
   EXPECT_EQ(restrictions.at(3).mode, Mode::Open);
}

TEST_F(RestrictionExtractionTest, SingleColumnPredicatesBecomeLambdasWhenAllowed) {
   const uint8_t both = convertPredicatesFlag | lambdaPushdownFlag;
   // Only with flag bit 1 and the setting on.
   EXPECT_FALSE(offer(compare(col(0), CMode::NotEqual, lit(5))));
   // The same <> that was refused without the lambda flag is now accepted, and it goes to the
   // column's lambda list instead of its restriction.
   EXPECT_TRUE(offer(compare(col(0), CMode::NotEqual, lit(5)), both));
   EXPECT_EQ(lambdas[0].size(), 1u);
   {
      // The setting is off only inside this block and gets its old value back at the end, so the
      // checks below run with lambdas allowed again.
      ScopedSetting<bool> off(optimizeLambdaRestriction, false);
      EXPECT_FALSE(offer(compare(col(0), CMode::NotEqual, lit(6)), both));
   }
   // Two columns, or none, stay residuals.
   EXPECT_FALSE(offer(compare(col(0), CMode::NotEqual, col(1)), both));
   EXPECT_FALSE(offer(compare(lit(0), CMode::NotEqual, lit(1)), both));
   // Still the one lambda from above: the refused predicates added nothing.
   EXPECT_EQ(lambdas[0].size(), 1u);
   // Uses count, since the index operator would create the entry it is asking about.
   EXPECT_EQ(lambdas.count(1), 0u);
   EXPECT_TRUE(restrictions.empty());
}

TEST_F(RestrictionExtractionTest, ProvableComparisonsNeedTwoNonNullConstants) {
   // Equal constants separate the two functions: 5 >= 5 is provable and 5 > 5 is not.
   EXPECT_TRUE(provablyGreaterOrEqual(*lit(5), *lit(5), nullptr));
   EXPECT_FALSE(provablyGreater(*lit(5), *lit(5), nullptr));
   EXPECT_TRUE(provablyGreater(*lit(6), *lit(5), nullptr));
   EXPECT_FALSE(provablyGreaterOrEqual(*lit(4), *lit(5), nullptr));
   // Even a parameter compared with itself is not proven, because its value is unknown and may be
   // NULL. False therefore means "not provable", not "less".
   EXPECT_FALSE(provablyGreaterOrEqual(*param(1), *param(1), nullptr));
   EXPECT_FALSE(provablyGreaterOrEqual(*Const::createNull(nullableInteger), *lit(5), nullptr));
}

TEST_F(RestrictionExtractionTest, RestrictionOrderPutsManyDistinctValuesFirstAndStringsLast) {
   ius[0]->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10.0));
   ius[1]->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(1000.0));
   ius[2]->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10.0));
   ius[3]->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(5000.0));
   // Sorted by distinct counts, column 1 with 1000 goes first. Columns 0 and 2 tie at 10, and 0 is
   // expected before 2. The string column 3 goes last although its 5000 is the highest count.
   std::vector<uint32_t> order = {3, 2, 0, 1};
   std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) { return restrictionOrder(columns, i, j); });
   EXPECT_EQ(order, (std::vector<uint32_t>{1, 0, 2, 3}));
   // std::sort needs a strict order in which no element precedes itself. With an order that breaks
   // this, its behaviour is undefined.
   for (uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(restrictionOrder(columns, i, i));
}

}
}
