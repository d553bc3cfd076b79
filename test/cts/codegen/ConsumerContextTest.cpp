// Tests of consumer contexts: IU values seen through the parent contexts but not from the context of a separately
// generated function, tuples handed on towards the sink, and the paths that name contexts in logs.
#include "cts/codegen/consumer/ConsumerContext.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace norda::codegen {
namespace {

// The context keys IUs by address only; distinct objects stand for distinct IUs.
struct IUs {
   int storage[2] = {};
   const algebra::IU& operator[](int i) const { return *reinterpret_cast<const algebra::IU*>(&storage[i]); }
};

// Records the positions it is asked to consume at and the value of the IU it finds there.
struct RecordingChain final : ConsumerContext::Chain {
   explicit RecordingChain(const algebra::IU& iu) : iu(iu) {}
   void consumeAt(uint32_t position, ConsumerContext& context) override {
      positions.push_back(position);
      const SqlValue* value = context.findIUValue(iu);
      found.push_back(value ? value->data.value : ir::IRValue::None);
      if (position > 0) context.leaveOperator();
   }
   const algebra::IU& iu;
   std::vector<uint32_t> positions;
   std::vector<ir::IRValue> found;
};

TEST(ConsumerContextTest, ValuesAreFoundInTheContextAndItsParents) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   IUs ius;
   ConsumerContext root(codegen);
   SqlValue value;
   value.data = {&codegen, unit.ir.constInt64(7)};
   root.setIUValue(ius[0], value);
   ConsumerContext child = ConsumerContext::derive(root, true);
   EXPECT_TRUE(child.isConditional());
   EXPECT_EQ(child.getParent(), &root);
   ASSERT_TRUE(child.findIUValue(ius[0]));
   EXPECT_EQ(child.findIUValue(ius[0])->data.value, value.data.value);
   EXPECT_FALSE(child.findIUValue(ius[1]));
   // A value bound in the child is not seen by its parent.
   child.setIUValue(ius[1], value);
   EXPECT_TRUE(child.findIUValue(ius[1]));
   EXPECT_FALSE(root.findIUValue(ius[1]));
}

TEST(ConsumerContextTest, AFunctionsContextSeesNoValueOfItsCaller) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   IUs ius;
   ConsumerContext root(codegen);
   SqlValue value;
   value.data = {&codegen, unit.ir.constInt64(7)};
   root.setIUValue(ius[0], value);
   ConsumerContext function = ConsumerContext::deriveFunction(root);
   EXPECT_EQ(function.getParent(), &root);
   EXPECT_EQ(function.getValueParent(), nullptr);
   EXPECT_TRUE(function.isConditional());
   EXPECT_FALSE(function.findIUValue(ius[0]));
   // Its own values reach its children, which see no further up either.
   function.setIUValue(ius[1], value);
   ConsumerContext inner = ConsumerContext::derive(function, false);
   EXPECT_EQ(inner.getValueParent(), &function);
   EXPECT_TRUE(inner.findIUValue(ius[1]));
   EXPECT_FALSE(inner.findIUValue(ius[0]));
   EXPECT_EQ(inner.getContextPath(), "root.0.0");
}

TEST(ConsumerContextTest, PathsCountTheChildrenEverMadeOfEachParent) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   ConsumerContext root(codegen);
   EXPECT_EQ(root.getContextPath(), "root");
   { ConsumerContext gone = ConsumerContext::derive(root, false); }
   ConsumerContext second = ConsumerContext::derive(root, true);
   EXPECT_EQ(second.getContextPath(), "root.1");
   ConsumerContext first = ConsumerContext::derive(second, false);
   ConsumerContext next = ConsumerContext::deriveLeavingThrough(second, ir::BlockId{});
   EXPECT_EQ(first.getContextPath(), "root.1.0");
   EXPECT_EQ(next.getContextPath(), "root.1.1");
}

TEST(ConsumerContextTest, TuplesPassTowardsTheSinkWithTheSourcesValues) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   IUs ius;
   RecordingChain chain(ius[0]);
   ConsumerContext source(codegen, unit.entry, chain, 2);
   SqlValue value;
   value.data = {&codegen, unit.ir.constInt64(3)};
   source.setIUValue(ius[0], value);
   source.leaveOperator();
   EXPECT_EQ(chain.positions, (std::vector<uint32_t>{1, 0}));
   EXPECT_EQ(chain.found, (std::vector<ir::IRValue>{value.data.value, value.data.value}));
}

TEST(ConsumerContextTest, NoTupleLeavesTheSinkOrAContextOutsideAPipeline) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   IUs ius;
   RecordingChain chain(ius[0]);
   ConsumerContext sink(codegen, unit.entry, chain, 0);
   ConsumerContext outside(codegen);
   EXPECT_EQ(ir::test::sqlstateOf([&] { sink.leaveOperator(); }), "XX000");
   EXPECT_EQ(ir::test::sqlstateOf([&] { outside.leaveOperator(); }), "XX000");
   EXPECT_TRUE(chain.positions.empty());
}


// Answers true for the one expression it was given; the context keys nothing by it, so distinct objects stand for
// distinct expressions.
struct OneReusedExpression final : ConsumerContext::CommonExpressions {
   explicit OneReusedExpression(const algebra::Expression& reused) : reused(&reused) {}
   bool containsReusedSubexpression(const algebra::Expression& expression) const override { return &expression == reused; }
   const algebra::Expression* reused;
};

TEST(ConsumerContextTest, TheNearestContextThatRegisteredExpressionsTellsWhetherOneHasAReusedPart) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   int storage[2] = {};
   const auto& first = *reinterpret_cast<const algebra::Expression*>(&storage[0]);
   const auto& second = *reinterpret_cast<const algebra::Expression*>(&storage[1]);
   ConsumerContext root(codegen);
   ConsumerContext child = ConsumerContext::derive(root, true);
   EXPECT_FALSE(child.containsReusedSubexpression(first));
   root.setCommonExpressions(std::make_unique<OneReusedExpression>(first));
   ConsumerContext function = ConsumerContext::deriveFunction(child);
   for (const ConsumerContext* context : {&root, &child, &function}) {
      EXPECT_TRUE(context->containsReusedSubexpression(first));
      EXPECT_FALSE(context->containsReusedSubexpression(second));
   }
   // A context below with expressions of its own answers for them alone.
   child.setCommonExpressions(std::make_unique<OneReusedExpression>(second));
   ConsumerContext grandchild = ConsumerContext::derive(child, false);
   EXPECT_FALSE(grandchild.containsReusedSubexpression(first));
   EXPECT_TRUE(grandchild.containsReusedSubexpression(second));
   EXPECT_TRUE(root.containsReusedSubexpression(first));
}

}
}
