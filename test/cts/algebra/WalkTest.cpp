// Tests of the plan walks and expression walks: order, skipping, shared subplans and replacement in slots.
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/PlanWalk.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace norda::algebra::test {
namespace {

// Walks small hand-built trees and records which nodes the callbacks see, and in what order. The
// plan tests use SmallPlan or a binary over one shared subplan, and the expression tests use sums
// and products of constants. A callback steers the walk by its return value: Continue descends,
// SkipInputs stays out of the node's inputs. Walks over slots hand out the owning unique_ptr, so a
// callback can replace the node.
const Type integerType(TypeTag::Integer, false);

// map(binary(scan a, map(scan b))) with the operators in pre-order.
struct SmallPlan {
   std::unique_ptr<Operator> root;
   // Index 0 is the top map, 1 the binary, 2 scan a, 3 the inner map and 4 scan b. The pointers
   // don't own anything; root does.
   std::vector<const Operator*> preOrder;

   SmallPlan() {
      auto a = std::make_unique<TestScan>();
      auto b = std::make_unique<TestScan>();
      // Raw pointers are taken before each move, because the unique_ptr is null afterwards. The
      // operator itself stays at its address.
      const Operator* aPtr = a.get();
      const Operator* bPtr = b.get();
      auto inner = std::make_unique<TestMap>(std::move(b));
      const Operator* innerPtr = inner.get();
      auto binary = std::make_unique<TestBinary>(std::move(a), std::move(inner));
      const Operator* binaryPtr = binary.get();
      root = std::make_unique<TestMap>(std::move(binary));
      preOrder = {root.get(), binaryPtr, aPtr, innerPtr, bPtr};
   }
};

TEST(WalkTest, PreAndPostOrder) {
   SmallPlan plan;
   std::vector<const Operator*> pre, post;
   enumerateImpl(*plan.root, [&](Operator& op) {
      pre.push_back(&op);
      return EnumerationMode::Continue;
   }, [&](Operator& op) { post.push_back(&op); });
   EXPECT_EQ(pre, plan.preOrder);
   auto& o = plan.preOrder;
   // Inputs come before their operator: scan a, scan b, the inner map over b, the binary, the top
   // map.
   EXPECT_EQ(post, (std::vector<const Operator*>{o[2], o[4], o[3], o[1], o[0]}));
}

TEST(WalkTest, SkippingInputsSkipsTheirPostCall) {
   SmallPlan plan;
   std::vector<const Operator*> pre, post;
   const Operator* inner = plan.preOrder[3];
   enumerateOnceImpl(*plan.root, [&](Operator& op) {
      pre.push_back(&op);
      // The inner map is still seen by the first callback, but scan b below it isn't.
      return &op == inner ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
   }, [&](Operator& op) { post.push_back(&op); });
   auto& o = plan.preOrder;
   EXPECT_EQ(pre, (std::vector<const Operator*>{o[0], o[1], o[2], o[3]}));
   // Index 3 is missing as well as 4: an operator whose inputs are skipped gets no post call.
   EXPECT_EQ(post, (std::vector<const Operator*>{o[2], o[1], o[0]}));

   pre.clear();
   enumerateImpl(*plan.root, [&](Operator& op) {
      pre.push_back(&op);
      return EnumerationMode::SkipInputs;
   });
   EXPECT_EQ(pre, (std::vector<const Operator*>{plan.root.get()}));
}

TEST(WalkTest, SharedSubplanIsVisitedOnceByOnceWalks) {
   auto shared = share(std::make_unique<TestMap>(std::make_unique<TestScan>()));
   // Both shared scans refer to the same map over a scan.
   TestBinary root{std::make_unique<TestSharedScan>(shared), std::make_unique<TestSharedScan>(shared)};
   int once = 0, every = 0, slots = 0;
   enumerateOnceImpl(static_cast<const Operator&>(root), [&](const Operator&) {
      ++once;
      return EnumerationMode::Continue;
   });
   enumerateImpl(static_cast<Operator&>(root), [&](Operator&) {
      ++every;
      return EnumerationMode::Continue;
   });
   std::unique_ptr<Operator> rootSlot = std::make_unique<TestBinary>(std::make_unique<TestSharedScan>(shared), std::make_unique<TestSharedScan>(shared));
   enumerateOnceImpl(rootSlot, [&](std::unique_ptr<Operator>&) {
      ++slots;
      return EnumerationMode::Continue;
   });
   // The binary, two shared scans, and the shared map and its scan once: 1 + 2 + 2.
   EXPECT_EQ(once, 5);
   // The plain walk enters the shared subplan from both sides: 1 + 2 * (1 + 2).
   EXPECT_EQ(every, 7);
   // The root's own slot counts too, so the slot walk also reaches 5.
   EXPECT_EQ(slots, 5);
}

TEST(WalkTest, EmptyCallbackRaisesBeforeAnyOperator) {
   SmallPlan plan;
   // A std::function without a target throws when called. The walks let that exception out and
   // don't take an empty callback for nothing to do.
   std::function<EnumerationMode(Operator&)> empty;
   EXPECT_THROW(enumerateOnceImpl(*plan.root, empty), std::bad_function_call);
   std::function<EnumerationMode(const Expression&)> emptyExpression;
   auto constant = Const::createBool(true);
   EXPECT_THROW(std::as_const(*constant).enumerate(emptyExpression), std::bad_function_call);
}

std::unique_ptr<Expression> number(int64_t value) { return Const::create(SqlValue::fromInteger(value, integerType)); }

TEST(WalkTest, ExpressionWalksInPreOrder) {
   // a + (b * c)
   auto product = std::make_unique<TestArithmetic>('*', number(2), number(3));
   Expression* productPtr = product.get();
   TestArithmetic sum('+', number(1), std::move(product));
   std::vector<std::string> seen;
   auto name = [](const Expression& e) {
      // Whatever isn't a Const is cast to TestArithmetic unchecked, so the trees here may hold
      // only these two kinds.
      if (e.getKind() == ExpressionKind::Const) return std::to_string(e.evaluate().getIntegerValue(e.getType()));
      return std::string(1, static_cast<const TestArithmetic&>(e).op);
   };
   std::as_const(sum).enumerate(std::function<EnumerationMode(const Expression&)>([&](const Expression& e) {
      seen.push_back(name(e));
      return EnumerationMode::Continue;
   }));
   EXPECT_EQ(seen, (std::vector<std::string>{"+", "1", "*", "2", "3"}));

   seen.clear();
   sum.enumerate(std::function<EnumerationMode(Expression&)>([&](Expression& e) {
      seen.push_back(name(e));
      return &e == productPtr ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
   }));
   // The product is reported, its factors 2 and 3 are not.
   EXPECT_EQ(seen, (std::vector<std::string>{"+", "1", "*"}));

   seen.clear();
   // Only the direct inputs are reported: neither the sum itself nor the factors inside the
   // product.
   std::as_const(sum).enumerateInputs(std::function<void(const Expression&)>([&](const Expression& e) { seen.push_back(name(e)); }));
   EXPECT_EQ(seen, (std::vector<std::string>{"1", "*"}));

   std::unique_ptr<Expression> constant = number(9);
   int calls = 0;
   Expression::enumerate(constant, [&](std::unique_ptr<Expression>&) {
      ++calls;
      return EnumerationMode::Continue;
   });
   EXPECT_EQ(calls, 1);
}

TEST(WalkTest, SlotWalkDescendsIntoReplacements) {
   std::unique_ptr<Expression> root = std::make_unique<TestArithmetic>('+', number(1), number(2));
   std::vector<int64_t> constants;
   Expression::enumerate(root, [&](std::unique_ptr<Expression>& slot) {
      if (slot->getKind() == ExpressionKind::Const) {
         int64_t value = slot->evaluate().getIntegerValue(integerType);
         constants.push_back(value);
         // The value is read first, since the assignment destroys the old constant. None of the
         // new constants is 2, so the replacement happens once and the walk ends.
         if (value == 2) slot = std::make_unique<TestArithmetic>('*', number(20), number(21));
      }
      return EnumerationMode::Continue;
   });
   // 20 and 21 show that the walk looks at the slot again after the callback and descends into the
   // new product.
   EXPECT_EQ(constants, (std::vector<int64_t>{1, 2, 20, 21}));
   EXPECT_EQ(root->evaluate().getIntegerValue(integerType), 1 + 20 * 21);
}

}
}
