// Tests of n-ary built-in calls: equality and hashing under commutativity, flattening, collations and volatility; null rejection and the constant test.
#include "TestOperators.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IURef.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/runtime/locale/Collator.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// The columns are nullable so that the tests of null rejection have a NULL to reason about.
const Type boolType(TypeTag::Bool, true);
constexpr uint32_t andId = FunctionDescriptor::andFunction;
constexpr uint32_t orId = FunctionDescriptor::orFunction;

// A boolean input whose value may change between evaluations, as a volatile call's.
class VolatileFlag final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   VolatileFlag() : Expression(Type(TypeTag::Bool, false)) {}
   std::unique_ptr<Expression> clone() const override { return std::make_unique<VolatileFlag>(); }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool, const InlineableExpressions&) override {}
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override { return cachedOrUnknownDistribution(); }
   // It borrows the kind of a unary function, and equals below compares kinds alone, so two flags
   // always count as equal to each other.
   ExpressionKind getKind() const override { return ExpressionKind::UnaryFunction; }
   void enumerateInputs(const SlotCallback&) override {}
   bool canThrow() const override { return false; }
   bool isVolatile() const override { return true; }
   SqlValue evaluate(const IUBindings*) const override { return SqlValue::fromTruthCode(0, false); }
   bool isNullRejecting() const override { return false; }
   // A fixed hash fits equals: flags that compare equal must also hash alike.
   uint64_t hash(ExpressionAnalysisContext&) const override { return 1; }
   // Volatility is left out here on purpose for the tests: when two calls over flags still compare
   // unequal, the difference must come from the call's own check and not from this argument.
   bool equals(const Expression& other, ExpressionAnalysisContext&) const override { return other.getKind() == getKind(); }
};

// The references built by ref hold the address of a member, so a Columns object has to outlive the
// expressions made from it. The tests declare it first, which makes it the last local to be
// destroyed.
struct Columns {
   IU a{boolType}, b{boolType}, c{boolType};

   std::unique_ptr<Expression> ref(const IU& iu) const { return std::make_unique<IURef>(&iu); }
};

// Takes the function id first, whereas the constructor takes the arguments first. A null collation
// is the default, and a given one is passed on as a plain pointer, so the caller keeps the
// Collator alive.
std::unique_ptr<Expression> call(uint32_t id, std::vector<std::unique_ptr<Expression>> arguments, const Collator* collation = nullptr) {
   return std::make_unique<BuiltinExpression>(std::move(arguments), id, collation);
}

// Collects move-only expressions, which a braced initializer list cannot do because its elements
// can only be copied. The comma fold pushes from left to right, so the argument order is the
// written one. Named pointers handed in are moved from as well.
template <class... E>
std::vector<std::unique_ptr<Expression>> args(E&&... e) {
   std::vector<std::unique_ptr<Expression>> result;
   (result.push_back(std::move(e)), ...);
   return result;
}

// Equality checks the stack depth against the base a compiling thread marks.
class BuiltinExpressionTest : public ::testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};

TEST_F(BuiltinExpressionTest, CommutativeCallsMatchAsFlattenedMultisets) {
   Columns c;
   NonCachingExpressionAnalysisContext context;
   struct Case {
      std::unique_ptr<Expression> left, right;
      bool equal;
   };
   // The second row compares a left-nested with a right-nested AND that both flatten to a, b, c.
   // The row with a twice against a and b checks multiplicity: the single a on the right may not
   // stand for both on the left. The last row has the same arguments under another function.
   Case cases[] = {
      {call(andId, args(c.ref(c.a), c.ref(c.b))), call(andId, args(c.ref(c.b), c.ref(c.a))), true},
      {call(andId, args(call(andId, args(c.ref(c.a), c.ref(c.b))), c.ref(c.c))), call(andId, args(c.ref(c.a), call(andId, args(c.ref(c.b), c.ref(c.c))))), true},
      {call(andId, args(call(andId, args(c.ref(c.a), c.ref(c.b))), c.ref(c.c))), call(andId, args(c.ref(c.c), c.ref(c.b), c.ref(c.a))), false},
      {call(andId, args(c.ref(c.a), c.ref(c.a))), call(andId, args(c.ref(c.a), c.ref(c.b))), false},
      {call(andId, args(c.ref(c.a), c.ref(c.b))), call(orId, args(c.ref(c.a), c.ref(c.b))), false},
   };
   // Both directions are compared, since an argument matching that walks one side could accept a
   // pair in one order and refuse it in the other. The streamed index names the failing row.
   for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(cases[i].left->equals(*cases[i].right, context), cases[i].equal) << i;
      EXPECT_EQ(cases[i].right->equals(*cases[i].left, context), cases[i].equal) << i;
   }
   // Calls that are equal after swapping their arguments must land in the same hash bucket, so the
   // hash may not depend on the order of a and b.
   EXPECT_EQ(context.hash(*cases[0].left), context.hash(*cases[0].right));
}

TEST_F(BuiltinExpressionTest, CallsUnderDifferentCollationsDiffer) {
   Columns c;
   NonCachingExpressionAnalysisContext context;
   // Declared before the calls, so it is still alive when the one that points to it is destroyed.
   Collator collator;
   auto plain = call(andId, args(c.ref(c.a), c.ref(c.b)));
   auto collated = call(andId, args(c.ref(c.a), c.ref(c.b)), &collator);
   // Function and arguments agree here, so the collation alone has to make the difference. A
   // missing collation against a present one is tested from both sides.
   EXPECT_FALSE(plain->equals(*collated, context));
   EXPECT_FALSE(collated->equals(*plain, context));
}

TEST_F(BuiltinExpressionTest, VolatileCallsAreNeverEqual) {
   Columns c;
   NonCachingExpressionAnalysisContext context;
   // The call has no volatility of its own: it takes it over from the flag among its arguments.
   auto first = call(andId, args(std::make_unique<VolatileFlag>(), c.ref(c.a)));
   auto second = first->clone();
   EXPECT_TRUE(first->isVolatile());
   EXPECT_FALSE(first->equals(*second, context));
   // Even the same object is not equal to itself, so a shortcut on identical addresses before the
   // volatility check would break this. Two evaluations of one volatile call may give different
   // values, and treating them as one would merge them.
   EXPECT_FALSE(first->equals(*first, context));
   // The counterpart without a flag shows that a clone is equal as soon as nothing volatile is
   // involved.
   auto steady = call(andId, args(c.ref(c.b), c.ref(c.a)));
   EXPECT_TRUE(steady->equals(*steady->clone(), context));
   EXPECT_FALSE(steady->isVolatile());
}

TEST_F(BuiltinExpressionTest, NullRejectionAndConstancy) {
   Columns c;
   auto conjunction = call(andId, args(c.ref(c.a), c.ref(c.b)));
   auto disjunction = call(orId, args(c.ref(c.a), c.ref(c.b)));
   auto withFlag = call(andId, args(c.ref(c.a), std::make_unique<VolatileFlag>()));
   // With a NULL, a AND b is NULL or FALSE, so a filter drops the row whichever column is missing.
   EXPECT_TRUE(conjunction->isNullRejecting());
   // An OR can hide the NULL: with a NULL and b TRUE the result is TRUE and the row passes.
   EXPECT_FALSE(disjunction->isNullRejecting());
   // The flag reports that it does not reject NULLs, and one such argument is enough for the
   // conjunction to say the same.
   EXPECT_FALSE(withFlag->isNullRejecting());
   EXPECT_FALSE(conjunction->canThrow());
   EXPECT_FALSE(conjunction->isConstant());
   // A NULL constant counts as a constant like any other, so a call over FALSE and NULL can be
   // computed ahead, while the conjunction above reads columns and cannot.
   EXPECT_TRUE(call(orId, args(Const::createBool(false), Const::createNullBool()))->isConstant());
}

// A between is FALSE or NULL once its tested value or a bound is NULL, and a strict call NULL once an argument is, so
// a range or pattern test on a padded side turns the outer join into an inner one as a comparison does, constant
// bounds and patterns included; an argument that may hide a NULL does not.
TEST_F(BuiltinExpressionTest, BetweenAndStrictCallsRejectTheNullsOfWhatTheyRead) {
   Columns c;
   IU text{Type(TypeTag::Varchar, true)};
   // The argument that may hide a NULL: with b NULL and c TRUE it is still TRUE. Each use needs a
   // fresh tree because the call takes ownership.
   auto disjunction = [&] { return call(orId, args(c.ref(c.b), c.ref(c.c))); };
   struct Case {
      std::unique_ptr<Expression> test;
      bool rejects;
   };
   // The rows put the column in turn into the tested value and the bounds, and swap the constant
   // bounds for the symmetric form. A disjunction in one position is enough to turn the answer to
   // false. In the last row a OR FALSE would be NULL for a NULL a, yet the answer is the cautious
   // false: an OR is not examined for its constants.
   Case cases[] = {
      {call(FunctionDescriptor::between, args(c.ref(c.a), Const::createBool(false), Const::createBool(true))), true},
      {call(FunctionDescriptor::betweenSymmetric, args(c.ref(c.a), Const::createBool(true), Const::createBool(false))), true},
      {call(FunctionDescriptor::between, args(c.ref(c.a), c.ref(c.b), Const::createBool(true))), true},
      {call(FunctionDescriptor::between, args(Const::createBool(true), c.ref(c.a), c.ref(c.b))), true},
      {call(FunctionDescriptor::between, args(c.ref(c.a), disjunction(), Const::createBool(true))), false},
      {call(FunctionDescriptor::betweenSymmetric, args(disjunction(), c.ref(c.a), c.ref(c.b))), false},
      {call(andId, args(c.ref(c.c), call(FunctionDescriptor::between, args(c.ref(c.a), Const::createBool(false), c.ref(c.b))))), true},
      {call(FunctionDescriptor::startsWith, args(c.ref(text), Const::createString("z"))), true},
      {call(FunctionDescriptor::like, args(c.ref(text), Const::createString("z%"), Const::createString("\\"))), true},
      {call(orId, args(c.ref(c.a), Const::createBool(false))), false},
   };
   for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].test->isNullRejecting(), cases[i].rejects) << i;
}

}
}
