// Tests of the instantiation of a parameterized expression: a fresh copy of the body, each argument
// moved into its first use and copied into the others, the arguments' own parameters left alone.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/SqlValue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace norda {
namespace {

using ExpressionPtr = std::unique_ptr<algebra::Expression>;

// Shared by the parameters, the constants and valueOf, so a constant is read back with the same
// non-null type it was created with.
const Type integerType(TypeTag::Integer, false);

ExpressionPtr parameter(uint32_t position) { return std::make_unique<algebra::Parameter::ExplicitParameter>(position, integerType); }

ExpressionPtr coalesce(std::vector<ExpressionPtr> arguments) { return std::make_unique<algebra::CaseExpression::Coalesce>(std::move(arguments)); }

template <class... Parts>
std::vector<ExpressionPtr> listOf(Parts... parts) {
   // The parts are moved in one at a time because a vector built from a braced list copies its
   // elements, which a unique_ptr forbids. The fold over the comma runs left to right, so the
   // first part becomes argument 0.
   std::vector<ExpressionPtr> list;
   (list.push_back(std::move(parts)), ...);
   return list;
}

// The integer a constant holds.
int64_t valueOf(const ExpressionPtr& constant) {
   // The cast is unchecked, so a test asserts the kind Const before it calls this on an
   // instantiated expression.
   return static_cast<const algebra::Const&>(*constant).getValue().getIntegerValue(integerType);
}

// The reference points into the expression, which has to outlive it. The expression must be a
// Coalesce, as the cast does not check.
const std::vector<ExpressionPtr>& argumentsOf(const ExpressionPtr& expression) {
   return static_cast<const algebra::CaseExpression::Coalesce&>(*expression).getArguments();
}

TEST(ParameterizedExpression, ABodyWithoutParametersIsCopied) {
   ExpressionPtr body = algebra::Const::createInt(4, integerType);
   // The list holds one argument that the body never uses, which must neither fail nor show up in
   // the result.
   ExpressionPtr result = SemanticAnalysis::Impl::instantiateParameterizedExpression(*body, listOf(algebra::Const::createInt(7, integerType)));
   ASSERT_EQ(result->getKind(), algebra::ExpressionKind::Const);
   EXPECT_NE(result.get(), body.get());
   EXPECT_EQ(valueOf(result), 4);
}

TEST(ParameterizedExpression, AnArgumentIsMovedIntoItsFirstUseAndCopiedIntoTheOthers) {
   ExpressionPtr body = coalesce(listOf(parameter(0), parameter(0), parameter(0)));
   ExpressionPtr argument = algebra::Const::createInt(7, integerType);
   // The address is noted before ownership moves into the list. Afterwards it is only compared,
   // which tells the moved node from an equal copy.
   const algebra::Expression* given = argument.get();
   ExpressionPtr result = SemanticAnalysis::Impl::instantiateParameterizedExpression(*body, listOf(std::move(argument)));
   ASSERT_EQ(result->getKind(), algebra::ExpressionKind::Coalesce);
   const auto& uses = argumentsOf(result);
   ASSERT_EQ(uses.size(), 3u);
   EXPECT_EQ(uses[0].get(), given);
   for (size_t i = 1; i < uses.size(); ++i) {
      ASSERT_EQ(uses[i]->getKind(), algebra::ExpressionKind::Const) << i;
      EXPECT_NE(uses[i].get(), given) << i;
      EXPECT_EQ(valueOf(uses[i]), 7) << i;
   }
   // The body itself is unchanged.
   EXPECT_EQ(argumentsOf(body)[0]->getKind(), algebra::ExpressionKind::Parameter);
}

TEST(ParameterizedExpression, TheParametersOfAnArgumentAreNotReplacedAgain) {
   // Argument 0 reads the caller's parameter 1, which is also the position of argument 1.
   ExpressionPtr body = coalesce(listOf(parameter(0), parameter(1), parameter(0)));
   // The body (p0, p1, p0) with the arguments (p1, 5) has to become (p1, 5, p1). Replacing inside
   // an inserted argument would turn the outer two into 5 as well.
   ExpressionPtr result =
      SemanticAnalysis::Impl::instantiateParameterizedExpression(*body, listOf(parameter(1), algebra::Const::createInt(5, integerType)));
   const auto& uses = argumentsOf(result);
   ASSERT_EQ(uses.size(), 3u);
   // Use 0 comes from the move and use 2 from the copy, so both ways of inserting an argument are
   // checked.
   for (size_t i : {0u, 2u}) {
      ASSERT_EQ(uses[i]->getKind(), algebra::ExpressionKind::Parameter) << i;
      EXPECT_EQ(static_cast<const algebra::Parameter::ExplicitParameter&>(*uses[i]).getId(), 1u) << i;
   }
   ASSERT_EQ(uses[1]->getKind(), algebra::ExpressionKind::Const);
   EXPECT_EQ(valueOf(uses[1]), 5);
}

}
}
