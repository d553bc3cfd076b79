// Tests of IU references: user lists, types, re-pointing, inlining, distributions, bindings, hashing and equality.
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// An IU keeps its references on a linked list that runs through the IURef objects themselves, so
// creating, re-pointing or destroying a reference changes that list, and destroying the IU clears
// the pointers of its references. The first tests follow this link from both ends. The others
// treat the reference as an expression: which type and distribution it reports, how it gets
// replaced in its owner's slot, and what evaluation and comparison need from the caller.
const Type integerType(TypeTag::Integer, false);

std::vector<const IURef*> usersOf(const IU& iu) {
   std::vector<const IURef*> users;
   // Walks forward from the newest reference; a null next pointer ends the list, so an IU without
   // users gives an empty vector.
   for (const IURef* user = iu.getFirstUser(); user; user = user->getNextUser()) users.push_back(user);
   return users;
}

TEST(IURefTest, UserListIsNewestFirstAndStaysLinked) {
   IU iu(integerType);
   auto first = std::make_unique<IURef>(&iu);
   auto middle = std::make_unique<IURef>(&iu);
   auto newest = std::make_unique<IURef>(&iu);
   EXPECT_EQ(usersOf(iu), (std::vector<const IURef*>{newest.get(), middle.get(), first.get()}));
   // Removing from the middle must join both neighbours, so the backward link of first is checked
   // as well as the forward walk.
   middle.reset();
   EXPECT_EQ(usersOf(iu), (std::vector<const IURef*>{newest.get(), first.get()}));
   EXPECT_EQ(first->getPrevUser(), newest.get());
   // Removing the head makes first the new head, which must then have no predecessor.
   newest.reset();
   EXPECT_EQ(usersOf(iu), (std::vector<const IURef*>{first.get()}));
   EXPECT_EQ(first->getPrevUser(), nullptr);
}

TEST(IURefTest, DestroyedIUDetachesItsReferences) {
   auto iu = std::make_unique<IU>(integerType);
   IURef a(iu.get()), b(iu.get());
   // The references outlive their IU here, so they must be left with null instead of a dangling
   // pointer.
   iu.reset();
   EXPECT_EQ(a.getIU(), nullptr);
   EXPECT_EQ(b.getIU(), nullptr);
}

TEST(IURefTest, StoredTypeSurvivesTypeChangesExceptInClone) {
   IU iu(integerType);
   IURef reference(&iu);
   // The reference took its type when it was built. Copy construction carries that stored type
   // over, while clone takes the IU's present type.
   iu.setType(integerType.withNullable(true));
   EXPECT_EQ(reference.getType(), integerType);
   EXPECT_EQ(IURef(reference).getType(), integerType);
   EXPECT_EQ(reference.clone()->getType(), integerType.withNullable(true));
}

TEST(IURefTest, SetIUMovesTheReference) {
   IU a(integerType), b(Type(TypeTag::BigInt, false));
   IURef other(&b);
   IURef reference(&a);
   reference.setIU(&b);
   EXPECT_FALSE(a.hasUsers());
   // A re-pointed reference enters the new list at the front, ahead of the older one, and still
   // keeps its Integer type although b is a BigInt.
   EXPECT_EQ(b.getFirstUser(), &reference);
   EXPECT_EQ(reference.getType(), integerType);
   // Null is a valid target: the reference leaves the list of b and joins no other.
   reference.setIU(nullptr);
   EXPECT_EQ(usersOf(b), (std::vector<const IURef*>{&other}));
}

TEST(IURefTest, OptimizeInlinesACopyOfTheMappedExpression) {
   IU iu(integerType), untouched(integerType);
   auto replacement = Const::create(SqlValue::fromInteger(7, integerType));
   InlineableExpressions inlineable{{&iu, replacement.get()}};
   std::unique_ptr<Expression> slot = std::make_unique<IURef>(&iu);
   // The owning slot is passed along so that the expression can replace itself in it. The old
   // reference is destroyed by that, so slot must be read afresh afterwards.
   slot->optimize(OptimizerPass::PredicatePushdown, slot, false, inlineable);
   ASSERT_EQ(slot->getKind(), ExpressionKind::Const);
   // The mapped expression stays owned by the test, so the slot has to receive a copy.
   EXPECT_NE(slot.get(), replacement.get());
   EXPECT_EQ(slot->evaluate().getIntegerValue(integerType), 7);
   EXPECT_FALSE(iu.hasUsers());

   std::unique_ptr<Expression> other = std::make_unique<IURef>(&untouched);
   Expression* before = other.get();
   other->optimize(OptimizerPass::PredicatePushdown, other, false, inlineable);
   EXPECT_EQ(other.get(), before);
}

TEST(IURefTest, DistributionIsTheIUsOrOneUnknown) {
   IU iu(integerType);
   IURef reference(&iu);
   auto first = reference.getValueDistribution();
   // Without a distribution of its own, the IU yields the same fallback object on each call, with
   // a distinct count of 100.
   EXPECT_EQ(first, reference.getValueDistribution());
   EXPECT_EQ(first->getDistinctCount(), 100.0);
   auto own = std::make_shared<ValueDistribution::DistinctCount>(5);
   // Once the IU has a distribution, the reference returns that very object, not the fallback
   // obtained earlier.
   iu.setDistribution(own);
   EXPECT_EQ(reference.getValueDistribution(), own);
}

TEST(IURefTest, EvaluationNeedsABinding) {
   IU iu(Type(TypeTag::Integer, true));
   IURef reference(&iu);
   // These bindings are not empty but have no entry for iu, which must fail in the same way as
   // passing no bindings.
   IUBindings other{{nullptr, SqlValue()}};
   for (const IUBindings* bindings : std::vector<const IUBindings*>{nullptr, &other}) {
      try {
         reference.evaluate(bindings);
         ADD_FAILURE();
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "XX000");
         EXPECT_STREQ(e.message.original(), "Norda was unable to evaluate an `IUBinding`.");
      }
   }
   EXPECT_THROW(reference.evaluate(), RuntimeException);
   // A bound NULL is a value and not a missing binding, so evaluation succeeds and keeps the type.
   IUBindings bound{{&iu, SqlValue::makeDefault(Type(TypeTag::Integer, true))}};
   SqlValue value = reference.evaluate(&bound);
   EXPECT_TRUE(value.isNull());
   EXPECT_EQ(value.getType(), Type(TypeTag::Integer, true));
}

TEST(IURefTest, HashAndEqualityFollowTheMapping) {
   // Equality checks the stack depth against the base a compiling thread marks.
   Thread::markStackBase();
   IU a(integerType), b(integerType), c(integerType);
   IURef ra(&a), rb(&b);
   IUMapping mapping;
   // Both IUs map to c, so under this mapping the two references stand for the same column and
   // must agree in hash as well as in equality.
   mapping.set(&a, &c);
   mapping.set(&b, &c);
   NonCachingExpressionAnalysisContext mapped(&mapping), plain;
   EXPECT_EQ(mapped.hash(ra), mapped.hash(rb));
   EXPECT_TRUE(mapped.equals(ra, rb));
   EXPECT_FALSE(plain.equals(ra, rb));
   EXPECT_NE(plain.hash(ra), plain.hash(rb));
   auto constant = Const::create(SqlValue::fromInteger(1, integerType));
   EXPECT_FALSE(plain.equals(ra, *constant));
}

TEST(IURefTest, JSONRoundTrip) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* column = scan->column(0);
   TestMap map(std::move(scan));
   map.add(std::make_unique<IURef>(column));
   std::string text = planText(map);
   // The reference is written with the bare name of its IU, without the type.
   EXPECT_NE(text.find(R"({"expression": "iuref", "iu": "v"})"), std::string::npos) << text;
}

}
}
