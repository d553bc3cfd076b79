// Tests of the operator base: reference cells, taking over references, replacement, defaults and input shapes.
#include "TestOperators.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Checks the links between operators and the OperatorReference cells that point at them, and then
// an operator's defaults and the enumeration of its inputs. A cell knows its target and the target
// lists its cells, so assignment, takeover, replacement and destruction each have to update both
// sides. The tests look at both ends of the link for that reason.
const Type integerType(TypeTag::Integer, false);

TEST(OperatorTest, NewOperatorIsNotEstimated) {
   TestScan scan;
   // A stored cardinality of -1 marks an operator without an estimate, so it can't be confused
   // with an estimate of zero rows.
   EXPECT_EQ(scan.getStoredCardinality(), -1.0);
}

TEST(OperatorTest, DestroyedTargetLeavesCellsNull) {
   auto target = std::make_unique<TestScan>();
   OperatorReference first(target.get());
   OperatorReference second(target.get());
   EXPECT_EQ(target->getReferences().size(), 2u);
   // The cells outlive their target here, so its destruction has to clear them; otherwise they
   // would dangle.
   target.reset();
   EXPECT_EQ(first.get(), nullptr);
   EXPECT_EQ(second.get(), nullptr);
}

TEST(OperatorTest, ReassignedCellMovesBetweenTargetsKeepingOrder) {
   TestScan a, b;
   OperatorReference first(&a), second(&a), third(&a);
   // The cell leaves the middle of a's list, and the two that remain keep their order.
   second = &b;
   EXPECT_EQ(a.getReferences(), (std::vector<OperatorReference*>{&first, &third}));
   EXPECT_EQ(b.getReferences(), (std::vector<OperatorReference*>{&second}));
   // Assigning the target a cell already has must not register the cell twice.
   second = &b;
   EXPECT_EQ(b.getReferences().size(), 1u);
   second = nullptr;
   EXPECT_TRUE(b.getReferences().empty());
}

TEST(OperatorTest, TakeOverReferences) {
   TestScan old, replacement;
   OperatorReference first(&old), second(&old), own(&replacement);
   // Taking over from itself must neither lose nor duplicate the operator's own cells.
   replacement.takeOverReferencesFrom(replacement);
   EXPECT_EQ(replacement.getReferences(), (std::vector<OperatorReference*>{&own}));
   // The cells taken over go behind the existing ones in their old order, and each now points at
   // the new operator.
   replacement.takeOverReferencesFrom(old);
   EXPECT_TRUE(old.getReferences().empty());
   EXPECT_EQ(replacement.getReferences(), (std::vector<OperatorReference*>{&own, &first, &second}));
   EXPECT_EQ(first.get(), &replacement);
   EXPECT_EQ(second.get(), &replacement);
}

TEST(OperatorTest, ReplaceOperator) {
   std::unique_ptr<Operator> slot = std::make_unique<TestScan>();
   OperatorReference cell(slot.get());
   // Source and destination are the same slot here, so the operator has to survive the move and
   // keep its cell.
   Operator::replaceOperator(std::move(slot), slot);
   ASSERT_TRUE(slot);
   EXPECT_EQ(cell.get(), slot.get());

   std::unique_ptr<Operator> replacement = std::make_unique<TestScan>();
   Operator* newOne = replacement.get();
   Operator::replaceOperator(std::move(replacement), slot);
   EXPECT_EQ(slot.get(), newOne);
   EXPECT_EQ(cell.get(), newOne);

   std::unique_ptr<Operator> empty;
   // An empty slot holds no old operator whose references could be taken over; the new one is
   // simply put in.
   Operator::replaceOperator(std::make_unique<TestScan>(), empty);
   EXPECT_TRUE(empty);
}

TEST(OperatorTest, DefaultsNeverMakeOperatorsEquivalent) {
   TestScan a, b;
   EXPECT_NE(a.getSignature({}), b.getSignature({}));
   EXPECT_TRUE(a.getInlineableExpressions().empty());
   EXPECT_FALSE(a.materializesInput());
}

TEST(OperatorTest, ResetEstimatesDropsCardinalityAndDependencies) {
   TestScan scan;
   scan.setStoredCardinality(5);
   // A key is planted through the const accessor so that the reset has something to drop.
   const_cast<FDInfo&>(scan.getFDs()).keys.emplace_back();
   scan.resetEstimates();
   EXPECT_EQ(scan.getStoredCardinality(), -1.0);
   EXPECT_TRUE(scan.getFDs().keys.empty());
}

TEST(OperatorTest, InputShapes) {
   TestMap emptyUnary;
   int calls = 0;
   emptyUnary.enumerateInputs(Operator::SlotCallback([&](std::unique_ptr<Operator>&) { ++calls; }));
   EXPECT_EQ(calls, 0);

   TestScan leaf;
   leaf.enumerateInputs(Operator::SlotCallback([&](std::unique_ptr<Operator>&) { ++calls; }));
   EXPECT_EQ(calls, 0);

   auto* leftScan = new TestScan;
   auto* rightScan = new TestScan;
   TestBinary binary{std::unique_ptr<Operator>(leftScan), std::unique_ptr<Operator>(rightScan)};
   std::vector<const Operator*> seen;
   binary.enumerateInputs(std::function<void(const Operator*)>([&](const Operator* op) { seen.push_back(op); }));
   EXPECT_EQ(seen, (std::vector<const Operator*>{leftScan, rightScan}));
   // A binary operator reports both slots even when they are empty, so the count goes from 0 to 2,
   // whereas the empty unary operator above reported none.
   TestBinary halfEmpty;
   halfEmpty.enumerateInputs(Operator::SlotCallback([&](std::unique_ptr<Operator>&) { ++calls; }));
   EXPECT_EQ(calls, 2);
}

TEST(OperatorTest, InputCardinalityComesFromTheInput) {
   auto scan = std::make_unique<TestScan>();
   scan->setStoredCardinality(42);
   TestMap map(std::move(scan));
   EXPECT_EQ(map.estimateInputCardinality(), 42);
}

}
}
