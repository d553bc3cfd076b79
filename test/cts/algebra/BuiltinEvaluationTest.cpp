// Tests of the compile-time values and the selectivity estimates of the conjunction and disjunction calls and
// of the text match tests.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Evaluates conjunctions and disjunctions over constant truth values, and checks the fraction of
// rows that these calls and text matches are estimated to keep. Small helpers build the calls from
// constants or from columns with a set distribution, and the estimate is read back as a
// selectivity. Nothing is optimized first, so results come from the call nodes themselves.
const Type boolType(TypeTag::Bool, true);
// The numbers are the truth codes handed to SqlValue::fromTruthCode and compared with truthCode,
// so they cannot be reordered freely.
enum Truth { T = 0, F = 1, N = 2 };

std::unique_ptr<Expression> truth(Truth value) { return Const::create(SqlValue::fromTruthCode(value, false)); }

std::unique_ptr<Expression> call(uint32_t id, std::initializer_list<Truth> values) {
   BuiltinExpression::Arguments arguments;
   for (Truth value : values) arguments.push_back(truth(value));
   return std::make_unique<BuiltinExpression>(std::move(arguments), id, nullptr);
}

double fractionOf(const Expression& e) {
   auto distribution = e.getValueDistribution();
   EXPECT_EQ(distribution->getKind(), ValueDistribution::Kind::Selectivity);
   return static_cast<const ValueDistribution::Selectivity&>(*distribution).getFraction();
}

TEST(BuiltinEvaluationTest, ThreeValuedConnectivesTable) {
   struct Case {
      uint32_t function;
      std::initializer_list<Truth> values;
      Truth expected;
   };
   // One deciding value outweighs NULL: F settles a conjunction and T a disjunction, even when a
   // NULL comes before it. Without a deciding value a NULL makes the result NULL.
   const Case cases[] = {
      {FunctionDescriptor::andFunction, {T, N, F}, F}, {FunctionDescriptor::andFunction, {T, N}, N}, {FunctionDescriptor::andFunction, {T, T}, T},
      {FunctionDescriptor::orFunction, {F, N, T}, T},  {FunctionDescriptor::orFunction, {F, N}, N},  {FunctionDescriptor::orFunction, {F, F}, F},
   };
   for (const Case& c : cases) EXPECT_EQ(call(c.function, c.values)->evaluate().truthCode(false), c.expected) << FunctionDescriptor::get(c.function).name;
}

TEST(BuiltinEvaluationTest, SelectivityTable) {
   IU half{boolType}, fifth{boolType}, counted{Type(TypeTag::Integer, true)};
   half.setDistribution(std::make_shared<ValueDistribution::Selectivity>(0.5));
   fifth.setDistribution(std::make_shared<ValueDistribution::Selectivity>(0.2));
   auto build = [&](uint32_t id, std::vector<const IU*> ius) {
      BuiltinExpression::Arguments arguments;
      for (const IU* iu : ius) arguments.push_back(std::make_unique<IURef>(iu));
      return std::make_unique<BuiltinExpression>(std::move(arguments), id, nullptr);
   };
   struct Case {
      uint32_t function;
      std::vector<const IU*> ius;
      double expected;
   };
   // Disjunctions combine the fractions missed. For two halves, 0.5 * (0.5 * 0.5 + 0.5) = 0.375 is
   // missed and 0.625 kept. With a fifth and a half, 0.5 * 0.9 = 0.45 is missed and 0.55 kept; the
   // fifth comes first to show that argument order does not decide, as weighting by position would
   // give 0.4. Conjunctions multiply: 0.5 * 0.2 = 0.1.
   const Case cases[] = {
      {FunctionDescriptor::orFunction, {&half}, 0.5},
      {FunctionDescriptor::orFunction, {&half, &half}, 1 - 0.5 * (0.5 * 0.5 + 0.5)},
      // The least restrictive disjunct (miss 0.5) counts fully, the other (miss 0.8) by half.
      {FunctionDescriptor::orFunction, {&fifth, &half}, 1 - 0.5 * (0.8 * 0.5 + 0.5)},
      {FunctionDescriptor::andFunction, {&half, &fifth}, 0.1},
   };
   for (const Case& c : cases) EXPECT_DOUBLE_EQ(fractionOf(*build(c.function, c.ius)), c.expected);
   auto once = build(FunctionDescriptor::andFunction, {&half});
   // Compares the distribution objects, not their fractions: asking again must return the one
   // already computed.
   EXPECT_EQ(once->getValueDistribution(), once->getValueDistribution());
}

TEST(BuiltinEvaluationTest, TextMatchTestsKeepATenthOfTheRows) {
   // A column of many values tested against patterns: the arguments' own distributions play no part, and the
   // negation keeps the rest (a NOT LIKE keeps most rows, not almost none).
   IU column{Type(TypeTag::Varchar, true)};
   column.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(150.0));
   // Builds a new call each time because the negation below takes ownership of its operand. Only
   // the two LIKE forms get the third argument, the escape character.
   auto match = [&](uint32_t id, size_t count) {
      BuiltinExpression::Arguments arguments;
      arguments.push_back(std::make_unique<IURef>(&column));
      arguments.push_back(Const::createString("MEDIUM POLISHED%"));
      if (count == 3) arguments.push_back(Const::createString("\\"));
      return std::make_unique<BuiltinExpression>(std::move(arguments), id, nullptr);
   };
   const std::pair<uint32_t, size_t> tests[] = {{FunctionDescriptor::like, 3}, {FunctionDescriptor::likeInsensitive, 3},
      {FunctionDescriptor::contains, 2}, {FunctionDescriptor::startsWith, 2}, {FunctionDescriptor::endsWith, 2}};
   for (auto [id, count] : tests) {
      EXPECT_DOUBLE_EQ(fractionOf(*match(id, count)), 0.1) << FunctionDescriptor::get(id).name;
      // The negation's estimate is the complement of its operand's, 1 - 0.1 = 0.9.
      UnaryExpression negated(match(id, count), FunctionDescriptor::notFunction);
      EXPECT_DOUBLE_EQ(fractionOf(negated), 0.9) << FunctionDescriptor::get(id).name;
   }
}

// A true constant keeps all rows and a false one none. NULL also counts as zero, since a predicate
// keeps only rows for which it is true, so T AND N is estimated at 0 although it evaluates to
// NULL.
TEST(BuiltinEvaluationTest, ConstantDisjunctsDecideTheEstimate) {
   EXPECT_DOUBLE_EQ(fractionOf(*call(FunctionDescriptor::orFunction, {F, T})), 1.0);
   EXPECT_DOUBLE_EQ(fractionOf(*call(FunctionDescriptor::andFunction, {T, F})), 0.0);
   EXPECT_DOUBLE_EQ(fractionOf(*call(FunctionDescriptor::andFunction, {T, N})), 0.0);
}

}
}
