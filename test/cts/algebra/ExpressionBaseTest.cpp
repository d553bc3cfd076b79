// Tests of the helpers every expression shares: optional children, cloning lists, inputs and comparison without a mapping.
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Covers helpers that work on any expression: comparing children that may be absent, copying
// lists, hashing and comparing without a lasting context, and collecting the referenced columns.
// Constants and one column reference serve as sample trees. Structural equality is checked apart
// from object identity, so a copy must be a different object that still compares equal.
const Type integerType(TypeTag::Integer, false);

class ExpressionBaseTest : public ::testing::Test {
   protected:
   // Equality checks the stack depth against the base a compiling thread marks.
   void SetUp() override { Thread::markStackBase(); }
};

TEST_F(ExpressionBaseTest, OptionalChildren) {
   NonCachingExpressionAnalysisContext context;
   auto one = Const::createInt(1, integerType), alsoOne = Const::createInt(1, integerType), two = Const::createInt(2, integerType);
   // Two absent children match, while an absent and a present one differ in either order. Two
   // present ones are compared by structure, so separate constants of value 1 are equal.
   EXPECT_TRUE(Expression::analyzeOptionalChild(nullptr, nullptr, context));
   EXPECT_FALSE(Expression::analyzeOptionalChild(one.get(), nullptr, context));
   EXPECT_FALSE(Expression::analyzeOptionalChild(nullptr, one.get(), context));
   EXPECT_TRUE(Expression::analyzeOptionalChild(one.get(), alsoOne.get(), context));
   EXPECT_FALSE(Expression::analyzeOptionalChild(one.get(), two.get(), context));
}

TEST_F(ExpressionBaseTest, CloneAllKeepsEmptyElements) {
   std::vector<std::unique_ptr<Expression>> list;
   list.push_back(Const::createInt(3, integerType));
   list.push_back(nullptr);
   list.push_back(Const::createString("x"));
   auto copies = Expression::cloneAll(list);
   ASSERT_EQ(copies.size(), 3u);
   // The empty element keeps its place, so positions in the copy still line up with those in the
   // source: the string stays at index 2.
   EXPECT_EQ(copies[1], nullptr);
   EXPECT_NE(copies[0].get(), list[0].get());
   EXPECT_TRUE(Expression::analyzeWithoutCache(*copies[0], *list[0]));
   EXPECT_TRUE(Expression::analyzeWithoutCache(*copies[2], *list[2]));
   EXPECT_EQ(Expression::hashWithoutCache(*copies[2]), Expression::hashWithoutCache(*list[2]));
   // A cost of -1.0 means that none has been computed yet.
   EXPECT_EQ(copies[0]->getCachedCost(), -1.0);
}

TEST_F(ExpressionBaseTest, InputsOfAReference) {
   IU column(integerType);
   IURef reference(&column);
   IUSet inputs = static_cast<const Expression&>(reference).collectInputs();
   EXPECT_EQ(inputs.size(), 1u);
   EXPECT_EQ(reference.firstInput(), &column);
   EXPECT_TRUE(static_cast<const Expression&>(*Const::createBool(true)).collectInputs().empty());
}

}
}
