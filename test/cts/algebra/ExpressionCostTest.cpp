// Tests of expression costs: weights by kind, string involvement, built-in bases and caching.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace norda::algebra {
namespace {

// Checks the cost estimate of expression trees, which adds the weight of a node to the costs of
// its inputs and stores the result in the nodes. Trees are built from column references and
// equality comparisons, so the expected totals can be worked out by hand. Conjunctions and the
// stored costs are tested on the same kind of trees.
const Type integerType(TypeTag::Integer, false);
const Type varcharType(TypeTag::Varchar, false);
const Type boolType(TypeTag::Bool, false);

std::unique_ptr<Expression> compare(const IU& a, const IU& b) {
   return std::make_unique<Comparison>(std::make_unique<IURef>(&a), std::make_unique<IURef>(&b), Comparison::Mode::Equal, nullptr);
}

TEST(ExpressionCostTest, WeightsByKind) {
   IU i1(integerType), i2(integerType), s1(varcharType), s2(varcharType), arrayIU(Type(static_cast<TypeTag>(15), false));
   EXPECT_EQ(estimateExpressionCost(*Const::create(SqlValue::fromInteger(1, integerType))), 4);
   EXPECT_EQ(estimateExpressionCost(IURef(&i1)), 4);
   // Two references at 4 each leave 4 for an integer comparison. The string comparison below
   // totals 24, which leaves 16 for the comparison itself.
   EXPECT_EQ(estimateExpressionCost(*compare(i1, i2)), 12);
   EXPECT_EQ(estimateExpressionCost(*compare(s1, s2)), 24);
   // Arrays of strings are not string types.
   EXPECT_EQ(estimateExpressionCost(*compare(arrayIU, arrayIU)), 12);
   // Mixed: one string input makes the comparison string-involved.
   EXPECT_EQ(estimateExpressionCost(*compare(i1, s1)), 24);
}

TEST(ExpressionCostTest, ConjunctionIsAGeneralCallWithTheDefaultBase) {
   IU a(integerType), b(integerType), c(integerType);
   BuiltinExpression::Arguments arguments;
   arguments.push_back(compare(a, b));
   arguments.push_back(compare(b, c));
   BuiltinExpression conjunction(std::move(arguments), FunctionDescriptor::andFunction, nullptr);
   EXPECT_EQ(costDefault(conjunction, 40), 4);
   // The base of 4 plus two integer comparisons at 12 each gives 28.
   EXPECT_EQ(estimateExpressionCost(conjunction), 4 + 12 + 12);
}

TEST(ExpressionCostTest, CostIsCachedInEveryNode) {
   IU a(integerType), b(integerType);
   auto comparison = compare(a, b);
   EXPECT_EQ(comparison->getCachedCost(), -1.0);
   estimateExpressionCost(*comparison);
   int inputsWithCost = 0;
   // The const view and the explicit function type select the read-only walk over the inputs. Each
   // input whose stored cost is 4 adds one, so both references make 2.
   std::as_const(*comparison).enumerateInputs(std::function<void(const Expression&)>([&](const Expression& input) { inputsWithCost += input.getCachedCost() == 4; }));
   EXPECT_EQ(inputsWithCost, 2);
   // A later call answers from the cache, even when the tree changed since.
   comparison->setCachedCost(99);
   EXPECT_EQ(estimateExpressionCost(*comparison), 99);
}

}
}
